// Faults of the file layer during a commit: for every k, the k-th read,
// write, seek or truncation fails, or the k-th write takes half its bytes
// (a full disk). Each outcome must be the finished commit, byte for byte the
// one without a fault, or the archive byte for byte as it was with no tail
// file or marker left behind; after an error the same component commits.
// So with the archive's writes each going out at once and with them
// gathered (a failure then meets a later entry or the directory).
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "archiver/ZipArchiver.h"
#include "archiver/ZipCommitJournal.h"
#include "archiver/ZipExcept.h"
#include "platform/FaultInjection.h"
#include "platform/Stream.h"
#include "tests/support/ForeignArchives.h"
#include "tests/support/TestSupport.h"

namespace archiver {
namespace {

namespace fs = std::filesystem;
using platform::fault::TAction;
using platform::fault::TOperation;
using Bytes = std::vector<uint8_t>;

constexpr uint32_t kBookSearchAttr = 10431;

// The sweep makes, renames and deletes files thousands of times; on a disk
// the file system's bookkeeping costs more than the commits themselves, so
// its scratch folders go to the shared-memory file system where there is one.
const bool kInMemory = [] {
  if (access("/dev/shm", W_OK) == 0 && fs::is_directory("/dev/shm")) setenv("TMPDIR", "/dev/shm", 1);
  return true;
}();

// Text that deflates, long enough for several blocks of the tail copy.
std::string Text(size_t size, unsigned seed) {
  std::string text;
  unsigned x = seed;
  while (text.size() < size) {
    x = x * 1103515245u + 12345u;
    text += "word" + std::to_string((x >> 16) % 997) + (x % 7 == 0 ? "\n" : " ");
  }
  text.resize(size);
  return text;
}

struct TScenario {
  const char* What;
  std::string Archive;  // a fixture of MakeForeignArchives
  std::string Replace;  // entry name to replace; empty for a pure append
};

class FaultSweep : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = std::make_unique<testsupport::TempDir>();
    testsupport::MakeForeignArchives(dir_->Path() + "/fixtures");
    // A larger archive, so that the tail copy takes several blocks.
    testsupport::WriteFile(dir_->Path() + "/big/a.txt", Text(30000, 1));
    testsupport::WriteFile(dir_->Path() + "/big/b.txt", Text(150000, 2));
    testsupport::WriteFile(dir_->Path() + "/big/c.txt", "sea");
    const auto made = testsupport::Run("cd " + testsupport::ShellQuote(dir_->Path() + "/big") +
                                       " && zip -q -0 ../fixtures/big.zip a.txt b.txt c.txt");
    ASSERT_EQ(made.ExitCode, 0) << made.Output;
  }
  static void TearDownTestSuite() { dir_.reset(); }
  static std::unique_ptr<testsupport::TempDir> dir_;
};
std::unique_ptr<testsupport::TempDir> FaultSweep::dir_;

// Opens path and adds what lies in folder in one batch; the failure
// question is answered Abort. Returns false when the add raised.
bool AddFolder(TZipArchiver& zip, const std::string& folder) {
  try {
    zip.SetBaseDir(folder);
    zip.AddByMask("*.*", kBookSearchAttr, "");
    return true;
  } catch (const EZipException&) {
    return false;
  } catch (const platform::EStreamError&) {
    return false;
  }
}

void OpenFor(TZipArchiver& zip, const std::string& path, const std::string& temp, size_t gathering) {
  zip.SetName("ZipF");
  zip.SetWriteGathering(gathering);
  zip.Options().SetOEMFileNames(true);
  zip.Options().SetFlushBuffers(false);
  zip.SetCompressionLevel(TZipCompressionLevel::clFastest);
  zip.SetFileName(path);
  zip.SetTempDir(temp);
  zip.OnProcessFileFailure = [](TZipBaseArchiver&, const std::string&, TZipProcessOperation, int, int,
                                const std::string&, TZipAction& action) { action = TZipAction::uaAbort; };
  zip.Open();
}

bool NothingLeftBehind(const std::string& temp, const std::string& path) {
  return fs::is_empty(temp) && !fs::exists(TCommitJournal::MarkerPath(path)) &&
         !fs::exists(TCommitJournal::MarkerPath(path) + ".tmp");
}

