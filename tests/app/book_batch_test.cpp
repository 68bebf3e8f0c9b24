// Books converted several at once: the midlets and the logs of lone runs
// one after the other, each book's log whole and in book order; books run
// side by side within the byte budget; a cancel begins no further book; a
// work folder another run holds fails each book as a lone run would; what
// interrupted runs left is removed once, before the books start.
#include "app/core/BookBatch.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "app/core/pack/Midlet.h"
#include "platform/CodePage.h"
#include "platform/FileSystem.h"
#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

// Every call any book's log gets, in the order they arrive, one line each.
struct TTranscript {
  // Guards Lines, since logs of books running at the same time may add to it from several threads.
  std::mutex Mutex;
  std::vector<std::string> Lines;
  void Add(const std::string& line) {
    std::lock_guard<std::mutex> lock(Mutex);
    Lines.push_back(line);
  }
};

// Writes one book's log calls into the shared transcript, each line led by the book's index, so
// that a line out of place shows whose it is. Progress is not overridden, so progress calls leave
// no line and cannot make two transcripts differ.
class TTranscriptLog : public book::TRunLog {
 public:
  TTranscriptLog(TTranscript& transcript, size_t book) : Transcript_(transcript), Book_(book) {}
  void Clear() override { Transcript_.Add(std::to_string(Book_) + " clear"); }
  void AddLine(const std::string& utf8) override { Transcript_.Add(std::to_string(Book_) + " " + utf8); }
  void Repaint() override { Transcript_.Add(std::to_string(Book_) + " repaint"); }

 private:
  // Held by reference: the transcript has to outlive the log, which is why Batch declares it
  // before the logs.
  TTranscript& Transcript_;
  size_t Book_;
};

struct TBatchResult {
  std::vector<book::TRunStatus> Statuses;
  std::vector<std::string> Transcript;
};

// Runs ConvertBooks with one log for each book and returns the statuses beside the merged
// transcript. The finish callback writes into the same transcript, so comparing two results also
// compares where each "finished" line falls among the log lines.
TBatchResult Batch(const std::vector<book::TBookSettings>& books, book::TBatchOptions options) {
  TTranscript transcript;
  std::vector<std::unique_ptr<TTranscriptLog>> logs;
  // All logs exist before the run starts; the callback below only indexes the vector and hands out
  // references into it.
  for (size_t i = 0; i < books.size(); ++i) logs.push_back(std::make_unique<TTranscriptLog>(transcript, i));
  TBatchResult result;
  result.Statuses = book::ConvertBooks(
      books, [&](size_t i) -> book::TRunLog& { return *logs[i]; },
      [&](size_t i, book::TRunStatus status) {
        transcript.Add(std::to_string(i) + " finished " + std::to_string(static_cast<int>(status)));
      },
      options);
  // Read without the mutex, which relies on ConvertBooks making no further callback once it has
  // returned.
  result.Transcript = transcript.Lines;
  return result;
}

book::TBatchOptions AtOnce(int books) {
  book::TBatchOptions options;
  options.BooksAtOnce = books;
  return options;
}

// Makes a cp1251 text of at least size bytes that depends on the seed and size alone, so a failing
// run can be repeated with the same books.
std::string Book(uint32_t seed, size_t size) {
  std::string text;
  uint32_t x = seed;
  static const char* const kWords[] = {"ветер", "шёл", "по", "полю", "и", "травы", "гнулись", "Глава"};
  // Two bytes of UTF-8 to each Cyrillic letter, one in cp1251.
  while (text.size() < 2 * size) {
    // Unsigned arithmetic wraps modulo 2^32, as the generator needs. With seed 1 the first x is
    // 1015568748: its top byte is 60, and 60 % 8 picks "и"; (x >> 8) % 11 is 3, so a space follows
    // and not a full stop.
    x = x * 1664525u + 1013904223u;
    text += kWords[(x >> 24) % std::size(kWords)];
    text += (x >> 8) % 11 == 0 ? ".\r\n" : " ";
  }
  return platform::Utf8ToAnsi(text);
}

class BookBatchTest : public ::testing::Test {
 protected:
  BookBatchTest() { EXPECT_EQ(testsupport::MakeSmallTemplate(Dir / "Zandora.dat"), ""); }

