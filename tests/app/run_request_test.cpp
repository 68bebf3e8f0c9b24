/*
 * Checks the rules that turn what a user asks for into names, sizes and paths: a midlet name from
 * a title or a file name, a .jar limit from typed text, claims on names within one call, and the
 * place the template is taken from. The naming tests write books into a temporary folder and
 * require the name proposed from a file to equal the one settled after the book is read. The path,
 * title and size tests are tables of plain strings and touch no files. The registry and template
 * tests depend on files lying in known folders, and some on the current folder.
 */
#include "app/core/request/RunRequest.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "app/core/MidletName.h"
#include "app/core/VolumeLimit.h"
#include "platform/FileSystem.h"
#include "platform/Path.h"
#include "tests/support/TestSupport.h"
#include "tests/support/TitledBooks.h"

namespace {

using book::TNameSource;
using book::TPathForm;

// The books of every naming case, written into one folder.
class NamingTest : public ::testing::Test {
 protected:
  // The books are written here and not in a constructor because ASSERT_EQ returns from its
  // function, which a constructor does not allow. A fatal failure here also keeps the test body
  // from running without its EPUB.
  void SetUp() override {
    testsupport::WriteFile(Dir / "Мой файл.fb2", testsupport::kTitledFb2);
    testsupport::WriteFile(Dir / "Мой файл.txt", testsupport::kTitledFb2);  // the content says what it is
    // The title differs from the file name, so the result shows which was used: "MasterIMargarita"
    // comes from the title, while the file name would give a spelling of "Страница".
    testsupport::WriteFile(Dir / "Страница.htm",
                           "<html><head><meta charset=\"utf-8\"><title>Мастер и Маргарита</title></head>"
                           "<body><p>Текст.</p></body></html>");
    // With no title element in the page, the name has to come from the file name, and the source
    // has to say so.
    testsupport::WriteFile(Dir / "Безымянная.html", "<html><body><p>Текст без заглавия.</p></body></html>");
    testsupport::WriteFile(Dir / "Палата №6.txt", "Текст рассказа.\n");
    testsupport::WriteFile(Dir / "tutor.ru", "Учебник.\n");
    // A name with no extension at all. Normal mode keeps it whole, while the classic cut takes
    // four of its five letters and leaves "К", spelt "K". The cut counts characters: four bytes of
    // UTF-8 would be only two letters.
    testsupport::WriteFile(Dir / "Книга", "Текст.\n");
    // An EPUB is a zip archive, so a Python script builds it at the path passed as its argument.
    // The exit code is checked at once, since a missing book would otherwise show up later as a
    // wrong name.
    const testsupport::CommandResult made = testsupport::RunPython(testsupport::kWriteTitledEpub, {Dir / "mirer.epub"});
    ASSERT_EQ(made.ExitCode, 0) << made.Output;
  }
  testsupport::TempDir Dir;
};

// Follows one order through each way of naming it: from the file, from the book already read,
// before any reading, and with a name given. The first two must agree in both name and source,
// otherwise a front end would show a name that the run then does not use.
TEST_F(NamingTest, TheFrontEndsProposalIsWhatTheRunSettles) {
  const struct {
    const char* File;
    bool Exact;
    const char* Name;
    // Where the name came from. It is compared as well as the name, because a title and a file
    // name can lead to the same spelling.
    TNameSource Source;
  } cases[] = {
      {"Мой файл.fb2", false, "AngelyIDemony", TNameSource::nsTitle},
      {"Мой файл.txt", false, "AngelyIDemony", TNameSource::nsTitle},
      {"mirer.epub", false, "UMenyaDevyatZhizney", TNameSource::nsTitle},
      {"Страница.htm", false, "MasterIMargarita", TNameSource::nsTitle},
      {"Безымянная.html", false, "Bezymyannaya", TNameSource::nsFileName},
      {"Палата №6.txt", false, "Palata6", TNameSource::nsFileName},
      {"tutor.ru", false, "tutor", TNameSource::nsFileName},
      {"Книга", false, "Kniga", TNameSource::nsFileName},
      // Exact runs read no title and keep the classic cut of four characters.
      {"Мой файл.fb2", true, "MojFajl", TNameSource::nsFileName},
      {"mirer.epub", true, "mirer", TNameSource::nsFileName},  // "mirer." less its dot
      {"tutor.ru", true, "tuto", TNameSource::nsFileName},
      {"Палата №6.txt", true, "Palata6", TNameSource::nsFileName},
      {"Книга", true, "K", TNameSource::nsFileName},
  };
  for (const auto& c : cases) {
    // The same file stands in the table in both modes, so the trace names the mode along with the
    // file.
    SCOPED_TRACE(std::string(c.File) + (c.Exact ? " exact" : ""));
    // The empty second field means that no name was given, which leaves the choice to the rules.
    const book::TBookOrder order{Dir / c.File, ""};
    book::TRunOptions options;
    options.Exact = c.Exact;
    const book::TNameProposal proposed = book::ProposeNameFromFile(order, options);
    EXPECT_EQ(proposed.Name, c.Name);
    EXPECT_EQ(proposed.Source, c.Source);

    // The reader has settings of its own, so the mode is set here as well as in the options. With
    // the two out of step, the settled name would come from a book read in the other mode.
    bookinput::TInputSettings input;
    input.Exact = c.Exact;
    const book::TNameProposal settled = book::SettleName(order, options, bookinput::ReadBook(order.SourcePath, input));
    EXPECT_EQ(settled.Name, proposed.Name);
    EXPECT_EQ(settled.Source, proposed.Source);

    // Before the book is read, only exact runs know the name.
    const book::TNameProposal early = book::ProposeName(order, options);
    // An exact run takes its name from the path alone, so it is known already. Any other run may
    // still find a title, so the proposal stays empty with the source nsNone and does not offer a
    // file name that might change.
    EXPECT_EQ(early.Name, c.Exact ? c.Name : "");
    EXPECT_EQ(early.Source, c.Exact ? c.Source : TNameSource::nsNone);

    // A given name stands in every mode.
    const book::TNameProposal given = book::ProposeNameFromFile({order.SourcePath, "Svoyo"}, options);
    EXPECT_EQ(given.Name, "Svoyo");
    EXPECT_EQ(given.Source, TNameSource::nsGiven);
  }
}

// Naming does not fail with the book: an FB2 cut off inside its description and a file that does
// not exist both fall back to the file name. In "нет такой.txt" the space goes and the word after
// it gets a capital, while the first letter keeps its case, hence "netTakoy".
TEST_F(NamingTest, ABookThatCannotBeReadIsNamedFromItsFileName) {
  testsupport::WriteFile(Dir / "Сломанная.fb2", "<FictionBook><description>");
  const book::TNameProposal proposed = book::ProposeNameFromFile({Dir / "Сломанная.fb2", ""}, {});
  EXPECT_EQ(proposed.Name, "Slomannaya");
  EXPECT_EQ(proposed.Source, TNameSource::nsFileName);
  EXPECT_EQ(book::ProposeNameFromFile({Dir / "нет такой.txt", ""}, {}).Name, "netTakoy");
}

// The form is passed with each path, so Windows paths are checked on a POSIX system too.
// "C:Палата.txt" stands under both forms: a whole file name for POSIX, a drive and a file for
// Windows. A path that ends at a folder, a drive or a share has an empty file name, and a share's
// own name is never taken for one.
TEST(PathFormTest, TheFileNameOfEveryPathForm) {
  const struct {
    const char* Path;
    TPathForm Form;
    const char* FileName;
  } cases[] = {
      {"/home/reader/Книги/Палата №6.txt", TPathForm::pfPosix, "Палата №6.txt"},
      {"Палата №6.txt", TPathForm::pfPosix, "Палата №6.txt"},
      {"Книги\\Палата.txt", TPathForm::pfPosix, "Книги\\Палата.txt"},  // a backslash is part of a POSIX name
      {"C:Палата.txt", TPathForm::pfPosix, "C:Палата.txt"},
      {"/home/reader/", TPathForm::pfPosix, ""},
      {"C:\\Мои книги\\Книги\\Тексты\\Палата №6.txt", TPathForm::pfWindows, "Палата №6.txt"},
      {"C:/Мои книги/Палата №6.txt", TPathForm::pfWindows, "Палата №6.txt"},
      {"d:\\Книги/Тексты\\Палата.txt", TPathForm::pfWindows, "Палата.txt"},
      {"C:Палата.txt", TPathForm::pfWindows, "Палата.txt"},  // in drive C's current folder
      {"\\\\server\\share\\Книги\\Палата.txt", TPathForm::pfWindows, "Палата.txt"},
      {"//server/share/Палата.txt", TPathForm::pfWindows, "Палата.txt"},
      {"\\\\?\\C:\\Книги\\Палата.txt", TPathForm::pfWindows, "Палата.txt"},
      {"\\\\?\\UNC\\server\\share\\Палата.txt", TPathForm::pfWindows, "Палата.txt"},
      {"\\\\server\\share", TPathForm::pfWindows, ""},
      {"\\\\server\\share\\", TPathForm::pfWindows, ""},
      {"C:", TPathForm::pfWindows, ""},
      {"C:\\", TPathForm::pfWindows, ""},
      {"Палата.txt", TPathForm::pfWindows, "Палата.txt"},
  };
  for (const auto& c : cases) EXPECT_EQ(book::BookFileName(c.Path, c.Form), c.FileName) << c.Path;
  // The whole Windows path of a dropped book names it by its file alone.
  EXPECT_EQ(book::FileNameMidletName(
                book::BookFileName("C:\\Мои книги\\Книги\\Тексты\\Палата №6.txt", TPathForm::pfWindows), false),
            "Palata6");
  // Without a form the system's own is used. The path holds both separators so that the forms
  // differ: POSIX gives "b\c.txt" and Windows "c.txt".
  EXPECT_EQ(book::BookFileName("a/b\\c.txt"), book::BookFileName("a/b\\c.txt", book::kSystemPathForm));
}

// A dot alone does not make an extension. "book.v2" loses its ending but "Глава 1.2",
// "notes.draft" and "Mr. Smith" stay whole, and so does a name that starts or ends with its only
// dot. "Мой файл.fb2.zip" loses two endings, while "a.b.txt" loses just the last.
TEST(PathFormTest, OnlyARealExtensionIsRemoved) {
  const struct {
    const char* FileName;
    const char* Stem;
  } cases[] = {
      {"Война и мир.txt", "Война и мир"}, {"Мой файл.fb2.zip", "Мой файл"}, {"Книга.FB2", "Книга"},
      {"Книга.Epub", "Книга"},           {"Страница.xhtml", "Страница"},  {"Статья.text", "Статья"},
      {"tutor.ru", "tutor"},             {"book.v2", "book"},             {"Палата №6", "Палата №6"},
      {"Глава 1.2", "Глава 1.2"},        {"Пушкин А.С", "Пушкин А.С"},    {"notes.draft", "notes.draft"},
      {"Mr. Smith", "Mr. Smith"},        {".profile", ".profile"},        {"книга.", "книга."},
      {"a.b.txt", "a.b"},
  };
  for (const auto& c : cases) EXPECT_EQ(book::BookStem(c.FileName, false), c.Stem) << c.FileName;
  EXPECT_EQ(book::FileNameMidletName("Палата №6.txt", false), "Palata6");
  // Since ".2" is no extension, both digits reach the name. Cutting it would give "Glava1", the
  // same name for every section of that chapter.
  EXPECT_EQ(book::FileNameMidletName("Глава 1.2", false), "Glava12");
}

// Compares two routes instead of listing the expected names: the file name taken first and then
// spelt, against the classic function given the whole path. The inputs include folders, doubled
// spaces, punctuation and a letter that cp1251 lacks.
TEST(PathFormTest, ExactRunsKeepTheClassicNameOfEveryPath) {
  for (const char* path : {"Война и мир.txt", "Щит и меч.txt", "Книга 2 часть.txt", "Ёлка.txt", "abc", ".txt",
                           "Книга", "tutor.ru", "Мой файл.fb2.zip", "/home/reader/Мои книги/Юла, ящик.txt",
                           "Book:1*2?\"<>|.txt", "café au lait.txt", "  Два  пробела.txt"}) {
    EXPECT_EQ(book::FileNameMidletName(book::BookFileName(path, TPathForm::pfPosix), true),
              book::MidletNameFromPath(path, book::TNameSpelling::nsClassic))
        << path;
  }
  EXPECT_EQ(book::BookStem("Щит и меч.txt", true), "Щит и меч");
  // Four characters go whatever they are: "tutor.ru" has eight, so the last letter of the word is
  // lost with the extension.
  EXPECT_EQ(book::BookStem("tutor.ru", true), "tuto");
  // A name of just four characters leaves an empty stem.
  EXPECT_EQ(book::BookStem("abcd", true), "");
}

TEST(PathFormTest, TitlesGiveAtMostFortyLatinLetters) {
  EXPECT_EQ(book::TitleMidletName("Ангелы и демоны", {}), "AngelyIDemony");
  // The authors are used when the title is empty.
  EXPECT_EQ(book::TitleMidletName("", {"Антон Чехов"}), "AntonChekhov");
  // A slash parts words as a space does, so the letter after it becomes a capital.
  EXPECT_EQ(book::TitleMidletName("Война/мир", {}), "VoynaMir");
  EXPECT_EQ(book::TitleMidletName("C:\\Тексты", {}), "CTeksty");  // no folders are looked for in a title
  // A title with nothing to spell gives an empty name, not a placeholder.
  EXPECT_EQ(book::TitleMidletName("???", {}), "");
  EXPECT_EQ(book::TitleMidletName(std::string(50, 'x'), {}), std::string(40, 'x'));
}

TEST(JarSizeTest, OneGrammarForTheWindowAndTheCommandLine) {
  const struct {
    const char* Text;
    // Empty for text that is refused. Zero is a valid value and means no limit, so the two must
    // not be confused.
    std::optional<uint64_t> Bytes;
  } cases[] = {
      {"65536", 65536},
      {"64K", 65536},
      {"64k", 65536},
      {"64 K", 65536},
      {"64  к", 65536},
      {"64К", 65536},
      {"1M", 1048576},
      {"1 м", 1048576},
      {"1М", 1048576},
      {" 300K ", 307200},
      {"0", 0},
      {"0K", 0},
      {"нет", 0},
      {"НЕТ", 0},
      {"Нет", 0},
      {"4095M", 4293918720u},
      {"4194303K", 4294966272u},
      {"4294967295", 4294967295u},
      {"4294967296", {}},
      {"4096M", {}},
      {"99999999999999999999999", {}},
      {"", {}},
      {"  ", {}},
      {"K", {}},
      {"М", {}},
      {"-5", {}},
      {"+5", {}},
      {"1.5M", {}},
      {"300 KB", {}},
      {"64KM", {}},
      {"12x", {}},
      {"6 4K", {}},
      {"нету", {}},
      {"1G", {}},
  };
  // Each text goes through both parsers, which must agree. The largest accepted value is
  // 4294967295, the top of 32 bits: 4194303K is 4294966272 and fits, while 4096M is 4294967296,
  // one too many.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    const book::TJarSizeParse parsed = book::ParseJarSizeText(c.Text);
    EXPECT_EQ(parsed.Bytes, c.Bytes);
    EXPECT_EQ(book::ParseJarSize(c.Text), c.Bytes);  // the command line's
    // This asks whether a value is present, not whether it is nonzero, so "0" and "нет" are
    // checked here as accepted sizes.
    if (c.Bytes) {
      EXPECT_EQ(parsed.Error, "");
      EXPECT_EQ(book::ParseJarSizeText(book::JarSizeText(*c.Bytes)).Bytes, c.Bytes);  // written as it is read
    } else {
      // The message quotes the text just as it was typed, spaces included.
      EXPECT_NE(parsed.Error.find(std::string("«") + c.Text + "»"), std::string::npos) << parsed.Error;
    }
  }
  EXPECT_NE(book::ParseJarSizeText("12x").Error.find("0 или «нет» — без предела"), std::string::npos);
  EXPECT_NE(book::ParseJarSizeText("4096M").Error.find("32 битах"), std::string::npos);
  EXPECT_EQ(book::JarSizeText(0), "нет");
  EXPECT_EQ(book::JarSizeText(65536), "64K");
  EXPECT_EQ(book::JarSizeText(300 << 20), "300M");
  EXPECT_EQ(book::JarSizeText(1000), "1000");
  // The largest unit that divides the size evenly is used. 1536 << 10 bytes is one and a half
  // megabytes, so it is written in kilobytes, and 1000 bytes fits neither unit and stays a plain
  // number.
  EXPECT_EQ(book::JarSizeText(1536 << 10), "1536K");
}

