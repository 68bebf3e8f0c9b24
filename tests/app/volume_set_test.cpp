// A run owns its set of volumes. A write that fails at any point of a
// three-volume run leaves the previous set byte for byte; a kill at any
// system call of the step that puts the set in place leaves the old set or
// the new one, whole, once the next run (here: of another book) has looked
// at the folder; a shorter re-run removes the higher volumes of the earlier
// one; and a name that is a volume of another book is refused.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/core/plan/DiskSpace.h"
#include "app/core/BookBatch.h"
#include "app/core/BookRun.h"
#include "app/core/pack/Midlet.h"
#include "app/core/place/SetJournal.h"
#include "app/core/run/OutputLock.h"
#include "platform/FaultInjection.h"
#include "platform/FileSystem.h"
#include "platform/Prompt.h"
#include "tests/support/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using platform::fault::TAction;
using platform::fault::TOperation;
using TFiles = std::map<std::string, std::string>;  // name in Midlets/ -> bytes

class TLinesLog : public book::TRunLog {
 public:
  void Clear() override { Lines.clear(); }
  void AddLine(const std::string& utf8) override { Lines.push_back(utf8); }
  bool Mentions(const std::string& text) const {
    for (const std::string& line : Lines)
      if (line.find(text) != std::string::npos) return true;
    return false;
  }
  std::string Text() const {
    std::string text;
    for (const std::string& line : Lines) text += line + "\n";
    return text;
  }
  std::vector<std::string> Lines;
};

// A cp1251 book of about one and a half pages a volume of two pages, so
// that it makes volumes volumes; letter tells books apart.
std::string BookText(char letter, int volumes) {
  std::string text;
  for (int i = 1; text.size() < static_cast<size_t>(2 * volumes - 1) * 8150 + 4000; ++i) {
    text += "\n\n\n\xC3\xEB\xE0\xE2\xE0 " + std::to_string(i) + "\n";  // "Глава i"
    for (int k = 0; k < 40; ++k) text += "  " + std::string(60, letter) + std::to_string(k) + ". zzz\n";
  }
  return text;
}

// The names whose bytes differ between two pictures of a folder, or that
// only one of them has.
std::string Changed(const TFiles& before, const TFiles& after) {
  std::string names;
  for (const auto& [name, bytes] : before)
    if (!after.count(name) || after.at(name) != bytes) names += " " + name;
  for (const auto& [name, bytes] : after)
    if (!before.count(name)) names += " +" + name;
  return names;
}

class VolumeSetTest : public ::testing::Test {
 protected:
  VolumeSetTest() {
    EXPECT_EQ(testsupport::MakeSmallTemplate(Dir / "Zandora.dat"), "");
    Settings.SourcePath = Dir / "book.txt";
    Settings.WorkDir = Dir.Path();
    Settings.BookName = "Book";
    Settings.PageLimit = 2;
  }

  std::string Midlets() const { return Dir / "Midlets"; }

  // Whether a journal of the step that puts a set in place is there.
  bool Journal() const {
    for (const auto& [name, bytes] : Files())
      if (name.starts_with(".zandora-set.") && name.ends_with(".journal")) return true;
    return false;
  }

  book::TRunStatus Convert(const std::string& name, const std::string& text, bool exact = false) {
    testsupport::WriteFile(Settings.SourcePath, text);
    Settings.BookName = name;
    Settings.Exact = exact;
    book::TBookBuilder builder;
    return builder.ConvertBook(Settings, Log);
  }

  // Everything in Midlets/, hidden files too.
  TFiles Files() const {
    TFiles files;
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(Midlets(), ignored)) {
      // A FIFO or a link is recorded as what it is, never opened.
      const fs::file_status status = fs::symlink_status(entry.path(), ignored);
      files[entry.path().filename().string()] =
          fs::is_regular_file(status) ? testsupport::ReadFileString(entry.path().string())
          : fs::is_symlink(status)    ? "link to " + fs::read_symlink(entry.path(), ignored).string()
                                      : "neither a file nor a link";
    }
    return files;
  }

  // The letter the first page of a volume is written in; 0 when the .jar
  // cannot be read or its .jad does not describe it.
  char VolumeLetter(const std::string& name) const {
    const std::string jar = Midlets() + "/" + name + ".jar", jad = Midlets() + "/" + name + ".jad";
    if (!fs::is_regular_file(jar) || !fs::is_regular_file(jad)) return 0;
    if (testsupport::CheckArchive(jar) != "") return 0;
    const std::string descriptor = testsupport::ReadFileString(jad);
    if (descriptor.rfind(book::DescriptorText(name, static_cast<uint32_t>(fs::file_size(jar))), 0) != 0) return 0;
    for (const testsupport::ZipEntry& entry : testsupport::ReadArchiveWithPython(jar)) {
      if (entry.Name != "Data1.txt") continue;
      const std::string page(entry.Data.begin(), entry.Data.end());
      for (const char letter : {'a', 'b', 'm', 'n', 'q'})
        if (page.find(std::string(60, letter)) != std::string::npos) return letter;
    }
    return 0;
  }

  testsupport::TempDir Dir;
  book::TBookSettings Settings;
  TLinesLog Log;
};

