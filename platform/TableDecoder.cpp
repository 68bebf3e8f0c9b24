/*
 * Turns text in a named encoding into UTF-8, one character at a time. The constructor settles the
 * kind, the table and the byte order from the name. Convert then decodes a character, checks that
 * its UTF-8 form fits, and only then moves the caller's pointers and counts. After Invalid or Full
 * they therefore stand at the first character not converted, and the next call goes on from there
 * with the byte order already found.
 */
#include "platform/TableDecoder.h"

#include "platform/CodePage.h"
#include "platform/Utf8.h"

namespace platform {
namespace {

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
  return s;
}

// Takes the most significant byte first, wherever it lies: FE FF gives 0xFEFF read big-endian and
// 0xFFFE read little-endian.
uint32_t Unit(const unsigned char* p, size_t size, bool bigEndian) {
  uint32_t value = 0;
  for (size_t i = 0; i < size; ++i) {
    const uint32_t byte = p[bigEndian ? i : size - 1 - i];
    value = value << 8 | byte;
  }
  return value;
}

}  // namespace

TTableDecoder::TTableDecoder(const std::string& from) {
  const std::string name = Upper(from);
  if (name == "UTF-8" || name == "UTF8") {
    kind_ = TKind::Utf8;
  } else if (name == "UTF-16" || name == "UTF-16LE" || name == "UTF-16BE") {
    kind_ = TKind::Utf16;
  } else if (name == "UTF-32" || name == "UTF-32LE" || name == "UTF-32BE") {
    kind_ = TKind::Utf32;
  } else if ((high_ = ReadingPageHighHalf(name)) != nullptr) {
    kind_ = TKind::Single;
  }
  if (kind_ == TKind::Utf16 || kind_ == TKind::Utf32) {
    // Both family names are six characters long, so the rest is "", "LE" or "BE"; substr at the
    // very end gives an empty string and does not throw.
    const std::string order = name.substr(6);
    // Without a mark the Linux C library reads the machine's order, which
    // on every machine we build for is little-endian.
    bigEndian_ = order == "BE";
    markAllowed_ = order.empty();
  }
}

TDecoder::TStep TTableDecoder::Convert(const char*& in, size_t& inLeft, char*& out, size_t& outLeft) {
  using TStep = TDecoder::TStep;
  while (inLeft > 0) {
    const auto* p = reinterpret_cast<const unsigned char*>(in);
    const size_t unit = kind_ == TKind::Utf16 ? 2 : 4;
    // Looked at once, on the first whole unit; a later 0xFEFF is converted like any other
    // character.
    if (markAllowed_ && inLeft >= unit) {
      markAllowed_ = false;
      // A mark at the start sets the order and is no character.
      const uint32_t big = Unit(p, unit, true), little = Unit(p, unit, false);
      if (big == 0xFEFF || little == 0xFEFF) {
        bigEndian_ = big == 0xFEFF;
        in += unit;
        inLeft -= unit;
        continue;
      }
    }
    char32_t cp = 0;
    size_t used = 1;  // input bytes of the character
    switch (kind_) {
      case TKind::None: return TStep::Invalid;
      case TKind::Single:
        cp = p[0] < 0x80 ? char32_t{p[0]} : char32_t{high_[p[0] - 0x80]};
        // A zero in the table stands for a byte the page does not define; only byte 0 itself may
        // give code 0.
        if (cp == 0 && p[0] != 0) return TStep::Invalid;
        break;
      case TKind::Utf8: {
        // A sequence cut by the end of the input is as invalid as a wrong one.
        const TUtf8Char c = DecodeUtf8(std::string_view(in, inLeft), 0);
        if (c.Length == 0) return TStep::Invalid;
        cp = c.Code;
        used = c.Length;
        break;
      }
      case TKind::Utf16: {
        if (inLeft < 2) return TStep::Invalid;
        used = 2;
        cp = Unit(p, 2, bigEndian_);
        if (cp >= 0xDC00 && cp <= 0xDFFF) return TStep::Invalid;
        if (cp >= 0xD800 && cp <= 0xDBFF) {
          if (inLeft < 4) return TStep::Invalid;
          const char32_t low = Unit(p + 2, 2, bigEndian_);
          if (low < 0xDC00 || low > 0xDFFF) return TStep::Invalid;
          // Each surrogate carries ten bits: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
          // 0x1F600.
          cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
          used = 4;
        }
        break;
      }
      case TKind::Utf32:
        if (inLeft < 4) return TStep::Invalid;
        used = 4;
        cp = Unit(p, 4, bigEndian_);
        if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return TStep::Invalid;
        break;
    }
    const size_t length = Utf8Length(cp);
    // Measured before writing, so a character is never split between two output buffers.
    if (length > outLeft) return TStep::Full;
    out = PutUtf8(out, cp);
    outLeft -= length;
    in += used;
    inLeft -= used;
  }
  return TStep::Done;
}

}  // namespace platform
