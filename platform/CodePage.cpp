#include "platform/CodePage.h"

#include <array>

#include "platform/Utf8.h"

namespace platform {

namespace {

// Unicode of the bytes 0x80..0xFF of cp1251. 0x98 is unassigned in the page;
// it maps to U+0098 so that no byte is lost on the way to UTF-8 and back.
constexpr std::array<char16_t, 128> kAnsiHigh = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021,  // 80
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F,  // 88
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90
    0x0098, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F,  // 98
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7,  // A0
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,  // A8
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7,  // B0
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,  // B8
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417,  // C0
    0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F,  // C8
    0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427,  // D0
    0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F,  // D8
    0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437,  // E0
    0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F,  // E8
    0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447,  // F0
    0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F,  // F8
};

// Unicode of the bytes 0x80..0xFF of KOI8-R.
constexpr std::array<char16_t, 128> kKoi8rHigh = {
    0x2500, 0x2502, 0x250C, 0x2510, 0x2514, 0x2518, 0x251C, 0x2524,  // 80
    0x252C, 0x2534, 0x253C, 0x2580, 0x2584, 0x2588, 0x258C, 0x2590,  // 88
    0x2591, 0x2592, 0x2593, 0x2320, 0x25A0, 0x2219, 0x221A, 0x2248,  // 90
    0x2264, 0x2265, 0x00A0, 0x2321, 0x00B0, 0x00B2, 0x00B7, 0x00F7,  // 98
    0x2550, 0x2551, 0x2552, 0x0451, 0x2553, 0x2554, 0x2555, 0x2556,  // A0
    0x2557, 0x2558, 0x2559, 0x255A, 0x255B, 0x255C, 0x255D, 0x255E,  // A8
    0x255F, 0x2560, 0x2561, 0x0401, 0x2562, 0x2563, 0x2564, 0x2565,  // B0
    0x2566, 0x2567, 0x2568, 0x2569, 0x256A, 0x256B, 0x256C, 0x00A9,  // B8
    0x044E, 0x0430, 0x0431, 0x0446, 0x0434, 0x0435, 0x0444, 0x0433,  // C0
    0x0445, 0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E,  // C8
    0x043F, 0x044F, 0x0440, 0x0441, 0x0442, 0x0443, 0x0436, 0x0432,  // D0
    0x044C, 0x044B, 0x0437, 0x0448, 0x044D, 0x0449, 0x0447, 0x044A,  // D8
    0x042E, 0x0410, 0x0411, 0x0426, 0x0414, 0x0415, 0x0424, 0x0413,  // E0
    0x0425, 0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E,  // E8
    0x041F, 0x042F, 0x0420, 0x0421, 0x0422, 0x0423, 0x0416, 0x0412,  // F0
    0x042C, 0x042B, 0x0417, 0x0428, 0x042D, 0x0429, 0x0427, 0x042A,  // F8
};

// ISO-8859-5 is the Unicode Cyrillic block shifted, but for three bytes.
constexpr std::array<char16_t, 128> Iso88595High() {
  std::array<char16_t, 128> high{};
  for (int b = 0x80; b <= 0xFF; ++b) {
    high[static_cast<size_t>(b - 0x80)] = static_cast<char16_t>(b <= 0xA0 ? b : 0x0400 + (b - 0xA0));
  }
  high[0xAD - 0x80] = 0x00AD;  // soft hyphen
  high[0xF0 - 0x80] = 0x2116;  // numero sign
  high[0xFD - 0x80] = 0x00A7;  // section sign
  return high;
}
constexpr std::array<char16_t, 128> kIso88595High = Iso88595High();

// cp1251 as the Linux C library reads it: 0x98 is no character.
constexpr std::array<char16_t, 128> StrictAnsiHigh() {
  std::array<char16_t, 128> high = kAnsiHigh;
  high[0x98 - 0x80] = 0;
  return high;
}
constexpr std::array<char16_t, 128> kStrictAnsiHigh = StrictAnsiHigh();

// Unicode of the bytes 0x80..0xFF of cp866.
constexpr std::array<char16_t, 128> kOemHigh = {
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417,  // 80
    0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F,  // 88
    0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427,  // 90
    0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F,  // 98
    0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437,  // A0
    0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F,  // A8
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // B8
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // C8
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // D8
    0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447,  // E0
    0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F,  // E8
    0x0401, 0x0451, 0x0404, 0x0454, 0x0407, 0x0457, 0x040E, 0x045E,  // F0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x2116, 0x00A4, 0x25A0, 0x00A0,  // F8
};

// Unicode of the bytes 0x80..0xFF of MacCyrillic. 0xFF is the currency sign,
// as the Linux C library reads it (a later revision of the page put the
// euro there).
constexpr std::array<char16_t, 128> kMacCyrillicHigh = {
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417,  // 80
    0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F,  // 88
    0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427,  // 90
    0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F,  // 98
    0x2020, 0x00B0, 0x0490, 0x00A3, 0x00A7, 0x2022, 0x00B6, 0x0406,  // A0
    0x00AE, 0x00A9, 0x2122, 0x0402, 0x0452, 0x2260, 0x0403, 0x0453,  // A8
    0x221E, 0x00B1, 0x2264, 0x2265, 0x0456, 0x00B5, 0x0491, 0x0408,  // B0
    0x0404, 0x0454, 0x0407, 0x0457, 0x0409, 0x0459, 0x040A, 0x045A,  // B8
    0x0458, 0x0405, 0x00AC, 0x221A, 0x0192, 0x2248, 0x2206, 0x00AB,  // C0
    0x00BB, 0x2026, 0x00A0, 0x040B, 0x045B, 0x040C, 0x045C, 0x0455,  // C8
    0x2013, 0x2014, 0x201C, 0x201D, 0x2018, 0x2019, 0x00F7, 0x201E,  // D0
    0x040E, 0x045E, 0x040F, 0x045F, 0x2116, 0x0401, 0x0451, 0x044F,  // D8
    0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437,  // E0
    0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F,  // E8
    0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447,  // F0
    0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x00A4,  // F8
};

// Upper/lower pairs of the cp1251 letters outside ASCII and А-я.
struct CasePair {
  uint8_t Upper, Lower;
};
constexpr CasePair kCyrillicPairs[] = {
    {0x80, 0x90}, {0x81, 0x83}, {0x8A, 0x9A}, {0x8C, 0x9C}, {0x8D, 0x9D}, {0x8E, 0x9E},
    {0x8F, 0x9F}, {0xA1, 0xA2}, {0xA3, 0xBC}, {0xA5, 0xB4}, {0xA8, 0xB8}, {0xAA, 0xBA},
    {0xAF, 0xBF}, {0xB2, 0xB3}, {0xBD, 0xBE},
};

// Reverse lookup of a high table: code point -> byte, 0 when absent.
class ReverseTable {
 public:
  explicit constexpr ReverseTable(const std::array<char16_t, 128>& high) {
    for (int i = 0; i < 128; ++i) Put(high[i], static_cast<uint8_t>(0x80 + i));
  }
  // The byte for code point cp, or '?' when the page lacks it.
  constexpr uint8_t Find(char32_t cp) const {
    if (cp < 0x80) return static_cast<uint8_t>(cp);
    for (const auto& e : entries_)
      if (e.Code == cp) return e.Byte;
    return '?';
  }

