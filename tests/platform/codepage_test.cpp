#include "platform/CodePage.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/support/TestSupport.h"

namespace {

using namespace platform;

std::string Byte(int b) { return std::string(1, static_cast<char>(b)); }

std::string FromHex(const std::string& hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return out;
}

// What Python's codecs say about every byte: its character in cp1251 and in
// cp866 (as UTF-8), the other page's byte for it, and its upper and lower
// case within cp1251.
struct Expected {
  int Byte;
  std::string AnsiUtf8, OemUtf8;
  int AnsiToOem, OemToAnsi, Upper, Lower;
};

std::vector<Expected> ExpectationsFromPython() {
  // cp1251 leaves 0x98 unassigned; the page maps it to U+0098 so that every
  // byte survives a round trip through UTF-8.
  const char* script = R"PY(
def ansi(b):
    return '\x98' if b == 0x98 else bytes([b]).decode('cp1251')
def byte_in(ch, page):
    if ch == '\x98' and page == 'cp1251':
        return 0x98
    try:
        e = ch.encode(page)
        return e[0] if len(e) == 1 else 63
    except UnicodeEncodeError:
        return 63
def fold(b, f):
    r = f(ansi(b))
    return byte_in(r, 'cp1251') if len(r) == 1 and byte_in(r, 'cp1251') != 63 else b
for b in range(256):
    a = ansi(b); o = bytes([b]).decode('cp866')
    print(b, a.encode().hex(), o.encode().hex(), byte_in(a, 'cp866'), byte_in(o, 'cp1251'),
          fold(b, str.upper), fold(b, str.lower))
)PY";
  auto run = testsupport::RunPython(script);
  EXPECT_EQ(run.ExitCode, 0) << run.Output;
  std::vector<Expected> table;
  std::istringstream lines(run.Output);
  Expected e;
  while (lines >> e.Byte >> e.AnsiUtf8 >> e.OemUtf8 >> e.AnsiToOem >> e.OemToAnsi >> e.Upper >> e.Lower) {
    e.AnsiUtf8 = FromHex(e.AnsiUtf8);
    e.OemUtf8 = FromHex(e.OemUtf8);
    table.push_back(e);
  }
  return table;
}

TEST(CodePage, EveryByteAgreesWithPythonCodecs) {
  auto table = ExpectationsFromPython();
  ASSERT_EQ(table.size(), 256u);
  for (const auto& e : table) {
    SCOPED_TRACE("byte " + std::to_string(e.Byte));
    EXPECT_EQ(AnsiToUtf8(Byte(e.Byte)), e.AnsiUtf8);
    EXPECT_EQ(Utf8ToAnsi(e.AnsiUtf8), Byte(e.Byte));
    EXPECT_EQ(AnsiToOem(Byte(e.Byte)), Byte(e.AnsiToOem));
    EXPECT_EQ(OemToAnsi(Byte(e.Byte)), Byte(e.OemToAnsi));
    EXPECT_EQ(Utf8ToAnsi(e.OemUtf8), Byte(e.OemToAnsi));
    EXPECT_EQ(AnsiUpperChar(static_cast<uint8_t>(e.Byte)), e.Upper);
    EXPECT_EQ(AnsiLowerChar(static_cast<uint8_t>(e.Byte)), e.Lower);
  }
}

TEST(CodePage, CharactersOnBothPagesSurviveTheRoundTrip) {
  int shared = 0;
  for (int b = 0; b < 256; ++b) {
    std::string oem = AnsiToOem(Byte(b));
    if (oem == "?" && b != '?') continue;
    ++shared;
    EXPECT_EQ(OemToAnsi(oem), Byte(b)) << "byte " << b;
  }
  // ASCII, the 64 letters А-я, Ё/ё, Є/є, Ї/ї, Ў/ў, °, ·, №, ¤ and NBSP.
  EXPECT_EQ(shared, 128 + 64 + 8 + 5);
}

TEST(CodePage, KnownWordAndPageSpecificCharacters) {
  const std::string privetAnsi = "\xCF\xF0\xE8\xE2\xE5\xF2";
  EXPECT_EQ(AnsiToUtf8(privetAnsi), "Привет");
  EXPECT_EQ(Utf8ToAnsi("Привет"), privetAnsi);
  EXPECT_EQ(AnsiToOem(privetAnsi), "\x8F\xE0\xA8\xA2\xA5\xE2");
  EXPECT_EQ(OemToAnsi("\x8F\xE0\xA8\xA2\xA5\xE2"), privetAnsi);

  // Ђ (cp1251 only) and a box-drawing line (cp866 only); the length is kept.
  EXPECT_EQ(AnsiToOem("a\x80z"), "a?z");
  EXPECT_EQ(OemToAnsi("a\xC4z"), "a?z");
  // An embedded zero byte is a byte like any other.
  EXPECT_EQ(AnsiToOem(std::string("\xC0\0\xC1", 3)), std::string("\x80\0\x81", 3));
}

TEST(CodePage, Utf8ThatCp1251CannotHoldBecomesQuestionMarks) {
  struct Case {
    std::string Utf8, Ansi;
  } cases[] = {
      {"\x80", "?"},                       // stray continuation byte
      {"a\xD0", "a?"},                     // sequence cut off at the end
      {"\xD0" "A", "?A"},                  // lead byte without its continuation
      {"\xC0\xAF", "??"},                  // overlong '/'
      {"\xE0\x80\xAF", "???"},             // overlong, three bytes
      {"\xED\xA0\x80", "???"},             // a surrogate
      {"\xF4\x90\x80\x80", "????"},        // past U+10FFFF
      {"\xFF", "?"},
      {"中文", "??"},                       // well-formed but not in the page
      {"\xF0\x9F\x98\x80!", "?!"},         // four-byte character
      {"€ – №", "\x88 \x96 \xB9"},         // punctuation the page does hold
  };
  for (const auto& c : cases) EXPECT_EQ(Utf8ToAnsi(c.Utf8), c.Ansi) << testsupport::ShellQuote(c.Utf8);
}

TEST(CodePage, CaseFoldingCoversCyrillicBeyondTheAlphabetBlock) {
  EXPECT_EQ(AnsiUpperCase(Utf8ToAnsi("ёжик в тумане, Abc")), Utf8ToAnsi("ЁЖИК В ТУМАНЕ, ABC"));
  EXPECT_EQ(AnsiLowerCase(Utf8ToAnsi("ЁЛКА ЇЖАК ЄВА ЎЗ ЂЅЈЉЊЋЌЏІҐЃ")),
            Utf8ToAnsi("ёлка їжак єва ўз ђѕјљњћќџіґѓ"));
  // Signs that merely sit next to letters stay as they are.
  EXPECT_EQ(AnsiUpperCase(Utf8ToAnsi("№«»µ")), Utf8ToAnsi("№«»µ"));
  EXPECT_FALSE(IsLeadByte(0xC0));
}

}  // namespace
