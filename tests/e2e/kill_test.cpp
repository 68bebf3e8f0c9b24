// A run killed with SIGKILL at many moments of a several-volume book: after
// each kill every volume in Midlets/ is the previous complete pair or the new
// complete pair (or, inside the step that puts the set in place, a complete
// .jar whose .jad is not there yet: never a .jad that lies); the volumes are
// all of one set unless the step's journal is there for the next run to
// finish; and the next run works and packs nothing stale.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/core/BookRun.h"
#include "app/core/pack/Midlet.h"
#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

constexpr int kVolumes = 4;
constexpr int kPageLimit = 10;
constexpr int kKills = 60;

class TSilentLog : public book::TRunLog {
 public:
  void Clear() override {}
  void AddLine(const std::string&) override {}
};

// Text of about 3.6 volumes of kPageLimit pages; letter tells two books apart.
std::string BookText(char letter) {
  std::string text;
  for (int chapter = 1; text.size() < 3.6 * kPageLimit * 8192; ++chapter) {
    text += "\r\n\r\n\r\n\xC3\xEB\xE0\xE2\xE0 " + std::to_string(chapter) + "\r\n";  // "Глава n"
    for (int line = 0; line < 40; ++line) {
      text += "  " + std::string(60, letter) + std::to_string(line) + ". " + std::string(30, 'z') + "\r\n";
    }
  }
  return text;
}

std::string VolumeName(int volume) { return book::VolumeName("Book", volume); }

std::string Descriptor(int volume, uint64_t jarSize) {
  return book::DescriptorText(VolumeName(volume), static_cast<uint32_t>(jarSize)) +
         book::VolumeOwnerLine({volume, kVolumes, "Book"});
}

// What Python's zipfile reads from each archive: "ok" or why not, then each
// entry's name and the digest of its data, sorted.
std::map<std::string, std::string> Digests(const std::vector<std::string>& jars) {
  const char script[] = R"PY(
import hashlib, sys, zipfile
for path in sys.argv[1:]:
    try:
        with zipfile.ZipFile(path) as z:
            bad = z.testzip()
            lines = sorted('%s %s' % (i.filename, hashlib.sha1(z.read(i)).hexdigest()) for i in z.infolist())
            print(path + '\t' + ('ok' if bad is None else 'bad entry ' + bad) + '\t' + ' '.join(lines))
    except Exception as e:
        print(path + '\tbad ' + repr(e).replace('\t', ' ') + '\t')
)PY";
  std::map<std::string, std::string> digests;
  if (jars.empty()) return digests;
  const testsupport::CommandResult r = testsupport::RunPython(script, jars);
  EXPECT_EQ(r.ExitCode, 0) << r.Output;
  std::istringstream lines(r.Output);
  for (std::string line; std::getline(lines, line);) {
    const size_t tab = line.find('\t');
    if (tab == std::string::npos) continue;
    digests[line.substr(0, tab)] = line.substr(tab + 1);
  }
  return digests;
}

// Empty when unzip -t accepts every archive, else what it said.
std::string UnzipTest(const std::vector<std::string>& jars) {
  std::string command = "true";
  for (const std::string& jar : jars) {
    command += "; unzip -tqq " + testsupport::ShellQuote(jar) + " >/dev/null 2>&1 || echo " +
               testsupport::ShellQuote("unzip refuses " + jar);
  }
  return testsupport::Run(command).Output;
}

std::optional<std::string> ReadIfThere(const std::string& path) {
  if (!fs::is_regular_file(path)) return std::nullopt;
  return testsupport::ReadFileString(path);
}

struct TPair {
  std::optional<std::string> Jar, Jad;
};

class KillTest : public ::testing::Test {
 protected:
  KillTest() {
    EXPECT_EQ(testsupport::MakeSmallTemplate(Dir / "Zandora.dat"), "");
    Settings.SourcePath = Dir / "book.txt";
    Settings.BookName = "Book";
    Settings.WorkDir = Dir.Path();
    Settings.PageLimit = kPageLimit;
    fs::create_directories(SystemTemp());
  }

