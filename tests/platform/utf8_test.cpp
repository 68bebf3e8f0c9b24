/*
 * Checks UTF-8 decoding, encoding and cutting by characters, mostly on bytes written out by hand.
 * A decoded character comes back as a code, a length in bytes and a flag for text that ends too
 * early; length 0 means that nothing valid starts there. The encoder is checked by reading its
 * output back through the decoder, so those checks lean on the decoding table.
 */
#include "platform/Utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Describes the first character of Bytes only. Truncated is true when more bytes could still
// complete the character: E2 80 may go on, but E0 80 may not, because after E0 the second byte
// must be at least A0.
struct TDecodeCase {
  const char* What;
  std::string Bytes;
  char32_t Code;  // when Length > 0
  size_t Length;
  bool Truncated;
};

TEST(Utf8, DecodesWhatIsWellFormedAndNothingElse) {
  const TDecodeCase cases[] = {
      {"ASCII", "A", U'A', 1, false},
      {"zero byte", std::string(1, '\0'), 0, 1, false},
      {"smallest two-byte", "\xC2\x80", 0x80, 2, false},
      {"Cyrillic", "\xD0\x96", 0x0416, 2, false},
      {"largest two-byte", "\xDF\xBF", 0x7FF, 2, false},
      {"smallest three-byte", "\xE0\xA0\x80", 0x800, 3, false},
      {"last before the surrogates", "\xED\x9F\xBF", 0xD7FF, 3, false},
      {"first after the surrogates", "\xEE\x80\x80", 0xE000, 3, false},
      {"byte order mark", "\xEF\xBB\xBF", 0xFEFF, 3, false},
      {"smallest four-byte", "\xF0\x90\x80\x80", 0x10000, 4, false},
      {"emoji", "\xF0\x9F\x98\x80", 0x1F600, 4, false},
      {"largest scalar", "\xF4\x8F\xBF\xBF", 0x10FFFF, 4, false},
      {"only the first character", "\xD0\x96\xD0\x97", 0x0416, 2, false},
      {"overlong two-byte", "\xC0\x80", 0, 0, false},
      {"overlong two-byte C1", "\xC1\xBF", 0, 0, false},
      {"overlong three-byte", "\xE0\x9F\xBF", 0, 0, false},
      {"overlong four-byte", "\xF0\x8F\xBF\xBF", 0, 0, false},
      {"high surrogate", "\xED\xA0\x80", 0, 0, false},
      {"low surrogate", "\xED\xBF\xBF", 0, 0, false},
      {"past U+10FFFF", "\xF4\x90\x80\x80", 0, 0, false},
      {"lead F5", "\xF5\x80\x80\x80", 0, 0, false},
      {"lead FF", "\xFF", 0, 0, false},
      {"stray continuation", "\x80", 0, 0, false},
      {"continuation missing", "\xD0" "A", 0, 0, false},
      {"third byte no continuation", "\xE2\x80" "A", 0, 0, false},
      {"two-byte cut by the end", "\xD0", 0, 0, true},
      {"three-byte cut by the end", "\xE2\x80", 0, 0, true},
      {"four-byte cut by the end", "\xF0\x9F\x98", 0, 0, true},
      {"overlong start cut by the end", "\xE0\x80", 0, 0, false},
      {"surrogate start cut by the end", "\xED\xA0", 0, 0, false},
  };
  for (const TDecodeCase& c : cases) {
    SCOPED_TRACE(c.What);
    const platform::TUtf8Char got = platform::DecodeUtf8(c.Bytes, 0);
    EXPECT_EQ(got.Length, c.Length);
    EXPECT_EQ(got.Truncated, c.Truncated);
    // The code of a refused character is left open, so callers must look at Length first.
    if (c.Length > 0) {
      EXPECT_EQ(got.Code, c.Code);
    }
    // Bad or cut bytes count as one, so a loop stepping by this length still moves on: C0 80 gives
    // 1, not 0 or 2.
    EXPECT_EQ(platform::Utf8CharLength(c.Bytes, 0), c.Length == 0 ? 1 : c.Length);
  }
}

TEST(Utf8, DecodesAtAnOffsetWithinTheText) {
  // Offsets are in bytes: "a" is at 0, the two-byte letter at 1, and at 3 a four-byte character
  // lacking its last byte.
  const std::string text = "a\xD0\x96\xF0\x9F\x98";
  EXPECT_EQ(platform::DecodeUtf8(text, 1).Code, 0x0416u);
  EXPECT_TRUE(platform::DecodeUtf8(text, 3).Truncated);
}

TEST(Utf8, EncodesEveryLengthAndReadsBackTheSame) {
  // Both sides of each change of length (7F/80, 7FF/800, FFFF/10000) and of the surrogate gap
  // (D7FF/E000).
  for (const char32_t code : {0x00u, 0x7Fu, 0x80u, 0x416u, 0x7FFu, 0x800u, 0xD7FFu, 0xE000u, 0xFFFDu, 0xFFFFu,
                              0x10000u, 0x1F600u, 0x10FFFFu}) {
    SCOPED_TRACE(static_cast<uint32_t>(code));
    std::string bytes;
    platform::AppendUtf8(bytes, code);
    ASSERT_EQ(bytes.size(), platform::Utf8Length(code));
    const platform::TUtf8Char back = platform::DecodeUtf8(bytes, 0);
    EXPECT_EQ(back.Length, bytes.size());
    EXPECT_EQ(back.Code, code);
  }
  // One fixed answer, since a mistake shared by encoder and decoder would survive the round trip:
  // 0x416 >> 6 is 0x10, giving D0, and the low six bits are 0x16, giving 96.
  std::string bytes;
  platform::AppendUtf8(bytes, 0x0416);
  EXPECT_EQ(bytes, "\xD0\x96");
}

TEST(Utf8, CountsAndCutsByCharacters) {
  const std::string text = "Ж\xE2\x80\xA6z\xF0\x9F\x98\x80";  // four characters, ten bytes
  EXPECT_EQ(platform::Utf8Chars(text), 4u);
  EXPECT_EQ(platform::Utf8Chars(""), 0u);
  EXPECT_EQ(platform::FirstUtf8Chars(text, 0), "");
  EXPECT_EQ(platform::FirstUtf8Chars(text, 2), "Ж\xE2\x80\xA6");
  // A count past the end is no error: the first nine are the whole text, and dropping nine leaves
  // nothing.
  EXPECT_EQ(platform::FirstUtf8Chars(text, 9), text);
  EXPECT_EQ(platform::DropLastUtf8Chars(text, 1), "Ж\xE2\x80\xA6z");
  EXPECT_EQ(platform::DropLastUtf8Chars(text, 3), "Ж");
  EXPECT_EQ(platform::DropLastUtf8Chars(text, 9), "");
}

}  // namespace
