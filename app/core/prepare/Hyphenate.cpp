#include "app/core/prepare/Hyphenate.h"

#include <algorithm>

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

void AppendHyphenated(std::span<const uint8_t> line, std::vector<uint8_t>& out) {
  size_t i = 0;
  while (i < line.size()) {
    if (!IsRussian(line[i])) {
      out.push_back(line[i++]);
      continue;
    }
    size_t end = i;
    while (end < line.size() && IsRussian(line[end])) ++end;
    const std::span<const uint8_t> word = line.subspan(i, end - i);
    const bool alone = (i == 0 || Apart(line[i - 1])) && (end == line.size() || Apart(line[end]));
    size_t capitals = 0;
    for (const uint8_t b : word) capitals += IsCapital(b) ? 1 : 0;
    std::vector<size_t> points;
    if (alone && !(capitals == word.size() && capitals > 1)) points = HyphenPoints(word);
    size_t next = 0;
    for (size_t k = 0; k < word.size(); ++k) {
      if (next < points.size() && points[next] == k) {
        out.push_back(kSoftHyphen);
        ++next;
      }
      out.push_back(word[k]);
    }
    i = end;
  }
}

}  // namespace

std::vector<size_t> HyphenPoints(std::span<const uint8_t> word) {
  std::vector<size_t> points;
  const size_t n = word.size();
  for (const uint8_t b : word) {
    if (!IsRussian(b)) return points;
  }
  // One break between each two vowels a and b: right before b when they
  // meet, before a lone consonant, after the first of more; й, ь and ъ go
  // with the letter before them, so the break moves past them.
  size_t a = n;  // the vowel before; none yet
  for (size_t b = 0; b < n; ++b) {
    if (!IsVowel(word[b])) continue;
    if (a < n) {
      size_t at = b - a - 1 <= 1 ? a + 1 : a + 2;
      if (b == a + 1) at = b;
      while (at < b && StaysBehind(word[at])) ++at;
      // Two letters at least on each side.
      if (at >= 2 && n - at >= 2) points.push_back(at);
    }
    a = b;
  }
  return points;
}

std::vector<uint8_t> HyphenateText(std::span<const uint8_t> text, const std::atomic<bool>* cancel) {
  std::vector<uint8_t> out;
  out.reserve(text.size() + text.size() / 6);
  size_t empty = 0;  // empty lines right before this one
  bool first = true;
  size_t i = 0;
  size_t safePoint = 0;
  while (i < text.size()) {
    if (i >= safePoint) {
      CheckCancel(cancel);
      safePoint = i + kCancelEvery;
    }
    size_t end = i;
    while (end < text.size() && text[end] != kCR && text[end] != kLF) ++end;
    const std::span<const uint8_t> line = text.subspan(i, end - i);
    bool blank = true;
    for (const uint8_t b : line) blank = blank && (b == kBlank || b == kTab);
    if (blank || first || empty >= 2 || MayBeTitle(line)) {
      out.insert(out.end(), line.begin(), line.end());
    } else {
      AppendHyphenated(line, out);
    }
    first = false;
    empty = blank ? empty + 1 : 0;
    // The line end as it is: CR LF, a lone CR or a lone LF.
    size_t after = end;
    if (after < text.size() && text[after] == kCR) ++after;
    if (after < text.size() && text[after] == kLF) ++after;
    out.insert(out.end(), text.begin() + static_cast<std::ptrdiff_t>(end), text.begin() + static_cast<std::ptrdiff_t>(after));
    i = after;
  }
  return out;
}

bool Hyphenates(THyphenation setting, bool exact, bookinput::TBookFormat format) {
  if (exact || setting == THyphenation::hyOff) return false;
  return setting == THyphenation::hyOn || format != bookinput::TBookFormat::bfText;
}

void HyphenateBook(TTextBuffers& buffers, const std::atomic<bool>* cancel) {
  std::vector<uint8_t>& text = buffers.TextBuf;
  const auto zero = std::find(text.begin(), text.end(), uint8_t{0});
  const size_t length = static_cast<size_t>(zero - text.begin());
  std::vector<uint8_t> out = HyphenateText(std::span<const uint8_t>(text.data(), length), cancel);
  if (out.size() >= kMaxTextSize) {
    throw EBookTooLarge("текст книги с переносами длиннее " + std::to_string(kMaxTextSize) + " байт");
  }
  out.push_back(0);
  if (out.size() < kMinBufferSize) out.resize(kMinBufferSize);
  text.swap(out);
}

}  // namespace book
