// Stopping a run from outside: the flag a window or a signal handler sets,
// and the exception that carries the stop from a safe point up to the run.
#pragma once

#include <atomic>
#include <stdexcept>

namespace book {

// Thrown at a safe point of a run once its cancel flag is set. The run
// catches it, removes what it half-wrote and reports rsCancelled.
class ERunCancelled : public std::runtime_error {
 public:
  ERunCancelled() : std::runtime_error("преобразование отменено") {}
};

// True once the flag (which may be null: no way to cancel) is set.
inline bool CancelRequested(const std::atomic<bool>* cancel) {
  return cancel != nullptr && cancel->load(std::memory_order_relaxed);
}

// A safe point: throws ERunCancelled when the flag is set.
inline void CheckCancel(const std::atomic<bool>* cancel) {
  if (CancelRequested(cancel)) throw ERunCancelled();
}

}  // namespace book