TEST(NameRegistryTest, ClashesWithinOneCall) {
  testsupport::TempDir dir;
  testsupport::CurrentDirGuard guard;
  // The claims below spell some paths relative to the current folder and one in full, so that
  // folder has to be the one holding the files.
  ASSERT_TRUE(platform::SetCurrentDir(dir.Path()));
  for (const char* file : {"a.txt", "b.txt", "c.txt", "d.txt"}) testsupport::WriteFile(dir / file, "Текст.\n");
  std::filesystem::create_symlink(dir / "a.txt", dir / "link.txt");

  book::TNameRegistry names;
  // An empty answer means the name was granted; otherwise the answer is the message for the user.
  // The number is the book's index in the call, counted from zero.
  EXPECT_EQ(names.Claim("Book", 0, "a.txt"), "");
  // The same file, however it is spelt, may claim its name again.
  EXPECT_EQ(names.Claim("Book", 1, "./a.txt"), "");
  EXPECT_EQ(names.Claim("Book", 2, dir / "link.txt"), "");
  // Another file may not, nor in another letter case (one file on a card).
  const std::string clash = names.Claim("Book", 3, "b.txt");
  // The message names the first holder, index 0 shown as book 1, and not the later claims made
  // through other spellings of that file.
  EXPECT_EQ(clash, "«b.txt»: имя мидлета «Book» уже занято книгой «a.txt» (книга 1 этого вызова); "
                   "задайте этой книге другое имя или преобразуйте её отдельно");
  EXPECT_NE(names.Claim("BOOK", 3, "b.txt").find("«BOOK» (как «Book») уже занято книгой «a.txt»"), std::string::npos);
  // Letter case is ignored for Cyrillic as for Latin.
  EXPECT_EQ(names.Claim("Книга", 4, "c.txt"), "");
  EXPECT_NE(names.Claim("КНИГА", 5, "d.txt").find("книгой «c.txt»"), std::string::npos);
  // The file that holds «Книга» may claim a second name. Ё is tried apart from the other letters
  // because it lies outside the run А to Я in code tables, where a simple shift of case would miss
  // it.
  EXPECT_EQ(names.Claim("ёж", 6, "c.txt"), "");
  EXPECT_NE(names.Claim("ЁЖ", 7, "d.txt"), "");
  // Characters beyond cp1251 are compared as they stand, not all as '?'.
  EXPECT_EQ(names.Claim("書", 8, "a.txt"), "");
  EXPECT_EQ(names.Claim("字", 9, "b.txt"), "");
}

