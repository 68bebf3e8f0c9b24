// What a run tells through its events: the volumes of this run alone, with
// their files and sizes, and errors by their kind and number.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "app/core/run/LogWriter.h"
#include "app/core/run/RunEvents.h"
#include "platform/FaultInjection.h"
#include "tests/support/TestSupport.h"

namespace {

namespace fs = std::filesystem;

class THeard : public book::TRunEvents {
 public:
  void Line(size_t, const std::string& utf8) override { Lines.push_back(utf8); }
  void VolumeMade(size_t, const book::TVolumeMade& volume) override { Volumes.push_back(volume); }
  void BookDone(size_t, const book::TBookResult& result) override { Results.push_back(result); }
  std::vector<std::string> Lines;
  std::vector<book::TVolumeMade> Volumes;
  std::vector<book::TBookResult> Results;
};

// A cp1251 book of about volumes volumes of two pages.
std::string BookText(char letter, int volumes) {
  std::string text;
  for (int i = 1; text.size() < static_cast<size_t>(2 * volumes - 1) * 8150 + 4000; ++i) {
    text += "\n\n\n\xC3\xEB\xE0\xE2\xE0 " + std::to_string(i) + "\n";
    for (int k = 0; k < 40; ++k) text += "  " + std::string(60, letter) + std::to_string(k) + ". zzz\n";
  }
  return text;
}

class RunEventsTest : public ::testing::Test {
 protected:
  RunEventsTest() {
    EXPECT_EQ(testsupport::MakeSmallTemplate(Dir / "Zandora.dat"), "");
    Request.Books = {{Dir / "book.txt", "Book"}};
    Request.WorkDir = Dir.Path();
    Request.TemplatePath = Dir / "Zandora.dat";
    Request.Options.PageLimit = 2;
  }
  THeard Run(const std::string& text) {
    testsupport::WriteFile(Dir / "book.txt", text);
    THeard heard;
    book::RunBooks(Request, heard);
    return heard;
  }
  testsupport::TempDir Dir;
  book::TRunRequest Request;
};

// A shorter re-run tells its own two volumes, as they lie in Midlets/, and
// not the third of the run before; the log lines are those of the events.
TEST_F(RunEventsTest, VolumeMadeTellsThisRunsVolumesOnly) {
  ASSERT_EQ(Run(BookText('a', 3)).Volumes.size(), 3u);
  const THeard heard = Run(BookText('b', 2));
  ASSERT_EQ(heard.Results.size(), 1u);
  EXPECT_EQ(heard.Results[0].Status, book::TRunStatus::rsDone);
  ASSERT_EQ(heard.Volumes.size(), 2u);
  for (int v = 0; v < 2; ++v) {
    const book::TVolumeMade& made = heard.Volumes[static_cast<size_t>(v)];
    EXPECT_EQ(made.Name, v == 0 ? "Book" : "Book2");
    EXPECT_EQ(made.Volume, v + 1);
    EXPECT_EQ(made.Count, 2);
    ASSERT_EQ(made.Files.size(), 2u);
    EXPECT_EQ(made.Files[0], Dir / ("Midlets/" + made.Name + ".jar"));
    EXPECT_EQ(fs::file_size(made.Files[0]), made.JarSize);
    EXPECT_TRUE(fs::is_regular_file(made.Files[1]));
    EXPECT_EQ(made.Pages, 2);
    EXPECT_NE(std::find(heard.Lines.begin(), heard.Lines.end(), book::VolumeMadeLine(made.Name, false)), heard.Lines.end());
  }
  EXPECT_EQ(heard.Results[0].Volumes.size(), 2u);
  EXPECT_FALSE(fs::exists(Dir / "Midlets/Book3.jar"));
}

// A write that finds the disk full fails the run as ekNoSpace with ENOSPC,
// in every route; any other failed write as ekSystem with its errno; a
// refused book as ekUsage, told before anything is begun.
TEST_F(RunEventsTest, ErrorsCarryTheirKindAndNumber) {
  struct TCase {
    const char* What;
    bool Exact;
    uint64_t MaxJar;
    platform::fault::TAction Action;
    book::TErrorKind Kind;
  };
  const TCase cases[] = {
      {"memory, disk full", false, 0, platform::fault::TAction::faShortWrite, book::TErrorKind::ekNoSpace},
      {"sized, disk full", false, 40000, platform::fault::TAction::faShortWrite, book::TErrorKind::ekNoSpace},
      {"exact, disk full", true, 0, platform::fault::TAction::faShortWrite, book::TErrorKind::ekNoSpace},
  };
  for (const TCase& c : cases) {
    Request.Options.Exact = c.Exact;
    Request.Options.MaxJarSize = c.MaxJar;
    platform::fault::Arm(platform::fault::TOperation::foWrite, 3, c.Action);
    const THeard heard = Run(BookText('a', 3));
    platform::fault::Disarm();
    ASSERT_EQ(heard.Results.size(), 1u) << c.What;
    const book::TBookResult& result = heard.Results[0];
    EXPECT_EQ(result.Status, book::TRunStatus::rsFailed) << c.What;
    EXPECT_EQ(result.Error.Kind, c.Kind) << c.What << ": " << result.Error.Text;
    EXPECT_EQ(result.Error.Code, ENOSPC) << c.What;
    EXPECT_TRUE(heard.Volumes.empty()) << c.What;
    EXPECT_EQ(heard.Lines.back(), book::ErrorLine(result.Error)) << c.What;
  }
  Request.Options = {};
  Request.Books = {{Dir / "missing.txt", ""}, {Dir.Path(), ""}};
  const THeard refused = Run(BookText('a', 1));
  ASSERT_EQ(refused.Results.size(), 2u);
  for (const book::TBookResult& result : refused.Results) {
    EXPECT_EQ(result.Status, book::TRunStatus::rsNotStarted);
    EXPECT_EQ(result.Error.Kind, book::TErrorKind::ekUsage);
  }
  EXPECT_EQ(refused.Results[0].Error.Code, ENOENT);
  EXPECT_EQ(refused.Results[1].Error.Code, EISDIR);
  EXPECT_TRUE(refused.Lines.empty());
}

}  // namespace

