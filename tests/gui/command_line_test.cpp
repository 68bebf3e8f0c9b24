// The window's command line: the help and the version without a display,
// the books it names opened as if picked, from whatever folder the program
// was started in, and a word that is no option of ours refused.
#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QtTest>

#include "app/gui/CommandLine.h"
#include "tests/gui/WindowTestSupport.h"

using namespace windowtest;

// Tests the command line at two levels: some tests call gui::BooksOfArguments in-process with
// made-up argument lists, the others start the built program as a child process and check its exit
// code and output. One test carries the parsed list on into a window and a whole run. Qt Test
// calls init before each test function, and each call gets the same SettingsDir, which lives as
// long as the test object.
class CommandLineTest : public QObject {
  Q_OBJECT

 private slots:
  void init() { UseFreshSettings(SettingsDir); }
  void BooksBecomeFullPaths();
  void UnknownOptionIsRefused();
  void BookOfTheCommandLineIsConvertedUnderItsProposedName();
  void HelpAndVersionNeedNoDisplay();
  void ProgramRefusesAWrongWord();

 private:
  QTemporaryDir SettingsDir;
  static QString Program() { return QString(ZANDORA_BINARY_DIR) + "/bin/zandora"; }
};

void CommandLineTest::BooksBecomeFullPaths() {
  testsupport::TempDir dir;
  // Declared after dir and so destroyed before it: the guard ends while the folder's object still
  // exists.
  testsupport::CurrentDirGuard keep;
  QVERIFY(QDir::setCurrent(Q(dir.Path())));
  QString problem;
  // The first "--" ends the options and is no book itself; after it "-dash.txt", a second "--" and
  // "--x" are plain names. So seven words give six books, and "sub/../b.epub" is reduced to b.epub
  // although no sub was made.
  const QStringList books = gui::BooksOfArguments(
      {"zandora", U("Война и мир.txt"), "/книги/a.fb2", "sub/../b.epub", "--", "-dash.txt", "--", "--x"}, problem);
  QCOMPARE(problem, QString());
  QCOMPARE(books, QStringList({Q(dir / "Война и мир.txt"), U("/книги/a.fb2"), Q(dir / "b.epub"),
                               Q(dir / "-dash.txt"), Q(dir / "--"), Q(dir / "--x")}));
  // No books is no error: an empty list comes back here too, so only problem tells a refusal
  // apart.
  QCOMPARE(gui::BooksOfArguments({"zandora"}, problem), QStringList());
  QCOMPARE(problem, QString());
}

void CommandLineTest::UnknownOptionIsRefused() {
  for (const char* word : {"--bogus", "-x", "-"}) {
    QString problem;
    // One bad word drops the whole list, even the a.txt before it.
    QCOMPARE(gui::BooksOfArguments({"zandora", "a.txt", word}, problem), QStringList());
    QCOMPARE(problem, U("zandora: неизвестный параметр «%1»; справка: zandora --help").arg(word));
  }
}

// Started in another folder with a relative name: the window, which works
// in its own folder, still has the book, proposes its name and converts it.
void CommandLineTest::BookOfTheCommandLineIsConvertedUnderItsProposedName() {
  testsupport::TempDir started;
  testsupport::WriteFile(started / "Сказка о ветре.txt", platform::Utf8ToAnsi("Глава 1\nВетер.\n"));
  QStringList books;
  {
    // The guard's scope ends before the window is built, so a name left relative would no longer
    // lead to the book.
    testsupport::CurrentDirGuard keep;
    QVERIFY(QDir::setCurrent(Q(started.Path())));
    QString problem;
    books = gui::BooksOfArguments({"zandora", U("Сказка о ветре.txt")}, problem);
    QCOMPARE(problem, QString());
  }
  TWindow window;
  window.Form.SetBooks(books);
  QCOMPARE(window.Edit("NameEdit")->text(), Q(started / "Сказка о ветре.txt"));
  QCOMPARE(window.Edit("BookNameEdit")->text(), QString("SkazkaOVetre"));
  QVERIFY(window.RunToEnd());
  QVERIFY2(fs::exists(window.Dir / "Midlets/SkazkaOVetre.jar"), qPrintable(window.LogText()));
  QVERIFY(fs::exists(window.Dir / "Midlets/SkazkaOVetre.jad"));
}

void CommandLineTest::HelpAndVersionNeedNoDisplay() {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) env.remove(name);
  const struct {
    const char* word;
    QString output;
  } cases[] = {{"--help", U(gui::kWindowUsage)},
               {"-h", U(gui::kWindowUsage)},
               {"--version", QString("zandora %1\n").arg(ZANDORA_VERSION)}};
  for (const auto& c : cases) {
    QProcess program;
    program.setProcessEnvironment(env);
    // Qt cannot load a platform called none-such and would abort, so a normal exit with code 0
    // shows the answer came before Qt's GUI started.
    program.start(Program(), {"-platform", "none-such", c.word, "book.txt"});
    QVERIFY(program.waitForFinished(10000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
    QCOMPARE(QString::fromUtf8(program.readAllStandardOutput()), c.output);
  }
}

void CommandLineTest::ProgramRefusesAWrongWord() {
  QProcess program;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  // Lets Qt's GUI start without a display, should the program get that far before refusing.
  env.insert("QT_QPA_PLATFORM", "offscreen");
  program.setProcessEnvironment(env);
  program.start(Program(), {"--bogus"});
  QVERIFY(program.waitForFinished(10000));
  QCOMPARE(program.exitCode(), 2);
  // Qt may say something of its own first; ours is the last line.
  const QStringList lines = QString::fromUtf8(program.readAllStandardError()).split('\n', Qt::SkipEmptyParts);
  QVERIFY(!lines.isEmpty());
  QCOMPARE(lines.back(), U("zandora: неизвестный параметр «--bogus»; справка: zandora --help"));
}

QTEST_MAIN(CommandLineTest)
#include "command_line_test.moc"
