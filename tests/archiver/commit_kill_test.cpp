// A commit ended by SIGKILL. A child process commits a replacement of the
// first entry of a large stored archive and is killed at moments spread
// over the whole commit: before or in the middle of every write, at every
// truncation, at reads and seeks. What is on disk then is counted (the old
// archive, the new one, or neither, and what the tail file holds), and the
// next Open must leave the old archive or the new one, with no tail file or
// marker left behind.
//
// The test run by make test uses a 1 MB archive and kills at file
// operations. With ZANDORA_KILL_MB set (scripts/kill-sweep runs it with
// 50), a second test uses an archive of that many megabytes and kills from
// outside after delays spread over the commit's duration.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "archiver/ZipArchiver.h"
#include "archiver/ZipCommitJournal.h"
#include "platform/FaultInjection.h"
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

// Whole files in one read: the test compares megabytes hundreds of times.
Bytes ReadWhole(const std::string& path) {
  Bytes bytes(static_cast<size_t>(fs::file_size(path)));
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) throw std::runtime_error("cannot read " + path);
  const size_t n = std::fread(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
  if (n != bytes.size()) throw std::runtime_error("short read of " + path);
  return bytes;
}

// Bytes that do not compress, so that the archive is as large as asked.
std::string Noise(size_t size, uint32_t seed) {
  std::string bytes(size, '\0');
  uint64_t x = seed * 0x9E3779B97F4A7C15ull + 1;
  for (char& c : bytes) {
    x ^= x << 13, x ^= x >> 7, x ^= x << 17;
    c = static_cast<char>(x >> 24);
  }
  return bytes;
}

struct TRig {
  explicit TRig(size_t megabytes) {
    const std::string src = dir / "src";
    testsupport::WriteFile(src + "/a.txt", "the first entry, replaced by the commit\n");
    for (int i = 0; i < 4; ++i)
      testsupport::WriteFile(src + "/part" + std::to_string(i) + ".bin", Noise(megabytes * 1024 * 1024 / 4, i + 1));
    const auto made = testsupport::Run("cd " + testsupport::ShellQuote(src) + " && zip -q -0 " +
                                       testsupport::ShellQuote(archive) + " a.txt part0.bin part1.bin part2.bin part3.bin");
    if (made.ExitCode != 0) throw std::runtime_error(made.Output);
    testsupport::WriteFile(in + "/a.txt", std::string(3000, 'n'));
    fs::create_directories(temp);
    oldBytes = ReadWhole(archive);
    Commit();
    newBytes = ReadWhole(archive);
    if (!testsupport::CheckArchive(archive).empty()) throw std::runtime_error("the commit's archive is broken");
  }

  void Reset() {
    testsupport::WriteFile(archive, oldBytes);
    for (const auto& entry : fs::directory_iterator(temp)) fs::remove(entry.path());
    fs::remove(TCommitJournal::MarkerPath(archive));
    fs::remove(TCommitJournal::MarkerPath(archive) + ".tmp");
  }

  void Commit() {
    TZipArchiver zip;
    zip.SetName("ZipF");
    zip.Options().SetOEMFileNames(true);
    // A kill loses nothing the kernel holds; flushes would only slow the test.
    zip.Options().SetFlushBuffers(false);
    zip.SetCompressionLevel(TZipCompressionLevel::clFastest);
    zip.SetFileName(archive);
    zip.SetTempDir(temp);
    zip.SetWriteGathering(gathering);
    zip.Open();
    zip.SetBaseDir(in);
    zip.AddByMask("*.*", kBookSearchAttr, "");
    zip.Close();
  }

  // Runs the commit in a child; before runs there first. Returns whether
  // the child was killed.
  bool CommitInChild(const std::function<void()>& before, const std::function<void(pid_t)>& parent = {}) {
    const pid_t pid = fork();
    if (pid == 0) {
      before();
      try {
        Commit();
      } catch (...) {
        _exit(2);
      }
      _exit(0);
    }
    if (parent) parent(pid);
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
  }