// The run names a book as the rules propose it, whatever front end asks:
// the title of a book that names itself, else the file name less its real
// extension (the classic cut of four characters in exact mode alone); two
// books of one name in a call, the second is refused by the registry.
TEST_F(RunEventsTest, TheRunNamesBooksByTheOneRule) {
  const std::string fb2 =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?><FictionBook><description><title-info>"
      "<book-title>Ангелы и демоны</book-title></title-info></description>"
      "<body><section><p>Текст.</p></section></body></FictionBook>";
  testsupport::WriteFile(Dir / "Мой файл.fb2", fb2);
  testsupport::WriteFile(Dir / "tutor.ru", "text\r\n");
  testsupport::WriteFile(Dir / "Tom2.txt", "text\r\n");
  struct TCase {
    std::string File;
    bool Exact;
    std::string Name;
  };
  const TCase cases[] = {
      {"Мой файл.fb2", false, "AngelyIDemony"}, {"Мой файл.fb2", true, "MojFajl"},
      {"tutor.ru", false, "tutor"},              {"tutor.ru", true, "tuto"},
      {"Tom2.txt", false, "Tom2"},
  };
  for (const TCase& c : cases) {
    Request.Books = {{Dir / c.File, ""}};
    Request.Options.Exact = c.Exact;
    THeard heard;
    book::RunBooks(Request, heard);
    ASSERT_EQ(heard.Results.size(), 1u) << c.File;
    EXPECT_EQ(heard.Results[0].Status, book::TRunStatus::rsDone) << c.File << ": " << heard.Results[0].Error.Text;
    EXPECT_EQ(heard.Results[0].Name, c.Name) << c.File;
    EXPECT_EQ(book::ProposeNameFromFile({Dir / c.File, ""}, Request.Options).Name, c.Name) << c.File;
    EXPECT_TRUE(fs::is_regular_file(Dir / ("Midlets/" + c.Name + ".jar"))) << c.File;
  }
  // Names known before the books are read are claimed at once; a name the
  // run settles is claimed when it is, book by book with one thread.
  fs::create_directories(Dir / "other");
  testsupport::WriteFile(Dir / "other/tutor.txt", "text\r\n");
  Request.Options = {};
  Request.Options.Threads = 1;
  Request.Books = {{Dir / "tutor.ru", ""}, {Dir / "other/tutor.txt", ""}, {Dir / "Tom2.txt", "Tom2"},
                   {Dir / "a.txt", "Tom2"}};
  testsupport::WriteFile(Dir / "a.txt", "text\r\n");
  THeard clash;
  const std::vector<book::TBookResult> results = book::RunBooks(Request, clash);
  ASSERT_EQ(results.size(), 4u);
  EXPECT_EQ(results[0].Status, book::TRunStatus::rsDone);
  EXPECT_EQ(results[1].Status, book::TRunStatus::rsFailed);
  EXPECT_NE(results[1].Error.Text.find("«tutor» уже занято"), std::string::npos) << results[1].Error.Text;
  EXPECT_EQ(results[2].Status, book::TRunStatus::rsDone);
  EXPECT_EQ(results[3].Status, book::TRunStatus::rsNotStarted);
  EXPECT_EQ(results[3].Error.Code, EEXIST);
}
