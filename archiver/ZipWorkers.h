// Worker threads kept for the life of the process: a run that deflates
// volume after volume, or a batch of many small books, would otherwise
// start and join a full set of threads for every commit. A thread that has
// finished its task waits a while for the next before it ends.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>

namespace archiver {

// Tasks started together and waited for together.
class TTaskGroup {
 public:
  TTaskGroup() = default;
  // Waits for every task started through the group.
  ~TTaskGroup();
  TTaskGroup(const TTaskGroup&) = delete;
  TTaskGroup& operator=(const TTaskGroup&) = delete;

  // Runs task on a waiting thread of the process, or on a new one. The task
  // must not throw. Throws std::system_error when no thread can be had; the
  // task then does not run.
  void Start(std::function<void()> task);
  // Returns once every task started so far has returned.
  void Wait();

 private:
  std::mutex mutex_;
  std::condition_variable done_;
  int running_ = 0;
};

// Starts threads until count of them serve the process's tasks, and keeps
// that many for the life of the process instead of letting each end after
// a while without work: for a process where a thread is dear to start (in
// the browser one started during a run waits for a round trip through the
// page's worker, and a pool of them is there from the start anyway). Throws
// std::system_error when no thread can be had; those started stay.
void KeepThreads(int count);

}  // namespace archiver
