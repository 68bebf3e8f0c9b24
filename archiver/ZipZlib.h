// The archiver's binding to zlib: its exception classes, the check that turns
// a negative zlib result into ECompressionError, and a deflate stream that
// is always released.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>

namespace archiver {

// Base of the zlib errors; never raised itself.
class EZlibError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A zlib call failed; the message is always "error".
class ECompressionError : public EZlibError {
 public:
  ECompressionError() : EZlibError("error") {}
};

// Returns result when it is 0 or above; raises ECompressionError otherwise.
int ZlibCheck(int result);

// Flush modes of TDeflateStream::Deflate.
enum class TDeflateFlush { SyncFlush, Finish };

// One raw Deflate stream (RFC 1951: no zlib header, no Adler-32 trailer),
// window 15, memory level 8, default strategy. Released on destruction.
class TDeflateStream {
 public:
  // level 0..9; ECompressionError when zlib refuses it.
  explicit TDeflateStream(int level);
  ~TDeflateStream();
  TDeflateStream(const TDeflateStream&) = delete;
  TDeflateStream& operator=(const TDeflateStream&) = delete;

  // One deflate call over all of input into output. Returns the bytes
  // produced. ECompressionError when zlib fails, and also when the call left
  // input unread, filled output to the last byte, or (Finish) did not end the
  // stream: the caller sizes output so that one call always suffices.
  size_t Deflate(const uint8_t* input, size_t inputSize, uint8_t* output, size_t outputSize,
                 TDeflateFlush flush);

  // Whether a Deflate call has run, and whether the stream has been finished.
  bool Fed() const { return fed_; }
  bool Finished() const { return finished_; }

  // Releases the stream now (later calls return 0) and returns deflateEnd's
  // result: negative when the stream was fed but not finished.
  int End();

  // Starts a new stream at the same level, as a new TDeflateStream would,
  // keeping the memory zlib set up for this one (REQUIRES: not ended).
  void Reset();

 private:
  struct TState;
  std::unique_ptr<TState> state_;
  bool fed_ = false;
  bool finished_ = false;
};

}  // namespace archiver
