#include "app/input/Cp1251.h"

#include "app/input/InputCancel.h"

#include <array>
#include <cstdint>

namespace bookinput {
namespace {

// Unicode of the cp1251 bytes 0x80..0xBF (0x98 is unassigned); 0xC0..0xFF
// are А..я.
constexpr std::array<char16_t, 64> kHigh = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, 0x20AC, 0x2030, 0x0409, 0x2039,
    0x040A, 0x040C, 0x040B, 0x040F, 0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x0000, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, 0x00A0, 0x040E, 0x045E, 0x0408,
    0x00A4, 0x0490, 0x00A6, 0x00A7, 0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7, 0x0451, 0x2116, 0x0454, 0x00BB,
    0x0458, 0x0405, 0x0455, 0x0457,
};

// Near forms of characters cp1251 lacks, for the ones books really carry.
struct TNear {
  char32_t From;
  const char* To;  // ASCII or cp1251 bytes; empty: drop the character
};
constexpr TNear kNear[] = {
    // Latin-1 letters with marks.
    {0xC0, "A"}, {0xC1, "A"}, {0xC2, "A"}, {0xC3, "A"}, {0xC4, "A"}, {0xC5, "A"}, {0xC6, "AE"},
    {0xC7, "C"}, {0xC8, "E"}, {0xC9, "E"}, {0xCA, "E"}, {0xCB, "E"}, {0xCC, "I"}, {0xCD, "I"},
    {0xCE, "I"}, {0xCF, "I"}, {0xD0, "D"}, {0xD1, "N"}, {0xD2, "O"}, {0xD3, "O"}, {0xD4, "O"},
    {0xD5, "O"}, {0xD6, "O"}, {0xD7, "x"}, {0xD8, "O"}, {0xD9, "U"}, {0xDA, "U"}, {0xDB, "U"},
    {0xDC, "U"}, {0xDD, "Y"}, {0xDF, "ss"}, {0xE0, "a"}, {0xE1, "a"}, {0xE2, "a"}, {0xE3, "a"},
    {0xE4, "a"}, {0xE5, "a"}, {0xE6, "ae"}, {0xE7, "c"}, {0xE8, "e"}, {0xE9, "e"}, {0xEA, "e"},
    {0xEB, "e"}, {0xEC, "i"}, {0xED, "i"}, {0xEE, "i"}, {0xEF, "i"}, {0xF0, "d"}, {0xF1, "n"},
    {0xF2, "o"}, {0xF3, "o"}, {0xF4, "o"}, {0xF5, "o"}, {0xF6, "o"}, {0xF7, ":"}, {0xF8, "o"},
    {0xF9, "u"}, {0xFA, "u"}, {0xFB, "u"}, {0xFC, "u"}, {0xFD, "y"}, {0xFF, "y"},
    // Latin Extended-A, the common ones.
    {0x0106, "C"}, {0x0107, "c"}, {0x010C, "C"}, {0x010D, "c"}, {0x0118, "E"}, {0x0119, "e"},
    {0x011A, "E"}, {0x011B, "e"}, {0x0141, "L"}, {0x0142, "l"}, {0x0143, "N"}, {0x0144, "n"},
    {0x0147, "N"}, {0x0148, "n"}, {0x0152, "OE"}, {0x0153, "oe"}, {0x0158, "R"}, {0x0159, "r"},
    {0x015A, "S"}, {0x015B, "s"}, {0x0160, "S"}, {0x0161, "s"}, {0x016E, "U"}, {0x016F, "u"},
    {0x0178, "Y"}, {0x0179, "Z"}, {0x017A, "z"}, {0x017B, "Z"}, {0x017C, "z"}, {0x017D, "Z"},
    {0x017E, "z"},
    // Marks that Russian books put over letters (stress): dropped.
    {0x0300, ""}, {0x0301, ""}, {0x0306, ""}, {0x0308, ""},
    // Spaces, dashes and quotes.
    {0x2000, " "}, {0x2001, " "}, {0x2002, " "}, {0x2003, " "}, {0x2004, " "}, {0x2005, " "},
    {0x2006, " "}, {0x2007, " "}, {0x2008, " "}, {0x2009, " "}, {0x200A, " "}, {0x202F, "\xA0"},
    {0x205F, " "}, {0x3000, " "}, {0x200B, ""}, {0x200C, ""}, {0x200D, ""}, {0x2060, ""},
    {0xFEFF, ""}, {0x2010, "-"}, {0x2011, "-"}, {0x2012, "\x96"}, {0x2015, "\x97"}, {0x2212, "-"},
    {0x201B, "'"}, {0x201F, "\x84"}, {0x2032, "'"}, {0x2033, "\""}, {0x2039, "\x8B"},
    {0x2026, "\x85"}, {0x2024, "."}, {0x2043, "-"}, {0x00B4, "'"}, {0x02BC, "'"}, {0x2219, "\x95"},
    {0x25CF, "\x95"}, {0x00BC, "1/4"}, {0x00BD, "1/2"}, {0x00BE, "3/4"}, {0x00B9, "1"},
    {0x00B2, "2"}, {0x00B3, "3"}, {0x00D7, "x"}, {0x2190, "<-"}, {0x2192, "->"},
};

// Decodes one UTF-8 sequence at text[at]; returns its length, 0 when the
// bytes there are no valid sequence.
size_t DecodeUtf8(std::string_view text, size_t at, char32_t& cp) {
  const auto b0 = static_cast<uint8_t>(text[at]);
  if (b0 < 0x80) {
    cp = b0;
    return 1;
  }
  size_t length;
  char32_t least;
  if ((b0 & 0xE0) == 0xC0) {
    length = 2, cp = b0 & 0x1F, least = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    length = 3, cp = b0 & 0x0F, least = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    length = 4, cp = b0 & 0x07, least = 0x10000;
  } else {
    return 0;
  }
  if (text.size() - at < length) return 0;
  for (size_t k = 1; k < length; ++k) {
    const auto b = static_cast<uint8_t>(text[at + k]);
    if ((b & 0xC0) != 0x80) return 0;
    cp = cp << 6 | (b & 0x3F);
  }
  if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return length;
}

const char* NearForm(char32_t cp) {
  for (const TNear& near : kNear) {
    if (near.From == cp) return near.To;
  }
  return nullptr;
}

}  // namespace


