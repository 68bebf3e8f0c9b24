// The main window as a person expects it to behave: a typed name stays, the
// focus starts where typing makes sense, every failure is told one way, a
// folder that cannot be opened says so, the close question goes with the
// run, the preview and the chooser follow the book and the field, Alt never
// types, and the window comes back where it was left.
#include <QElapsedTimer>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QScrollBar>
#include <QListWidget>
#include <QMessageBox>
#include <QMimeData>
#include <QProgressBar>
#include <QSettings>
#include <QStyle>
#include <QTemporaryDir>
#include <QTreeView>
#include <QtTest>

#include "app/gui/DirectoryControls.h"
#include "app/gui/PreviewForm.h"
#include "app/gui/Translations.h"
#include "platform/FileSystem.h"
#include "tests/gui/WindowTestSupport.h"

using namespace windowtest;

namespace {

QProgressBar* Bar(TWindow& window) { return window.Control<QProgressBar>("ProgressBar"); }

// Brings the window up and makes it the active one, as for a person's keys.
bool ShowActive(TWindow& window) {
  window.Form.show();
  QApplication::setActiveWindow(&window.Form);
  return QTest::qWaitForWindowActive(&window.Form);
}

// Leaves the source field with Tab, as a person ends editing it.
void TabOutOfTheSource(TWindow& window) {
  window.Edit("NameEdit")->setFocus(Qt::OtherFocusReason);
  QTest::keyClick(window.Edit("NameEdit"), Qt::Key_Tab);
}

// A program named xdg-open in a folder of its own that exits with code;
// an empty folder when code is negative (no xdg-open at all).
struct TOpener {
  explicit TOpener(int code) {
    if (code >= 0) {
      const std::string script = Bin / "xdg-open";
      testsupport::WriteFile(script, "#!/bin/sh\nprintf '%s' \"$1\" > '" + (Bin / "asked") + "'\nexit " +
                                         std::to_string(code) + "\n");
      fs::permissions(script, fs::perms::owner_all);
    }
  }
  testsupport::TempDir Bin;
};

// Sets PATH for the life of the guard.
struct TPathGuard {
  explicit TPathGuard(const std::string& path) : Saved(qgetenv("PATH")) { qputenv("PATH", path.c_str()); }
  ~TPathGuard() { qputenv("PATH", Saved); }
  QByteArray Saved;
};

}  // namespace

class WindowMannersTest : public QObject {
  Q_OBJECT

 private slots:
  void init();
  void TypedNameStaysUntilANewBookIsPicked();
  void FailureIsToldTheSameWayBeforeAndDuringARun_data();
  void FailureIsToldTheSameWayBeforeAndDuringARun();
  void FolderThatCannotBeOpenedIsToldWithItsPath();
  void XdgOpenFailureReachesTheWindow_data();
  void XdgOpenFailureReachesTheWindow();
  void CloseQuestionGoesWhenTheRunEnds();
  void QtQuestionCanBeWithdrawn();
  void YesClosesTheWindowAtOnceAndEndsWhenTheRunStops();
  void PreviewForgetsTheBookBefore();
  void AltWithALetterNeverTypes();
  void WindowComesBackWhereItWasLeft();
  void ChooserOpensAtTheFieldsFolder();
  void FileDialogColumnsShowTheirWholeText();

 private:
  QTemporaryDir SettingsDir;
};

void WindowMannersTest::init() { UseFreshSettings(SettingsDir); }

