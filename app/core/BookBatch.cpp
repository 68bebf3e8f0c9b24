#include "app/core/BookBatch.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include "app/core/run/LogWriter.h"
#include "app/core/run/WorkFolder.h"
#include "archiver/ZipParallel.h"
#include "platform/FileSystem.h"
#include "platform/Path.h"

namespace book {
namespace {

// The books' events in book order: the first book not yet finished speaks
// through at once, the others are kept until it is their turn.
class TOrderedEvents : public TRunEvents {
 public:
  TOrderedEvents(size_t count, TRunEvents& next) : Next_(next), Kept_(count), Done_(count) {}

  // Book book is through; begun: it was begun (its BookDone has been told).
  void Finish(size_t book) {
    std::lock_guard<std::mutex> lock(Mutex_);
    Done_[book] = true;
    while (Head_ < Done_.size() && Done_[Head_]) {
      if (++Head_ < Done_.size()) Replay(Head_);
    }
  }

  void BookStarted(size_t book, const std::string& path) override {
    Call(book, [=, this] { Next_.BookStarted(book, path); });
  }
  void NameSettled(size_t book, const std::string& name) override {
    Call(book, [=, this] { Next_.NameSettled(book, name); });
  }
  void BookRead(size_t book, const std::string& fileName, const std::vector<std::string>& notes) override {
    Call(book, [=, this] { Next_.BookRead(book, fileName, notes); });
  }
  void Line(size_t book, const std::string& utf8) override { Call(book, [=, this] { Next_.Line(book, utf8); }); }
  void Warning(size_t book, TWarningKind kind, const std::string& utf8) override {
    Call(book, [=, this] { Next_.Warning(book, kind, utf8); });
  }
  void VolumePacked(size_t book, int volume) override { Call(book, [=, this] { Next_.VolumePacked(book, volume); }); }
  void VolumeMade(size_t book, const TVolumeMade& volume) override {
    Call(book, [=, this] { Next_.VolumeMade(book, volume); });
  }
  void BookDone(size_t book, const TBookResult& result) override {
    Call(book, [=, this] { Next_.BookDone(book, result); });
  }
  // Progress of a book still waiting for its turn is out of date by then.
  void Progress(size_t book, uint64_t done, uint64_t total, int volume) override {
    std::lock_guard<std::mutex> lock(Mutex_);
    if (book == Head_) Next_.Progress(book, done, total, volume);
  }

 private:
  void Call(size_t book, std::function<void()> call) {
    std::lock_guard<std::mutex> lock(Mutex_);
    if (book == Head_) {
      call();
    } else {
      Kept_[book].push_back(std::move(call));
    }
  }

  void Replay(size_t book) {
    std::vector<std::function<void()>> kept;
    kept.swap(Kept_[book]);
    for (const auto& call : kept) call();
  }

  TRunEvents& Next_;
  std::mutex Mutex_;
  size_t Head_ = 0;
  std::vector<std::vector<std::function<void()>>> Kept_;
  std::vector<bool> Done_;
};

// Hands out the books in order, each once no more than the byte budget is
// being converted (a book alone always goes) and no book of the same midlet
// name in the same folder is (the same book given twice would write the same
// files at once), none after a cancel.
class TBookQueue {
 public:
  TBookQueue(const std::vector<TBookSettings>& books, uint64_t budget) : Books_(books), Budget_(budget) {
    for (const TBookSettings& book : books) Sizes_.push_back(platform::FileSize(book.SourcePath).value_or(0));
  }

  // The next book to convert, or nullopt when there is none or the batch was
  // cancelled.
  std::optional<size_t> Take() {
    std::unique_lock<std::mutex> lock(Mutex_);
    if (Next_ >= Books_.size() || Cancelled()) return std::nullopt;
    const size_t book = Next_++;
    const std::string key = Key(book);
    Ready_.wait(lock, [&] {
      return Names_.count(key) == 0 && (InFlight_ == 0 || InFlight_ + Sizes_[book] <= Budget_);
    });
    InFlight_ += Sizes_[book];
    Names_.insert(key);
    return book;
  }

  void Done(size_t book) {
    {
      std::lock_guard<std::mutex> lock(Mutex_);
      InFlight_ -= Sizes_[book];
      Names_.erase(Names_.find(Key(book)));
    }
    Ready_.notify_all();
  }

  // The books not handed out; after the last Take.
  std::vector<size_t> Left() const {
    std::vector<size_t> left;
    for (size_t book = Next_; book < Books_.size(); ++book) left.push_back(book);
    return left;
  }

 private:
  std::string Key(size_t book) const { return Books_[book].WorkDir + '\0' + Books_[book].BookName; }

  bool Cancelled() const {
    return std::any_of(Books_.begin(), Books_.end(),
                       [](const TBookSettings& book) { return book.Cancel && book.Cancel->load(); });
  }

  const std::vector<TBookSettings>& Books_;
  uint64_t Budget_;
  std::vector<uint64_t> Sizes_;
  std::mutex Mutex_;
  std::condition_variable Ready_;
  size_t Next_ = 0;
  uint64_t InFlight_ = 0;
  std::multiset<std::string> Names_;  // of the books being converted
};

// A log run by a TConvertFunction, as the events of its book.
class TLogOfBook : public TRunLog {
 public:
  TLogOfBook(TRunEvents& events, size_t book, std::vector<std::string> lines)
      : Events_(events), Book_(book), Lines_(std::move(lines)) {}
  void Clear() override {
    Events_.BookStarted(Book_, {});
    Lead();
  }
  void AddLine(const std::string& utf8) override {
    Lead();
    Events_.Line(Book_, utf8);
  }
  void Repaint() override { Events_.VolumePacked(Book_, 0); }
  void Progress(uint64_t done, uint64_t total, int volume) override { Events_.Progress(Book_, done, total, volume); }

