// Runs conversions off the window's thread. The window hands a request to
// Start and hears the run's events back through signals, which Qt queues
// onto the thread that owns the controller; it never calls into the worker
// or waits on it. Cancel sets a flag that the run checks at its safe points.
#pragma once

#include <QMetaType>
#include <QObject>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <vector>

#include "app/core/request/RunRequest.h"
#include "app/core/run/RunEvents.h"

class QThread;

Q_DECLARE_METATYPE(book::TVolumeMade)
Q_DECLARE_METATYPE(book::TBookResult)

namespace gui {

// The run of a request; the default is book::RunBooks. Called on the worker
// thread, one request at a time.
using TRunFunction = std::function<std::vector<book::TBookResult>(const book::TRunRequest&, book::TRunEvents&)>;

class TRunController : public QObject {
  Q_OBJECT

 public:
  explicit TRunController(QObject* parent = nullptr);
  // Cancels a run still going and waits for it to stop.
  ~TRunController() override;
  TRunController(const TRunController&) = delete;
  TRunController& operator=(const TRunController&) = delete;

  // Replaces the run (for tests); only while no run goes.
  void SetRunFunction(TRunFunction run);

  // Runs the request's books. False, and nothing happens, when a run is
  // going already or the request has no book. The request's Cancel is set
  // to the controller's flag.
  bool Start(book::TRunRequest request);
  // Asks the run to stop at its next safe point; the books not begun yet are
  // not begun.
  void Cancel();
  bool IsRunning() const { return Running_; }
  bool IsCancelling() const { return Cancel_.load(); }

 signals:
  // A log line of book index (0, 1, ... as in the request), in the order
  // the run wrote them.
  void LineAdded(int index, const QString& line);
  // The name the book's midlets get, once the run has settled it.
  void NameSettled(int index, const QString& name);
  // done of total bytes of the book's text, while volume is made.
  void ProgressChanged(int index, quint64 done, quint64 total, int volume);
  // A volume of this run is in place.
  void VolumeMade(int index, const book::TVolumeMade& volume);
  // The book's last event: how it ended and, if it failed, why.
  void BookFinished(int index, const book::TBookResult& result);
  // The whole request is through (or was cancelled); IsRunning() is false here.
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
