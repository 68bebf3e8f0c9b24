#include "app/gui/RunController.h"

#include <QThread>
#include <algorithm>
#include <chrono>
#include <memory>

#include "app/core/BookBatch.h"

namespace gui {
namespace {

constexpr std::chrono::milliseconds kProgressInterval{40};

}  // namespace

// Lives on the worker thread; everything it tells the controller goes
// through queued calls, so the window only ever hears on its own thread.
class TRunController::TWorker : public QObject {
 public:
  TWorker(TRunController& controller, TRunFunction run)
      : Controller_(controller), Run_(std::move(run)) {}

  void RunAll(const std::vector<book::TBookSettings>& books) {
    std::vector<std::unique_ptr<TLog>> logs;
    for (size_t i = 0; i < books.size(); ++i) logs.push_back(std::make_unique<TLog>(Controller_, static_cast<int>(i)));
    book::TBatchOptions batch;
    // A function given in place of the run is called one book at a time;
    // the run itself takes several books at once, as many as its threads.
    batch.Convert = Run_;
    batch.BooksAtOnce = Run_ ? 1 : books.front().Threads;
    const std::vector<book::TRunStatus> statuses = book::ConvertBooks(
        books, [&](size_t i) -> book::TRunLog& { return *logs[i]; },
        [&](size_t i, book::TRunStatus status) {
          Post([&c = Controller_, index = static_cast<int>(i), status] {
            emit c.BookFinished(index, static_cast<int>(status));
          });
        },
        batch);
    const bool cancelled = std::any_of(statuses.begin(), statuses.end(), [](book::TRunStatus status) {
      return status == book::TRunStatus::rsCancelled;
    }) || (Controller_.Cancel_.load() && statuses.back() == book::TRunStatus::rsNotStarted);
    Post([&c = Controller_, cancelled] {
      c.OnWorkerDone();
      emit c.Finished(cancelled);
    });
  }

 private:
  // The run's log: lines and progress become queued signals. Progress may
  // come far more often than a window can draw it; it is passed on when the
  // volume changes, else at most every kProgressInterval and only when a
  // tenth of a percent changed, so that the window's queue stays short.
  class TLog : public book::TRunLog {
   public:
    TLog(TRunController& controller, int index) : Controller_(controller), Index_(index) {}
    void Clear() override {}
    void AddLine(const std::string& utf8) override {
      const QString line = QString::fromStdString(utf8);
      Post([&c = Controller_, i = Index_, line] { emit c.LineAdded(i, line); });
    }
    void Progress(uint64_t done, uint64_t total, int volume) override {
      const uint64_t permille = total == 0 ? 1000 : (done >= total ? 1000 : done * 1000 / total);
      const auto now = std::chrono::steady_clock::now();
      if (volume == LastVolume_ && (permille == LastPermille_ || now - LastSent_ < kProgressInterval)) {
        return;
      }
      LastPermille_ = permille;
      LastVolume_ = volume;
      LastSent_ = now;
      Post([&c = Controller_, i = Index_, done, total, volume] {
        emit c.ProgressChanged(i, done, total, volume);
      });
    }

   private:
    void Post(std::function<void()> call) {
      QMetaObject::invokeMethod(&Controller_, std::move(call), Qt::QueuedConnection);
    }
    TRunController& Controller_;
    int Index_;
    uint64_t LastPermille_ = ~uint64_t{0};
    int LastVolume_ = -1;
    std::chrono::steady_clock::time_point LastSent_{};
  };

  void Post(std::function<void()> call) {
    QMetaObject::invokeMethod(&Controller_, std::move(call), Qt::QueuedConnection);
  }

  TRunController& Controller_;
  TRunFunction Run_;
};

TRunController::TRunController(QObject* parent) : QObject(parent) {}

TRunController::~TRunController() {
  Cancel_ = true;
  StopThread();
}

void TRunController::StopThread() {
  if (!Thread_) return;
  // The worker finishes the book it is on (which the flag cuts short), then
  // the thread's loop ends.
  Thread_->quit();
  Thread_->wait();
  Worker_.reset();
  Thread_.reset();
}

void TRunController::SetRunFunction(TRunFunction run) {
  if (Running_) return;
  Run_ = std::move(run);
  StopThread();  // the worker holds the function it was made with
}

bool TRunController::Start(std::vector<book::TBookSettings> books) {
  if (Running_ || books.empty()) return false;
  if (!Thread_) {
    Thread_ = std::make_unique<QThread>();
    Thread_->setObjectName("ConversionThread");
    Worker_ = std::make_unique<TWorker>(*this, Run_);
    Worker_->moveToThread(Thread_.get());
    Thread_->start();
  }
  Cancel_ = false;
  for (book::TBookSettings& settings : books) settings.Cancel = &Cancel_;
  Running_ = true;
  QMetaObject::invokeMethod(Worker_.get(), [w = Worker_.get(), books = std::move(books)] { w->RunAll(books); },
                            Qt::QueuedConnection);
  return true;
}

void TRunController::Cancel() {
  if (Running_) Cancel_ = true;
}

void TRunController::OnWorkerDone() { Running_ = false; }

}  // namespace gui
