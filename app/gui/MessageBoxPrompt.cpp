#include "app/gui/MessageBoxPrompt.h"

#include <QCoreApplication>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QThread>

namespace gui {
namespace {

QString FromUtf8(const std::string& text) { return QString::fromStdString(text); }

// The archiver asks from the conversion's thread, and a box may only be shown
// on the window's: the question is carried there, and the run waits for the
// answer as it would wait for a person.
template <class Ask>
auto OnGuiThread(Ask ask) -> decltype(ask()) {
  QCoreApplication* app = QCoreApplication::instance();
  if (!app || QThread::currentThread() == app->thread()) return ask();
  decltype(ask()) answer{};
  QMetaObject::invokeMethod(app, [&] { answer = ask(); }, Qt::BlockingQueuedConnection);
  return answer;
}

// A confirmation box: the question icon, the given buttons, the first of
// them the default one.
QMessageBox::StandardButton AskWith(QWidget* parent, const std::string& caption,
                                    const std::string& text,
                                    std::initializer_list<QMessageBox::StandardButton> buttons) {
  QMessageBox box(QMessageBox::Question, FromUtf8(caption), FromUtf8(text),
                  QMessageBox::NoButton, parent);
  // The texts carry file names, which Qt would otherwise read as markup
  // when they hold something like "<b>".
  box.setTextFormat(Qt::PlainText);
  for (QMessageBox::StandardButton button : buttons) box.addButton(button);
  box.setDefaultButton(*buttons.begin());
  box.exec();
  return box.standardButton(box.clickedButton());
}

}  // namespace

platform::TOverwriteAnswer TMessageBoxPrompt::ConfirmOverwrite(const std::string& caption,
                                                               const std::string& text) {
  using platform::TOverwriteAnswer;
  const QMessageBox::StandardButton answer = OnGuiThread([&] {
    return AskWith(parent_, caption, text,
                   {QMessageBox::Yes, QMessageBox::No, QMessageBox::NoToAll, QMessageBox::YesToAll});
  });
  switch (answer) {
    case QMessageBox::Yes:
      return TOverwriteAnswer::Yes;
    case QMessageBox::No:
      return TOverwriteAnswer::No;
    case QMessageBox::NoToAll:
      return TOverwriteAnswer::NoToAll;
    case QMessageBox::YesToAll:
      return TOverwriteAnswer::YesToAll;
    default:
      return TOverwriteAnswer::Closed;
  }
}

platform::TFailureAnswer TMessageBoxPrompt::ProcessFailure(const std::string& caption,
                                                           const std::string& text) {
  using platform::TFailureAnswer;
  const QMessageBox::StandardButton answer = OnGuiThread([&] {
    return AskWith(parent_, caption, text,
                   {QMessageBox::Abort, QMessageBox::Retry, QMessageBox::Ignore});
  });
  switch (answer) {
    case QMessageBox::Retry:
      return TFailureAnswer::Retry;
    case QMessageBox::Ignore:
      return TFailureAnswer::Ignore;
    default:
      // Abort rolls the archive back, so it is also the answer to a box
      // closed without a choice.
      return TFailureAnswer::Abort;
  }
}

std::optional<std::string> TMessageBoxPrompt::Password(const std::string& caption,
                                                       const std::string& text) {
  return OnGuiThread([&]() -> std::optional<std::string> {
    bool ok = false;
    const QString password = QInputDialog::getText(parent_, FromUtf8(caption), FromUtf8(text),
                                                   QLineEdit::Password, QString(), &ok);
    if (!ok) return std::nullopt;
    return password.toStdString();
  });
}

}  // namespace gui
