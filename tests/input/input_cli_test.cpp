// zandora-cli on books as people have them: each format and encoding gives
// a midlet that other tools read, a book that names itself proposes its
// midlet name, and the new options are checked.
#include <gtest/gtest.h>

#include <string>

#include "tests/input/InputTestSupport.h"

namespace {

using testsupport::ShellQuote;

const std::string kCli = std::string(ZANDORA_BINARY_DIR) + "/bin/zandora-cli";

// Runs the built program through the shell, with a temporary folder of its own for each test. The
// midlets are then looked for in the Midlets folder under it.
class InputCliTest : public ::testing::Test {
 protected:
  InputCliTest() { Template = inputtest::SharedTemplate(); }
  // The arguments go into the command line as they are, so one string can hold several options;
  // callers must quote paths themselves.
  testsupport::CommandResult Cli(const std::string& arguments) {
    return testsupport::Run(ShellQuote(kCli) + " -C " + ShellQuote(Dir.Path()) + " -t " + ShellQuote(Template) + " " +
                            arguments);
  }
  // The midlet's first page holds the sample's title, in cp1251.
  void ExpectMidlet(const std::string& name) {
    // A fatal assertion here leaves only this helper; the calling test is marked as failed but
    // goes on.
    const std::string jar = Dir / ("Midlets/" + name + ".jar");
    ASSERT_EQ(testsupport::CheckArchive(jar), "") << name;
    const testsupport::CommandResult page = testsupport::Run("unzip -p " + ShellQuote(jar) + " Data1.txt");
    // The page holds cp1251 bytes while the literal is UTF-8, so the title is converted before the
    // search.
    EXPECT_NE(page.Output.find(platform::Utf8ToAnsi("Сказка о ветре")), std::string::npos) << name;
  }
  testsupport::TempDir Dir;
  std::string Template;
};

// The order of the cases matters: the zipped one packs the book.fb2 written by the case before it.
TEST_F(InputCliTest, TextInEveryCommonEncodingFb2EpubAndHtmlBecomeMidlets) {
  const std::string sample = inputtest::SampleBook();
  const struct {
    const char* File;
    const char* Make;  // shell command writing the book from $S to $F
    const char* Options;
    // The name expected of the .jar. Without -n it is the file's name for plain text, and for the
    // FB2 its title in Latin letters, SkazkaOVetre.
    const char* Midlet;
  } cases[] = {
      {"utf8.txt", "iconv -f CP1251 -t UTF-8 \"$S\" > \"$F\"", "", "utf8"},
      {"utf16.txt", "iconv -f CP1251 -t UTF-16 \"$S\" > \"$F\"", "", "utf16"},
      {"koi8.txt", "iconv -f CP1251 -t KOI8-R//TRANSLIT \"$S\" > \"$F\"", "--encoding koi8-r", "koi8"},
      {"book.fb2",
       "printf '<?xml version=\"1.0\" encoding=\"utf-8\"?><FictionBook><description><title-info>"
       "<book-title>Сказка о ветре</book-title></title-info></description><body><section><p>Жил-был ветер.</p>"
       "</section></body></FictionBook>' > \"$F\"",
       "", "SkazkaOVetre"},
      {"book.fb2.zip", "cd \"$D\" && zip -q \"$F\" book.fb2", "-n Zipped", "Zipped"},
      {"page.html",
       "printf '<html><head><meta charset=\"utf-8\"></head><body><p>Сказка о ветре</p></body></html>' > \"$F\"",
       "-n Page", "Page"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.File);
    const std::string file = Dir / c.File;
    // The assignments end with a semicolon, so they set variables of the shell itself, and the
    // command after them can use $S, $F and $D. The exit code is that of the command.
    ASSERT_EQ(testsupport::Run("S=" + ShellQuote(sample) + " F=" + ShellQuote(file) + " D=" + ShellQuote(Dir.Path()) +
                               "; " + c.Make).ExitCode, 0);
    const testsupport::CommandResult run = Cli(std::string(c.Options) + " " + ShellQuote(file));
    ASSERT_EQ(run.ExitCode, 0) << run.Output;
    ExpectMidlet(c.Midlet);
  }
  // An EPUB, zipped by Info-ZIP with its mimetype first and stored.
  const std::string epub = Dir / "epub";
  testsupport::WriteFile(epub + "/mimetype", std::string("application/epub+zip"));
  testsupport::WriteFile(epub + "/META-INF/container.xml",
                         std::string("<container><rootfiles><rootfile full-path='c.opf'/></rootfiles></container>"));
  // container.xml leads to c.opf, whose spine leads through the id a to a.xhtml. The title stands
  // only in the metadata here, so finding it on the first page shows that it was taken from there.
  testsupport::WriteFile(epub + "/c.opf",
                         std::string("<package><metadata><title>Сказка о ветре</title></metadata><manifest>"
                                     "<item id='a' href='a.xhtml' media-type='application/xhtml+xml'/></manifest>"
                                     "<spine><itemref idref='a'/></spine></package>"));
  testsupport::WriteFile(epub + "/a.xhtml", std::string("<html><body><h1>Глава 1</h1><p>Текст.</p></body></html>"));
  // Two calls fix the order: the first makes an archive of mimetype alone, stored by -0, and the
  // second adds the rest behind it. -X leaves out the extra file attributes.
  ASSERT_EQ(testsupport::Run("cd " + ShellQuote(epub) + " && zip -q -X -0 ../book.epub mimetype && zip -q -X -r ../book.epub META-INF c.opf a.xhtml").ExitCode, 0);
  const testsupport::CommandResult run = Cli("-n Epub " + ShellQuote(Dir / "book.epub"));
  ASSERT_EQ(run.ExitCode, 0) << run.Output;
  EXPECT_NE(run.Output.find("формат: EPUB"), std::string::npos) << run.Output;
  ExpectMidlet("Epub");
}

// Tells the two kinds of failure apart by exit code: 2 for a setting that is not accepted, 1 for a
// book that is refused.
TEST_F(InputCliTest, BadSettingsAreUsageErrorsAndRefusedBooksFail) {
  // A readable book, so that the errors below can come only from the options.
  testsupport::WriteFile(Dir / "book.txt", std::string("text"));
  EXPECT_EQ(Cli("--reflow sometimes " + ShellQuote(Dir / "book.txt")).ExitCode, 2);
  EXPECT_EQ(Cli("--encoding= " + ShellQuote(Dir / "book.txt")).ExitCode, 2);
  const testsupport::CommandResult unknown = Cli("--encoding martian " + ShellQuote(Dir / "book.txt"));
  // Told before the book is read, with the names it takes and the hint.
  EXPECT_EQ(unknown.ExitCode, 2);
  EXPECT_NE(unknown.Output.find("неизвестная кодировка «martian»; можно auto, cp1251"), std::string::npos) << unknown.Output;
  EXPECT_NE(unknown.Output.find("справка: zandora-cli --help"), std::string::npos) << unknown.Output;
  // The length is given because the bytes contain zeros: built from the pointer alone, the string
  // would end after 7 of its 16 bytes. The literal is split since E is a hex digit and would join
  // the escape.
  testsupport::WriteFile(Dir / "binary.txt", std::string("\x7F" "ELF\x02\x01\x01\0\0\0\0\0\0\0\0\0", 16));
  const testsupport::CommandResult binary = Cli(ShellQuote(Dir / "binary.txt"));
  EXPECT_EQ(binary.ExitCode, 1);
  EXPECT_NE(binary.Output.find("двоичный"), std::string::npos) << binary.Output;
  // A refused book must not also be reported as a success.
  EXPECT_EQ(binary.Output.find("успешно"), std::string::npos) << binary.Output;
  // Exact takes the bytes as they are: the classic run had no refusals.
  EXPECT_EQ(Cli("--exact -n Raw " + ShellQuote(Dir / "binary.txt")).ExitCode, 0);
}

}  // namespace
