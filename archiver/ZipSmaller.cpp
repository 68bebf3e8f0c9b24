#include "archiver/ZipSmaller.h"

#include <memory>
#include <new>

#include "archiver/ZipZlib.h"

#if ZANDORA_HAVE_LIBDEFLATE
#include <libdeflate.h>
#endif

namespace archiver {

#if ZANDORA_HAVE_LIBDEFLATE
namespace {

// The strongest level: a page-sized source takes a few times zlib's level 9.
constexpr int kLevel = 12;

struct TCompressorDeleter {
  void operator()(libdeflate_compressor* compressor) const { libdeflate_free_compressor(compressor); }
};

// A compressor holds some hundreds of KiB of tables: one per thread, made
// the first time that thread deflates, instead of one per entry.
libdeflate_compressor* ThreadCompressor() {
  thread_local std::unique_ptr<libdeflate_compressor, TCompressorDeleter> compressor(
      libdeflate_alloc_compressor(kLevel));
  if (!compressor) throw std::bad_alloc();
  return compressor.get();
}

}  // namespace

bool SmallerDeflateAvailable() { return true; }

std::vector<uint8_t> SmallerDeflate(std::span<const uint8_t> source) {
  libdeflate_compressor* compressor = ThreadCompressor();
  std::vector<uint8_t> out(libdeflate_deflate_compress_bound(compressor, source.size()));
  const size_t size = libdeflate_deflate_compress(compressor, source.data(), source.size(), out.data(), out.size());
  // The bound always holds the stream; nothing written means it did not.
  if (size == 0) throw ECompressionError();
  out.resize(size);
  out.shrink_to_fit();
  return out;
}

#else

bool SmallerDeflateAvailable() { return false; }

std::vector<uint8_t> SmallerDeflate(std::span<const uint8_t>) { throw ECompressionError(); }

#endif

}  // namespace archiver