TEST(TemplatePathTest, TheWorkingFolderFirstThenBesideTheProgram) {
  testsupport::TempDir dir;
  const std::string beside = platform::ProgramDir() + "Zandora.dat";
  // The folder is still empty, so the answer is the path beside the program, whether or not a file
  // is there.
  EXPECT_EQ(book::DefaultTemplatePath(dir.Path()), beside);
  testsupport::WriteFile(dir / "Zandora.dat", "PK");
  EXPECT_EQ(book::DefaultTemplatePath(dir.Path()), dir / "Zandora.dat");
  // A folder given with its closing slash must not produce a doubled one.
  EXPECT_EQ(book::DefaultTemplatePath(dir.Path() + "/"), dir / "Zandora.dat");
  // No folder given: the current one, not the root.
  testsupport::CurrentDirGuard guard;
  ASSERT_TRUE(platform::SetCurrentDir(dir.Path()));
  EXPECT_EQ(book::DefaultTemplatePath(""), "Zandora.dat");
}

// An installed program: nothing in the working folder nor beside the
// program, the template in the data folder, named absolute or relative to
// the program's folder (a tree unpacked anywhere finds its own).
TEST(TemplatePathTest, ThenTheInstalledDataFolder) {
  testsupport::TempDir root, work;
  const std::string bin = root / "usr/bin", data = root / "usr/share/zandora";
  // Parents are made before their children, and && keeps that order and stops at the first
  // failure.
  ASSERT_TRUE(platform::CreateDir(root / "usr") && platform::CreateDir(bin));
  ASSERT_TRUE(platform::CreateDir(root / "usr/share") && platform::CreateDir(data));
  const std::string beside = bin + "/Zandora.dat", installed = data + "/Zandora.dat";
  // None anywhere: the path beside the program, for the run's complaint.
  EXPECT_EQ(book::TemplatePathAmong(work.Path(), bin, "../share/zandora"), beside);
  testsupport::WriteFile(installed, "PK");
  // The relative forms start from the program's folder: usr/bin with ../share/zandora leads to
  // usr/share/zandora. The expected path has no ".." in it, so the answer must come back resolved.
  for (const std::string& dataDir : {std::string("../share/zandora"), std::string("../share/zandora/"), data}) {
    EXPECT_EQ(book::TemplatePathAmong(work.Path(), bin, dataDir), installed) << dataDir;
    EXPECT_EQ(book::TemplatePathAmong(work.Path(), bin + "/", dataDir), installed) << dataDir;
  }
  // No data folder: an installed template is not looked for.
  EXPECT_EQ(book::TemplatePathAmong(work.Path(), bin, ""), beside);
  // One beside the program comes before the installed one, one in the
  // working folder before both.
  testsupport::WriteFile(beside, "PK");
  // The files pile up as the test goes on, each new one in a place of higher rank. The installed
  // template is still there, so this shows precedence and not mere presence.
  EXPECT_EQ(book::TemplatePathAmong(work.Path(), bin, "../share/zandora"), beside);
  testsupport::WriteFile(work / "Zandora.dat", "PK");
  EXPECT_EQ(book::TemplatePathAmong(work.Path(), bin, "../share/zandora"), work / "Zandora.dat");
}

}  // namespace
