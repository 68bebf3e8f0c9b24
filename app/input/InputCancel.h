// Stopping the input stage from outside. The stage knows nothing of the
// run that drives it: it looks at the flag the run hands it and leaves by
// an exception of its own, which the run turns into its cancel.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <exception>
#include <span>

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

// Copies from into to, which holds from.size() bytes, in parts with a safe
// point before each: a whole book's copy takes a tenth of a second and more.
inline void CopyInParts(std::span<const uint8_t> from, uint8_t* to, const std::atomic<bool>* cancel) {
  constexpr size_t kPart = size_t{16} << 20;
  for (size_t at = 0; at < from.size(); at += kPart) {
    CheckInputCancel(cancel);
    std::memcpy(to + at, from.data() + at, std::min(kPart, from.size() - at));
  }
}

}  // namespace bookinput