  // count books of varied sizes, one a few volumes long, one missing.
  std::vector<book::TBookSettings> Books(size_t count) {
    std::vector<book::TBookSettings> books;
    for (size_t i = 0; i < count; ++i) {
      book::TBookSettings& settings = books.emplace_back();
      settings.SourcePath = Dir / ("book" + std::to_string(i) + ".txt");
      // Index 0 gives BookA and index 6 BookG; the tests below find the .jar files by these
      // letters.
      settings.BookName = "Book" + std::string(1, static_cast<char>('A' + i));
      settings.WorkDir = Dir.Path();
      settings.PageLimit = 4;
      // The requested size grows from 3000 bytes for book 0 to 57000 for book 6. Book 3 gets
      // settings but no file.
      if (i != 3) testsupport::WriteFile(settings.SourcePath, Book(static_cast<uint32_t>(i + 1), 3000 + i * 9000));
    }
    return books;
  }

  // Reads the output folder into a map that two runs can be compared by. A .jar is opened and each
  // entry kept under a key such as "BookG2.jar/Data1.txt", so entry order and timestamps in the
  // archive do not count; other files are kept byte for byte. The folder must exist, as the
  // iterator throws otherwise.
  std::map<std::string, Bytes> Midlets() {
    std::map<std::string, Bytes> files;
    for (const auto& entry : fs::directory_iterator(Dir / "Midlets")) {
      const std::string name = entry.path().filename().string();
      if (name.ends_with(".jar")) {
        for (const testsupport::ZipEntry& zipped : testsupport::ReadArchiveWithPython(entry.path().string()))
          files[name + "/" + zipped.Name] = zipped.Data;
      } else {
        files[name] = testsupport::ReadFileBytes(entry.path().string());
      }
    }
    return files;
  }

  testsupport::TempDir Dir;
};

TEST_F(BookBatchTest, SeveralAtOnceWriteWhatLoneRunsWriteWithTheirLogsInOrder) {
  const std::vector<book::TBookSettings> books = Books(7);
  const TBatchResult lone = Batch(books, AtOnce(1));
  const std::map<std::string, Bytes> loneMidlets = Midlets();
  ASSERT_EQ(lone.Statuses[0], book::TRunStatus::rsDone);
  ASSERT_EQ(lone.Statuses[3], book::TRunStatus::rsNotStarted);  // the missing book
  ASSERT_GT(loneMidlets.count("BookG2.jar/Data1.txt"), 0u) << "a book of several volumes";

  for (const int atOnce : {3, 7}) {
    SCOPED_TRACE(atOnce);
    // Without this, files of the lone run would still lie there and could hide a volume that the
    // parallel run failed to write.
    fs::remove_all(Dir / "Midlets");
    const TBatchResult many = Batch(books, AtOnce(atOnce));
    EXPECT_EQ(many.Statuses, lone.Statuses);
    // The order must match too: lines of a book that runs ahead may not reach its log before the
    // earlier books are through.
    EXPECT_EQ(many.Transcript, lone.Transcript);
    EXPECT_TRUE(Midlets() == loneMidlets);
    EXPECT_FALSE(fs::exists(Dir / "Temp"));
  }
  EXPECT_EQ(testsupport::CheckArchive(Dir / "Midlets/BookG2.jar"), "");
}

// Books go side by side as far as the budget lets them; one larger than the
// budget goes alone.
TEST_F(BookBatchTest, BooksRunSideBySideWithinTheByteBudget) {
  std::vector<book::TBookSettings> books = Books(5);
  // The indexes shift: books[3] is now the former book 4, the largest of those left.
  books.erase(books.begin() + 3);  // the missing one
  std::mutex mutex;
  std::condition_variable changed;
  // The counters, flags and names from here on are touched by the hook only under the mutex.
  uint64_t inFlight = 0;
  int running = 0, together = 0;
  bool overBudget = false;
  std::set<std::string> names;
  bool sameNameTogether = false;
  book::TBatchOptions options = AtOnce(4);
  // Copies, not references: the insert further down moves the elements of books.
  const std::string first = books[0].SourcePath, second = books[1].SourcePath;
  const uint64_t firstTwo = fs::file_size(first) + fs::file_size(second);
  options.ByteBudget = firstTwo;  // the first two fit together, the largest only alone
  ASSERT_GT(fs::file_size(books[3].SourcePath), options.ByteBudget);
  // Stands in for the conversion and writes nothing to the log, so the transcript holds only
  // "finished" lines.
  options.Convert = [&](const book::TBookSettings& settings, book::TRunLog&) {
    const uint64_t size = fs::file_size(settings.SourcePath);
    std::unique_lock<std::mutex> lock(mutex);
    if (!names.insert(settings.BookName).second) sameNameTogether = true;
    inFlight += size;
    // Keeps the peak, not the current count. The wait below tests the peak, so a waiter still gets
    // through when its partner has already left.
    together = std::max(together, ++running);
    // A single running book may exceed the budget; only company makes it a breach.
    if (running > 1 && inFlight > firstTwo) overBudget = true;
    changed.notify_all();
    // The first two wait for each other (a guard keeps a fault from hanging).
    if (settings.SourcePath == first || settings.SourcePath == second)
      changed.wait_for(lock, std::chrono::seconds(20), [&] { return together >= 2; });
    // The wait gave up the mutex while it slept and holds it again here, so these three updates
    // are seen as one step.
    --running;
    inFlight -= size;
    names.erase(settings.BookName);
    return book::TRunStatus::rsDone;
  };
  // The same book given twice waits for itself, though the budget would let
  // it through.
  books.insert(books.begin() + 1, books[0]);
  const TBatchResult result = Batch(books, options);
  EXPECT_EQ(result.Statuses, std::vector<book::TRunStatus>(5, book::TRunStatus::rsDone));
  EXPECT_GE(together, 2);
  EXPECT_FALSE(overBudget);
  EXPECT_FALSE(sameNameTogether);
  const std::vector<std::string> finished{"0 finished 0", "1 finished 0", "2 finished 0", "3 finished 0",
                                          "4 finished 0"};
  // Finishes are reported in book order, whatever order the hooks returned in.
  EXPECT_EQ(result.Transcript, finished);
}

