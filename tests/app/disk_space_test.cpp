// Sizes for a person and the estimate a run checks the free space with.
#include "app/core/plan/DiskSpace.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(DiskSpace, SizesAreShownRoundedUp) {
  struct {
    uint64_t Bytes;
    const char* Text;
  } cases[] = {
      {0, "0 байт"},           {1023, "1023 байт"},         {1024, "1,0 КБ"},
      {1025, "1,1 КБ"},        {1536, "1,5 КБ"},            {1048576, "1,0 МБ"},
      {13002342, "12,4 МБ"},   {3250586, "3,2 МБ"},         {uint64_t{5} << 30, "5,0 ГБ"},
  };
  for (const auto& c : cases) {
    // Rounding goes up at the first decimal: 1025 / 1024 is 1.001 and shows as 1,1, while an exact
    // 1024 stays 1,0.
    EXPECT_EQ(book::SizeText(c.Bytes), c.Text) << c.Bytes;
  }
  // 3250586 bytes are a hair over 3.1 MB, so the same count gives 3,2 rounded up and 3,1 rounded
  // down.
  EXPECT_EQ(book::SizeText(3250586, false), "3,1 МБ");
  EXPECT_EQ(book::SizeText(1023, false), "1023 байт");
  EXPECT_EQ(book::SizeText(2047, false), "1,9 КБ");
  // The need is rounded up and the free space down, so the message never understates the shortage.
  EXPECT_EQ(book::SpaceNumbers(13002342, 3250586), "нужно ещё 12,4 МБ, свободно 3,1 МБ");
}

TEST(DiskSpace, TheEstimateHoldsTheDeflatedTextAndEveryVolumesFixedPart) {
  const uint64_t text = 4u << 20;
  const uint64_t estimate = book::EstimateSetSize(text, 0.4, 8195, 3, 20000);
  // Bounds rather than an exact value: 4 MB at 0.4 plus three fixed parts is at least 1,737,721
  // bytes.
  EXPECT_GE(estimate, static_cast<uint64_t>(text * 0.4) + 3 * 20000);
  EXPECT_LE(estimate, static_cast<uint64_t>(text * 0.6) + 3 * 40000);
  EXPECT_GT(book::EstimateSetSize(text, 0.5, 8195, 3, 20000), estimate);
  EXPECT_GT(book::EstimateSetSize(text, 0.4, 8195, 4, 20000), estimate);
}

TEST(DiskSpace, TheSampleShareFollowsTheText) {
  const std::vector<uint8_t> same(300000, 'a');
  std::vector<uint8_t> noise(300000);
  uint32_t x = 1;
  // The top byte is taken because the low bits of such a generator repeat after short periods.
  for (uint8_t& byte : noise) byte = static_cast<uint8_t>((x = x * 1103515245u + 12345u) >> 24);
  EXPECT_LT(book::DeflatedShare(same.data(), same.size(), 8195), 0.01);
  EXPECT_GT(book::DeflatedShare(noise.data(), noise.size(), 8195), 0.99);
  // Empty input counts as not shrinking at all, which also avoids dividing by zero.
  EXPECT_EQ(book::DeflatedShare(nullptr, 0, 8195), 1.0);
  // Pages deflated apart share no history: a text that repeats itself
  // across pages deflates worse in pages than in one stream.
  std::vector<uint8_t> repeated;
  while (repeated.size() < 300000) repeated.insert(repeated.end(), noise.begin(), noise.begin() + 4000);
  EXPECT_LT(book::DeflatedShare(repeated.data(), repeated.size(), 300000), 0.05);
  // A page of 8195 bytes holds the 4000-byte block about twice, so nearly half of it is still new
  // to the stream.
  EXPECT_GT(book::DeflatedShare(repeated.data(), repeated.size(), 8195), 0.4);
}

TEST(DiskSpace, ANeedBeyondTheFreeSpaceIsRefusedWithBothNumbers) {
  const std::optional<uint64_t> free = book::FreeSpace(".");
  ASSERT_TRUE(free);
  EXPECT_NO_THROW(book::CheckSpace(".", 0));
  try {
    // The extra 1 TB keeps the need out of reach even if the free space changes between the two
    // calls.
    book::CheckSpace(".", *free + (uint64_t{1} << 40));
    FAIL() << "no refusal";
  } catch (const book::ENoSpace& error) {
    // Only the start is compared, as the numbers depend on the disk.
    EXPECT_EQ(std::string(error.what()).rfind("на диске нет места: нужно ещё ", 0), 0u) << error.what();
  }
}

}  // namespace
