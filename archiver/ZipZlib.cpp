#include "archiver/ZipZlib.h"

#include <zlib.h>

#include <limits>

namespace archiver {

struct TDeflateStream::TState {
  z_stream Stream{};
  bool Open = false;
  ~TState() {
    if (Open) deflateEnd(&Stream);
  }
};

namespace {

// A finished stream's state, kept by its thread for the next stream of the
// same level: an archive deflates entry after entry, many of them a few
// bytes, and setting a state up anew (some 256 KiB, fresh from the system
// each time) cost more than deflating them. A reset state deflates exactly
// as a new one.
constexpr int kLevels = 10;
thread_local std::unique_ptr<TDeflateStream::TState> spareStates[kLevels];

}  // namespace

int ZlibCheck(int result) {
  if (result < 0) throw ECompressionError();
  return result;
}

TDeflateStream::TDeflateStream(int level) : level_(level) {
  if (level >= 0 && level < kLevels && spareStates[level]) {
    state_ = std::move(spareStates[level]);
    if (deflateReset(&state_->Stream) == Z_OK) return;
    state_.reset();
  }
  state_ = std::make_unique<TState>();
  // Negative window bits select raw Deflate: the same data as with the zlib
  // framing less its 2-byte header and 4-byte trailer.
  ZlibCheck(deflateInit2(&state_->Stream, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY));
  state_->Open = true;
}

TDeflateStream::~TDeflateStream() { End(); }

size_t TDeflateStream::Deflate(const uint8_t* input, size_t inputSize, uint8_t* output, size_t outputSize,
                               TDeflateFlush flush) {
  if (!state_ || !state_->Open || inputSize > std::numeric_limits<uInt>::max() ||
      outputSize > std::numeric_limits<uInt>::max()) {
    throw ECompressionError();
  }
  z_stream& z = state_->Stream;
  z.next_in = const_cast<Bytef*>(input);  // zlib does not write through next_in
  z.avail_in = static_cast<uInt>(inputSize);
  z.next_out = output;
  z.avail_out = static_cast<uInt>(outputSize);
  fed_ = true;
  const int mode = flush == TDeflateFlush::Finish ? Z_FINISH : flush == TDeflateFlush::SyncFlush ? Z_SYNC_FLUSH : Z_NO_FLUSH;
  const int rc = ZlibCheck(deflate(&z, mode));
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

std::unique_ptr<TDeflateStream> TDeflateStream::Copy() const {
  if (!state_ || !state_->Open || finished_) throw ECompressionError();
  std::unique_ptr<TDeflateStream> copy(new TDeflateStream());
  copy->level_ = level_;
  copy->fed_ = fed_;
  copy->state_ = std::make_unique<TState>();
  ZlibCheck(deflateCopy(&copy->state_->Stream, &state_->Stream));
  copy->state_->Open = true;
  return copy;
}

int TDeflateStream::End() {
  if (!state_ || !state_->Open) return Z_OK;
  // A stream never fed, or finished, ends well: its state serves the next.
  if ((!fed_ || finished_) && level_ >= 0 && level_ < kLevels && !spareStates[level_]) {
    spareStates[level_] = std::move(state_);
    return Z_OK;
  }
  state_->Open = false;
  return deflateEnd(&state_->Stream);
}

}  // namespace archiver
