// Work spread over a few threads for the run's stages that cut their input
// into independent pieces.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <mutex>
#include <vector>

#include "archiver/ZipWorkers.h"

namespace book {

// Runs work(i) for every i below count on threads threads (the caller's
// among them, the others from the process's reserve); the first exception is raised again once every thread has
// stopped, and no piece is started after it.
template <typename TWork>
void ParallelFor(size_t count, int threads, TWork work) {
  std::atomic<size_t> next{0};
  std::exception_ptr failure;
  std::mutex failureMutex;
  auto run = [&] {
    for (size_t i; (i = next++) < count;) {
      try {
        work(i);
      } catch (...) {
        std::lock_guard<std::mutex> lock(failureMutex);
        if (!failure) failure = std::current_exception();
        next = count;
      }
    }
  };
  const size_t helpers = std::min<size_t>(static_cast<size_t>(std::max(threads, 1)), count) - (count > 0 ? 1 : 0);
  {
    // On the process's waiting threads: a stage run volume after volume
    // starts no threads of its own each time.
    archiver::TTaskGroup group;
    try {
      for (size_t t = 0; t < helpers; ++t) group.Start(run);
    } catch (...) {
      // A thread that cannot be had leaves its share to the others.
    }
    run();
  }
  if (failure) std::rethrow_exception(failure);
}

}  // namespace book
