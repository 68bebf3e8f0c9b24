// Runs conversions off the window's thread. The window hands a list of books
// to Start and hears back through signals, which Qt queues onto the thread
// that owns the controller; it never calls into the worker or waits on it.
// Cancel sets a flag that the run checks at its safe points.
#pragma once

#include <QObject>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <vector>

#include "app/core/BookRun.h"

class QThread;

namespace gui {

// One conversion; the default is book::TBookBuilder::ConvertBook. Called on
// the worker thread, one call at a time.
using TRunFunction = std::function<book::TRunStatus(const book::TBookSettings&, book::TRunLog&)>;

class TRunController : public QObject {
  Q_OBJECT

 public:
  explicit TRunController(QObject* parent = nullptr);
  // Cancels a run still going and waits for it to stop.
  ~TRunController() override;
  TRunController(const TRunController&) = delete;
  TRunController& operator=(const TRunController&) = delete;

  // Replaces the conversion (for tests); only while no run goes.
  void SetRunFunction(TRunFunction run);

  // Converts the books, several at once (book::ConvertBooks), each book's
  // lines and its BookFinished in book order; a run function set for tests
  // takes them one at a time. False, and nothing happens, when a run is
  // going already or books is empty. Each book's Cancel is set to the
  // controller's flag.
  bool Start(std::vector<book::TBookSettings> books);
  // Asks the run to stop at its next safe point; the books not begun yet are
  // not begun.
  void Cancel();
  bool IsRunning() const { return Running_; }
  bool IsCancelling() const { return Cancel_.load(); }

 signals:
  // A log line of book index (0, 1, ...), in the order the run wrote them.
  void LineAdded(int index, const QString& line);
  // done of total bytes of the book's text, while volume is made.
  void ProgressChanged(int index, quint64 done, quint64 total, int volume);
  void BookFinished(int index, int status);  // status: a book::TRunStatus
  // The whole list is through (or was cancelled); IsRunning() is false here.
  void Finished(bool cancelled);

 private:
  class TWorker;
  void OnWorkerDone();
  void StopThread();

  std::atomic<bool> Cancel_{false};
  bool Running_ = false;
  TRunFunction Run_;
  std::unique_ptr<QThread> Thread_;
  std::unique_ptr<TWorker> Worker_;  // lives on Thread_
};

}  // namespace gui