void WindowMannersTest::TypedNameStaysUntilANewBookIsPicked() {
  TWindow window;
  QVERIFY(ShowActive(window));
  const std::string other = window.Dir / "Щит и меч.txt";
  testsupport::WriteFile(other, platform::Utf8ToAnsi("Текст.\n"));
  window.Pick(window.BookPath);
  QLineEdit* name = window.Edit("BookNameEdit");
  QCOMPARE(name->text(), U("VoynaIMir"));

  name->setFocus(Qt::OtherFocusReason);
  name->selectAll();
  QTest::keyClicks(name, "MyOwnName");
  QCOMPARE(name->text(), QString("MyOwnName"));
  // Editing the path, to another book or to none, leaves the typed name.
  for (const QString& path : {Q(other), Q(window.Dir / "missing.txt")}) {
    window.Edit("NameEdit")->setText(path);
    TabOutOfTheSource(window);
    QCOMPARE(name->text(), QString("MyOwnName"));
  }
  // An emptied name field takes the proposal again.
  name->setFocus(Qt::OtherFocusReason);
  name->selectAll();
  QTest::keyClick(name, Qt::Key_Backspace);
  TabOutOfTheSource(window);
  QCOMPARE(name->text(), QString("missing"));

  // A book picked with the chooser, or dropped, brings its own name.
  name->setFocus(Qt::OtherFocusReason);
  QTest::keyClicks(name, "Mine");
  window.Pick(other);
  QCOMPARE(name->text(), U("ShchitIMech"));
  name->setFocus(Qt::OtherFocusReason);
  QTest::keyClicks(name, "Mine");
  window.Form.SetBooks({Q(window.BookPath)});
  QCOMPARE(name->text(), U("VoynaIMir"));
}

void WindowMannersTest::FailureIsToldTheSameWayBeforeAndDuringARun_data() {
  QTest::addColumn<bool>("during");
  QTest::newRow("found before the run (no book)") << false;
  QTest::newRow("found by the run (no template)") << true;
}

void WindowMannersTest::FailureIsToldTheSameWayBeforeAndDuringARun() {
  QFETCH(bool, during);
  TWindow window;
  window.Pick(window.BookPath);
  QVERIFY(window.RunToEnd());
  QCOMPARE(Bar(window)->text(), U("готово"));

  QString why;
  if (during) {
    fs::remove(window.Dir / "Zandora.dat");
    QVERIFY(window.RunToEnd());
    // With none in the output folder, the run looks beside the program.
    why = U("Ошибка: не найден шаблон читалки «") + Q(platform::ProgramDir() + "Zandora.dat") + U("»");
  } else {
    window.Edit("NameEdit")->setText(Q(window.Dir / "missing.txt"));
    window.Click("StartBtn");
    QVERIFY(!window.Form.Runner().IsRunning());
    why = U("Ошибка: файл «") + Q(window.Dir / "missing.txt") + U("» не найден.");
  }
  // Its line in the log, «ошибка» in the bar, no box; and the previous
  // «готово» is gone.
  QCOMPARE(window.LogText(), why);
  QCOMPARE(Bar(window)->text(), U("ошибка"));
  QCOMPARE(Bar(window)->value(), 0);
  QVERIFY(window.Dialogs.Errors.isEmpty());
}

void WindowMannersTest::FolderThatCannotBeOpenedIsToldWithItsPath() {
  TWindow window;
  window.Pick(window.BookPath);
  QVERIFY(window.RunToEnd());
  window.Dialogs.OpenFailure = U("«xdg-open» не нашла программы, открывающей папки (код 3)");
  window.Click("OpenFolderBtn");
  const QString folder = Q(window.Dir / "Midlets");
  QCOMPARE(window.Dialogs.OpenedFolders, QStringList{folder});
  const QStringList lines = window.LogText().split('\n');
  QCOMPARE(lines.mid(lines.size() - 2),
           QStringList({U("Ошибка: папку «") + folder + U("» не удалось открыть: ") + window.Dialogs.OpenFailure + '.',
                        U("Путь к папке: ") + folder}));
  QCOMPARE(Bar(window)->text(), U("папка не открыта"));
}

void WindowMannersTest::XdgOpenFailureReachesTheWindow_data() {
  QTest::addColumn<int>("code");  // -1: no xdg-open on the machine
  QTest::addColumn<QString>("why");
  QTest::newRow("opened") << 0 << QString();
  QTest::newRow("no program for folders") << 3
                                          << U("«xdg-open» не нашла программы, открывающей папки (код 3)");
  QTest::newRow("no xdg-open") << -1 << U("программа «xdg-open» не запускается (пакет xdg-utils)");
}