  std::string SystemTemp() const { return Dir / "tmp"; }
  // Whether a journal of the step that puts a set in place is there.
  bool Journal() const {
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(Dir / "Midlets", ignored)) {
      const std::string name = entry.path().filename().string();
      if (name.starts_with(".zandora-set.") && name.ends_with(".journal")) return true;
    }
    return false;
  }
  std::string Jar(int volume) const { return Dir / ("Midlets/" + VolumeName(volume) + ".jar"); }
  std::string Jad(int volume) const { return Dir / ("Midlets/" + VolumeName(volume) + ".jad"); }

  std::vector<TPair> Snapshot() const {
    std::vector<TPair> pairs;
    for (int v = 1; v <= kVolumes; ++v) pairs.push_back({ReadIfThere(Jar(v)), ReadIfThere(Jad(v))});
    return pairs;
  }

  // Converts in a child process; kills it with SIGKILL after delay unless
  // it is done by then. True when the child finished the book on its own.
  bool ConvertInChild(std::optional<std::chrono::microseconds> delay) {
    const pid_t child = fork();
    if (child == 0) {
      // Whatever the run might put in the system's temporary folder would
      // be left there by a kill; it must keep everything in its own folder.
      setenv("TMPDIR", SystemTemp().c_str(), 1);
      book::TBookBuilder builder;
      TSilentLog log;
      _exit(builder.ConvertBook(Settings, log) == book::TRunStatus::rsDone ? 0 : 3);
    }
    EXPECT_GT(child, 0);
    if (delay) {
      const timespec pause{static_cast<time_t>(delay->count() / 1000000), static_cast<long>(delay->count() % 1000000) * 1000};
      nanosleep(&pause, nullptr);
      kill(child, SIGKILL);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }

  // A complete run of text, checked: every volume the new pair of that text,
  // nothing else in Midlets/, no Temp/. Returns the entries' digests.
  std::vector<std::string> ConvertWhole(const std::string& text) {
    testsupport::WriteFile(Settings.SourcePath, text);
    EXPECT_TRUE(ConvertInChild(std::nullopt));
    std::vector<std::string> jars, digests;
    for (int v = 1; v <= kVolumes; ++v) jars.push_back(Jar(v));
    const std::map<std::string, std::string> read = Digests(jars);
    EXPECT_EQ(UnzipTest(jars), "");
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(Dir / "Midlets")) names.push_back(entry.path().filename().string());
    EXPECT_EQ(names.size(), 2u * kVolumes) << "temporaries left beside the midlets";
    EXPECT_FALSE(fs::exists(Dir / "Temp"));
    for (int v = 1; v <= kVolumes; ++v) {
      const std::string& digest = read.count(Jar(v)) ? read.at(Jar(v)) : std::string();
      EXPECT_EQ(digest.rfind("ok\t", 0), 0u) << Jar(v) << ": " << digest;
      EXPECT_EQ(ReadIfThere(Jad(v)), Descriptor(v, fs::file_size(Jar(v))));
      digests.push_back(digest);
    }
    return digests;
  }

  testsupport::TempDir Dir;
  book::TBookSettings Settings;
};