namespace {

// cp1251 bytes of the Basic Multilingual Plane, -1 where the page has none:
// built once, so that a book's characters cost a lookup each.
const std::array<int16_t, 0x10000>& BmpTable() {
  static const std::array<int16_t, 0x10000> table = [] {
    std::array<int16_t, 0x10000> t;
    t.fill(-1);
    for (char32_t cp = 0; cp < 0x80; ++cp) t[cp] = static_cast<int16_t>(cp);
    for (char32_t cp = 0x0410; cp <= 0x044F; ++cp) t[cp] = static_cast<int16_t>(cp - 0x0410 + 0xC0);
    for (size_t i = 0; i < 64; ++i) {
      if (kHigh[i] != 0) t[kHigh[i]] = static_cast<int16_t>(0x80 + i);
    }
    return t;
  }();
  return table;
}

}  // namespace

void TCp1251Encoder::Append(std::string_view utf8, std::string& out) {
  const std::array<int16_t, 0x10000>& table = BmpTable();
  // A near form is at most three bytes for a sequence of at least two, so
  // the text grows by half at most.
  const size_t start = out.size();
  out.resize(start + utf8.size() + utf8.size() / 2 + 4);
  char* to = out.data() + start;
  constexpr size_t kCancelStep = size_t{1} << 20;
  for (size_t at = 0, checkAt = kCancelStep; at < utf8.size();) {
    if (at >= checkAt) {
      CheckInputCancel(Cancel_);
      checkAt = at + kCancelStep;
    }
    const auto b0 = static_cast<uint8_t>(utf8[at]);
    if (b0 < 0x80) {
      if (b0 != 0) *to++ = static_cast<char>(b0);
      ++at;
      continue;
    }
    char32_t cp;
    size_t length;
    // Two-byte sequences (Cyrillic among them) decoded in line: most of a
    // Russian book.
    if (b0 >= 0xC2 && b0 <= 0xDF && at + 1 < utf8.size() && (static_cast<uint8_t>(utf8[at + 1]) & 0xC0) == 0x80) {
      cp = static_cast<char32_t>((b0 & 0x1F) << 6 | (static_cast<uint8_t>(utf8[at + 1]) & 0x3F));
      length = 2;
    } else {
      length = DecodeUtf8(utf8, at, cp);
    }
    if (length == 0) {
      *to++ = '?';
      ++Replaced_;
      ++at;
      continue;
    }
    at += length;
    const int byte = cp < 0x10000 ? table[cp] : -1;
    if (byte >= 0) {
      *to++ = static_cast<char>(byte);
    } else if (const char* near = NearForm(cp)) {
      while (*near) *to++ = *near++;
    } else {
      *to++ = '?';
      ++Replaced_;
    }
  }
  out.resize(static_cast<size_t>(to - out.data()));
}

int Cp1251Byte(char32_t cp) { return cp < 0x10000 ? BmpTable()[cp] : -1; }

}  // namespace bookinput
