#include "app/core/prepare/Hyphenate.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "app/core/pack/ParallelFor.h"
#include "app/core/run/RunControl.h"

namespace book {
namespace {

constexpr uint8_t kCR = 0x0D;
constexpr uint8_t kLF = 0x0A;
constexpr uint8_t kBlank = 0x20;
constexpr uint8_t kTab = 0x09;
// Bytes of text between two looks at the cancel flag.
constexpr size_t kCancelEvery = size_t{1} << 20;

// The Russian letters of cp1251: А-Я, а-я, Ё, ё.
bool IsRussian(uint8_t b) { return b >= 0xC0 || b == 0xA8 || b == 0xB8; }

// Small letter of a Russian letter.
uint8_t Small(uint8_t b) {
  if (b == 0xA8) return 0xB8;
  return b >= 0xC0 && b < 0xE0 ? static_cast<uint8_t>(b + 0x20) : b;
}

bool IsCapital(uint8_t b) { return (b >= 0xC0 && b < 0xE0) || b == 0xA8; }

bool IsVowel(uint8_t b) {
  switch (Small(b)) {
    case 0xE0:  // а
    case 0xE5:  // е
    case 0xB8:  // ё
    case 0xE8:  // и
    case 0xEE:  // о
    case 0xF3:  // у
    case 0xFB:  // ы
    case 0xFD:  // э
    case 0xFE:  // ю
    case 0xFF:  // я
      return true;
    default:
      return false;
  }
}

// й, ь, ъ: never the first letter after a break.
bool StaysBehind(uint8_t b) {
  const uint8_t s = Small(b);
  return s == 0xE9 || s == 0xFC || s == 0xFA;
}

// Bytes that may stand beside a word without being part of it: anything
// but a letter of any language, a digit or a soft hyphen.
bool Apart(uint8_t b) {
  if (IsRussian(b)) return false;
  if ((b >= '0' && b <= '9') || (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z')) return false;
  // The other letters of cp1251 (Ukrainian, Belarusian, Serbian) and the soft hyphen.
  switch (b) {
    case 0x80: case 0x81: case 0x83: case 0x8A: case 0x8C: case 0x8D: case 0x8E: case 0x8F:
    case 0x90: case 0x9A: case 0x9C: case 0x9D: case 0x9E: case 0x9F: case 0xA1: case 0xA2:
    case 0xA3: case 0xA5: case 0xAA: case 0xAD: case 0xAF: case 0xB2: case 0xB3: case 0xB4:
    case 0xBA: case 0xBC: case 0xBD: case 0xBE: case 0xBF:
      return false;
    default:
      return true;
  }
}

// Whether the line may be a chapter's title, which goes into the indexes
// byte for byte: a bracket line or a chapter keyword's line.
bool MayBeTitle(std::span<const uint8_t> line) {
  size_t at = 0;
  while (at < line.size() && (line[at] == kBlank || line[at] == kTab)) ++at;
  if (at + 1 < line.size() && line[at] == '[' && line[at + 1] == '[') return true;
  static constexpr uint8_t kKeywords[][5] = {
      {0xC3, 0xEB, 0xE0, 0xE2, 0xE0}, {0xC3, 0xCB, 0xC0, 0xC2, 0xC0},  // Глава ГЛАВА
      {0xD7, 0xE0, 0xF1, 0xF2, 0xFC}, {0xD7, 0xC0, 0xD1, 0xD2, 0xDC},  // Часть ЧАСТЬ
      {0xCA, 0xED, 0xE8, 0xE3, 0xE0}, {0xCA, 0xCD, 0xC8, 0xC3, 0xC0},  // Книга КНИГА
  };
  for (const auto& keyword : kKeywords) {
    if (at + 5 <= line.size() && std::equal(keyword, keyword + 5, line.begin() + static_cast<std::ptrdiff_t>(at))) {
      return true;
    }
  }
  return false;
}

// Calls at(k) for every break of a word of Russian letters, in order.
template <typename TAt>
void EachBreak(std::span<const uint8_t> word, TAt&& at) {
  const size_t n = word.size();
  // One break between each two vowels a and b: right before b when they
  // meet, before a lone consonant, after the first of more; й, ь and ъ go
  // with the letter before them, so the break moves past them.
  size_t a = n;  // the vowel before; none yet
  for (size_t b = 0; b < n; ++b) {
    if (!IsVowel(word[b])) continue;
    if (a < n) {
      size_t k = b - a - 1 <= 1 ? a + 1 : a + 2;
      if (b == a + 1) k = b;
      while (k < b && StaysBehind(word[k])) ++k;
      // Two letters at least on each side.
      if (k >= 2 && n - k >= 2) at(k);
    }
    a = b;
  }
}

// Output goes through a cursor into room made beforehand: at most one
// soft hyphen for every two letters, so half a line more is enough.
uint8_t* Append(uint8_t* to, std::span<const uint8_t> bytes) {
  if (!bytes.empty()) std::memcpy(to, bytes.data(), bytes.size());
  return to + bytes.size();
}

uint8_t* AppendHyphenated(std::span<const uint8_t> line, uint8_t* out) {
  size_t i = 0;
  while (i < line.size()) {
    size_t end = i;
    while (end < line.size() && !IsRussian(line[end])) ++end;
    out = Append(out, line.subspan(i, end - i));
    if (end == line.size()) break;
    i = end;
    while (end < line.size() && IsRussian(line[end])) ++end;
    const std::span<const uint8_t> word = line.subspan(i, end - i);
    const bool alone = (i == 0 || Apart(line[i - 1])) && (end == line.size() || Apart(line[end]));
    size_t capitals = 0;
    for (const uint8_t b : word) capitals += IsCapital(b) ? 1 : 0;
    if (alone && !(capitals == word.size() && capitals > 1)) {
      size_t done = 0;
      EachBreak(word, [&](size_t k) {
        out = Append(out, word.subspan(done, k - done));
        *out++ = kSoftHyphen;
        done = k;
      });
      out = Append(out, word.subspan(done));
    } else {
      out = Append(out, word);
    }
    i = end;
  }
  return out;
}

}  // namespace

std::vector<size_t> HyphenPoints(std::span<const uint8_t> word) {
  std::vector<size_t> points;
  for (const uint8_t b : word) {
    if (!IsRussian(b)) return points;
  }
  EachBreak(word, [&](size_t k) { points.push_back(k); });
  return points;
}

namespace {

// What the lines before a line tell about it.
struct TLineState {
  bool First = true;  // the text's first line
  size_t Empty = 0;   // empty lines right before it, counted up to two
};

bool IsBlankLine(std::span<const uint8_t> line) {
  for (const uint8_t b : line) {
    if (b != kBlank && b != kTab) return false;
  }
  return true;
}

// Whether a line starts at: a line end is CR LF, a lone CR or a lone LF,
// and the LF after a CR always belongs to it.
bool IsLineStart(std::span<const uint8_t> text, size_t at) {
  if (at == 0 || at >= text.size()) return true;
  return text[at - 1] == kLF || (text[at - 1] == kCR && text[at] != kLF);
}

// The state of the line starting at, read from the lines before it.
TLineState StateAt(std::span<const uint8_t> text, size_t at) {
  TLineState state;
  state.First = at == 0;
  size_t end = at;
  while (end > 0 && state.Empty < 2) {
    // Past the line end of the line before, then back to its start.
    if (text[end - 1] == kLF) {
      --end;
      if (end > 0 && text[end - 1] == kCR) --end;
    } else {
      --end;  // a lone CR
    }
    size_t start = end;
    while (start > 0 && text[start - 1] != kCR && text[start - 1] != kLF) --start;
    if (!IsBlankLine(text.subspan(start, end - start))) break;
    ++state.Empty;
    end = start;
  }
  return state;
}

// Room enough for the hyphenated form of length bytes of text.
size_t RoomFor(size_t length) { return length + length / 2 + 1; }

// The lines from begin (a line start) up to end (one too), written at out;
// returns the end of what was written.
uint8_t* HyphenateLines(std::span<const uint8_t> text, size_t begin, size_t end, TLineState state, uint8_t* out,
                        const std::atomic<bool>* cancel) {
  size_t i = begin;
  size_t safePoint = begin;
  while (i < end) {
    if (i >= safePoint) {
      CheckCancel(cancel);
      safePoint = i + kCancelEvery;
    }
    size_t lineEnd = i;
    while (lineEnd < text.size() && text[lineEnd] != kCR && text[lineEnd] != kLF) ++lineEnd;
    const std::span<const uint8_t> line = text.subspan(i, lineEnd - i);
    const bool blank = IsBlankLine(line);
    if (blank || state.First || state.Empty >= 2 || MayBeTitle(line)) {
      out = Append(out, line);
    } else {
      out = AppendHyphenated(line, out);
    }
    state.First = false;
    state.Empty = blank ? std::min<size_t>(state.Empty + 1, 2) : 0;
    // The line end as it is: CR LF, a lone CR or a lone LF.
    size_t after = lineEnd;
    if (after < text.size() && text[after] == kCR) ++after;
    if (after < text.size() && text[after] == kLF) ++after;
    out = Append(out, text.subspan(lineEnd, after - lineEnd));
    i = after;
  }
  return out;
}

}  // namespace

namespace {

// The text hyphenated in pieces, each in room of its own.
struct THyphenatedPieces {
  std::vector<std::unique_ptr<uint8_t[]>> Parts;
  std::vector<size_t> Offsets;  // where each piece goes in the whole; the last is its length

  size_t Length() const { return Offsets.back(); }
  // The pieces joined at to, which has room for Length() bytes; each piece's
  // room is given back as it is copied.
  void JoinAt(uint8_t* to, int threads) {
    ParallelFor(Parts.size(), threads, [&](size_t k) {
      if (Offsets[k + 1] > Offsets[k]) std::memcpy(to + Offsets[k], Parts[k].get(), Offsets[k + 1] - Offsets[k]);
      Parts[k].reset();
    });
  }
};

THyphenatedPieces HyphenatePieces(std::span<const uint8_t> text, const std::atomic<bool>* cancel, int threads,
                                  size_t pieceBytes) {
  // Pieces start at line starts, each with the state the lines before it
  // give, so that they join into what one pass over the text would write.
  std::vector<size_t> starts{0};
  if (threads > 1 && pieceBytes > 0) {
    for (size_t at = pieceBytes; at < text.size(); at += pieceBytes) {
      size_t start = std::max(at, starts.back() + 1);
      while (start < text.size() && !IsLineStart(text, start)) ++start;
      if (start >= text.size()) break;
      starts.push_back(start);
      at = start;
    }
  }
  starts.push_back(text.size());
  const size_t pieces = starts.size() - 1;
  // Each piece into room of its own, left uninitialised: only what is
  // written is ever touched.
  THyphenatedPieces out;
  out.Parts.resize(pieces);
  std::vector<size_t> lengths(pieces);
  ParallelFor(pieces, threads, [&](size_t k) {
    out.Parts[k].reset(new uint8_t[RoomFor(starts[k + 1] - starts[k])]);
    uint8_t* const room = out.Parts[k].get();
    lengths[k] = static_cast<size_t>(
        HyphenateLines(text, starts[k], starts[k + 1], StateAt(text, starts[k]), room, cancel) - room);
  });
  out.Offsets.assign(pieces + 1, 0);
  for (size_t k = 0; k < pieces; ++k) out.Offsets[k + 1] = out.Offsets[k] + lengths[k];
  return out;
}

}  // namespace

std::vector<uint8_t> HyphenateText(std::span<const uint8_t> text, const std::atomic<bool>* cancel, int threads,
                                   size_t pieceBytes) {
  THyphenatedPieces pieces = HyphenatePieces(text, cancel, threads, pieceBytes);
  std::vector<uint8_t> out;
  out.reserve(pieces.Length() + 1);
  out.resize(pieces.Length());
  pieces.JoinAt(out.data(), threads);
  return out;
}

bool Hyphenates(THyphenation setting, bool exact, bookinput::TBookFormat format) {
  if (exact || setting == THyphenation::hyOff) return false;
  return setting == THyphenation::hyOn || format != bookinput::TBookFormat::bfText;
}

void HyphenateBook(TTextBuffers& buffers, const std::atomic<bool>* cancel, int threads) {
  std::vector<uint8_t>& text = buffers.TextBuf;
  const void* zero = std::memchr(text.data(), 0, text.size());
  const size_t length = zero ? static_cast<size_t>(static_cast<const uint8_t*>(zero) - text.data()) : text.size();
  THyphenatedPieces pieces = HyphenatePieces(std::span<const uint8_t>(text.data(), length), cancel, threads, kHyphenatePiece);
  const size_t total = pieces.Length();
  if (total >= kMaxTextSize) {
    throw EBookTooLarge("текст книги с переносами длиннее " + std::to_string(kMaxTextSize) + " байт");
  }
  // Once every piece is written the text is read no more: the pieces go
  // back where it lay when its room holds them (a markup book's buffer held
  // the larger source), not into a new buffer cleared first and the old
  // one given back.
  const size_t need = std::max(total + 1, kMinBufferSize);
  if (text.capacity() >= need) {
    if (text.size() < need) text.resize(need);
    pieces.JoinAt(text.data(), threads);
    text[total] = 0;
    return;
  }
  std::vector<uint8_t> out;
  out.reserve(need);
  out.resize(need);
  pieces.JoinAt(out.data(), threads);
  out[total] = 0;
  text.swap(out);
}

}  // namespace book
