#include "app/core/prepare/PrepareText.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>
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

// 0x80 in each byte of word that equals byte, 0 in the others.
uint64_t BytesEqual(uint64_t word, uint8_t byte) {
  constexpr uint64_t kLows = 0x7F7F7F7F7F7F7F7Full;
  const uint64_t diff = word ^ (0x0101010101010101ull * byte);
  return ~(((diff & kLows) + kLows) | diff | kLows);
}

// Where the run of bytes the first pass copies as they are, from i on,
// ends: at an LF, a TAB, a blank followed by a blank or a TAB, or a blank
// right after an LF (only ever the run's first byte, as an LF ends a run).
// Eight bytes are looked at a time: blanks between words are common, the
// bytes that end a run are not.
size_t PassOneRunEnd(const uint8_t* in, size_t i, size_t length) {
  if (i < length && IsPassOneSpecial(in, i, length)) return i;
  while (i + 9 <= length) {
    uint64_t word, next;
    std::memcpy(&word, in + i, 8);
    std::memcpy(&next, in + i + 1, 8);  // each byte's successor in its place
    const uint64_t blankOrTab = BytesEqual(next, kBlank) | BytesEqual(next, kTab);
    const uint64_t ends = BytesEqual(word, kLF) | BytesEqual(word, kTab) | (BytesEqual(word, kBlank) & blankOrTab);
    if (ends != 0) return i + static_cast<size_t>(std::countr_zero(ends)) / 8;
    i += 8;
  }
  while (i < length && !IsPassOneSpecial(in, i, length)) ++i;
  return i;
}

