#include "archiver/ZipSmallest.h"

#include <zopfli/zopfli.h>

#include <cstdlib>
#include <memory>
#include <new>

namespace archiver {

namespace {

struct TFreeDeleter {
  void operator()(unsigned char* bytes) const { std::free(bytes); }
};

// Rounds of the optimal parse: page-sized sources gain next to nothing
// beyond these, and every round costs as much as the first.
constexpr int kIterations = 15;

}  // namespace

std::vector<uint8_t> SmallestDeflate(std::span<const uint8_t> source) {
  ZopfliOptions options;
  ZopfliInitOptions(&options);
  options.numiterations = kIterations;
  unsigned char* out = nullptr;
  size_t outSize = 0;
  ZopfliCompress(&options, ZOPFLI_FORMAT_DEFLATE, source.data(), source.size(), &out, &outSize);
  const std::unique_ptr<unsigned char, TFreeDeleter> owned(out);
  // Even no bytes give a final block; a missing buffer is the library's
  // only way to say that its memory ran out.
  if (!out) throw std::bad_alloc();
  return std::vector<uint8_t>(out, out + outSize);
}

}  // namespace archiver