void WindowMannersTest::XdgOpenFailureReachesTheWindow() {
  QFETCH(int, code);
  QFETCH(QString, why);
  TOpener opener(code);
  const TPathGuard path(opener.Bin.Path());
  gui::TQtDialogs dialogs;
  QStringList failures;
  const QString folder = QDir::tempPath();
  dialogs.OpenInFileManager(folder, [&](const QString& reason) { failures << reason; });
  if (code < 0) {
    QTRY_COMPARE(failures, QStringList{why});
    return;
  }
  // The program was asked for that folder; its answer comes when it ends.
  QTRY_VERIFY(fs::exists(opener.Bin / "asked"));
  QCOMPARE(Q(testsupport::ReadFileString(opener.Bin / "asked")), folder);
  if (why.isEmpty()) {
    QTest::qWait(300);
    QCOMPARE(failures, QStringList());
  } else {
    QTRY_COMPARE(failures, QStringList{why});
  }
}

void WindowMannersTest::CloseQuestionGoesWhenTheRunEnds() {
  TWindow window;
  TBlockingRun run;
  QVERIFY(StartShownRun(window, run));
  bool closed = false;
  window.Form.OnClosed = [&] { closed = true; };

  // A long log, so that its end is below the fold.
  for (int i = 0; i < 200; ++i) window.Control<QPlainTextEdit>("StmtEdit")->appendPlainText("...");
  window.Control<QPlainTextEdit>("StmtEdit")->verticalScrollBar()->setValue(0);

  // The run ends on its own while the question is up, unanswered: the
  // question goes, and the window stays, showing the end of the finished
  // run's log; nothing was cancelled.
  window.Dialogs.WaitInQuestion = true;
  window.Dialogs.WhileAsking = [&] { run.Release = true; };
  QElapsedTimer asked;
  asked.start();
  QVERIFY(!window.Form.close());
  QVERIFY2(asked.elapsed() < 4000, "the question waited for its time-out");
  QCOMPARE(window.Dialogs.Questions.size(), 1);
  QCOMPARE(window.Dialogs.Withdrawn, 1);
  QVERIFY(window.Form.isVisible());
  QVERIFY(!closed);
  QVERIFY(!window.Form.Runner().IsRunning());
  QVERIFY(window.LogText().contains(U("Завершено.")));
  QVERIFY(!window.LogText().contains(U("отменено")));
  QScrollBar* bar = window.Control<QPlainTextEdit>("StmtEdit")->verticalScrollBar();
  QVERIFY(bar->maximum() > 0);
  QCOMPARE(bar->value(), bar->maximum());
  // Closed now, with nothing running, it goes without a question.
  QVERIFY(window.Form.close());
  QVERIFY(closed);
  QCOMPARE(window.Dialogs.Questions.size(), 1);
}

void WindowMannersTest::QtQuestionCanBeWithdrawn() {
  gui::TQtDialogs dialogs;
  bool asked = false;
  QTimer::singleShot(0, [&] {
    asked = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()) != nullptr;
    dialogs.WithdrawQuestion();
  });
  QTimer::singleShot(3000, [] {  // a question that stayed
    if (QWidget* modal = QApplication::activeModalWidget()) modal->close();
  });
  QElapsedTimer took;
  took.start();
  QVERIFY(!dialogs.Confirm(nullptr, U("Вопрос?")));
  QVERIFY(asked);
  QVERIFY(took.elapsed() < 2000);
  QVERIFY(QApplication::activeModalWidget() == nullptr);
  dialogs.WithdrawQuestion();  // none is open: nothing happens
}

void WindowMannersTest::YesClosesTheWindowAtOnceAndEndsWhenTheRunStops() {
  // A stage without safe points, as the reading of a very large book: the
  // window goes at «Да»; the end comes as soon as the run has stopped.
  TWindow window;
  TBlockingRun run;
  run.DeafToCancel = true;
  QVERIFY(StartShownRun(window, run));
  bool closed = false;
  window.Form.OnClosed = [&] { closed = true; };

  window.Dialogs.ConfirmAnswer = true;
  QVERIFY(!window.Form.close());
  QVERIFY(!window.Form.isVisible());
  QVERIFY(window.Form.Runner().IsCancelling());
  QVERIFY(window.Form.Runner().IsRunning());
  QVERIFY(!closed);
  // Asked to close again while it waits: no second question.
  QVERIFY(!window.Form.close());
  QCOMPARE(window.Dialogs.Questions.size(), 1);

  run.Release = true;
  QTRY_VERIFY(closed);
  QVERIFY(!window.Form.Runner().IsRunning());
}

