// One book gets one name wherever it is converted: the name the window
// proposes in its field, the volumes its controller's run reports made (one
// book at a time and several in one go), and the midlets the command line
// writes, for a table of books that name themselves and books named from
// their files.
#include <QLineEdit>
#include <QSignalSpy>
#include <QtTest>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/gui/WindowTestSupport.h"
#include "tests/support/TitledBooks.h"

using namespace windowtest;

class FrontEndNamesTest : public QObject {
  Q_OBJECT

 private slots:
  void init() { UseFreshSettings(SettingsDir); }
  void TheWindowAndTheCommandLineNameEveryBookAlike();

 private:
  QTemporaryDir SettingsDir;
};

namespace {

// The books and the name each must get.
const struct {
  const char* File;
  const char* Name;
} kBooks[] = {
    {"Мой файл.fb2", "AngelyIDemony"},        // FB2: its title, not its file name
    {"mirer.epub", "UMenyaDevyatZhizney"},    // EPUB: its title
    {"Страница.htm", "MasterIMargarita"},     // HTML: its title
    {"Война и мир.txt", "VoynaIMir"},         // text: its file name
    {"Палата №6.txt", "Palata6"},             // a name ending in a digit
    {"tutor.ru", "tutor"},                    // a short extension of no book kind goes whole
};

// The files in folder/Midlets, in the order of their names.
QStringList Midlets(const fs::path& folder) {
  std::set<std::string> names;
  if (fs::exists(folder / "Midlets")) {
    for (const auto& entry : fs::directory_iterator(folder / "Midlets")) {
      names.insert(entry.path().filename().string());
    }
  }
  QStringList list;
  for (const std::string& name : names) list << Q(name);
  return list;
}

QStringList Sorted(const std::set<std::string>& names) {
  QStringList list;
  for (const std::string& name : names) list << Q(name);
  return list;
}

}  // namespace

void FrontEndNamesTest::TheWindowAndTheCommandLineNameEveryBookAlike() {
#ifndef ZANDORA_CLI
  QSKIP("the command line is not built");
#else
  TWindow window;
  const fs::path books = window.Dir / "books";
  testsupport::WriteFile(books / "Мой файл.fb2", testsupport::kTitledFb2);
  testsupport::WriteFile(books / "Страница.htm",
                         "<html><head><meta charset=\"utf-8\"><title>Мастер и Маргарита</title></head>"
                         "<body><p>Текст.</p></body></html>");
  testsupport::WriteFile(books / "Война и мир.txt", platform::Utf8ToAnsi("Глава 1\nТекст книги.\n"));
  testsupport::WriteFile(books / "Палата №6.txt", platform::Utf8ToAnsi("Текст рассказа.\n"));
  testsupport::WriteFile(books / "tutor.ru", platform::Utf8ToAnsi("Учебник.\n"));
  const testsupport::CommandResult epub = testsupport::RunPython(testsupport::kWriteTitledEpub, {books / "mirer.epub"});
  QVERIFY2(epub.ExitCode == 0, epub.Output.c_str());

  std::map<int, QStringList> made;  // book -> the volume names its run reported
  QObject::connect(&window.Form.Runner(), &gui::TRunController::VolumeMade,
                   [&made](int book, const book::TVolumeMade& volume) { made[book] << Q(volume.Name); });
  QStringList all;
  std::set<std::string> expectedFiles;
  for (const auto& b : kBooks) {
    const std::string path = books / b.File;
    all << Q(path);
    const std::set<std::string> files = {std::string(b.Name) + ".jar", std::string(b.Name) + ".jad"};
    expectedFiles.insert(files.begin(), files.end());

    // The window proposes what the run will use ...
    window.Form.SetBooks({Q(path)});
    QCOMPARE(window.Edit("BookNameEdit")->text(), U(b.Name));
    // ... and its run makes exactly that.
    made.clear();
    fs::remove_all(window.Dir / "Midlets");
    QVERIFY2(window.RunToEnd(), b.File);
    QCOMPARE(made[0], QStringList{U(b.Name)});
    QCOMPARE(Midlets(window.Dir.Path()), Sorted(files));

    // The command line, given no name, names it alike.
    testsupport::TempDir cli;
    const testsupport::CommandResult run = testsupport::Run(
        testsupport::ShellQuote(ZANDORA_CLI) + " -q -C " + testsupport::ShellQuote(cli.Path()) + " -t " +
        testsupport::ShellQuote(window.Dir / "Zandora.dat") + " " + testsupport::ShellQuote(path));
    QVERIFY2(run.ExitCode == 0, run.Output.c_str());
    QCOMPARE(Midlets(cli.Path()), Sorted(files));
  }

  // Several books in one go are named by the run the same way.
  made.clear();
  fs::remove_all(window.Dir / "Midlets");
  window.Form.SetBooks(all);
  QVERIFY(window.RunToEnd());
  for (size_t i = 0; i < std::size(kBooks); ++i) {
    QCOMPARE(made[static_cast<int>(i)], QStringList{U(kBooks[i].Name)});
  }
  QCOMPARE(Midlets(window.Dir.Path()), Sorted(expectedFiles));
#endif
}

QTEST_MAIN(FrontEndNamesTest)
#include "front_end_names_test.moc"