 private:
  struct Entry {
    char32_t Code = 0;
    uint8_t Byte = 0;
  };
  constexpr void Put(char32_t code, uint8_t byte) { entries_[byte - 0x80] = Entry{code, byte}; }
  std::array<Entry, 128> entries_{};
};

constexpr ReverseTable kAnsiReverse(kAnsiHigh);
constexpr ReverseTable kOemReverse(kOemHigh);

// Byte-to-byte tables between the two pages, built once.
struct CrossTables {
  std::array<uint8_t, 256> AnsiToOem{}, OemToAnsi{};
  std::array<uint8_t, 256> Upper{}, Lower{};
  constexpr CrossTables() {
    for (int b = 0; b < 256; ++b) {
      auto u8 = static_cast<uint8_t>(b);
      AnsiToOem[b] = b < 0x80 ? u8 : kOemReverse.Find(kAnsiHigh[b - 0x80]);
      OemToAnsi[b] = b < 0x80 ? u8 : kAnsiReverse.Find(kOemHigh[b - 0x80]);
      Upper[b] = Lower[b] = u8;
    }
    for (int b = 'a'; b <= 'z'; ++b) {
      Upper[b] = static_cast<uint8_t>(b - 0x20);
      Lower[b - 0x20] = static_cast<uint8_t>(b);
    }
    for (int b = 0xE0; b <= 0xFF; ++b) {
      Upper[b] = static_cast<uint8_t>(b - 0x20);
      Lower[b - 0x20] = static_cast<uint8_t>(b);
    }
    for (const auto& p : kCyrillicPairs) {
      Upper[p.Lower] = p.Upper;
      Lower[p.Upper] = p.Lower;
    }
  }
};

constexpr CrossTables kTables;

// The high half of a single-byte page by any of its iconv names.
const std::array<char16_t, 128>* HighHalf(std::string_view name) {
  std::string upper(name);
  for (char& c : upper) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
  if (upper == "MACCYRILLIC" || upper == "MAC-CYRILLIC" || upper == "X-MAC-CYRILLIC") return &kMacCyrillicHigh;
  if (upper == "CP866" || upper == "IBM866" || upper == "866") return &kOemHigh;
  return nullptr;
}

std::string UpperAscii(std::string_view name) {
  std::string upper(name);
  for (char& c : upper) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
  return upper;
}

std::string MapBytes(std::string_view in, const std::array<uint8_t, 256>& table) {
  std::string out(in.size(), '\0');
  for (size_t i = 0; i < in.size(); ++i) out[i] = static_cast<char>(table[static_cast<uint8_t>(in[i])]);
  return out;
}

}  // namespace