// Marks a case whose .jar limit is found first: the largest under which
// the sweep's book makes three volumes.
constexpr uint64_t kSizedLimit = 1;

// A write that fails at any point of a three-volume run (a full disk: the
// write moves half its bytes; or none) ends the run with one Russian line:
// the previous set stays byte for byte, nothing of the new one is left, and
// no line says «успешно». The memory route, exact mode's pages in Temp/ and
// volumes cut by .jar size are swept.
TEST_F(VolumeSetTest, AFailedWriteAnywhereLeavesThePreviousSet) {
  struct TCase {
    const char* What;
    bool Exact;
    TAction Action;
    uint64_t MaxJarSize = 0;  // volumes cut by .jar size: a limit that gives three
  };
  const TCase cases[] = {
      {"memory route, disk full", false, TAction::faShortWrite},
      {"memory route, write fails", false, TAction::faFail},
      {"exact mode, disk full", true, TAction::faShortWrite},
      {"sized volumes, disk full", false, TAction::faShortWrite, kSizedLimit},
      {"sized volumes, write fails", false, TAction::faFail, kSizedLimit},
  };
  // Were the archiver to ask, the worst answer: skip the file and go on.
  platform::TScriptedPrompt prompt;
  prompt.FailureAnswers.assign(10000, platform::TFailureAnswer::Ignore);
  const platform::TPromptGuard guard(&prompt);
  for (const TCase& c : cases) {
    Settings.MaxJarSize = c.MaxJarSize;
    for (uint64_t limit = 8000; c.MaxJarSize == kSizedLimit && limit > 1000; limit -= 50) {
      fs::remove_all(Midlets());
      Settings.MaxJarSize = limit;
      if (Convert("Book", BookText('a', 3)) == book::TRunStatus::rsDone && Files().size() == 6u) break;
    }
    fs::remove_all(Midlets());
    ASSERT_EQ(Convert("Book", BookText('a', 3), c.Exact), book::TRunStatus::rsDone) << Log.Text();
    const TFiles before = Files();
    ASSERT_EQ(before.size(), 6u);
    // How many writes a whole run makes.
    platform::fault::ResetCounts();
    ASSERT_EQ(Convert("Book", BookText('b', 3), c.Exact), book::TRunStatus::rsDone);
    const uint64_t writes = platform::fault::Count(TOperation::foWrite);
    ASSERT_GT(writes, 10u);
    fs::remove_all(Midlets());
    ASSERT_EQ(Convert("Book", BookText('a', 3), c.Exact), book::TRunStatus::rsDone);
    TFiles previous = Files();

    int failed = 0, unharmed = 0;
    for (uint64_t k = 1; k <= writes; ++k) {
      platform::fault::Arm(TOperation::foWrite, k, c.Action);
      const book::TRunStatus status = Convert("Book", BookText('b', 3), c.Exact);
      const bool hit = platform::fault::Struck();
      platform::fault::Disarm();
      ASSERT_TRUE(hit) << c.What << ", write " << k;
      EXPECT_FALSE(fs::exists(Dir / "Temp")) << c.What << ", write " << k;
      if (status == book::TRunStatus::rsDone) {
        // A write that needs not succeed (the archiver's marker of a
        // commit, which it does without when it cannot write one): the
        // new set, whole, and nothing else.
        ++unharmed;
        for (int v = 1; v <= 3; ++v) {
          ASSERT_EQ(VolumeLetter(book::VolumeName("Book", v)), 'b') << c.What << ", write " << k;
        }
        ASSERT_EQ(Files().size(), 6u) << c.What << ", write " << k;
        fs::remove_all(Midlets());
        ASSERT_EQ(Convert("Book", BookText('a', 3), c.Exact), book::TRunStatus::rsDone);
        previous = Files();
        continue;
      }
      ++failed;
      ASSERT_EQ(status, book::TRunStatus::rsFailed) << c.What << ", write " << k << "\n" << Log.Text();
      ASSERT_EQ(Files(), previous) << c.What << ", write " << k;
      EXPECT_FALSE(Log.Mentions("успешно")) << c.What << ", write " << k;
      int errorLines = 0;
      for (const std::string& line : Log.Lines) errorLines += line.rfind(book::kErrorLinePrefix, 0) == 0;
      EXPECT_EQ(errorLines, 1) << Log.Text();
      const std::string& last = Log.Lines.back();
      EXPECT_NE(last.find("на диске нет места"), std::string::npos) << c.What << ", write " << k << ": " << last;
      // The write failed though the disk has room (the fault is made): the
      // line says what is free and never a need that would fit in it. The
      // figure itself moves while other programs write to this disk.
      const std::string outgrown = book::OutgrownSpaceText(0);
      EXPECT_NE(last.find("свободно "), std::string::npos) << last;
      EXPECT_NE(last.find(outgrown.substr(outgrown.find(", а книге"))), std::string::npos) << last;
      EXPECT_EQ(last.find("нужно ещё"), std::string::npos) << last;
      EXPECT_EQ(last.find("Native error"), std::string::npos) << last;
      EXPECT_EQ(last.find("disk is full"), std::string::npos) << last;
      // A line names the volume the user will find in Midlets/, never a
      // temporary's name, nor a folder of the run's in Temp/ (where exact
      // mode's pages are written, and named, as files of their own).
      for (const std::string& line : Log.Lines) {
        if (c.Exact) break;
        for (const char* scratch : {"Temp/run-", ".tmp", "size-"})
          EXPECT_EQ(line.find(scratch), std::string::npos) << c.What << ", write " << k << ": " << line;
      }
    }
    EXPECT_GT(failed, unharmed) << c.What;
    EXPECT_TRUE(prompt.Asked.empty()) << c.What << ": a book run asked «" << prompt.Asked.front() << "»";
    std::cout << c.What << ": " << writes << " write points tried; the run failed and left the previous set at "
              << failed << ", finished the new set whole at " << unharmed << "\n";
  }
}
// A kill at each system call of the step that puts a set in place (a flush,
// the journal's write and rename, each rename and deletion), and a failure
// there, for a set of one volume and one of three; then a run of another
// book in the same folder. Afterwards the first book's volumes are all the
// previous set or all the new one, every pair whole, and nothing else of
// its own is left but the other book's pair.
TEST_F(VolumeSetTest, AKillInsideThePutInPlaceStepLeavesOneWholeSet) {
  struct TCase {
    const char* What;
    int Volumes;
    TAction Action;
  };
  const TCase cases[] = {
      {"1 volume, kill", 1, TAction::faKill},
      {"3 volumes, kill", 3, TAction::faKill},
      {"3 volumes, failure", 3, TAction::faFail},
  };
  for (const TCase& c : cases) {
    fs::remove_all(Midlets());
    ASSERT_EQ(Convert("Book", BookText('a', c.Volumes)), book::TRunStatus::rsDone) << Log.Text();
    const TFiles previous = Files();
    ASSERT_EQ(previous.size(), 2u * c.Volumes);
    platform::fault::ResetCounts();
    ASSERT_EQ(Convert("Book", BookText('b', c.Volumes)), book::TRunStatus::rsDone);
    const uint64_t steps = platform::fault::Count(TOperation::foStep);
    ASSERT_GE(steps, 3u * c.Volumes + 4);

    std::map<std::string, int> outcomes;
    for (uint64_t k = 1; k <= steps; ++k) {
      fs::remove_all(Midlets());
      ASSERT_EQ(Convert("Book", BookText('a', c.Volumes)), book::TRunStatus::rsDone);
      const TFiles old = Files();
      const pid_t child = fork();
      if (child == 0) {
        platform::fault::Arm(TOperation::foStep, k, c.Action);
        const book::TRunStatus status = Convert("Book", BookText('b', c.Volumes));
        _exit(status == book::TRunStatus::rsDone ? 0 : 3);
      }
      ASSERT_GT(child, 0);
      int wait = 0;
      waitpid(child, &wait, 0);
      if (c.Action == TAction::faKill) {
        ASSERT_TRUE(WIFSIGNALED(wait)) << c.What << ", step " << k;
      } else {
        ASSERT_EQ(WEXITSTATUS(wait), 3) << c.What << ", step " << k;
      }
      const bool journal = Journal();

      // Another book's run in the same folder finishes or leaves the step
      // before it removes anything.
      Settings.PageLimit = 100;
      ASSERT_EQ(Convert("Other", BookText('q', 1)), book::TRunStatus::rsDone) << Log.Text();
      Settings.PageLimit = 2;
      EXPECT_EQ(Log.Mentions("Завершена замена томов книги «Book», прерванная в прошлый раз (томов: " +
                             std::to_string(c.Volumes) + ")."),
                journal)
          << Log.Text();
      EXPECT_EQ(VolumeLetter("Other"), 'q');

      TFiles after = Files();
      after.erase("Other.jar");
      after.erase("Other.jad");
      std::string state;
      if (after == old) {
        state = "previous set, byte for byte";
      } else {
        for (int v = 1; v <= c.Volumes; ++v) {
          ASSERT_EQ(VolumeLetter(book::VolumeName("Book", v)), 'b') << c.What << ", step " << k << ", volume " << v;
        }
        ASSERT_EQ(after.size(), 2u * c.Volumes) << c.What << ", step " << k << ": something of the step is left";
        state = "new set, whole";
      }
      ++outcomes[state + (journal ? " (finished from the journal)" : "")];
    }
    std::cout << c.What << ": " << steps << " steps tried;";
    for (const auto& [state, count] : outcomes) std::cout << " " << state << ": " << count << ";";
    std::cout << "\n";
    // The moments before the journal stands and after it were both hit.
    EXPECT_GE(outcomes.size(), 2u) << c.What;
  }
}

