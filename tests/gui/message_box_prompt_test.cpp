// The archiver's questions as message boxes: what each box shows and which
// answer each of its buttons gives.
#include <QAbstractButton>
#include <QApplication>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QTextDocument>
#include <QTimer>
#include <QtTest>
#include <QThread>
#include <atomic>
#include <functional>
#include <thread>

#include "app/gui/MessageBoxPrompt.h"

// Puts gui::TMessageBoxPrompt through its questions with real modal boxes and nobody at the
// screen. A prompt call blocks until its box is answered, so a test arms a timer first; the timer
// fires inside the box's own event loop, notes what is shown and answers. The call then returns,
// and the test compares the answer and the recorded look. The macro lets a StandardButton travel
// through the test data tables.
Q_DECLARE_METATYPE(QMessageBox::StandardButton)

namespace {

// What the box on screen showed.
struct TShownBox {
  QString Title, Text;
  QList<QMessageBox::StandardButton> Buttons;
  QMessageBox::Icon Icon = QMessageBox::NoIcon;
  Qt::TextFormat Format = Qt::AutoText;
};

// Once the next modal box is up, records it and lets act answer it.
void WhenBoxShows(TShownBox& shown, std::function<void(QMessageBox&)> act) {
  // A zero timer waits for an event loop to run, and here that is the loop of the box opened
  // afterwards, so this must be called before the blocking question. The timer looks once. act is
  // copied because this function returns before it is used; shown is held by reference and must
  // outlive the box.
  QTimer::singleShot(0, [&shown, act] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box) {
      // Not the expected box: close whatever is modal so the test fails
      // instead of waiting for a person.
      if (QWidget* other = QApplication::activeModalWidget()) other->close();
      return;
    }
    shown.Title = box->windowTitle();
    shown.Text = box->text();
    shown.Icon = box->icon();
    shown.Format = box->textFormat();
    // standardButton() turns the widget back into its enum value, so the tests can compare buttons
    // without depending on their captions.
    for (QAbstractButton* button : box->buttons()) shown.Buttons << box->standardButton(button);
    act(*box);
  });
}

void Press(QMessageBox& box, QMessageBox::StandardButton which) {
  // button() gives null when the box lacks that button, and then nothing is pressed.
  if (QAbstractButton* button = box.button(which)) button->click();
}

}  // namespace

class MessageBoxPromptTest : public QObject {
  Q_OBJECT

 private slots:
  // Qt Test runs the slot ending in _data first and then its namesake once per row.
  void FailureBoxAnswers_data();
  void FailureBoxAnswers();
  void OverwriteBoxAnswers_data();
  void OverwriteBoxAnswers();
  void PasswordIsAskedHidden();
  void QuestionFromTheRunsThreadShowsOnTheWindowsThread();
};

void MessageBoxPromptTest::FailureBoxAnswers_data() {
  QTest::addColumn<QMessageBox::StandardButton>("pressed");  // NoButton: the box is closed
  QTest::addColumn<int>("answer");
  using platform::TFailureAnswer;
  // Answers are stored as int, so the answer enum needs no metatype declaration of its own.
  QTest::newRow("Abort") << QMessageBox::Abort << int(TFailureAnswer::Abort);
  QTest::newRow("Retry") << QMessageBox::Retry << int(TFailureAnswer::Retry);
  QTest::newRow("Ignore") << QMessageBox::Ignore << int(TFailureAnswer::Ignore);
  // Closing the box must give the same answer as pressing Abort.
  QTest::newRow("closed") << QMessageBox::NoButton << int(TFailureAnswer::Abort);
}

void MessageBoxPromptTest::FailureBoxAnswers() {
  QFETCH(QMessageBox::StandardButton, pressed);
  QFETCH(int, answer);
  // The "<b>" in the name makes Qt take the text for markup under AutoText, which gives the
  // PlainText check below its meaning.
  const std::string text =
      "ZipF: Cannot open file \"Temp/<b>Data1.txt\" - Native error: 00033. File processing error, "
      "possibly disk is full";
  TShownBox shown;
  WhenBoxShows(shown, [pressed](QMessageBox& box) {
    if (pressed == QMessageBox::NoButton) {
      box.close();
    } else {
      Press(box, pressed);
    }
  });
  gui::TMessageBoxPrompt prompt;
  QCOMPARE(int(prompt.ProcessFailure("Confirm", text)), answer);
  QCOMPARE(shown.Title, QString("Confirm"));
  QCOMPARE(shown.Text, QString::fromStdString(text));
  QCOMPARE(shown.Icon, QMessageBox::Question);
  // A name that looks like markup is shown as it stands.
  QVERIFY(Qt::mightBeRichText(shown.Text));
  QCOMPARE(shown.Format, Qt::PlainText);
  // Three buttons in total, with three different ones found below, means there is no extra button.
  QCOMPARE(shown.Buttons.size(), 3);
  for (auto button : {QMessageBox::Abort, QMessageBox::Retry, QMessageBox::Ignore}) {
    QVERIFY(shown.Buttons.contains(button));
  }
}

