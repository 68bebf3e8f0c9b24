#include "app/gui/RunController.h"

#include <QThread>
#include <algorithm>
#include <chrono>
#include <memory>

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

  void RunAll(const book::TRunRequest& request) {
    TEvents events(Controller_, request.Books.size());
    const std::vector<book::TBookResult> results =
        Run_ ? Run_(request, events) : book::RunBooks(request, events);
    // A book stopped on its way, or one never begun because the flag was up.
    const bool stopped = Controller_.Cancel_.load();
    const bool cancelled = std::any_of(results.begin(), results.end(), [stopped](const book::TBookResult& r) {
      return r.Status == book::TRunStatus::rsCancelled ||
             (stopped && (r.Status == book::TRunStatus::rsNotStarted ||
                          r.Error.Kind == book::TErrorKind::ekCancelled));
    });
    Post(Controller_, [&c = Controller_, cancelled] {
      c.OnWorkerDone();
      emit c.Finished(cancelled);
    });
  }

 private:
  static void Post(TRunController& controller, std::function<void()> call) {
    QMetaObject::invokeMethod(&controller, std::move(call), Qt::QueuedConnection);
  }

  // The run's events become queued signals. Progress may come far more
  // often than a window can draw it; it is passed on when the volume
  // changes, else at most every kProgressInterval and only when a tenth of
  // a percent changed, so that the window's queue stays short.
  class TEvents : public book::TRunEvents {
   public:
    TEvents(TRunController& controller, size_t books) : Controller_(controller), Meters_(books) {}

    void NameSettled(size_t book, const std::string& name) override {
      Post(Controller_, [&c = Controller_, i = Index(book), name = QString::fromStdString(name)] {
        emit c.NameSettled(i, name);
      });
    }
    void Line(size_t book, const std::string& utf8) override {
      Post(Controller_, [&c = Controller_, i = Index(book), line = QString::fromStdString(utf8)] {
        emit c.LineAdded(i, line);
      });
    }
    void Progress(size_t book, uint64_t done, uint64_t total, int volume) override {
      if (book >= Meters_.size()) return;
      TMeter& meter = Meters_[book];
      const uint64_t permille = total == 0 ? 1000 : (done >= total ? 1000 : done * 1000 / total);
      const auto now = std::chrono::steady_clock::now();
      if (volume == meter.Volume && (permille == meter.Permille || now - meter.Sent < kProgressInterval)) {
        return;
      }
      meter = {permille, volume, now};
      Post(Controller_, [&c = Controller_, i = Index(book), done, total, volume] {
        emit c.ProgressChanged(i, done, total, volume);
      });
    }
    void VolumeMade(size_t book, const book::TVolumeMade& volume) override {
      Post(Controller_, [&c = Controller_, i = Index(book), volume] { emit c.VolumeMade(i, volume); });
    }
    void BookDone(size_t book, const book::TBookResult& result) override {
      Post(Controller_, [&c = Controller_, i = Index(book), result] { emit c.BookFinished(i, result); });
    }

   private:
    struct TMeter {
      uint64_t Permille = ~uint64_t{0};
      int Volume = -1;
      std::chrono::steady_clock::time_point Sent{};
    };
    static int Index(size_t book) { return static_cast<int>(book); }
    TRunController& Controller_;
    std::vector<TMeter> Meters_;
  };

  TRunController& Controller_;
  TRunFunction Run_;
};

TRunController::TRunController(QObject* parent) : QObject(parent) {
  qRegisterMetaType<book::TVolumeMade>();
  qRegisterMetaType<book::TBookResult>();
}

TRunController::~TRunController() {
  Cancel_ = true;
  StopThread();
}

void TRunController::StopThread() {
  if (!Thread_) return;
  // The worker finishes the request it is on (which the flag cuts short),
  // then the thread's loop ends.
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

bool TRunController::Start(book::TRunRequest request) {
  if (Running_ || request.Books.empty()) return false;
  if (!Thread_) {
    Thread_ = std::make_unique<QThread>();
    Thread_->setObjectName("ConversionThread");
    Worker_ = std::make_unique<TWorker>(*this, Run_);
    Worker_->moveToThread(Thread_.get());
    Thread_->start();
  }
  Cancel_ = false;
  request.Cancel = &Cancel_;
  Running_ = true;
  QMetaObject::invokeMethod(
      Worker_.get(), [w = Worker_.get(), request = std::move(request)] { w->RunAll(request); },
      Qt::QueuedConnection);
  return true;
}

void TRunController::Cancel() {
  if (Running_) Cancel_ = true;
}

void TRunController::OnWorkerDone() { Running_ = false; }

}  // namespace gui
