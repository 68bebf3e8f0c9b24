#include "platform/Memory.h"

#include <cstdint>

#if defined(__linux__) && !defined(__EMSCRIPTEN__)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace platform {

void PrepareToFill(void* data, size_t size) {
#if defined(__linux__) && !defined(__EMSCRIPTEN__) && defined(MADV_POPULATE_WRITE)
  // Only whole pages inside the bytes: those around them may be the
  // allocator's, and a page it has not handed out is not to be mapped.
  const long pageSize = sysconf(_SC_PAGESIZE);
  if (pageSize <= 0) return;
  const auto page = static_cast<uintptr_t>(pageSize);
  const auto begin = reinterpret_cast<uintptr_t>(data);
  const uintptr_t from = (begin + page - 1) / page * page;
  const uintptr_t to = (begin + size) / page * page;
  if (to <= from) return;
  // Advice only: an older kernel refuses it, and the first touches then
  // map the pages as before.
  (void)madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE);
#else
  (void)data;
  (void)size;
#endif
}

}  // namespace platform