TEST_F(FaultSweep, EveryFaultPointEndsInTheNewArchiveOrTheOldOne) {
  const TScenario scenarios[] = {
      {"replacement of the first entry and a new one, tail of kept entries", "big.zip", "a.txt"},
      {"pure append, tail of the old directory only", "big.zip", ""},
      {"data-descriptor template (jar)", "jar-utf8.jar", "a.txt"},
      {"Zip64 template", "info64.zip", "a.txt"},
  };
  const struct {
    const char* Name;
    TOperation Operation;
    TAction Action;
  } kinds[] = {
      {"read", TOperation::foRead, TAction::faFail},
      {"write", TOperation::foWrite, TAction::faFail},
      {"short write", TOperation::foWrite, TAction::faShortWrite},
      {"seek", TOperation::foSeek, TAction::faFail},
      {"truncation", TOperation::foTruncate, TAction::faFail},
  };

  int total = 0;
  std::map<std::string, int> outcomes;
  std::map<size_t, uint64_t> writesOneByOne;  // by scenario
  for (const size_t gathering : {size_t{0}, size_t{1} << 20})
  for (size_t s = 0; s < std::size(scenarios); ++s) {
    const TScenario& scenario = scenarios[s];
    SCOPED_TRACE(scenario.What);
    SCOPED_TRACE("writes gathered up to " + std::to_string(gathering));
    const std::string work = dir_->Path() + "/work" + std::to_string(s) + "-" + std::to_string(gathering);
    const std::string in = work + "/in", temp = work + "/tmp", path = work + "/archive.zip";
    fs::create_directories(temp);
    testsupport::WriteFile(in + "/new.txt", Text(8000, 7));
    if (!scenario.Replace.empty()) testsupport::WriteFile(in + "/" + scenario.Replace, Text(5000, 8));
    const std::string fixture = dir_->Path() + "/fixtures/" + scenario.Archive;
    const Bytes original = testsupport::ReadFileBytes(fixture);

    // The commit without a fault, and how many operations of each kind it
    // makes.
    fs::copy_file(fixture, path, fs::copy_options::overwrite_existing);
    std::map<TOperation, uint64_t> counts;
    {
      TZipArchiver zip;
      OpenFor(zip, path, temp, gathering);
      platform::fault::ResetCounts();
      ASSERT_TRUE(AddFolder(zip, in));
      for (const auto& kind : kinds) counts[kind.Operation] = platform::fault::Count(kind.Operation);
    }
    const Bytes committed = testsupport::ReadFileBytes(path);
    ASSERT_EQ(testsupport::CheckArchive(path), "");
    // Gathered, the archive's entries and directory go out in fewer writes.
    if (gathering == 0) writesOneByOne[s] = counts[TOperation::foWrite];
    else EXPECT_LT(counts[TOperation::foWrite], writesOneByOne[s]);
    ASSERT_GT(counts[TOperation::foWrite], 0u);

    for (const auto& kind : kinds) {
      for (uint64_t k = 1; k <= counts[kind.Operation]; ++k) {
        SCOPED_TRACE(std::string(kind.Name) + " " + std::to_string(k));
        fs::copy_file(fixture, path, fs::copy_options::overwrite_existing);
        TZipArchiver zip;
        OpenFor(zip, path, temp, gathering);
        platform::fault::Arm(kind.Operation, k, kind.Action);
        const bool added = AddFolder(zip, in);
        platform::fault::Disarm();
        ASSERT_TRUE(platform::fault::Struck());
        const Bytes after = testsupport::ReadFileBytes(path);
        ++total;
        EXPECT_TRUE(NothingLeftBehind(temp, path));
        const std::string kindName = kind.Name;
        if (added && after == committed) {
          ++outcomes[kindName + ": finished"];
          continue;
        }
        ASSERT_TRUE(after == original) << "neither the old archive nor the new one";
        ++outcomes[kindName + (added ? ": undone, failure handler answered Abort" : ": undone, error raised")];
        // The same component goes on and commits.
        ASSERT_TRUE(AddFolder(zip, in));
        zip.Close();
        EXPECT_TRUE(testsupport::ReadFileBytes(path) == committed);
        EXPECT_TRUE(NothingLeftBehind(temp, path));
      }
    }
  }
  std::cout << "fault points: " << total << "\n";
  for (const auto& [outcome, count] : outcomes) std::cout << "  " << outcome << ": " << count << "\n";
  EXPECT_GT(total, 0);
}

}  // namespace
}  // namespace archiver
