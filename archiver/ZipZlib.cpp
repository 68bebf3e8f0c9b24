#include "archiver/ZipZlib.h"

#include <zlib.h>

#include <limits>

namespace archiver {

struct TDeflateStream::TState {
  z_stream Stream{};
  bool Open = false;
};

int ZlibCheck(int result) {
  if (result < 0) throw ECompressionError();
  return result;
}

TDeflateStream::TDeflateStream(int level) : state_(std::make_unique<TState>()) {
  // Negative window bits select raw Deflate: the same data as with the zlib
  // framing less its 2-byte header and 4-byte trailer.
  ZlibCheck(deflateInit2(&state_->Stream, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY));
  state_->Open = true;
}

TDeflateStream::~TDeflateStream() { End(); }

size_t TDeflateStream::Deflate(const uint8_t* input, size_t inputSize, uint8_t* output, size_t outputSize,
                               TDeflateFlush flush) {
  if (!state_->Open || inputSize > std::numeric_limits<uInt>::max() ||
      outputSize > std::numeric_limits<uInt>::max()) {
    throw ECompressionError();
  }
  z_stream& z = state_->Stream;
  z.next_in = const_cast<Bytef*>(input);  // zlib does not write through next_in
  z.avail_in = static_cast<uInt>(inputSize);
  z.next_out = output;
  z.avail_out = static_cast<uInt>(outputSize);
  fed_ = true;
  const int rc = ZlibCheck(deflate(&z, flush == TDeflateFlush::Finish ? Z_FINISH : Z_SYNC_FLUSH));
  const size_t produced = outputSize - z.avail_out;
  if (flush == TDeflateFlush::Finish) {
    if (rc != Z_STREAM_END) throw ECompressionError();
    finished_ = true;
  } else if (z.avail_in != 0 || z.avail_out == 0) {
    // Input left over, or a full buffer that may hold back more output.
    throw ECompressionError();
  }
  return produced;
}

void TDeflateStream::Reset() {
  if (!state_->Open) throw ECompressionError();
  ZlibCheck(deflateReset(&state_->Stream));
  fed_ = false;
  finished_ = false;
}

int TDeflateStream::End() {
  if (!state_->Open) return Z_OK;
  state_->Open = false;
  return deflateEnd(&state_->Stream);
}

}  // namespace archiver
