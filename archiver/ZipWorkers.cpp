#include "archiver/ZipWorkers.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <memory>
#include <thread>

#include "platform/SystemFile.h"

namespace archiver {
namespace {

// How long a thread without work waits before it ends: long enough to
// carry a run from one volume or book to the next.
constexpr std::chrono::seconds kLinger{5};

class TReserve : public std::enable_shared_from_this<TReserve> {
 public:
  void Run(std::function<void()> task) {
    std::unique_lock<std::mutex> lock(mutex_);
    tasks_.push_back(std::move(task));
    // A thread on its way to its first wait takes a task as an idle one does.
    if (tasks_.size() <= idle_ + starting_) {
      lock.unlock();
      ready_.notify_one();
      return;
    }
    try {
      StartThread();
    } catch (...) {
      tasks_.pop_back();
      throw;
    }
  }

  void Keep(size_t count) {
    std::lock_guard<std::mutex> lock(mutex_);
    kept_ = std::max(kept_, count);
    while (threads_ < kept_) StartThread();
  }

 private:
  // REQUIRES: mutex_ held.
  void StartThread() {
    // The thread holds the reserve, which so outlives every thread.
    std::thread([self = shared_from_this()] { self->Serve(); }).detach();
    ++threads_;
    ++starting_;
  }

  void Serve() {
    std::unique_lock<std::mutex> lock(mutex_);
    --starting_;
    for (;;) {
      ++idle_;
      const bool got = ready_.wait_for(lock, kLinger, [&] { return !tasks_.empty(); });
      --idle_;
      if (!got) {
        if (threads_ <= kept_) continue;
        --threads_;
        return;
      }
      std::function<void()> task = std::move(tasks_.front());
      tasks_.pop_front();
      lock.unlock();
      task();
      task = nullptr;
      lock.lock();
    }
  }

  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> tasks_;
  size_t idle_ = 0;
  size_t threads_ = 0;   // serving, idle or not
  size_t starting_ = 0;  // of them, not yet at their first wait
  size_t kept_ = 0;      // of them, never to end
};

// Set in the child of a fork: the reserve's threads stayed behind in the
// parent, and its lock may have been held by one of them, so the child
// must not wait on either.
std::atomic<bool> gForked{false};

TReserve& Reserve() {
  static const std::shared_ptr<TReserve> reserve = [] {
    platform::OnForkChild([] { gForked.store(true, std::memory_order_relaxed); });
    return std::make_shared<TReserve>();
  }();
  return *reserve;
}

// Runs task on the reserve, or on a thread of its own in a forked child.
void RunTask(std::function<void()> task) {
  if (gForked.load(std::memory_order_relaxed)) {
    std::thread(std::move(task)).detach();
    return;
  }
  Reserve().Run(std::move(task));
}

}  // namespace

void KeepThreads(int count) {
  if (count <= 0 || gForked.load(std::memory_order_relaxed)) return;
  Reserve().Keep(static_cast<size_t>(count));
}

TTaskGroup::~TTaskGroup() { Wait(); }

void TTaskGroup::Start(std::function<void()> task) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ++running_;
  }
  try {
    RunTask([this, task = std::move(task)]() mutable {
      task();
      task = nullptr;  // what it holds goes before the group may
      std::lock_guard<std::mutex> lock(mutex_);
      if (--running_ == 0) done_.notify_all();
    });
  } catch (...) {
    std::lock_guard<std::mutex> lock(mutex_);
    --running_;
    throw;
  }
}

void TTaskGroup::Wait() {
  std::unique_lock<std::mutex> lock(mutex_);
  done_.wait(lock, [&] { return running_ == 0; });
}

}  // namespace archiver
