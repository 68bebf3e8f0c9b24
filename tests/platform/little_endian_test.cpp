/*
 * Writes 16-, 32- and 64-bit values back to back, compares the bytes with a literal layout and
 * reads them again.
 */
#include "platform/LittleEndian.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(LittleEndian, WritesLowByteFirstAndReadsBackTheSame) {
  // The fields take 2 + 4 + 8 = 14 bytes; the filler 0xEE occurs nowhere in the expected bytes, so
  // a skipped byte shows.
  std::vector<uint8_t> bytes(14, 0xEE);
  platform::PutLE16(bytes.data(), 0xBEEF);
  platform::PutLE32(bytes.data() + 2, 0x04034B50);
  platform::PutLE64(bytes.data() + 6, 0x0102030405060708ull);
  const std::vector<uint8_t> expected = {0xEF, 0xBE, 0x50, 0x4B, 0x03, 0x04, 0x08,
                                         0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01};
  EXPECT_EQ(bytes, expected);
  EXPECT_EQ(platform::GetLE16(bytes.data()), 0xBEEF);
  EXPECT_EQ(platform::GetLE32(bytes.data() + 2), 0x04034B50u);
  EXPECT_EQ(platform::GetLE64(bytes.data() + 6), 0x0102030405060708ull);

  std::vector<uint8_t> appended = {0x2A};
  platform::AppendLE16(appended, 0x0C81);
  EXPECT_EQ(appended, (std::vector<uint8_t>{0x2A, 0x81, 0x0C}));
}

}  // namespace