void MessageBoxPromptTest::OverwriteBoxAnswers_data() {
  QTest::addColumn<QMessageBox::StandardButton>("pressed");
  QTest::addColumn<int>("answer");
  using platform::TOverwriteAnswer;
  QTest::newRow("Yes") << QMessageBox::Yes << int(TOverwriteAnswer::Yes);
  QTest::newRow("No") << QMessageBox::No << int(TOverwriteAnswer::No);
  QTest::newRow("No to all") << QMessageBox::NoToAll << int(TOverwriteAnswer::NoToAll);
  QTest::newRow("Yes to all") << QMessageBox::YesToAll << int(TOverwriteAnswer::YesToAll);
  // Unlike the failure box, closing this one has an answer of its own, distinct from No.
  QTest::newRow("closed") << QMessageBox::NoButton << int(TOverwriteAnswer::Closed);
}

void MessageBoxPromptTest::OverwriteBoxAnswers() {
  QFETCH(QMessageBox::StandardButton, pressed);
  QFETCH(int, answer);
  const std::string text = "Overwrite file \"<i>Data1.txt\" with \"Temp/<i>Data1.txt\"";
  TShownBox shown;
  WhenBoxShows(shown, [pressed](QMessageBox& box) {
    if (pressed == QMessageBox::NoButton) {
      // reject() ends the dialog even without an escape button. No and NoToAll share the No role,
      // so Qt picks no escape button by itself, and a box without one ignores close().
      box.reject();
    } else {
      Press(box, pressed);
    }
  });
  gui::TMessageBoxPrompt prompt;
  QCOMPARE(int(prompt.ConfirmOverwrite("Confirm", text)), answer);
  QCOMPARE(shown.Text, QString::fromStdString(text));
  QCOMPARE(shown.Format, Qt::PlainText);
  QCOMPARE(shown.Buttons.size(), 4);
  for (auto button : {QMessageBox::Yes, QMessageBox::No, QMessageBox::NoToAll, QMessageBox::YesToAll}) {
    QVERIFY(shown.Buttons.contains(button));
  }
}

void MessageBoxPromptTest::PasswordIsAskedHidden() {
  gui::TMessageBoxPrompt prompt;
  for (const bool accept : {true, false}) {
    // Starts at Normal so that a dialog that was not seen fails the echo check below.
    QLineEdit::EchoMode echo = QLineEdit::Normal;
    QString label;
    QTimer::singleShot(0, [&] {
      auto* dialog = qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
      if (!dialog) return;
      echo = dialog->textEchoMode();
      label = dialog->labelText();
      // The text is entered in the cancelled pass too, which shows that cancelling yields nullopt
      // and not the typed password.
      dialog->setTextValue("s3cret");
      accept ? dialog->accept() : dialog->reject();
    });
    const std::optional<std::string> answer =
        prompt.Password("Password for \"book.txt\"", "Enter password: ");
    QCOMPARE(echo, QLineEdit::Password);
    QCOMPARE(label, QString("Enter password: "));
    QCOMPARE(answer, accept ? std::optional<std::string>("s3cret") : std::nullopt);
  }
}

void MessageBoxPromptTest::QuestionFromTheRunsThreadShowsOnTheWindowsThread() {
  // The conversion runs on a worker thread and the archiver asks from there;
  // the box must come up on the window's thread, and the worker gets the
  // person's answer.
  QThread* boxThread = nullptr;
  // The worker's question arrives at an unknown moment, so a single shot could fire too early;
  // this looks every 5 ms until a box is there.
  QTimer poll;
  poll.setInterval(5);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      // A QObject belongs to the thread that created it, unless moved, so this tells where the box
      // was made.
      boxThread = box->thread();
      Press(*box, QMessageBox::Retry);
    }
  });
  poll.start();
  gui::TMessageBoxPrompt prompt;
  // Written by the worker and read here, hence atomic; -1 means no answer yet.
  std::atomic<int> answer{-1};
  std::thread worker([&] { answer = int(prompt.ProcessFailure("Confirm", "Retry?")); });
  // Waiting this way keeps the event loop turning, which the poll timer and the box need. Joining
  // the worker at this point would block the very thread that has to show the box.
  QTRY_VERIFY_WITH_TIMEOUT(answer.load() != -1, 5000);
  worker.join();
  QCOMPARE(answer.load(), int(platform::TFailureAnswer::Retry));
  QCOMPARE(boxThread, QApplication::instance()->thread());
}

QTEST_MAIN(MessageBoxPromptTest)
#include "message_box_prompt_test.moc"
