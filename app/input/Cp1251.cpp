#include "app/input/Cp1251.h"

#include "app/input/InputCancel.h"
#include "platform/CodePage.h"
#include "platform/Utf8.h"

#include <array>
#include <cstdint>

namespace bookinput {
namespace {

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
    // 0x98 is no character of the page: U+0098, a control character no
    // book means, is one cp1251 lacks.
    for (int byte = 0; byte <= 0xFF; ++byte) {
      if (byte != 0x98) t[platform::AnsiChar(static_cast<uint8_t>(byte))] = static_cast<int16_t>(byte);
    }
    return t;
  }();
  return table;
}

// Writes the cp1251 form of the character of more than one byte at
// utf8[at] and steps over it: its byte, its near form, or '?' counted in
// replaced (a broken sequence gives one '?' for its first byte).
inline char* PutWide(std::string_view utf8, size_t& at, const std::array<int16_t, 0x10000>& table, char* to,
                     size_t& replaced) {
  const platform::TUtf8Char c = platform::DecodeUtf8(utf8, at);
  if (c.Length == 0) {
    ++replaced;
    ++at;
    *to++ = '?';
    return to;
  }
  const char32_t cp = c.Code;
  at += c.Length;
  const int byte = cp < 0x10000 ? table[cp] : -1;
  if (byte >= 0) {
    *to++ = static_cast<char>(byte);
  } else if (const char* near = NearForm(cp)) {
    while (*near) *to++ = *near++;
  } else {
    *to++ = '?';
    ++replaced;
  }
  return to;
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
    to = PutWide(utf8, at, table, to, Replaced_);
  }
  out.resize(static_cast<size_t>(to - out.data()));
}

bool TCp1251Encoder::AppendFolded(std::string_view utf8, std::string& out) {
  const std::array<int16_t, 0x10000>& table = BmpTable();
  const size_t start = out.size();
  out.resize(start + utf8.size() + utf8.size() / 2 + 4);
  char* to = out.data() + start;
  bool any = false;    // a character other than white space so far
  bool space = false;  // white space since the last such character
  constexpr size_t kCancelStep = size_t{1} << 20;
  for (size_t at = 0, checkAt = kCancelStep; at < utf8.size();) {
    if (at >= checkAt) {
      CheckInputCancel(Cancel_);
      checkAt = at + kCancelStep;
    }
    const auto b0 = static_cast<uint8_t>(utf8[at]);
    if (b0 < 0x80) {
      ++at;
      if (b0 <= ' ' && (b0 == ' ' || (b0 >= '\t' && b0 <= '\r'))) {
        space = any;
        continue;
      }
      if (space) *to++ = ' ';
      space = false;
      any = true;
      // A zero character counts as text for the folding but is dropped.
      if (b0 != 0) *to++ = static_cast<char>(b0);
      continue;
    }
    if (space) *to++ = ' ';
    space = false;
    any = true;
    to = PutWide(utf8, at, table, to, Replaced_);
  }
  out.resize(static_cast<size_t>(to - out.data()));
  return any;
}

int Cp1251Byte(char32_t cp) { return cp < 0x10000 ? BmpTable()[cp] : -1; }

}  // namespace bookinput