void WindowMannersTest::PreviewForgetsTheBookBefore() {
  TWindow window;
  std::string text = "Пролог.\n";
  for (int chapter = 1; chapter <= 3; ++chapter) {
    text += "\n\nГлава " + std::to_string(chapter) + "\n\nТекст главы.\n";
  }
  testsupport::WriteFile(window.BookPath, platform::Utf8ToAnsi(text));
  const std::string other = window.Dir / "Щит и меч.txt";
  testsupport::WriteFile(other, platform::Utf8ToAnsi("Часть первая\n\nТекст без глав.\n"));
  window.Pick(window.BookPath);
  window.Click("PreviewBtn");
  QTRY_VERIFY(!window.Form.PreviewBusy());
  gui::TPreviewForm* preview = window.Form.PreviewForm();
  QVERIFY(preview);
  QCOMPARE(preview->ChapterTitles().size(), 3);

  // A new book picked: nothing of the old one stays on show.
  window.Pick(other);
  QCOMPARE(preview->ChapterTitles(), QStringList());
  QVERIFY(preview->ScreenLines().empty());
  QVERIFY(!preview->windowTitle().contains(U("Война")));

  // Nor while a preview of a book typed into the field is being made.
  window.Click("PreviewBtn");
  QTRY_VERIFY(!window.Form.PreviewBusy());
  QVERIFY(!preview->ScreenLines().empty());
  window.Edit("NameEdit")->setText(Q(window.BookPath));
  window.Click("PreviewBtn");
  QVERIFY(window.Form.PreviewBusy());
  QCOMPARE(preview->ChapterTitles(), QStringList());
  QVERIFY(preview->ScreenLines().empty());
  QTRY_VERIFY(!window.Form.PreviewBusy());
  QCOMPARE(preview->ChapterTitles().size(), 3);
}

void WindowMannersTest::AltWithALetterNeverTypes() {
  TWindow window;
  window.Pick(window.BookPath);
  QVERIFY(window.RunToEnd());
  QVERIFY(!window.Control("CancelBtn")->isEnabled());  // Alt+О has no control to press now
  QVERIFY(ShowActive(window));
  QLineEdit* name = window.Edit("BookNameEdit");
  name->setFocus(Qt::OtherFocusReason);
  QCOMPARE(QApplication::focusWidget(), name);

  const struct {
    int Key;
    const char* Letter;
  } keys[] = {{0x41E, "о"}, {0x416, "ж"}, {Qt::Key_Q, "q"}};  // a disabled button's, nobody's, nobody's
  for (const auto& k : keys) {
    QTest::sendKeyEvent(QTest::Click, name, Qt::Key(k.Key), U(k.Letter), Qt::AltModifier);
    QCOMPARE(name->text(), U("VoynaIMir"));
    QCOMPARE(QApplication::focusWidget(), name);
  }
  // A label's letter still moves to its field, and types nothing there.
  QTest::sendKeyEvent(QTest::Click, name, Qt::Key(0x41A), U("к"), Qt::AltModifier);
  QCOMPARE(QApplication::focusWidget(), window.Control("NameEdit"));
  QCOMPARE(window.Edit("NameEdit")->text(), Q(window.BookPath));
  QCOMPARE(name->text(), U("VoynaIMir"));
  // Without Alt the letters are text as ever.
  QTest::keyClicks(name, "2");
  QCOMPARE(name->text(), U("VoynaIMir2"));
}

void WindowMannersTest::WindowComesBackWhereItWasLeft() {
  const QRect left(100, 120, 640, 480);
  {
    TWindow window;
    window.Form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window.Form));
    window.Form.setGeometry(left);
    QTRY_COMPARE(window.Form.geometry(), left);
    QVERIFY(window.Form.close());
  }
  TWindow again;
  again.Form.show();
  QVERIFY(QTest::qWaitForWindowExposed(&again.Form));
  QCOMPARE(again.Form.geometry(), left);
  // The controls follow the restored size: the field takes the width the
  // captions and its button leave.
  QLineEdit* source = again.Edit("NameEdit");
  QTRY_VERIFY(source->geometry().right() > left.width() - 80);
}

