// Work the input stage may spread over threads it does not own: the run
// hands in how, and the stage cuts its work into pieces that each touch
// only what is their own.
#pragma once

#include <cstddef>
#include <functional>

namespace bookinput {

// Runs work(0), ..., work(count - 1), at once on several threads where the
// caller has them; returns when every call has returned, and raises again
// the first exception one of them raised. Empty: one after another here.
using TSpread = std::function<void(size_t count, const std::function<void(size_t)>& work)>;

inline void Spread(const TSpread& spread, size_t count, const std::function<void(size_t)>& work) {
  if (spread && count > 1) {
    spread(count, work);
    return;
  }
  for (size_t i = 0; i < count; ++i) work(i);
}

}  // namespace bookinput