// Line ends and blank runs. The last byte written is an LF exactly when the
// input byte before is one: LF is the only input byte that writes an LF.
template <typename TOut>
void FirstPass(const uint8_t* in, size_t length, TOut& out) {
  size_t i = 0;
  while (i < length) {
    const size_t run = PassOneRunEnd(in, i, length);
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
template <typename TBytes>
void Reserve(TBytes& out, size_t size) {
  size = std::max(size, kMinBufferSize);
  if (out.size() >= size) return;
  TBytes().swap(out);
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

// Each piece's output size, counted on threads threads: starts[k] is where
// piece k's output begins, starts[pieces] the whole output's size.
template <typename TPass>
std::vector<size_t> CountPieces(const uint8_t* in, const std::vector<size_t>& seams, int threads,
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
  if (starts[pieces] >= kMaxTextSize) {
    throw EBookTooLarge("текст книги после обработки длиннее " + std::to_string(kMaxTextSize) + " байт");
  }
  return starts;
}

// Runs a pass over the pieces between seams into out: the output sized
// from the count, and each piece written at its place. Every seam lies
// where the pass looks neither back nor ahead across it, so the pieces
// together give the pass's output over the whole text.
template <typename TBytes, typename TPass>
size_t RunPass(const uint8_t* in, const std::vector<size_t>& seams, const std::vector<size_t>& starts, TBytes& out,
               int threads, const std::atomic<bool>* cancel, TPass pass) {
  const size_t pieces = seams.size() - 1;
  const size_t size = starts[pieces];
  Reserve(out, size + 1);
  ParallelFor(pieces, threads, [&](size_t k) {
    CheckCancel(cancel);
    TWriter writer(out.data() + starts[k]);
    pass(in + seams[k], seams[k + 1] - seams[k], writer);
  });
  out[size] = 0;
  return size;
}

// The same pass written over its own input in text, for a text whose
// vector has room for the output: a second buffer the size of the book is
// never needed. A round of pieces is written at once into pieces of
// scratch; a piece's output is copied to its place once every input byte
// it covers has been read (by this round or an earlier one), so nothing
// unread is ever overwritten, even where the output runs ahead of the
// input (a CR added to every lone LF). Scratch holds a round, and the
// pieces whose place is still unread: about as much as the output ran
// ahead.
template <typename TPass>
size_t RunPassInPlace(std::vector<uint8_t>& text, const std::vector<size_t>& seams, const std::vector<size_t>& starts,
                      int threads, const std::atomic<bool>* cancel, TPass pass) {
  const size_t pieces = seams.size() - 1;
  const size_t size = starts[pieces];
  // Within the vector's room: its bytes stay where they are.
  if (text.size() < size + 1) text.resize(size + 1);
  const size_t round = static_cast<size_t>(std::max(threads, 1)) * 2;
  std::vector<TUnfilledBytes> scratch;  // reused from round to round
  std::vector<size_t> spare;            // scratch not in use
  struct TWaiting {
    size_t Piece;
    size_t Scratch;
  };
  std::vector<TWaiting> waiting;  // written, in order, not yet in place
  std::vector<TWaiting> batch;
  for (size_t first = 0; first < pieces;) {
    const size_t last = std::min(pieces, first + round);
    batch.clear();
    for (size_t k = first; k < last; ++k) {
      if (spare.empty()) {
        spare.push_back(scratch.size());
        scratch.emplace_back();
      }
      const size_t slot = spare.back();
      spare.pop_back();
      // Sized here, on this thread, so that reused room is not given up on
      // another; its pages are first touched by the thread that writes them.
      if (scratch[slot].size() < starts[k + 1] - starts[k]) scratch[slot].resize(starts[k + 1] - starts[k]);
      batch.push_back({k, slot});
    }
    const uint8_t* in = text.data();
    ParallelFor(batch.size(), threads, [&](size_t j) {
      CheckCancel(cancel);
      const size_t k = batch[j].Piece;
      TWriter writer(scratch[batch[j].Scratch].data());
      pass(in + seams[k], seams[k + 1] - seams[k], writer);
    });
    waiting.insert(waiting.end(), batch.begin(), batch.end());
    first = last;
    // Input below seams[first] is read; past the last piece, all of it.
    const size_t read = first == pieces ? std::numeric_limits<size_t>::max() : seams[first];
    size_t ready = 0;
    while (ready < waiting.size() && starts[waiting[ready].Piece + 1] <= read) ++ready;
    ParallelFor(ready, threads, [&](size_t j) {
      const size_t k = waiting[j].Piece;
      if (starts[k + 1] > starts[k])
        std::memcpy(text.data() + starts[k], scratch[waiting[j].Scratch].data(), starts[k + 1] - starts[k]);
    });
    for (size_t j = 0; j < ready; ++j) spare.push_back(waiting[j].Scratch);
    waiting.erase(waiting.begin(), waiting.begin() + static_cast<long>(ready));
  }
  text[size] = 0;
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


// Whether a line of the text may open a bracket line: an LF followed by
// "[[". Without one the second pass writes its input as it is.
bool HasBracketLine(const uint8_t* in, size_t length) {
  for (size_t i = 0; i + 2 < length;) {
    const void* lf = std::memchr(in + i, kLF, length - 2 - i);
    if (!lf) return false;
    i = static_cast<size_t>(static_cast<const uint8_t*>(lf) - in);
    if (in[i + 1] == '[' && in[i + 2] == '[') return true;
    ++i;
  }
  return false;
}

}  // namespace

size_t PrepareText(TTextBuffers& buffers, const TPrepareOptions& options) {
  const size_t sourceLength = TextLength(buffers.TextBuf);
  const int threads = std::max(options.Threads, 1);
  const size_t step = std::max<size_t>(options.LeastPiece, 1);
  const auto firstPass = [](const uint8_t* in, size_t n, auto& out) { FirstPass(in, n, out); };
  const auto secondPass = [](const uint8_t* in, size_t n, auto& out) { SecondPass(in, n, out); };
  std::vector<uint8_t>& text = buffers.TextBuf;

  const std::vector<size_t> firstSeams = Seams(text.data(), sourceLength, step, FitsFirstPass);
  const std::vector<size_t> firstStarts = CountPieces(text.data(), firstSeams, threads, options.Cancel, firstPass);
  size_t length = 0;
  if (firstStarts.back() + 1 <= text.capacity()) {
    // Both passes over the text where it lies. The second pass changes
    // nothing in a text without bracket lines.
    length = RunPassInPlace(text, firstSeams, firstStarts, threads, options.Cancel, firstPass);
    const std::vector<size_t> secondSeams = Seams(text.data(), length, step, FitsSecondPass);
    std::vector<uint8_t> found(secondSeams.size() - 1, 0);
    ParallelFor(found.size(), threads, [&](size_t k) {
      CheckCancel(options.Cancel);
      // No seam has a bracket line across it: an LF that ends a piece is
      // followed by no '['.
      found[k] = HasBracketLine(text.data() + secondSeams[k], secondSeams[k + 1] - secondSeams[k]);
    });
    if (std::find(found.begin(), found.end(), 1) != found.end()) {
      const std::vector<size_t> secondStarts =
          CountPieces(text.data(), secondSeams, threads, options.Cancel, secondPass);
      if (secondStarts.back() + 1 <= text.capacity()) {
        length = RunPassInPlace(text, secondSeams, secondStarts, threads, options.Cancel, secondPass);
      } else {
        // Grown beyond the vector's room: through WorkBuf.
        length = RunPass(text.data(), secondSeams, secondStarts, buffers.WorkBuf, threads, options.Cancel, secondPass);
        Reserve(text, length + 1);
        std::memcpy(text.data(), buffers.WorkBuf.data(), length + 1);
      }
    }
  } else {
    // The output outgrows the text's vector: the first pass into WorkBuf,
    // the second back into TextBuf.
    RunPass(text.data(), firstSeams, firstStarts, buffers.WorkBuf, threads, options.Cancel, firstPass);
    const uint8_t* first = buffers.WorkBuf.data();
    const std::vector<size_t> secondSeams = Seams(first, firstStarts.back(), step, FitsSecondPass);
    const std::vector<size_t> secondStarts = CountPieces(first, secondSeams, threads, options.Cancel, secondPass);
    length = RunPass(first, secondSeams, secondStarts, text, threads, options.Cancel, secondPass);
  }
  // From here on WorkBuf holds one page at a time: the copy of a large book
  // it held is given back rather than carried through the whole run. Its
  // least room costs nothing until a page is built in it.
  if (buffers.WorkBuf.size() != kMinBufferSize) TUnfilledBytes(kMinBufferSize).swap(buffers.WorkBuf);
  return length;
}

}  // namespace book
