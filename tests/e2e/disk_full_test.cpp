// A real full disk: a small tmpfs mounted for the test (where the test may
// mount one; else it is skipped). A book too large for the free space is
// refused before anything is packed, with what it needs and what is free;
// a disk that fills while the set is packed ends the run the same way; the
// previous set stays byte for byte and no temporary is left.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "app/core/BookRun.h"
#include "app/core/plan/DiskSpace.h"
#include "tests/support/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using testsupport::ShellQuote;

const std::string kCli = std::string(ZANDORA_BINARY_DIR) + "/bin/zandora-cli";

// A tmpfs of size bytes at path for the object's lifetime.
class TSmallDisk {
 public:
  TSmallDisk(const std::string& path, uint64_t size) : path_(path) {
    fs::create_directories(path_);
    const std::string options = "size=" + std::to_string(size);
    mounted_ = mount("tmpfs", path_.c_str(), "tmpfs", 0, options.c_str()) == 0;
  }
  ~TSmallDisk() {
    if (mounted_) umount2(path_.c_str(), MNT_DETACH);
  }
  bool Mounted() const { return mounted_; }

 private:
  std::string path_;
  bool mounted_ = false;
};

// A cp1251 text that deflates little (so that its size on disk is near its
// length); seed tells books apart.
std::string Prose(size_t size, unsigned seed) {
  static const char* const kWords[] = {"\xE2\xE5\xF2\xE5\xF0", "\xEC\xEE\xF0\xE5", "\xE4\xEE\xEC", "\xF1\xE0\xE4",
                                       "\xEB\xE5\xF1", "\xF0\xE5\xEA\xE0", "\xEF\xEE\xEB\xE5", "\xED\xEE\xF7\xFC"};
  std::string text;
  unsigned x = seed;
  while (text.size() < size) {
    x = x * 1103515245u + 12345u;
    text += kWords[(x >> 16) % 8];
    text += std::to_string((x >> 8) % 1000);
    text += (x % 11 == 0) ? "\r\n" : " ";
  }
  return text;
}

std::map<std::string, std::string> Files(const std::string& folder) {
  std::map<std::string, std::string> files;
  std::error_code ignored;
  for (const auto& entry : fs::directory_iterator(folder, ignored))
    files[entry.path().filename().string()] = testsupport::ReadFileString(entry.path().string());
  return files;
}

class DiskFullTest : public ::testing::Test {
 protected:
  void SetUp() override {
    disk_.emplace(Work, 640 * 1024);
    if (!disk_->Mounted()) GTEST_SKIP() << "no tmpfs can be mounted here";
    ASSERT_EQ(testsupport::MakeSmallTemplate(Work + "/Zandora.dat"), "");
    testsupport::WriteFile(Work + "/small.txt", Prose(30000, 1));
    const auto r = testsupport::Run("cd " + ShellQuote(Work) + " && " + ShellQuote(kCli) +
                                    " -n Book small.txt </dev/null");
    ASSERT_EQ(r.ExitCode, 0) << r.Output;
    Previous = Files(Work + "/Midlets");
    ASSERT_EQ(Previous.size(), 2u);
  }
  void TearDown() override { disk_.reset(); }

  testsupport::TempDir Dir;
  std::string Work = Dir / "disk";
  std::map<std::string, std::string> Previous;

 private:
  std::optional<TSmallDisk> disk_;
};

// The command line: exit 1, one Russian line with the two numbers on
// standard error, no «успешно», the previous pair as it was.
TEST_F(DiskFullTest, ABookTooLargeForTheDiskIsRefusedBeforePacking) {
  // The book lies elsewhere: only the midlets go to the small disk.
  testsupport::WriteFile(Dir / "large.txt", Prose(4u << 20, 2));
  const std::string err = Dir / "stderr.txt";
  const auto r = testsupport::Run("{ cd " + ShellQuote(Work) + " && " + ShellQuote(kCli) + " -n Book " +
                                  ShellQuote(Dir / "large.txt") + " </dev/null 2>" + ShellQuote(err) + "; }");
  EXPECT_EQ(r.ExitCode, 1) << r.Output;
  const std::string message = testsupport::ReadFileString(err);
  EXPECT_NE(message.find("на диске нет места: нужно ещё "), std::string::npos) << message;
  // What is free is what the disk says, now that nothing was left on it.
  EXPECT_NE(message.find(" МБ, свободно " + book::SizeText(*book::FreeSpace(Work), false) + "\n"), std::string::npos)
      << message;
  EXPECT_EQ(r.Output.find("успешно"), std::string::npos) << r.Output;
  // Before packing: no volume was begun.
  EXPECT_EQ(r.Output.find("--"), std::string::npos) << r.Output;
  EXPECT_EQ(Files(Work + "/Midlets"), Previous);
  EXPECT_FALSE(fs::exists(Work + "/Temp"));
}

// The space check passes, then the disk fills while the volumes are packed
// (another program takes the rest of it): the run ends with the system's
// reason and the numbers, and leaves nothing of the new set.
TEST_F(DiskFullTest, ADiskThatFillsWhilePackingEndsTheRun) {
  testsupport::WriteFile(Dir / "book.txt", Prose(120000, 3));
  book::TBookSettings settings;
  settings.SourcePath = Dir / "book.txt";
  settings.WorkDir = Work;
  settings.BookName = "Book";
  settings.PageLimit = 4;
  class TLog : public book::TRunLog {
   public:
    void Clear() override { Lines.clear(); }
    void AddLine(const std::string& line) override { Lines.push_back(line); }
    void Progress(uint64_t, uint64_t, int volume) override {
      if (volume < 2 || Filled) return;
      Filled = true;
      // Fills the disk to its last byte.
      testsupport::Run("cat /dev/zero > " + ShellQuote(Filler) + " 2>/dev/null");
    }
    std::vector<std::string> Lines;
    std::string Filler;
    bool Filled = false;
  } log;
  log.Filler = Work + "/filler";
  book::TBookBuilder builder;
  EXPECT_EQ(builder.ConvertBook(settings, log), book::TRunStatus::rsFailed);
  ASSERT_TRUE(log.Filled);
  ASSERT_FALSE(log.Lines.empty());
  const std::string& last = log.Lines.back();
  EXPECT_EQ(last.rfind(book::kErrorLinePrefix, 0), 0u) << last;
  EXPECT_NE(last.find("на диске нет места"), std::string::npos) << last;
  EXPECT_NE(last.find("нужно ещё "), std::string::npos) << last;
  for (const std::string& line : log.Lines) {
    EXPECT_EQ(line.find("успешно"), std::string::npos) << line;
  }
  EXPECT_EQ(Files(Work + "/Midlets"), Previous);
  EXPECT_FALSE(fs::exists(Work + "/Temp"));
  fs::remove(log.Filler);
}

}  // namespace
