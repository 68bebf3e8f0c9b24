// Stopping the input stage from outside. The stage knows nothing of the
// run that drives it: it looks at the flag the run hands it and leaves by
// an exception of its own, which the run turns into its cancel.
#pragma once

#include <atomic>
#include <exception>

namespace bookinput {

class EInputCancelled : public std::exception {
 public:
  const char* what() const noexcept override { return "чтение книги отменено"; }
};

inline bool InputCancelRequested(const std::atomic<bool>* cancel) {
  return cancel != nullptr && cancel->load(std::memory_order_relaxed);
}

// A safe point of the stage: throws EInputCancelled once the flag is set.
inline void CheckInputCancel(const std::atomic<bool>* cancel) {
  if (InputCancelRequested(cancel)) throw EInputCancelled();
}

}  // namespace bookinput