TEST_F(KillTest, AKilledRunLeavesThePreviousOrTheNewPairOfEachVolume) {
  const std::string texts[2] = {BookText('a'), BookText('m')};
  std::vector<std::string> reference[2];
  // What each book's volumes hold, and how long a whole run takes (the
  // least of three).
  reference[1] = ConvertWhole(texts[1]);
  reference[0] = ConvertWhole(texts[0]);
  auto runTime = std::chrono::microseconds::max();
  for (int i = 0; i < 3; ++i) {
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(ConvertInChild(std::nullopt));
    runTime = std::min(runTime, std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start));
  }
  ASSERT_NE(reference[0], reference[1]);
  ASSERT_FALSE(fs::exists(Jar(kVolumes + 1)));

  std::map<std::string, int> seen;  // what a volume was after a kill, and how often
  int finished = 0, leftRunFolders = 0, leftTemporaries = 0;
  for (int round = 0; round < kKills; ++round) {
    const int book = (round + 1) % 2;
    const std::vector<TPair> before = Snapshot();
    // A step the last kill left unfinished is finished by this run first:
    // its volumes may then be the other book's.
    const bool journalBefore = Journal();
    testsupport::WriteFile(Settings.SourcePath, texts[book]);
    // Moments spread evenly over twice the run's length: the new set is put
    // in place at the very end, and a busy machine makes a run slower than
    // the quietest of the three measured.
    const auto delay = std::chrono::microseconds(runTime.count() * (round + 1) * 2 / kKills);
    if (ConvertInChild(delay)) ++finished;

    std::vector<std::string> changed, all;
    for (int v = 1; v <= kVolumes; ++v) {
      if (ReadIfThere(Jar(v)) != before[v - 1].Jar) changed.push_back(Jar(v));
      all.push_back(Jar(v));
    }
    const std::map<std::string, std::string> read = Digests(all);
    ASSERT_EQ(UnzipTest(changed), "") << "round " << round;
    // Without a journal the volumes are one set: all of one book.
    if (!Journal()) {
      int of[2] = {0, 0};
      for (int v = 1; v <= kVolumes; ++v) {
        for (int b = 0; b < 2; ++b) of[b] += read.at(Jar(v)) == reference[b][v - 1];
      }
      ASSERT_TRUE(of[0] == kVolumes || of[1] == kVolumes) << "round " << round << ": a mix of two sets";
    }
    for (int v = 1; v <= kVolumes; ++v) {
      const std::optional<std::string> jar = ReadIfThere(Jar(v)), jad = ReadIfThere(Jad(v));
      ASSERT_TRUE(jar) << "round " << round << ": " << Jar(v) << " is gone";
      const bool oldJar = jar == before[v - 1].Jar;
      if (!oldJar) {
        // A new archive is the new book's volume, whole (or the other
        // book's, from the step this run finished).
        const bool other = journalBefore && read.at(Jar(v)) == reference[1 - book][v - 1];
        if (!other) {
          ASSERT_EQ(read.at(Jar(v)), reference[book][v - 1]) << "round " << round << ", volume " << v;
        }
      }
      if (jad) {
        // A .jad that is there describes the .jar beside it.
        ASSERT_EQ(*jad, Descriptor(v, jar->size()))
            << "round " << round << ", volume " << v;
      }
      ++seen[std::string(oldJar ? "previous" : "new") + (jad ? " pair" : " .jar without .jad")];
    }
    bool runFolder = false, temporary = false;
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(Dir / "Temp", ignored)) {
      runFolder = runFolder || entry.path().filename().string().rfind("run-", 0) == 0;
    }
    for (const auto& entry : fs::directory_iterator(Dir / "Midlets")) {
      temporary = temporary || entry.path().filename().string().front() == '.';
    }
    leftRunFolders += runFolder;
    leftTemporaries += temporary;
    ASSERT_TRUE(fs::is_empty(SystemTemp())) << "round " << round;
    // Now and then, and at the end: the next run, let finish, is whole and
    // packs nothing the killed ones left.
    if (round % 15 == 14) {
      EXPECT_EQ(ConvertWhole(texts[book]), reference[book]) << "round " << round;
    }
  }

  std::cout << "kill moments: " << kKills << " over a run of " << runTime.count() / 1000.0 << " ms ("
            << kVolumes << " volumes); runs that finished before their kill: " << finished << "\n";
  for (const auto& [state, count] : seen) std::cout << "  volumes found as " << state << ": " << count << "\n";
  std::cout << "  kills that left a run folder in Temp/: " << leftRunFolders
            << ", temporaries in Midlets/: " << leftTemporaries << "\n";
  // The kills must have hit the run in its middle, not only before or after.
  EXPECT_GT(seen["new pair"], 0);
  EXPECT_GT(seen["previous pair"], 0);
  EXPECT_LT(finished, kKills);
}

}  // namespace