// Books converted several at once in the folder: the step a kill left is
// finished once, before any of them starts (each would otherwise take the
// others' steps for a killed run's), and the first book's log says so.
TEST_F(VolumeSetTest, ABatchFinishesAKilledStepBeforeItsBooks) {
  ASSERT_EQ(Convert("Book", BookText('a', 3)), book::TRunStatus::rsDone);
  platform::fault::ResetCounts();
  ASSERT_EQ(Convert("Book", BookText('b', 3)), book::TRunStatus::rsDone);
  const uint64_t steps = platform::fault::Count(TOperation::foStep);
  // The last steps of the put-in-place come after its journal stands.
  for (uint64_t k = steps; k > 0 && !Journal(); --k) {
    fs::remove_all(Midlets());
    ASSERT_EQ(Convert("Book", BookText('a', 3)), book::TRunStatus::rsDone);
    const pid_t child = fork();
    if (child == 0) {
      platform::fault::Arm(TOperation::foStep, k, TAction::faKill);
      Convert("Book", BookText('b', 3));
      _exit(3);
    }
    ASSERT_GT(child, 0);
    int wait = 0;
    waitpid(child, &wait, 0);
    ASSERT_TRUE(WIFSIGNALED(wait)) << "step " << k;
  }
  ASSERT_TRUE(Journal());

  std::vector<book::TBookSettings> books;
  for (const char* name : {"One", "Two"}) {
    book::TBookSettings book = Settings;
    book.SourcePath = Dir / (std::string(name) + ".txt");
    book.BookName = name;
    book.PageLimit = 100;
    testsupport::WriteFile(book.SourcePath, BookText('q', 1));
    books.push_back(book);
  }
  TLinesLog logs[2];
  book::TBatchOptions options;
  options.BooksAtOnce = 2;
  const std::vector<book::TRunStatus> statuses = book::ConvertBooks(
      books, [&](size_t i) -> book::TRunLog& { return logs[i]; }, [](size_t, book::TRunStatus) {}, options);
  ASSERT_EQ(statuses, (std::vector<book::TRunStatus>(2, book::TRunStatus::rsDone))) << logs[0].Text() << logs[1].Text();
  EXPECT_TRUE(logs[0].Mentions("Завершена замена томов книги «Book», прерванная в прошлый раз (томов: 3).")) << logs[0].Text();
  EXPECT_FALSE(logs[1].Mentions("Завершена замена томов")) << logs[1].Text();
  EXPECT_FALSE(Journal());
  for (int v = 1; v <= 3; ++v) EXPECT_EQ(VolumeLetter(book::VolumeName("Book", v)), 'b') << v;
  EXPECT_EQ(VolumeLetter("One"), 'q');
  EXPECT_EQ(VolumeLetter("Two"), 'q');
}