  std::string Classify(const Bytes& bytes) const {
    if (bytes == oldBytes) return "old";
    if (bytes == newBytes) return "new";
    return "neither";
  }

  // What the tail files in temp hold of what the commit cuts off (all of
  // the old archive: the replaced entry is the first).
  std::string TailHolds() const {
    std::string result = "no tail file";
    for (const auto& entry : fs::directory_iterator(temp)) {
      const Bytes tail = ReadWhole(entry.path().string());
      if (tail == oldBytes) return "tail file holds all that was cut off";
      if (tail.size() < oldBytes.size() && std::equal(tail.begin(), tail.end(), oldBytes.begin()))
        result = tail.empty() ? "empty tail file" : "tail file holds part of it";
      else
        result = "tail file holds something else";
    }
    return result;
  }

  // Counts what a kill left, then opens the archive as the next run would
  // and checks that it is whole.
  void Judge(bool killed, std::map<std::string, int>& counts) {
    const Bytes onDisk = ReadWhole(archive);
    const std::string state = Classify(onDisk);
    ++counts[std::string(killed ? "killed" : "finished") + ", on disk: " + state +
             (state == "neither" ? ", " + TailHolds() : "")];
    {
      TZipArchiver zip;
      zip.Options().SetFlushBuffers(false);
      zip.SetFileName(archive);
      zip.SetTempDir(temp);
      zip.Open();
      zip.Close();
    }
    const std::string recovered = Classify(ReadWhole(archive));
    ++counts["after the next Open: " + recovered];
    EXPECT_NE(recovered, "neither");
    EXPECT_FALSE(fs::exists(TCommitJournal::MarkerPath(archive)));
    if (killed && state == "neither") {
      EXPECT_TRUE(fs::is_empty(temp)) << "the tail file stays after the undo";
    }
    size_t leftovers = 0;
    for (const auto& entry : fs::directory_iterator(temp)) {
      ++leftovers;
      // A kill between the making of the tail file and its marker leaves
      // it empty and unknown to anyone; nothing else may stay.
      EXPECT_EQ(fs::file_size(entry.path()), 0u);
    }
    if (leftovers) ++counts["an empty tail file left in the temporary folder"];
  }

  testsupport::TempDir dir;
  std::string archive = dir / "big.zip";
  std::string in = dir / "in";
  std::string temp = dir / "tmp";
  // Writes below this size go out together (TZipBaseArchiver::SetWriteGathering).
  size_t gathering = 0;
  Bytes oldBytes, newBytes;
};

void Report(const std::map<std::string, int>& counts, int moments) {
  std::cout << "kill moments: " << moments << "\n";
  for (const auto& [what, count] : counts) std::cout << "  " << what << ": " << count << "\n";
}