void WindowMannersTest::ChooserOpensAtTheFieldsFolder() {
  TWindow window;
  const QString deeper = Q(window.Dir / "pics/deeper");
  QString openedAt, pathShown, title;
  QRect pathPlace;
  window.Dialogs.Chooser = [&](QDialog& dialog) {
    openedAt = dialog.findChild<gui::TDirectoryListBox*>("DirectoryListBox")->Directory();
    auto* path = dialog.findChild<QLineEdit*>("PathEdit");
    pathShown = path->text();
    pathPlace = path->geometry();
    title = dialog.windowTitle();
    dialog.reject();
  };
  window.Edit("PictNameEdit")->setText(deeper);
  window.Click("GetPictFileBtn");
  QCOMPARE(openedAt, deeper);
  QCOMPARE(pathShown, deeper);
  // The path field spans the chooser, and the title has no stray blanks.
  QCOMPARE(pathPlace, QRect(16, 24, window.Chooser.width() - 32, 22));
  QCOMPARE(title, U("Путь к изображениям"));

  // A field that names no folder leaves the chooser where it was.
  window.Edit("PictNameEdit")->setText(Q(window.Dir / "nowhere"));
  window.Click("GetPictFileBtn");
  QCOMPARE(openedAt, deeper);
  window.Edit("PictNameEdit")->clear();
  window.Click("GetPictFileBtn");
  QCOMPARE(openedAt, deeper);
}

void WindowMannersTest::FileDialogColumnsShowTheirWholeText() {
  // In Russian, as the program speaks, in a folder whose longer entries come
  // after the dialog has shown the first ones, as a slow or busy folder does.
  QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
  gui::InstallQtTranslations(QLocale(QLocale::Russian, QLocale::Russia));
  testsupport::TempDir folder;
  testsupport::WriteFile(folder / "a", "");
  QList<int> widths, needed;
  QTimer::singleShot(0, [&] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    auto* details = dialog ? dialog->findChild<QTreeView*>("treeView") : nullptr;
    if (details) {
      dialog->setViewMode(QFileDialog::Detail);
      const QAbstractItemModel* model = details->model();
      (void)QTest::qWaitFor([&] { return model->rowCount(details->rootIndex()) >= 1; });
      testsupport::WriteFile(folder / "Большая книга.txt", std::string(150 * 1024, 'a'));
      testsupport::WriteFile(folder / "b.epub", std::string(3 * 1024 * 1024, 'b'));
      (void)QTest::qWaitFor([&] { return model->rowCount(details->rootIndex()) >= 3; });
      QTest::qWait(100);
      // The item view elides a text that does not fit between its margins.
      const int margins = 2 * (details->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, details) + 1);
      for (int column = 1; column < details->header()->count(); ++column) {
        if (details->header()->isSectionHidden(column)) continue;
        int widest = 0;
        for (int row = 0; row < model->rowCount(details->rootIndex()); ++row) {
          const QString text = model->index(row, column, details->rootIndex()).data().toString();
          widest = std::max(widest, details->fontMetrics().horizontalAdvance(text) + margins);
        }
        widths << details->header()->sectionSize(column);
        needed << widest;
      }
    }
    if (QWidget* modal = QApplication::activeModalWidget()) modal->close();
  });
  gui::TQtDialogs().GetOpenFileName(nullptr, U(" Исходный файл"), Q(folder.Path()), {U("Все файлы (*)")});
  QVERIFY(!widths.isEmpty());
  for (int i = 0; i < widths.size(); ++i) {
    QVERIFY2(needed[i] > 0, qPrintable(QString::number(i)));
    QVERIFY2(widths[i] >= needed[i], qPrintable(QString("column %1: %2 < %3").arg(i + 1).arg(widths[i]).arg(needed[i])));
  }
  QLocale::setDefault(QLocale::c());
}

QTEST_MAIN(WindowMannersTest)
#include "window_manners_test.moc"