// Each step of putting a set in place that fails says why in its own
// words (the errno the test gave that very step, never "Success") and names
// a file the user knows, never a temporary or the journal. A step after the
// journal stands says that the set is incomplete and that the next run
// finishes it, and the next run does.
TEST_F(VolumeSetTest, EveryFailedStepSaysItsOwnReasonAndTheUsersFile) {
  ASSERT_EQ(Convert("Book", BookText('a', 2)), book::TRunStatus::rsDone) << Log.Text();
  platform::fault::ResetCounts();
  ASSERT_EQ(Convert("Book", BookText('b', 3)), book::TRunStatus::rsDone) << Log.Text();
  const uint64_t steps = platform::fault::Count(TOperation::foStep);
  const int reasons[] = {EROFS, EACCES, ENOSPC, EPERM, EIO, EDQUOT};
  int incomplete = 0;
  for (uint64_t k = 1; k <= steps; ++k) {
    SCOPED_TRACE("step " + std::to_string(k));
    fs::remove_all(Midlets());
    ASSERT_EQ(Convert("Book", BookText('a', 2)), book::TRunStatus::rsDone);
    const TFiles previous = Files();
    const int reason = reasons[k % std::size(reasons)];
    platform::fault::Arm(TOperation::foStep, k, TAction::faFail, reason);
    const book::TRunStatus status = Convert("Book", BookText('b', 3));
    platform::fault::Disarm();
    ASSERT_EQ(status, book::TRunStatus::rsFailed) << Log.Text();
    const std::string line = Log.Lines.back();
    EXPECT_NE(line.find(platform::SystemReason(reason)), std::string::npos) << line;
    EXPECT_EQ(line.find("код 0"), std::string::npos) << line;
    for (const char* inner : {".tmp", ".journal", "run-"}) EXPECT_EQ(line.find(inner), std::string::npos) << line;
    // A full disk says what is free; on this large disk the run's estimate
    // fits, so the line says that the book and its temporaries did not.
    if (reason == ENOSPC || reason == EDQUOT) {
      EXPECT_NE(line.find("свободно"), std::string::npos) << line;
      EXPECT_NE(line.find("нужно больше"), std::string::npos) << line;
    }
    if (!Journal()) {
      EXPECT_EQ(Changed(previous, Files()), "") << line;
      continue;
    }
    ++incomplete;
    EXPECT_NE(line.find("» не закончена (в папке могут быть и новые её тома, и прежние): её закончит следующее "
                        "преобразование в этой папке"),
              std::string::npos)
        << line;
    Settings.PageLimit = 100;
    ASSERT_EQ(Convert("Other", BookText('q', 1)), book::TRunStatus::rsDone) << Log.Text();
    Settings.PageLimit = 2;
    EXPECT_TRUE(Log.Mentions("Завершена замена томов книги «Book», прерванная в прошлый раз (томов: 3).")) << Log.Text();
    for (int v = 1; v <= 3; ++v) EXPECT_EQ(VolumeLetter(book::VolumeName("Book", v)), 'b') << v;
  }
  // Both sides of the journal were hit.
  EXPECT_GT(incomplete, 0);
  EXPECT_LT(incomplete, static_cast<int>(steps));
}

