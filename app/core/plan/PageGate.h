#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>

namespace book {

// The pages deflated so far, in any order, for a plan that runs beside
// their deflate: a reader of page i waits until it is there, and gives up
// once the deflate has ended without it (a failure or a stop request).
class TPageGate {
 public:
  explicit TPageGate(size_t count) : Ready_(new std::atomic<bool>[count]) {
    for (size_t i = 0; i < count; ++i) Ready_[i].store(false, std::memory_order_relaxed);
  }
  struct EClosed {};

  void Done(size_t i) {
    Ready_[i].store(true, std::memory_order_release);
    // Taken so that a waiter between its look and its wait cannot miss it.
    { std::lock_guard<std::mutex> lock(Mutex_); }
    Changed_.notify_all();
  }
  void Close() {
    {
      std::lock_guard<std::mutex> lock(Mutex_);
      Closed_ = true;
    }
    Changed_.notify_all();
  }
  void Wait(size_t i) {
    if (Ready_[i].load(std::memory_order_acquire)) return;
    std::unique_lock<std::mutex> lock(Mutex_);
    Changed_.wait(lock, [&] { return Closed_ || Ready_[i].load(std::memory_order_acquire); });
    if (!Ready_[i].load(std::memory_order_acquire)) throw EClosed{};
  }

 private:
  std::unique_ptr<std::atomic<bool>[]> Ready_;
  std::mutex Mutex_;
  std::condition_variable Changed_;
  bool Closed_ = false;
};

}  // namespace book