TEST(KillDuringCommit, AtFileOperationsTheNextOpenLeavesTheOldOrTheNewArchive) {
  TRig rig(1);
  // Every write its own call, and the platform's gathering of small ones.
  std::set<size_t> gatherings = {0, platform::WriteGathering()};
  for (size_t gathering : gatherings) {
    SCOPED_TRACE("gathering " + std::to_string(gathering));
    rig.gathering = gathering;
    // How many operations of each kind the commit makes.
    rig.Reset();
    std::map<TOperation, uint64_t> count;
    platform::fault::ResetCounts();
    rig.Commit();
    for (TOperation op : {TOperation::foRead, TOperation::foWrite, TOperation::foSeek, TOperation::foTruncate})
      count[op] = platform::fault::Count(op);
    if (gathering == 0) {
      ASSERT_GT(count[TOperation::foWrite], 30u);
    }

    struct TMoment {
      TOperation Operation;
      uint64_t K;
      TAction Action;
    };
    std::vector<TMoment> moments;
    for (uint64_t k = 1; k <= count[TOperation::foWrite]; ++k) {
      moments.push_back({TOperation::foWrite, k, TAction::faKill});
      moments.push_back({TOperation::foWrite, k, TAction::faKillInWrite});
    }
    for (uint64_t k = 1; k <= count[TOperation::foTruncate]; ++k)
      moments.push_back({TOperation::foTruncate, k, TAction::faKill});
    for (TOperation op : {TOperation::foRead, TOperation::foSeek})
      for (uint64_t k = 1; k <= count[op]; k += std::max<uint64_t>(1, count[op] / 60))
        moments.push_back({op, k, TAction::faKill});
    if (gathering == 0) {
      ASSERT_GE(moments.size(), 200u);
    }

    std::map<std::string, int> counts;
    for (const TMoment& m : moments) {
      SCOPED_TRACE(std::to_string(int(m.Operation)) + " " + std::to_string(m.K) + " " + std::to_string(int(m.Action)));
      rig.Reset();
      const bool killed = rig.CommitInChild([&] { platform::fault::Arm(m.Operation, m.K, m.Action); });
      rig.Judge(killed, counts);
    }
    Report(counts, static_cast<int>(moments.size()));
  }
}

// A marker of a killed commit is never applied to another file that was put
// at the archive's path since: that file is opened as it is.
TEST(KillDuringCommit, AStaleMarkerLeavesAnotherFileAlone) {
  TRig rig(1);
  rig.Reset();
  ASSERT_TRUE(rig.CommitInChild([] { platform::fault::Arm(TOperation::foTruncate, 1, TAction::faKill); }));
  ASSERT_TRUE(fs::exists(TCommitJournal::MarkerPath(rig.archive)));
  const std::string other = rig.dir / "other.zip";
  const auto made = testsupport::Run("cd " + testsupport::ShellQuote(rig.in) + " && zip -q " +
                                     testsupport::ShellQuote(other) + " a.txt");
  ASSERT_EQ(made.ExitCode, 0) << made.Output;
  const Bytes replacement = ReadWhole(other);
  testsupport::WriteFile(rig.archive, replacement);
  TZipArchiver zip;
  zip.SetFileName(rig.archive);
  zip.SetTempDir(rig.temp);
  zip.Open();
  zip.Close();
  EXPECT_TRUE(ReadWhole(rig.archive) == replacement);
  EXPECT_FALSE(fs::exists(TCommitJournal::MarkerPath(rig.archive)));
}

TEST(KillDuringCommit, FromOutsideAtMomentsSpreadOverALargeCommit) {
  const char* megabytes = std::getenv("ZANDORA_KILL_MB");
  if (!megabytes) GTEST_SKIP() << "set ZANDORA_KILL_MB (scripts/kill-sweep)";
  TRig rig(static_cast<size_t>(std::atoi(megabytes)));
  const int moments = std::getenv("ZANDORA_KILL_MOMENTS") ? std::atoi(std::getenv("ZANDORA_KILL_MOMENTS")) : 200;

  // The commit's duration, measured in a child as the kills will see it.
  rig.Reset();
  const auto start = std::chrono::steady_clock::now();
  ASSERT_FALSE(rig.CommitInChild([] {}));
  const auto duration = std::chrono::steady_clock::now() - start;
  std::cout << "commit of " << rig.oldBytes.size() << " bytes: "
            << std::chrono::duration_cast<std::chrono::milliseconds>(duration).count() << " ms\n";

  std::map<std::string, int> counts;
  for (int i = 0; i < moments; ++i) {
    rig.Reset();
    const auto delay = duration * (i + 0.5) / moments;
    const bool killed = rig.CommitInChild([] {}, [&](pid_t pid) {
      std::this_thread::sleep_for(delay);
      kill(pid, SIGKILL);
    });
    rig.Judge(killed, counts);
  }
  Report(counts, moments);
}

}  // namespace
}  // namespace archiver