// What lies in Midlets/ under a name the run reads or replaces is opened
// only when it is a regular file: a FIFO, or a folder, in a volume's place
// is refused before anything changes, with its line (a FIFO never hangs the
// run); one in a higher volume's place or a journal's is left with a line;
// a descriptor the system keeps from change (immutable) is found before the
// journal, so the previous set stays whole.
TEST_F(VolumeSetTest, OnlyRegularFilesAreReadOrReplacedInMidlets) {
  const auto fifo = [this](const std::string& name) { ASSERT_EQ(mkfifo((Midlets() + "/" + name).c_str(), 0644), 0); };
  // A FIFO or a folder as a volume's file.
  for (const char* name : {"Book.jad", "Book.jar"}) {
    SCOPED_TRACE(name);
    fs::remove_all(Midlets());
    fs::create_directories(Midlets());
    if (std::string(name) == "Book.jad") {
      fifo(name);
    } else {
      fs::create_directory(Midlets() + "/" + name);
    }
    const TFiles before = Files();
    ASSERT_EQ(Convert("Book", BookText('a', 1)), book::TRunStatus::rsFailed) << Log.Text();
    EXPECT_TRUE(Log.Mentions("нельзя заменить файл «" + Midlets() + "/" + name + "»: " +
                             (std::string(name) == "Book.jad" ? platform::SystemReason(ENXIO)
                                                              : platform::SystemReason(EISDIR)) +
                             "; прежний набор томов не тронут"))
        << Log.Text();
    EXPECT_EQ(Changed(before, Files()), "");
  }

  // A FIFO in the place of a higher volume's descriptor, and one named like
  // a journal: the run goes on and says what it left.
  fs::remove_all(Midlets());
  ASSERT_EQ(Convert("Book", BookText('a', 3)), book::TRunStatus::rsDone) << Log.Text();
  fs::remove(Midlets() + "/Book3.jad");
  fifo("Book3.jad");
  fifo(".zandora-set.FIFOOO.journal");
  ASSERT_EQ(Convert("Book", BookText('b', 2)), book::TRunStatus::rsDone) << Log.Text();
  EXPECT_TRUE(Log.Mentions("Том «Book3» оставлен как есть")) << Log.Text();
  EXPECT_TRUE(Log.Mentions("(«.zandora-set.FIFOOO.journal»), которую эта программа не выполнит: это не обычный файл"))
      << Log.Text();
  EXPECT_EQ(VolumeLetter("Book2"), 'b');
  EXPECT_TRUE(fs::is_fifo(Midlets() + "/Book3.jad"));
  fs::remove(Midlets() + "/Book3.jad");
  fs::remove(Midlets() + "/.zandora-set.FIFOOO.journal");

  // An immutable descriptor of volume 2 on a run from 2 volumes to 3 (where
  // the file system keeps such a flag and the test may set it).
  fs::remove_all(Midlets());
  ASSERT_EQ(Convert("Book", BookText('a', 2)), book::TRunStatus::rsDone) << Log.Text();
  const std::string locked = Midlets() + "/Book2.jad";
  if (std::system(("chattr +i " + testsupport::ShellQuote(locked) + " 2>/dev/null").c_str()) != 0) {
    GTEST_SKIP() << "no immutable files here";
  }
  const TFiles before = Files();
  const book::TRunStatus status = Convert("Book", BookText('b', 3));
  // The file must be deletable again, or the test's folder stays behind.
  ASSERT_EQ(std::system(("chattr -i " + testsupport::ShellQuote(locked)).c_str()), 0);
  ASSERT_EQ(status, book::TRunStatus::rsFailed) << Log.Text();
  EXPECT_TRUE(Log.Mentions("нельзя заменить файл «" + locked + "»: " + platform::SystemReason(EPERM))) << Log.Text();
  EXPECT_EQ(Changed(before, Files()), "");
}

// Two work folders that share one Midlets/ (or one Temp/) through a link
// are one place to write: while a run holds the one, a run in the other is
// refused with the line that names the shared folder, and leaves the first
// run's files alone.
TEST_F(VolumeSetTest, AMidletsFolderSharedThroughALinkIsLockedOnce) {
  ASSERT_EQ(Convert("Book", BookText('a', 1)), book::TRunStatus::rsDone) << Log.Text();
  fs::create_directories(Dir / "Temp");
  for (const char* shared : {"Midlets", "Temp"}) {
    SCOPED_TRACE(shared);
    testsupport::TempDir other;
    ASSERT_EQ(testsupport::MakeSmallTemplate(other / "Zandora.dat"), "");
    fs::create_directory_symlink(Dir / shared, other / shared);
    const TFiles before = Files();
    const book::TOutputLock held(Dir.Path());
    ASSERT_FALSE(held.Busy());
    book::TBookSettings second = Settings;
    second.WorkDir = other.Path();
    second.BookName = "Other";
    testsupport::WriteFile(second.SourcePath, BookText('q', 1));
    book::TBookBuilder builder;
    EXPECT_EQ(builder.ConvertBook(second, Log), book::TRunStatus::rsFailed);
    EXPECT_TRUE(Log.Mentions("в папке «" + (other / shared) + "» уже идёт другое преобразование")) << Log.Text();
    EXPECT_EQ(Changed(before, Files()), "");
  }
}