char16_t AnsiChar(uint8_t byte) { return byte < 0x80 ? char16_t{byte} : kAnsiHigh[byte - 0x80]; }

std::string AnsiToOem(std::string_view ansi) { return MapBytes(ansi, kTables.AnsiToOem); }
std::string OemToAnsi(std::string_view oem) { return MapBytes(oem, kTables.OemToAnsi); }

std::string AnsiToUtf8(std::string_view ansi) {
  std::string out;
  out.reserve(ansi.size() * 2);
  for (char ch : ansi) {
    auto b = static_cast<uint8_t>(ch);
    AppendUtf8(out, b < 0x80 ? char32_t{b} : char32_t{kAnsiHigh[b - 0x80]});
  }
  return out;
}

std::string Utf8ToAnsi(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  size_t i = 0;
  while (i < utf8.size()) {
    auto b = static_cast<uint8_t>(utf8[i]);
    if (b < 0x80) {
      out += static_cast<char>(b);
      ++i;
      continue;
    }
    // Anything malformed (a stray continuation byte, a truncated or
    // overlong sequence, a surrogate, a value past U+10FFFF) costs one '?'
    // and decoding resumes at the next byte.
    const TUtf8Char c = DecodeUtf8(utf8, i);
    if (c.Length == 0) {
      out += '?';
      ++i;
      continue;
    }
    out += static_cast<char>(kAnsiReverse.Find(c.Code));
    i += c.Length;
  }
  return out;
}

uint8_t AnsiUpperChar(uint8_t c) { return kTables.Upper[c]; }
uint8_t AnsiLowerChar(uint8_t c) { return kTables.Lower[c]; }
std::string AnsiUpperCase(std::string_view s) { return MapBytes(s, kTables.Upper); }
std::string AnsiLowerCase(std::string_view s) { return MapBytes(s, kTables.Lower); }

bool HasSingleBytePage(std::string_view name) { return HighHalf(name) != nullptr; }

bool SingleBytePageToUtf8(std::string_view name, std::string_view bytes, std::string& utf8) {
  const auto* high = HighHalf(name);
  if (!high) return false;
  utf8.reserve(utf8.size() + bytes.size() * 2);
  for (char ch : bytes) {
    const auto b = static_cast<uint8_t>(ch);
    AppendUtf8(utf8, b < 0x80 ? char32_t{b} : char32_t{(*high)[b - 0x80]});
  }
  return true;
}

}  // namespace platform

namespace platform {

const char16_t* ReadingPageHighHalf(std::string_view name) {
  if (const auto* high = HighHalf(name)) return high->data();
  const std::string upper = UpperAscii(name);
  if (upper == "CP1251" || upper == "WINDOWS-1251" || upper == "CP-1251") return kStrictAnsiHigh.data();
  if (upper == "KOI8-R") return kKoi8rHigh.data();
  if (upper == "ISO-8859-5" || upper == "ISO8859-5") return kIso88595High.data();
  return nullptr;
}

}  // namespace platform
