#include "platform/Decoder.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using platform::TDecoder;

// Converts all of bytes through an output buffer of room bytes, an
// undecodable sequence becoming '?' one unit at a time.
std::string Decode(const std::string& encoding, const std::string& bytes, size_t room, size_t unit, int& invalid) {
  TDecoder decoder(encoding);
  EXPECT_TRUE(decoder.Usable()) << encoding;
  std::string out;
  const char* in = bytes.data();
  size_t inLeft = bytes.size();
  std::string buffer(room, '\0');
  for (int guard = 0; guard < 10000; ++guard) {
    char* to = buffer.data();
    size_t toLeft = buffer.size();
    const TDecoder::TStep step = decoder.Convert(in, inLeft, to, toLeft);
    out.append(buffer.data(), static_cast<size_t>(to - buffer.data()));
    if (step == TDecoder::TStep::Done) return out;
    if (step == TDecoder::TStep::Full) continue;
    out.push_back('?');
    ++invalid;
    const size_t skip = std::min(inLeft, unit);
    in += skip;
    inLeft -= skip;
  }
  ADD_FAILURE() << "the conversion did not end";
  return out;
}

TEST(Decoder, TheInputStagesEncodingsToUtf8) {
  struct Case {
    const char* Encoding;
    std::string Bytes;
    const char* Utf8;
  } cases[] = {
      {"CP1251", "\xCF\xF0\xE8\xE2\xE5\xF2, \xB8\xA8", "Привет, ёЁ"},
      {"CP866", "\x8F\xE0\xA8\xA2\xA5\xE2 \xF1", "Привет ё"},
      {"KOI8-R", "\xF0\xD2\xC9\xD7\xC5\xD4", "Привет"},
      {"ISO-8859-5", "\xBF\xE0\xD8\xD2\xD5\xE2", "Привет"},
      {"MACCYRILLIC", "\x8F\xF0\xE8\xE2\xE5\xF2", "Привет"},
      {"UTF-16LE", std::string("\x1F\x04\x40\x04!\0", 6), "Пр!"},
      {"UTF-16BE", std::string("\x04\x1F\x04\x40\0!", 6), "Пр!"},
      {"UTF-32LE", std::string("\x1F\x04\0\0\x00\xF6\x01\0", 8), "П\xF0\x9F\x98\x80"},
      {"UTF-8", "уже UTF-8", "уже UTF-8"},
  };
  for (const Case& c : cases) {
    for (size_t room : {size_t{1} << 16, size_t{4}}) {  // 4: the output fills up again and again
      SCOPED_TRACE(std::string(c.Encoding) + " room " + std::to_string(room));
      int invalid = 0;
      EXPECT_EQ(Decode(c.Encoding, c.Bytes, room, 1, invalid), c.Utf8);
      EXPECT_EQ(invalid, 0);
    }
  }
}

TEST(Decoder, UndecodableAndCutSequencesAreTold) {
  struct Case {
    const char* Encoding;
    std::string Bytes;
    size_t Unit;
    const char* Utf8;
    int Invalid;
  } cases[] = {
      {"UTF-8", "a\xFF" "b", 1, "a?b", 1},
      {"UTF-8", "a\xD0", 1, "a?", 1},                        // cut by the end
      {"UTF-16LE", std::string("a\0\0\xD8", 4), 2, "a?", 1},  // a lone high surrogate at the end
      {"UTF-16LE", std::string("a\0b", 3), 2, "a?", 1},       // an odd byte left over
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Encoding);
    int invalid = 0;
    EXPECT_EQ(Decode(c.Encoding, c.Bytes, 64, c.Unit, invalid), c.Utf8);
    EXPECT_EQ(invalid, c.Invalid);
  }
}

TEST(Decoder, AnUnknownEncodingIsNotUsable) {
  EXPECT_FALSE(TDecoder("NO-SUCH-PAGE").Usable());
  EXPECT_TRUE(TDecoder("CP1251").Usable());
}

}  // namespace
