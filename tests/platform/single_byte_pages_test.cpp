// The code pages the platform carries for C libraries that lack them read
// every byte as the Linux C library's converter does, under each name.
#include <gtest/gtest.h>
#include <iconv.h>

#include <string>

#include "platform/CodePage.h"

namespace {

// The system converter's UTF-8 for one byte of the page.
std::string SystemUtf8(const char* page, uint8_t byte) {
  iconv_t convert = iconv_open("UTF-8", page);
  EXPECT_NE(convert, reinterpret_cast<iconv_t>(-1)) << page;
  char in = static_cast<char>(byte);
  char out[8];
  char* from = &in;
  char* to = out;
  size_t inLeft = 1, outLeft = sizeof out;
  const size_t done = iconv(convert, &from, &inLeft, &to, &outLeft);
  iconv_close(convert);
  EXPECT_NE(done, static_cast<size_t>(-1)) << page << " byte " << int(byte);
  return std::string(out, static_cast<size_t>(to - out));
}

struct TPageName {
  const char* Ours;    // as a book or the user may name it
  const char* System;  // as glibc's iconv knows it
};

TEST(SingleBytePages, EveryByteAsTheSystemConverterReadsIt) {
  const TPageName names[] = {
      {"MACCYRILLIC", "MACCYRILLIC"}, {"x-mac-cyrillic", "MACCYRILLIC"}, {"Mac-Cyrillic", "MACCYRILLIC"},
      {"IBM866", "IBM866"},           {"cp866", "CP866"},                {"866", "CP866"},
  };
  for (const auto& name : names) {
    SCOPED_TRACE(name.Ours);
    EXPECT_TRUE(platform::HasSingleBytePage(name.Ours));
    std::string all, expected;
    for (int b = 0; b < 256; ++b) {
      all += static_cast<char>(b);
      expected += SystemUtf8(name.System, static_cast<uint8_t>(b));
    }
    std::string utf8 = "before:";
    ASSERT_TRUE(platform::SingleBytePageToUtf8(name.Ours, all, utf8));
    EXPECT_EQ(utf8, "before:" + expected);  // appended, nothing lost
  }
}

TEST(SingleBytePages, OneCharacterOfThePage) {
  const struct {
    const char* Page;
    const char* Bytes;
    const char* Utf8;
  } cases[] = {
      {"MACCYRILLIC", "\x80", "А"}, {"MACCYRILLIC", "\xDD", "Ё"},
      {"MACCYRILLIC", "\xFF", "¤"},  // the Linux converter's reading, not the later €
      {"IBM866", "\xF1", "ё"},       {"IBM866", "A", "A"},
  };
  for (const auto& c : cases) {
    std::string utf8;
    ASSERT_TRUE(platform::SingleBytePageToUtf8(c.Page, c.Bytes, utf8));
    EXPECT_EQ(utf8, c.Utf8) << c.Page << " " << c.Bytes;
  }
}

TEST(SingleBytePages, APageWithoutATableIsLeftToTheConverter) {
  for (const char* name : {"KOI8-R", "CP1251", "UTF-8", "", "MACCYRILLICX"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(platform::HasSingleBytePage(name));
    std::string utf8 = "kept";
    EXPECT_FALSE(platform::SingleBytePageToUtf8(name, "\xC0", utf8));
    EXPECT_EQ(utf8, "kept");
  }
}

}  // namespace