 private:
  void Lead() {
    for (const std::string& line : Lines_) Events_.Line(Book_, line);
    Lines_.clear();
  }

  TRunEvents& Events_;
  size_t Book_;
  std::vector<std::string> Lines_;
};

// The old log interface of a batch, as one more listener of its events.
class TLogsOfBatch : public TRunEvents {
 public:
  TLogsOfBatch(const std::function<TRunLog&(size_t)>& logFor, const std::function<void(size_t, TRunStatus)>& finished)
      : LogFor_(logFor), Finished_(finished) {}
  void BookStarted(size_t book, const std::string&) override { LogFor_(book).Clear(); }
  void Line(size_t book, const std::string& utf8) override { LogFor_(book).AddLine(utf8); }
  void VolumePacked(size_t book, int) override { LogFor_(book).Repaint(); }
  void Progress(size_t book, uint64_t done, uint64_t total, int volume) override {
    LogFor_(book).Progress(done, total, volume);
  }
  void BookDone(size_t book, const TBookResult& result) override {
    if (Finished_) Finished_(book, result.Status);
  }

 private:
  const std::function<TRunLog&(size_t)>& LogFor_;
  const std::function<void(size_t, TRunStatus)>& Finished_;
};

// The work folders of the batch, each held once for all its books.
class TWorkFolders {
 public:
  explicit TWorkFolders(std::vector<TBookSettings>& books) {
    for (TBookSettings& book : books) {
      auto found = Folders_.find(book.WorkDir);
      if (found == Folders_.end()) found = Folders_.emplace(book.WorkDir, std::make_unique<TWorkFolder>(book.WorkDir)).first;
      // A folder another run holds: each book finds that out as a run of its own.
      book.WorkFolderHeld = found->second->Held();
    }
  }

  // The lines of what finishing a killed run's step in book's folder did;
  // the first book of that folder to start takes them into its log.
  std::vector<std::string> TakeRecovered(const TBookSettings& book) {
    std::lock_guard<std::mutex> guard(Mutex_);
    const auto found = Folders_.find(book.WorkDir);
    return found == Folders_.end() ? std::vector<std::string>() : found->second->TakeRecovered();
  }

 private:
  std::map<std::string, std::unique_ptr<TWorkFolder>> Folders_;  // by the books' WorkDir
  std::mutex Mutex_;
};

}  // namespace

std::vector<TBookResult> RunBatch(const std::vector<TBookSettings>& books, TRunEvents& events,
                                  const TBatchOptions& options) {
  std::vector<TBookResult> results(books.size());
  const int atOnce = static_cast<int>(
      std::min<size_t>(static_cast<size_t>(archiver::ResolveThreads(options.BooksAtOnce)), books.size()));
  std::vector<TBookSettings> settings = books;
  if (atOnce > 1) {
    // The archiver visits folders as it adds files (the process's current
    // folder): a run beside it must name nothing relative to that.
    for (TBookSettings& book : settings) {
      for (std::string* path : {&book.SourcePath, &book.PictDir, &book.TemplatePath})
        if (!path->empty()) *path = platform::ExpandFileName(*path);
      book.WorkDir = platform::ExpandFileName(book.WorkDir.empty() ? std::string(".") : book.WorkDir);
    }
  }
  // A single book is a batch of one: its folder is held here too.
  TWorkFolders folders(settings);

  TOrderedEvents ordered(books.size(), events);
  TBookQueue queue(settings, options.ByteBudget);
  auto work = [&] {
    TBookBuilder builder;  // keeps its buffers from one book to the next
    while (const std::optional<size_t> book = queue.Take()) {
      std::vector<std::string> recovered = folders.TakeRecovered(settings[*book]);
      TBookResult& result = results[*book];
      if (options.Convert) {
        TLogOfBook log(ordered, *book, std::move(recovered));
        result.Status = TRunStatus::rsFailed;
        try {
          result.Status = options.Convert(settings[*book], log);
        } catch (const std::exception& error) {
          // The run promises not to throw; should it all the same, its log
          // still says why and the other books still run.
          log.AddLine(std::string(kErrorLinePrefix) + error.what());
        }
        ordered.BookDone(*book, result);
      } else {
        TLogWriter writer(ordered, settings[*book].Exact);
        result = builder.Run(settings[*book], writer, *book, recovered);
      }
      queue.Done(*book);
      ordered.Finish(*book);
    }
  };
  std::vector<std::thread> helpers;
  try {
    for (int t = 1; t < atOnce; ++t) helpers.emplace_back(work);
  } catch (const std::system_error&) {
    // Fewer threads than asked: the books still all go through.
  }
  work();
  for (std::thread& helper : helpers) helper.join();
  for (const size_t book : queue.Left()) ordered.Finish(book);
  return results;
}

std::vector<TRunStatus> ConvertBooks(const std::vector<TBookSettings>& books,
                                     const std::function<TRunLog&(size_t)>& logFor,
                                     const std::function<void(size_t, TRunStatus)>& finished,
                                     const TBatchOptions& options) {
  TLogsOfBatch logs(logFor, finished);
  std::vector<TRunStatus> statuses;
  for (const TBookResult& result : RunBatch(books, logs, options)) statuses.push_back(result.Status);
  return statuses;
}

}  // namespace book
