/*
 * Checks the conversion of bytes in a named encoding to UTF-8, both through TDecoder and through
 * TTableDecoder. The Decode template drives either one with the same loop, so a test can state the
 * expected text outright or compare the two decoders with each other. Callers choose the room of
 * the output buffer, which forces the full-buffer path when small, and the unit, which is how many
 * input bytes are dropped after an undecodable sequence. The count of such sequences is checked
 * beside the text.
 */
#include "platform/Decoder.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/TableDecoder.h"

namespace {

using platform::TDecoder;
using platform::TTableDecoder;

// Converts all of bytes through an output buffer of room bytes, an
// undecodable sequence becoming '?' one unit at a time.
template <class TConverter = TDecoder>
std::string Decode(const std::string& encoding, const std::string& bytes, size_t room, size_t unit, int& invalid) {
  TConverter decoder(encoding);
  EXPECT_TRUE(decoder.Usable()) << encoding;
  std::string out;
  const char* in = bytes.data();
  size_t inLeft = bytes.size();
  std::string buffer(room, '\0');
  // A converter that kept reporting Full or a bad sequence without moving on would loop for ever;
  // the bound turns that into a test failure.
  for (int guard = 0; guard < 10000; ++guard) {
    char* to = buffer.data();
    size_t toLeft = buffer.size();
    // Convert advances both pointers and lowers both counts, so the next call resumes exactly
    // where this one stopped.
    const TDecoder::TStep step = decoder.Convert(in, inLeft, to, toLeft);
    // The count is unsigned: a converter that took more than it was given would wrap it to a huge
    // value and be caught here.
    EXPECT_LE(inLeft, bytes.size());
    // Output is collected before the step is looked at, because a call that stops early may
    // already have written characters.
    out.append(buffer.data(), static_cast<size_t>(to - buffer.data()));
    if (step == TDecoder::TStep::Done) return out;
    if (step == TDecoder::TStep::Full) continue;
    out.push_back('?');
    ++invalid;
    // A cut sequence can leave fewer bytes than a unit: with a unit of 2 and one odd byte left, 1
    // is skipped and the next call sees empty input.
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
    // A std::string built with an explicit length, since the UTF-16 and UTF-32 samples contain
    // zero bytes that would end a plain C string.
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
    // UTF-16 skips two bytes at a time so that reading stays aligned with its code units after an
    // error.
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
  EXPECT_FALSE(TTableDecoder("NO-SUCH-PAGE").Usable());
  // UTF-7 is a real encoding, yet the table decoder has to decline it just like a made-up name.
  EXPECT_FALSE(TTableDecoder("UTF-7").Usable());
}

// Our tables stand in for the C library's converter where there is none;
// wherever there is one they must read every byte as it does.
TEST(TableDecoder, EveryByteOfEachPageReadsAsTheCLibraryReadsIt) {
  for (const char* page : {"CP1251", "CP866", "KOI8-R", "ISO-8859-5", "MACCYRILLIC"}) {
    ASSERT_TRUE(TTableDecoder(page).Usable()) << page;
    for (int b = 0; b < 256; ++b) {
      SCOPED_TRACE(std::string(page) + " byte " + std::to_string(b));
      const std::string byte(1, static_cast<char>(b));
      // The text cannot tell a refused byte from a real '?' (0x3F), as both come out as "?"; the
      // counts can.
      int invalidOurs = 0, invalidTheirs = 0;
      EXPECT_EQ(Decode<TTableDecoder>(page, byte, 8, 1, invalidOurs), Decode<TDecoder>(page, byte, 8, 1, invalidTheirs));
      EXPECT_EQ(invalidOurs, invalidTheirs);
    }
  }
}

TEST(TableDecoder, UnicodeFormsReadAsTheCLibraryReadsThem) {
  struct Case {
    const char* Encoding;
    std::string Bytes;
    // Some inputs are deliberately no multiple of this: 7 bytes of UTF-16BE leave 1 over, and 15
    // of UTF-32LE leave 3.
    size_t Unit;
  } cases[] = {
      {"UTF-8", "ascii, кириллица, \xF0\x9F\x98\x80", 1},
      {"UTF-8", "\xC0\xAF \xE0\x80\xAF \xED\xA0\x80 \x80 \xFE", 1},  // overlong, surrogate, stray
      {"UTF-8", "end \xE2\x82", 1},
      {"UTF-16LE", std::string("\x1F\x04\x3D\xD8\x00\xDE", 6), 2},  // a pair
      {"UTF-16LE", std::string("\x00\xDC" "a\x00\x3D\xD8" "b\x00", 8), 2},  // lone low, high without low
      {"UTF-16BE", std::string("\x04\x1F\xD8\x3D\xDE\x00\x00", 7), 2},
      {"UTF-16", std::string("\xFF\xFE\x1F\x04", 4), 2},  // the mark sets the order
      {"UTF-16", std::string("\xFE\xFF\x04\x1F", 4), 2},
      {"UTF-16", std::string("\x1F\x04", 2), 2},  // no mark: little-endian
      {"UTF-32LE", std::string("\x1F\x04\0\0\x00\xD8\0\0\x00\x00\x11\x00!\0\0", 15), 4},
      {"UTF-32BE", std::string("\0\0\x04\x1F\0\x01\xF6\x00", 8), 4},
      {"UTF-32", std::string("\xFF\xFE\0\0\x1F\x04\0\0", 8), 4},
      {"UTF-32", std::string("\x1F\x04\0\0", 4), 4},
  };
  for (const Case& c : cases) {
    for (size_t room : {size_t{64}, size_t{4}}) {  // 4: room for one character at a time
      SCOPED_TRACE(std::string(c.Encoding) + " room " + std::to_string(room));
      int invalidOurs = 0, invalidTheirs = 0;
      const std::string ours = Decode<TTableDecoder>(c.Encoding, c.Bytes, room, c.Unit, invalidOurs);
      EXPECT_EQ(ours, Decode<TDecoder>(c.Encoding, c.Bytes, room, c.Unit, invalidTheirs));
      EXPECT_EQ(invalidOurs, invalidTheirs);
    }
  }
}

}  // namespace