// A journal that is not the whole work of this program, or that names
// anything but its own book's volumes and temporaries, or whose files are
// not what it names, is not obeyed: the next run (of another book) leaves
// it, every file of the folder stays byte for byte, and one line says so.
// The same journal, whole and fitting, is applied (the last row), so each
// refusal comes from the flaw of its row.
TEST_F(VolumeSetTest, PlantedAndForeignJournalsAreLeftAlone) {
  ASSERT_EQ(Convert("Book", BookText('a', 2)), book::TRunStatus::rsDone) << Log.Text();
  for (const char* name : {"thesis.txt", "Game.jar", "notes.odt"})
    testsupport::WriteFile(Midlets() + "/" + name, std::string("user's own ") + name);
  const std::string outside = Dir / "outside.journal";

  // A new volume 1 of "Book" waiting under its temporaries, and the journal
  // of its step as a run writes it.
  const std::string newJar = "planted archive bytes";
  const std::string newJad = book::DescriptorText("Book", static_cast<uint32_t>(newJar.size())) +
                             book::VolumeOwnerLine({1, 1, "Book"});
  book::TSetJournal genuine;
  genuine.Book = "Book";
  genuine.Puts.push_back({"Book.jar", ".Book.jar.AAAAAA.tmp", "Book.jad", ".Book.jad.AAAAAA.tmp", newJar.size(), newJad.size()});
  const auto encoded = [](book::TSetJournal journal) { return book::EncodeJournal(journal); };
  book::TSetJournal foreign;
  foreign.Book = "X";
  foreign.Puts.push_back({"Photo.jpg", "notes.odt", "Photo.jad", "thesis.txt", 21, 22});
  foreign.Removes = {"thesis.txt", "Game.jar"};
  book::TSetJournal otherBook = genuine;
  otherBook.Book = "Other";
  book::TSetJournal removesUserFiles = genuine;
  removesUserFiles.Removes = {"Book2.jar", "Game.jar"};  // Game.jar is no volume of the book
  std::string damaged = encoded(genuine);
  damaged[damaged.find("Book.jar")] = 'L';

  struct TCase {
    const char* Name;
    std::string Journal;      // its bytes
    bool Link = false;        // the journal is a link to a file outside the folder
    bool Temporaries = true;  // the new volume's temporaries are there
    std::string JadTemp = "";  // another descriptor in place of the right one
    bool Fifo = false;        // the .jar temporary is a FIFO
    bool Applied = false;
  } cases[] = {
      {"foreign names", encoded(foreign)},
      {"version 1, as earlier builds wrote", "zandora-set 1\nbook\tX\nremove\tthesis.txt\nremove\tGame.jar\nend\n"},
      {"a journal of another book", encoded(otherBook)},
      {"removes that are no higher volumes", encoded(removesUserFiles)},
      {"a link to a journal outside", encoded(genuine), true},
      {"truncated", encoded(genuine).substr(0, encoded(genuine).size() - 12)},
      {"a bad checksum", damaged},
      {"its new .jar gone", encoded(genuine), false, false},
      {"a descriptor of another book", encoded(genuine), false, true,
       book::DescriptorText("Book", static_cast<uint32_t>(newJar.size())) + book::VolumeOwnerLine({1, 1, "Zed"})},
      {"a FIFO for a temporary", encoded(genuine), false, true, "", true},
      {"the same journal, whole and fitting", encoded(genuine), false, true, "", false, true},
  };
  Settings.PageLimit = 100;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string journal = Midlets() + "/.zandora-set.PLANTD.journal";
    if (c.Link) {
      testsupport::WriteFile(outside, c.Journal);
      fs::create_symlink(outside, journal);
    } else {
      testsupport::WriteFile(journal, c.Journal);
    }
    if (c.Fifo) {
      ASSERT_EQ(mkfifo((Midlets() + "/.Book.jar.AAAAAA.tmp").c_str(), 0644), 0);
    } else if (c.Temporaries) {
      testsupport::WriteFile(Midlets() + "/.Book.jar.AAAAAA.tmp", newJar);
    }
    if (c.Temporaries) testsupport::WriteFile(Midlets() + "/.Book.jad.AAAAAA.tmp", c.JadTemp.empty() ? newJad : c.JadTemp);
    TFiles before = Files();
    ASSERT_EQ(Convert("Other", BookText('q', 1)), book::TRunStatus::rsDone) << Log.Text();
    TFiles after = Files();
    for (TFiles* files : {&before, &after}) {
      files->erase("Other.jar");
      files->erase("Other.jad");
    }
    if (c.Applied) {
      EXPECT_TRUE(Log.Mentions("Завершена замена томов книги «Book», прерванная в прошлый раз (томов: 1).")) << Log.Text();
      EXPECT_EQ(after.at("Book.jar"), newJar);
      EXPECT_EQ(after.at("Book.jad"), newJad);
      EXPECT_FALSE(Journal());
    } else {
      EXPECT_TRUE(Log.Mentions("лежит запись о замене томов («.zandora-set.PLANTD.journal»), которую эта программа "
                               "не выполнит"))
          << Log.Text();
      EXPECT_FALSE(Log.Mentions("Завершена замена томов")) << Log.Text();
      EXPECT_EQ(Changed(before, after), "");
    }
    for (const char* name : {".zandora-set.PLANTD.journal", ".Book.jar.AAAAAA.tmp", ".Book.jad.AAAAAA.tmp"})
      fs::remove(Midlets() + "/" + name);
  }
}

