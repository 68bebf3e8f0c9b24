// Archives that other tools wrote, each as the template of a whole run: the
// midlet holds every template entry the run does not replace, byte for byte,
// and unzip, Python's zipfile and jar read it. A template that only a
// rebuild from local headers could open is refused with a log line.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "app/core/BookRun.h"
#include "platform/CodePage.h"
#include "tests/support/ForeignArchives.h"
#include "tests/support/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using testsupport::ShellQuote;

// Keeps the log lines of one run in memory, so that the test can search them for the reason of a
// refusal and print them when a check fails.
class TLog : public book::TRunLog {
 public:
  void Clear() override { Lines.clear(); }
  void AddLine(const std::string& utf8) override { Lines.push_back(utf8); }
  std::string All() const {
    std::string all;
    for (const auto& line : Lines) all += line + "\n";
    return all;
  }
  std::vector<std::string> Lines;
};

// A multimap, since an archive may hold two entries of the same name; a plain map would drop one
// of them and hide its loss.
std::multimap<std::string, std::string> EntriesOf(const std::string& path) {
  std::multimap<std::string, std::string> entries;
  for (const auto& e : testsupport::ReadArchiveWithPython(path))
    entries.emplace(e.Name, std::string(e.Data.begin(), e.Data.end()));
  return entries;
}

TEST(ForeignTemplates, EachGivesAValidMidletOrIsRefused) {
  testsupport::TempDir dir;
  const auto archives = testsupport::MakeForeignArchives(dir / "fixtures", true);
  for (size_t n = 0; n < archives.size(); ++n) {
    const auto& fixture = archives[n];
    SCOPED_TRACE(fixture.Name + ": " + fixture.What);
    // Each archive gets its own folder (run0, run1 and so on), because every run writes the same
    // Midlets/Foreign.jar under its work folder.
    const std::string work = dir / ("run" + std::to_string(n));
    fs::create_directories(work);
    testsupport::WriteFile(work + "/book.txt", platform::Utf8ToAnsi("Глава 1\nТекст книги.\n\nГлава 2\nЕщё текст.\n"));
    book::TBookSettings settings;
    settings.SourcePath = work + "/book.txt";
    settings.BookName = "Foreign";
    settings.WorkDir = work;
    settings.TemplatePath = dir / ("fixtures/" + fixture.Name);
    book::TBookBuilder builder;
    TLog log;
    const auto status = builder.ConvertBook(settings, log);
    const std::string jar = work + "/Midlets/Foreign.jar";
    if (fixture.Damaged) {
      EXPECT_EQ(status, book::TRunStatus::rsFailed) << log.All();
      EXPECT_NE(log.All().find("повреждён"), std::string::npos) << log.All();
      // The checks below need a finished .jar, which a refused run is not expected to give.
      continue;
    }
    // ASSERT, not EXPECT: without a .jar the rest has nothing to read. It ends the whole test, so
    // the archives after this one are not tried.
    ASSERT_EQ(status, book::TRunStatus::rsDone) << log.All();
    const std::string problems = testsupport::CheckArchive(jar);
    if (fixture.UnzipReads) {
      EXPECT_EQ(problems, "");
    } else {
      // Complaints are let through here as long as none of them mentions python.
      EXPECT_EQ(problems.find("python"), std::string::npos) << problems;
    }
    if (fixture.JarReads) {
      const auto listed = testsupport::Run("jar tf " + ShellQuote(jar));
      EXPECT_EQ(listed.ExitCode, 0) << listed.Output;
    }
    const auto midlet = EntriesOf(jar);
    // Goes from template to midlet, so entries that the run adds are not counted as errors.
    for (const auto& [name, data] : EntriesOf(settings.TemplatePath)) {
      if (name == "META-INF/MANIFEST.MF") continue;  // the run writes its own
      bool found = false;
      const auto range = midlet.equal_range(name);
      // One entry of that name with equal data is enough. If the template holds a name twice, with
      // data x and y, the midlet must hold both x and y.
      for (auto it = range.first; it != range.second; ++it) found = found || it->second == data;
      EXPECT_TRUE(found) << "template entry lost or changed: " << name;
    }
    EXPECT_EQ(midlet.count("Data1.txt"), 1u);
    // The loop above skips the manifest, so this count is what catches a template manifest kept
    // beside the new one: it would be 2.
    EXPECT_EQ(midlet.count("META-INF/MANIFEST.MF"), 1u);
  }
}

}  // namespace