TEST_F(BookBatchTest, ACancelBeginsNoFurtherBook) {
  std::vector<book::TBookSettings> books = Books(7);
  std::atomic<bool> cancel{false};
  for (book::TBookSettings& settings : books) settings.Cancel = &cancel;
  // One at a time, so the first two books are finished before the third raises the flag; the
  // single builder is also never used by two books at once.
  book::TBatchOptions options = AtOnce(1);
  book::TBookBuilder builder;
  options.Convert = [&](const book::TBookSettings& settings, book::TRunLog& log) {
    // Set before the builder is called, so the third book itself ends as cancelled, while the
    // later ones are not begun.
    if (settings.SourcePath == books[2].SourcePath) cancel = true;
    return builder.ConvertBook(settings, log);
  };
  const TBatchResult result = Batch(books, options);
  EXPECT_EQ(result.Statuses[1], book::TRunStatus::rsDone);
  EXPECT_EQ(result.Statuses[2], book::TRunStatus::rsCancelled);
  for (size_t i = 3; i < books.size(); ++i) EXPECT_EQ(result.Statuses[i], book::TRunStatus::rsNotStarted);
  // Books that were not begun get no "finished" line, so the third book's is the last.
  EXPECT_EQ(result.Transcript.back(), "2 finished " + std::to_string(static_cast<int>(book::TRunStatus::rsCancelled)));
  EXPECT_FALSE(fs::exists(Dir / "Midlets/BookD.jar"));
}

TEST_F(BookBatchTest, LeftoversGoFirstAndABusyFolderFailsEachBook) {
  std::vector<book::TBookSettings> books = Books(3);
  // Imitates an interrupted run: its folder below Temp/ and a half-written temporary beside the
  // midlets. notes.txt belongs to no run and has to survive.
  fs::create_directories(Dir / "Temp/run-AbC123/book");
  testsupport::WriteFile(Dir / "Temp/run-AbC123/book/Data1.txt", std::string("left"));
  testsupport::WriteFile(Dir / "Temp/notes.txt", std::string("somebody's"));
  fs::create_directories(Dir / "Midlets");
  testsupport::WriteFile(Dir / "Midlets/.BookA.jar.XyZ789.tmp", std::string("half"));
  const TBatchResult done = Batch(books, AtOnce(3));
  EXPECT_EQ(done.Statuses, std::vector<book::TRunStatus>(3, book::TRunStatus::rsDone));
  EXPECT_FALSE(fs::exists(Dir / "Temp/run-AbC123"));
  EXPECT_TRUE(fs::exists(Dir / "Temp/notes.txt"));
  EXPECT_FALSE(fs::exists(Dir / "Midlets/.BookA.jar.XyZ789.tmp"));

  // Taken only after the first batch, and held to the end of the test; that it is not busy shows
  // the batch let go of the folder.
  const platform::TFolderLock other(Dir.Path());
  ASSERT_FALSE(other.Busy());
  const TBatchResult busy = Batch(books, AtOnce(3));
  EXPECT_EQ(busy.Statuses, std::vector<book::TRunStatus>(3, book::TRunStatus::rsFailed));
  size_t told = 0;
  // The comparison adds 1 for each line with the message, so three books must give exactly three.
  for (const std::string& line : busy.Transcript) told += line.find("уже идёт другое преобразование") != std::string::npos;
  EXPECT_EQ(told, 3u);
}

}  // namespace