// A shorter re-run of a book removes the higher volumes its earlier run
// made, each with a line; volumes whose descriptor does not name this book
// (made in exact mode) are left, with a line that says so.
TEST_F(VolumeSetTest, AShorterReRunRemovesTheEarlierHigherVolumes) {
  ASSERT_EQ(Convert("Book", BookText('a', 5)), book::TRunStatus::rsDone) << Log.Text();
  ASSERT_EQ(Files().size(), 10u);
  ASSERT_EQ(Convert("Book", BookText('b', 3)), book::TRunStatus::rsDone) << Log.Text();
  TFiles files = Files();
  EXPECT_EQ(files.size(), 6u);
  for (int v = 1; v <= 3; ++v) {
    EXPECT_EQ(VolumeLetter(book::VolumeName("Book", v)), 'b') << v;
  }
  EXPECT_TRUE(Log.Mentions("Удалён том «Book4» прежнего преобразования этой книги (том 4 из 5 книги «Book»)"))
      << Log.Text();
  EXPECT_TRUE(Log.Mentions("Удалён том «Book5»")) << Log.Text();

  fs::remove_all(Midlets());
  ASSERT_EQ(Convert("Book", BookText('a', 4), true), book::TRunStatus::rsDone);
  ASSERT_EQ(Convert("Book", BookText('b', 2), true), book::TRunStatus::rsDone);
  EXPECT_EQ(Files().size(), 8u);
  EXPECT_TRUE(Log.Mentions("Том «Book3» оставлен как есть")) << Log.Text();
  EXPECT_TRUE(Log.Mentions("Том «Book4» оставлен как есть")) << Log.Text();
}

// Names against the sets already in Midlets/: a book whose name, or one of
// whose volume names, is a volume of another book is refused with a line
// naming that book and changes nothing; a name ending in a digit gets
// volume names of its own; a name that differs only in letter case from
// files there is refused.
TEST_F(VolumeSetTest, NamesThatClashWithAnotherBooksSetAreRefused) {
  struct TCase {
    const char* What;
    std::vector<std::pair<std::string, int>> Existing;  // book, volumes
    std::string Name;
    int Volumes;
    std::string Refusal;                 // empty: the run succeeds
    std::vector<std::string> Names;      // the volume names it makes
  };
  const TCase cases[] = {
      {"a volume of another book", {{"Tom", 3}}, "Tom2", 1, "так назван том 2 из 3 книги «Tom»", {}},
      {"a later volume on another book", {{"Tom2", 1}}, "Tom", 3, "так назван том 1 из 1 книги «Tom2»", {}},
      {"a name ending in a digit", {}, "Scale2", 2, "", {"Scale2", "Scale2_2"}},
      {"beside a book of that stem", {{"Scale", 3}}, "Scale2_", 2, "", {"Scale2_", "Scale2__2"}},
      {"digit names side by side", {{"Scale", 3}}, "Scale2", 2, "так назван том 2 из 3 книги «Scale»", {}},
      {"letter case only", {{"Tom", 1}}, "TOM", 1, "оба имени означают один файл", {}},
      {"Cyrillic letter case", {{"Том", 1}}, "ТОМ", 1, "оба имени означают один файл", {}},
      {"Й written as И and its breve", {{"\xD0\x98\xCC\x86\xD0\xBE\xD0\xB3", 1}}, "Йог", 1,
       "оба имени означают один файл", {}},
      {"a re-run of the same book", {{"Tom", 3}}, "Tom", 2, "", {"Tom", "Tom2"}},
  };
  for (const TCase& c : cases) {
    fs::remove_all(Midlets());
    for (const auto& [name, volumes] : c.Existing) {
      ASSERT_EQ(Convert(name, BookText('a', volumes)), book::TRunStatus::rsDone) << c.What << "\n" << Log.Text();
    }
    const TFiles before = Files();
    const book::TRunStatus status = Convert(c.Name, BookText('b', c.Volumes));
    if (!c.Refusal.empty()) {
      EXPECT_EQ(status, book::TRunStatus::rsFailed) << c.What;
      EXPECT_NE(Log.Lines.back().find(c.Refusal), std::string::npos) << c.What << ": " << Log.Lines.back();
      EXPECT_EQ(Files(), before) << c.What;
      continue;
    }
    EXPECT_EQ(status, book::TRunStatus::rsDone) << c.What << "\n" << Log.Text();
    for (const std::string& volume : c.Names) {
      EXPECT_EQ(VolumeLetter(volume), 'b') << c.What << ": " << volume;
    }
  }
}

