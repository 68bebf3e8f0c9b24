/*
 * Compares the converters that TableInputFor returns with platform::TDecoder, then checks how they
 * stop early and that libxml2 finds the pages after registration. They are called as libxml2 calls
 * them: the two lengths go in as room and supply, and come back as bytes written and bytes read.
 */
#include "app/input/XmlEncodings.h"

#include <gtest/gtest.h>
#include <libxml/encoding.h>

#include <string>

#include "platform/Decoder.h"

namespace {

using bookinput::TableInputFor;

// The whole of bytes through the C library's converter.
std::string Reference(const char* page, const std::string& bytes) {
  platform::TDecoder decoder(page);
  // Four bytes is the longest UTF-8 character, so the output cannot fill up before the input ends.
  std::string out(bytes.size() * 4, '\0');
  const char* in = bytes.data();
  size_t inLeft = bytes.size();
  char* to = out.data();
  size_t toLeft = out.size();
  EXPECT_EQ(decoder.Convert(in, inLeft, to, toLeft), platform::TDecoder::TStep::Done) << page;
  out.resize(out.size() - toLeft);
  return out;
}

TEST(XmlEncodings, EachPageReadsAsTheCLibraryReadsIt) {
  std::string every;
  for (int b = 0x20; b < 0x100; ++b) every.push_back(static_cast<char>(b));
  struct Case {
    const char* Name;
    const char* Page;
  } cases[] = {{"windows-1251", "CP1251"}, {"CP1251", "CP1251"},          {"koi8-r", "KOI8-R"},
               {"IBM866", "CP866"},        {"x-mac-cyrillic", "MACCYRILLIC"}, {"iso-8859-5", "ISO-8859-5"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    auto input = TableInputFor(c.Name);
    ASSERT_NE(input, nullptr);
    std::string bytes = every;
    // The string starts at 0x20, so byte 0x98 sits at index 0x78. Left in, it would stop the
    // conversion there.
    if (std::string(c.Page) == "CP1251") bytes.erase(0x98 - 0x20, 1);  // no character there
    std::string out(bytes.size() * 4, '\0');
    int outlen = static_cast<int>(out.size());
    int inlen = static_cast<int>(bytes.size());
    const int written = input(reinterpret_cast<unsigned char*>(out.data()), &outlen,
                              reinterpret_cast<const unsigned char*>(bytes.data()), &inlen);
    EXPECT_EQ(written, outlen);
    EXPECT_EQ(inlen, static_cast<int>(bytes.size()));
    out.resize(static_cast<size_t>(outlen));
    EXPECT_EQ(out, Reference(c.Page, bytes));
  }
}

TEST(XmlEncodings, AFullOutputAndAMissingCharacterStopTheStep) {
  auto input = TableInputFor("windows-1251");
  ASSERT_NE(input, nullptr);
  const std::string bytes = "\xC0\xC1\xC2";  // АБВ, two bytes each in UTF-8
  unsigned char out[16];
  // Two letters take four bytes; the fifth stays unused, because half a letter is not written.
  // This is no error: the counts tell the caller to go on from the third byte.
  int outlen = 5;  // room for two letters, not three
  int inlen = 3;
  EXPECT_EQ(input(out, &outlen, reinterpret_cast<const unsigned char*>(bytes.data()), &inlen), 4);
  EXPECT_EQ(outlen, 4);
  EXPECT_EQ(inlen, 2);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 4), "АБ");

  // The literal is split because b is a hex digit and would join the escape.
  const std::string broken = "a\x98" "b";
  // Both lengths are set again, as the call before overwrote them.
  outlen = 16;
  inlen = 3;
  // Even on failure the counts cover the good part: one byte read and one written, for the a
  // before the bad byte.
  EXPECT_EQ(input(out, &outlen, reinterpret_cast<const unsigned char*>(broken.data()), &inlen), -2);
  EXPECT_EQ(inlen, 1);
  EXPECT_EQ(outlen, 1);
}

TEST(XmlEncodings, RegisteringLeavesEveryPageKnownToTheParser) {
  EXPECT_EQ(TableInputFor("utf-7"), nullptr);
  bookinput::RegisterTableEncodings();
  bookinput::RegisterTableEncodings();  // once is enough; a second call changes nothing
  for (const char* name : {"windows-1251", "koi8-r", "ibm866", "x-mac-cyrillic"}) {
    xmlCharEncodingHandler* handler = xmlFindCharEncodingHandler(name);
    EXPECT_NE(handler, nullptr) << name;
    if (handler) xmlCharEncCloseFunc(handler);
  }
}

}  // namespace
