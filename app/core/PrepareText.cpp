/*
 * Normalises a text by moving it from TextBuf to WorkBuf and back, one forward scan each way. Both
 * passes write through a TGrowingWriter, which enlarges its buffer on demand. Their order matters,
 * since the second relies on the CR that the first puts before each LF. The lengths handed on
 * leave out the closing zero byte.
 */
#include "app/core/PrepareText.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace book {
namespace {

constexpr uint8_t kLF = 0x0A;
constexpr uint8_t kCR = 0x0D;
constexpr uint8_t kTab = 0x09;
constexpr uint8_t kBlank = 0x20;

// Writes a pass's output from the start of a buffer, growing the buffer
// (by doubling, so growth is rare) instead of writing past its end.
class TGrowingWriter {
 public:
  // Grow depends on this first sizing, since doubling an empty buffer would leave it empty.
  explicit TGrowingWriter(std::vector<uint8_t>& out) : Out_(out) {
    if (Out_.size() < kMinBufferSize) Out_.resize(kMinBufferSize);
  }

  void Put(uint8_t byte) {
    if (Size_ == Out_.size()) Grow();
    Out_[Size_++] = byte;
  }
  void Put(const uint8_t* bytes, size_t count) {
    for (size_t i = 0; i < count; ++i) Put(bytes[i]);
  }
  size_t Size() const { return Size_; }
  bool EndsWith(uint8_t byte) const { return Size_ > 0 && Out_[Size_ - 1] == byte; }

 private:
  void Grow() {
    if (Out_.size() >= kMaxTextSize) {
      throw EBookTooLarge("текст книги после обработки длиннее " +
                          std::to_string(kMaxTextSize) + " байт");
    }
    // From 2,500,000 bytes, eight doublings reach 640,000,000; the ninth is cut to kMaxTextSize,
    // and needing more after that throws.
    Out_.resize(std::min(kMaxTextSize, Out_.size() * 2));
  }

  std::vector<uint8_t>& Out_;
  size_t Size_ = 0;
};

size_t TextLength(const std::vector<uint8_t>& buffer) {
  if (buffer.empty()) return 0;
  const void* zero = std::memchr(buffer.data(), 0, buffer.size());
  return zero ? static_cast<size_t>(static_cast<const uint8_t*>(zero) - buffer.data())
              : buffer.size();
}

// Line ends and blank runs.
size_t FirstPass(const uint8_t* in, size_t length, std::vector<uint8_t>& outBuffer) {
  TGrowingWriter out(outBuffer);
  size_t i = 0;
  while (i < length) {
    const uint8_t byte = in[i];
    if (byte == kLF) {
      if (i == 0 || in[i - 1] != kCR) out.Put(kCR);
      out.Put(kLF);
      ++i;
    } else if (byte == kBlank || byte == kTab) {
      // The output is asked, not the input, so a run that opens the text gives one blank. LF, TAB,
      // blank, 'a' gives LF, two blanks, 'a'.
      if (out.EndsWith(kLF)) out.Put(kBlank);
      out.Put(kBlank);
      while (i < length && (in[i] == kBlank || in[i] == kTab)) ++i;
    } else {
      out.Put(byte);
      ++i;
    }
  }
  const size_t size = out.Size();
  // Older bytes may lie behind the output, so a zero ends it; size is taken before and does not
  // count it.
  out.Put(0);
  return size;
}

// Bracket lines.
size_t SecondPass(const uint8_t* in, size_t length, std::vector<uint8_t>& outBuffer) {
  TGrowingWriter out(outBuffer);
  size_t i = 0;
  while (i < length) {
    // LF, "[[Ab]] x", CR, LF becomes LF and the lines "[[Ab]]", "[[Ab]]1", "[[Ab]]2" and
    // "[[Ab]]3".
    if (in[i] == kLF && i + 2 < length && in[i + 1] == '[' && in[i + 2] == '[') {
      const size_t titleStart = i + 1;
      // The title keeps its "[[", and the scan stays within the line because a CR stands before
      // its LF.
      size_t titleEnd = titleStart;
      while (titleEnd < length && in[titleEnd] != ']' && in[titleEnd] != kCR) ++titleEnd;
      const uint8_t* title = in + titleStart;
      const size_t titleLength = titleEnd - titleStart;

      out.Put(kLF);
      out.Put(title, titleLength);
      const uint8_t close[] = {']', ']', kCR, kLF};
      out.Put(close, sizeof close);

      size_t next = titleStart;
      while (next < length && in[next] != kLF) ++next;
      if (next < length) ++next;  // the LF ends the dropped line

      for (uint8_t k = 1; k <= 3; ++k) {
        out.Put(title, titleLength);
        const uint8_t numbered[] = {']', ']', static_cast<uint8_t>('0' + k), kCR, kLF};
        out.Put(numbered, sizeof numbered);
      }
      i = next;
    } else {
      out.Put(in[i]);
      ++i;
    }
  }
  const size_t size = out.Size();
  out.Put(0);
  return size;
}

}  // namespace

size_t PrepareText(TTextBuffers& buffers) {
  const size_t sourceLength = TextLength(buffers.TextBuf);
  const size_t firstLength = FirstPass(buffers.TextBuf.data(), sourceLength, buffers.WorkBuf);
  return SecondPass(buffers.WorkBuf.data(), firstLength, buffers.TextBuf);
}

}  // namespace book
