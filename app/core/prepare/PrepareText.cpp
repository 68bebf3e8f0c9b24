#include "app/core/prepare/PrepareText.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "app/core/pack/ParallelFor.h"
#include "app/core/run/RunControl.h"

namespace book {
namespace {

constexpr uint8_t kLF = 0x0A;
constexpr uint8_t kCR = 0x0D;
constexpr uint8_t kTab = 0x09;
constexpr uint8_t kBlank = 0x20;

// Each pass runs twice over its input with the same code: once counting
// what it would write, once writing it into a buffer sized from that count.
// So the output is never grown piece by piece (no copy of a half-written
// buffer beside its larger successor), and the two runs cannot disagree.
class TCounter {
 public:
  void Put(uint8_t) { ++Size_; }
  void Put(const uint8_t*, size_t count) { Size_ += count; }
  size_t Size() const { return Size_; }

 private:
  size_t Size_ = 0;
};

class TWriter {
 public:
  explicit TWriter(uint8_t* out) : Out_(out) {}
  void Put(uint8_t byte) { Out_[Size_++] = byte; }
  void Put(const uint8_t* bytes, size_t count) {
    std::memcpy(Out_ + Size_, bytes, count);
    Size_ += count;
  }
  size_t Size() const { return Size_; }

 private:
  uint8_t* Out_;
  size_t Size_ = 0;
};

size_t TextLength(const std::vector<uint8_t>& buffer) {
  if (buffer.empty()) return 0;
  const void* zero = std::memchr(buffer.data(), 0, buffer.size());
  return zero ? static_cast<size_t>(static_cast<const uint8_t*>(zero) - buffer.data())
              : buffer.size();
}

// Whether the byte at i is one the first pass does not copy as it is: an
// LF, a TAB, or a blank that starts a longer run or follows an LF. A lone
// blank between words, by far the most common case, is copied with its run.
bool IsPassOneSpecial(const uint8_t* in, size_t i, size_t length) {
  const uint8_t byte = in[i];
  if (byte == kLF || byte == kTab) return true;
  if (byte != kBlank) return false;
  return (i + 1 < length && (in[i + 1] == kBlank || in[i + 1] == kTab)) || (i > 0 && in[i - 1] == kLF);
}

// Line ends and blank runs. The last byte written is an LF exactly when the
// input byte before is one: LF is the only input byte that writes an LF.
template <typename TOut>
void FirstPass(const uint8_t* in, size_t length, TOut& out) {
  size_t i = 0;
  while (i < length) {
    size_t run = i;
    while (run < length && !IsPassOneSpecial(in, run, length)) ++run;
    out.Put(in + i, run - i);
    i = run;
    if (i == length) break;
    if (in[i] == kLF) {
      if (i == 0 || in[i - 1] != kCR) out.Put(kCR);
      out.Put(kLF);
      ++i;
    } else {
      if (i > 0 && in[i - 1] == kLF) out.Put(kBlank);
      out.Put(kBlank);
      while (i < length && (in[i] == kBlank || in[i] == kTab)) ++i;
    }
  }
}

// Bracket lines: an LF followed by "[[" starts one.
template <typename TOut>
void SecondPass(const uint8_t* in, size_t length, TOut& out) {
  size_t i = 0;
  while (i < length) {
    const void* lf = std::memchr(in + i, kLF, length - i);
    const size_t at = lf ? static_cast<size_t>(static_cast<const uint8_t*>(lf) - in) : length;
    out.Put(in + i, at - i);
    i = at;
    if (i == length) break;
    if (!(i + 2 < length && in[i + 1] == '[' && in[i + 2] == '[')) {
      out.Put(kLF);
      ++i;
      continue;
    }
    const size_t titleStart = i + 1;
    size_t titleEnd = titleStart;
    while (titleEnd < length && in[titleEnd] != ']' && in[titleEnd] != kCR) ++titleEnd;
    const uint8_t* title = in + titleStart;
    const size_t titleLength = titleEnd - titleStart;

    out.Put(kLF);
    out.Put(title, titleLength);
    const uint8_t close[] = {']', ']', kCR, kLF};
    out.Put(close, sizeof close);

    const void* end = std::memchr(in + titleStart, kLF, length - titleStart);
    // The LF ends the dropped line.
    const size_t next = end ? static_cast<size_t>(static_cast<const uint8_t*>(end) - in) + 1 : length;

    for (uint8_t k = 1; k <= 3; ++k) {
      out.Put(title, titleLength);
      const uint8_t numbered[] = {']', ']', static_cast<uint8_t>('0' + k), kCR, kLF};
      out.Put(numbered, sizeof numbered);
    }
    i = next;
  }
}

// Makes out hold at least size bytes without keeping what it held: a
// buffer that must grow is given up before the larger one is taken.
void Reserve(std::vector<uint8_t>& out, size_t size) {
  size = std::max(size, kMinBufferSize);
  if (out.size() >= size) return;
  std::vector<uint8_t>().swap(out);
  out.resize(size);
}

// Where the text may be cut into pieces that a pass handles alone with the
// same output: fits(in, at) says whether a piece may start at at (always
// within the text, never at its start). Pieces are about step bytes long;
// a stretch without a fitting place stays with the piece before it.
template <typename TFits>
std::vector<size_t> Seams(const uint8_t* in, size_t length, size_t step, TFits fits) {
  std::vector<size_t> seams{0};
  for (size_t target = step; target < length; target = std::max(target + step, seams.back() + step)) {
    size_t at = target;
    const size_t stop = std::min(length, target + step);
    while (at < stop && !fits(in, at)) ++at;
    if (at < stop) seams.push_back(at);
  }
  seams.push_back(length);
  return seams;
}

// Runs a pass over the pieces between seams on threads threads: each piece
// is counted, the output sized from the sum, and each piece written at its
// place. Every seam lies where the pass looks neither back nor ahead across
// it, so the pieces together give the pass's output over the whole text.
template <typename TPass>
size_t RunPass(const uint8_t* in, const std::vector<size_t>& seams, std::vector<uint8_t>& out, int threads,
               const std::atomic<bool>* cancel, TPass pass) {
  const size_t pieces = seams.size() - 1;
  std::vector<size_t> starts(pieces + 1, 0);
  ParallelFor(pieces, threads, [&](size_t k) {
    CheckCancel(cancel);
    TCounter counter;
    pass(in + seams[k], seams[k + 1] - seams[k], counter);
    starts[k + 1] = counter.Size();
  });
  for (size_t k = 0; k < pieces; ++k) starts[k + 1] += starts[k];
  const size_t size = starts[pieces];
  if (size >= kMaxTextSize) {
    throw EBookTooLarge("текст книги после обработки длиннее " + std::to_string(kMaxTextSize) + " байт");
  }
  Reserve(out, size + 1);
  ParallelFor(pieces, threads, [&](size_t k) {
    CheckCancel(cancel);
    TWriter writer(out.data() + starts[k]);
    pass(in + seams[k], seams[k + 1] - seams[k], writer);
  });
  out[size] = 0;
  return size;
}

bool IsPlainByte(uint8_t byte) { return byte != kLF && byte != kBlank && byte != kTab; }

// The first pass looks at the byte before an LF or a blank and at the byte
// after a blank: between two other bytes nothing reaches across.
bool FitsFirstPass(const uint8_t* in, size_t at) { return IsPlainByte(in[at - 1]) && IsPlainByte(in[at]); }

// The second pass reacts to an LF followed by "[[" and then reads up to the
// line's CR and its LF. After the first pass every LF has its CR before
// it, so behind an LF that opens no bracket line nothing reaches across.
bool FitsSecondPass(const uint8_t* in, size_t at) { return in[at - 1] == kLF && in[at] != '['; }

}  // namespace

size_t PrepareText(TTextBuffers& buffers, const TPrepareOptions& options) {
  const size_t sourceLength = TextLength(buffers.TextBuf);
  const int threads = std::max(options.Threads, 1);
  // One thread takes the text as one piece, unless it must be able to stop.
  const size_t step = threads == 1 && !options.Cancel ? kMaxTextSize : std::max<size_t>(options.LeastPiece, 1);
  const uint8_t* source = buffers.TextBuf.data();
  const size_t firstLength =
      RunPass(source, Seams(source, sourceLength, step, FitsFirstPass), buffers.WorkBuf, threads, options.Cancel,
              [](const uint8_t* in, size_t n, auto& out) { FirstPass(in, n, out); });
  const uint8_t* first = buffers.WorkBuf.data();
  const size_t length =
      RunPass(first, Seams(first, firstLength, step, FitsSecondPass), buffers.TextBuf, threads, options.Cancel,
              [](const uint8_t* in, size_t n, auto& out) { SecondPass(in, n, out); });
  // From here on WorkBuf holds one page at a time: the copy of a large book
  // it held is given back rather than carried through the whole run.
  if (buffers.WorkBuf.size() > kMinBufferSize) std::vector<uint8_t>(kMinBufferSize).swap(buffers.WorkBuf);
  return length;
}

}  // namespace book