// A midlet in a volume's place that names no book (made in exact mode) is
// replaced with a line that says so; one of this book's own is replaced
// without.
TEST_F(VolumeSetTest, AMidletOfNoBookIsNotReplacedWithoutALine) {
  ASSERT_EQ(Convert("Tom2", BookText('a', 1), true), book::TRunStatus::rsDone) << Log.Text();
  ASSERT_EQ(Convert("Tom", BookText('b', 3)), book::TRunStatus::rsDone) << Log.Text();
  EXPECT_TRUE(Log.Mentions("Заменён мидлет «Tom2», не принадлежавший ни одной книге")) << Log.Text();
  EXPECT_FALSE(Log.Mentions("Заменён мидлет «Tom»")) << Log.Text();
  EXPECT_EQ(VolumeLetter("Tom2"), 'b');
  ASSERT_EQ(Convert("Tom", BookText('b', 3)), book::TRunStatus::rsDone) << Log.Text();
  EXPECT_FALSE(Log.Mentions("Заменён мидлет")) << Log.Text();
}

// Exact mode keeps the classic names: the second volume of Scale2 is Scale22.
TEST_F(VolumeSetTest, ExactModeKeepsTheClassicVolumeNames) {
  ASSERT_EQ(Convert("Scale2", BookText('b', 2), true), book::TRunStatus::rsDone) << Log.Text();
  EXPECT_EQ(VolumeLetter("Scale2"), 'b');
  EXPECT_EQ(VolumeLetter("Scale22"), 'b');
  EXPECT_EQ(testsupport::ReadFileString(Midlets() + "/Scale22.jad"),
            book::DescriptorText("Scale22", static_cast<uint32_t>(fs::file_size(Midlets() + "/Scale22.jar"))));
}

}  // namespace
// A read, a seek or a truncation that fails anywhere in a run of volumes
// cut by .jar size (the template copied, the probe that measures a volume
// without its pages, the archives) ends the run with one line that names
// the user's file with the system's reason, never a temporary's name; the
// previous set stays byte for byte.
TEST_F(VolumeSetTest, AFailedReadOrSeekOfASizedRunNamesTheUsersFile) {
  platform::TScriptedPrompt prompt;
  prompt.FailureAnswers.assign(10000, platform::TFailureAnswer::Ignore);
  const platform::TPromptGuard guard(&prompt);
  for (uint64_t limit = 8000; limit > 1000; limit -= 50) {
    fs::remove_all(Midlets());
    Settings.MaxJarSize = limit;
    if (Convert("Book", BookText('a', 3)) == book::TRunStatus::rsDone && Files().size() == 6u) break;
  }
  ASSERT_EQ(Files().size(), 6u);
  for (const TOperation operation : {TOperation::foRead, TOperation::foSeek, TOperation::foTruncate}) {
    fs::remove_all(Midlets());
    ASSERT_EQ(Convert("Book", BookText('a', 3)), book::TRunStatus::rsDone);
    platform::fault::ResetCounts();
    ASSERT_EQ(Convert("Book", BookText('b', 3)), book::TRunStatus::rsDone);
    const uint64_t points = platform::fault::Count(operation);
    ASSERT_GT(points, 0u);
    fs::remove_all(Midlets());
    ASSERT_EQ(Convert("Book", BookText('a', 3)), book::TRunStatus::rsDone);
    TFiles previous = Files();
    int failed = 0;
    for (uint64_t k = 1; k <= points; ++k) {
      platform::fault::Arm(operation, k, TAction::faFail);
      const book::TRunStatus status = Convert("Book", BookText('b', 3));
      platform::fault::Disarm();
      if (status == book::TRunStatus::rsDone) {
        // A seek that needs not succeed: the new set, which the next point
        // must not meet in place of the previous one.
        ASSERT_EQ(VolumeLetter("Book"), 'b') << int(operation) << ", " << k;
        fs::remove_all(Midlets());
        ASSERT_EQ(Convert("Book", BookText('a', 3)), book::TRunStatus::rsDone);
        previous = Files();
        continue;
      }
      ++failed;
      ASSERT_EQ(Changed(previous, Files()), "") << int(operation) << ", " << k;
      std::vector<std::string> errors;
      for (const std::string& line : Log.Lines)
        if (line.rfind(book::kErrorLinePrefix, 0) == 0) errors.push_back(line);
      ASSERT_EQ(errors.size(), 1u) << Log.Text();
      const std::string& line = errors.front();
      bool named = false;
      for (const char* known : {"Midlets/Book", "Zandora.dat", "book.txt"}) named |= line.find(known) != std::string::npos;
      EXPECT_TRUE(named) << line;
      EXPECT_NE(line.find("ошибка ввода-вывода"), std::string::npos) << line;
      for (const char* scratch : {"Temp/run-", ".tmp", "size-"})
        EXPECT_EQ(line.find(scratch), std::string::npos) << int(operation) << ", " << k << ": " << line;
    }
    EXPECT_GT(failed, 0) << int(operation);
  }
}
