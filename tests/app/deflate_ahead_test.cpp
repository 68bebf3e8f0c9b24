// Files deflated while the run writes them: the entries the archiver would
// make, by full path, handed over once per volume; within the volume's
// budget only, and never a file too large for a worker.
#include "app/core/pack/DeflateAhead.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "archiver/ZipParallel.h"
#include "platform/Path.h"

namespace {

using Bytes = std::vector<uint8_t>;

std::shared_ptr<const Bytes> Text(size_t n, uint32_t seed) {
  auto bytes = std::make_shared<Bytes>(n);
  for (uint8_t& b : *bytes) b = static_cast<uint8_t>('a' + ((seed = seed * 1103515245u + 12345u) >> 16) % 7);
  return bytes;
}

TEST(DeflateAheadTest, EntriesAsTheArchiverMakesThemOncePerVolume) {
  using archiver::TZipDeflater;
  for (const TZipDeflater deflater : {TZipDeflater::dfZlib, TZipDeflater::dfSmaller, TZipDeflater::dfSmallest}) {
    SCOPED_TRACE(static_cast<int>(deflater));
    book::TDeflateAhead ahead(3, deflater, 20000);
    std::vector<std::shared_ptr<const Bytes>> files;
    for (uint32_t i = 0; i < 4; ++i) {
      files.push_back(Text(4000 + i * 1000, i + 1));
      ahead.Put("Temp/run/book/Data" + std::to_string(i + 1) + ".txt", files.back());
    }
    // 4000 + 5000 + 6000 fit the budget; the fourth does not.
    const auto made = ahead.Finish();
    ASSERT_EQ(made->size(), 3u);
    for (uint32_t i = 0; i < 3; ++i) {
      const auto found = made->find(platform::ExpandFileName("Temp/run/book/Data" + std::to_string(i + 1) + ".txt"));
      ASSERT_NE(found, made->end());
      const archiver::TPreparedEntry expected = archiver::PrepareEntry(*files[i], 9, false, deflater);
      EXPECT_TRUE(found->second->Data == expected.Data);
      EXPECT_EQ(found->second->Crc32, expected.Crc32);
      EXPECT_TRUE(found->second->MadeFrom.Of(files[i]));  // made from those very bytes
    }

    // The next volume starts with a budget of its own and nothing of the last.
    ahead.Put("Temp/run/book/Data1.txt", Text(100, 9));
    ahead.Put("Temp/run/book/Big.txt", std::make_shared<const Bytes>(archiver::TDeflatePool::PrepareLimit() + 1, 'x'));
    const auto next = ahead.Finish();
    ASSERT_EQ(next->size(), 1u);
    EXPECT_EQ(next->begin()->second->SourceSize, 100u);
  }
}

// A stop request: the files no worker has begun are dropped, what is made
// is what the archiver would make, and nothing is taken any more. One
// worker and the smallest deflater, so that the queue is still long when
// the request comes.
TEST(DeflateAheadTest, AStopRequestDropsWhatNoWorkerHasBegun) {
  std::atomic<bool> cancel{false};
  book::TDeflateAhead ahead(1, archiver::TZipDeflater::dfSmallest, book::TDeflateAhead::kVolumeBudget, &cancel);
  std::vector<std::shared_ptr<const Bytes>> files;
  constexpr uint32_t kFiles = 64;
  for (uint32_t i = 0; i < kFiles; ++i) {
    files.push_back(Text(8000, i + 1));
    ahead.Put("Temp/run/book/Data" + std::to_string(i + 1) + ".txt", files.back());
  }
  cancel = true;
  const auto made = ahead.Finish();
  EXPECT_LT(made->size(), kFiles);
  for (uint32_t i = 0; i < kFiles; ++i) {
    const auto found = made->find(platform::ExpandFileName("Temp/run/book/Data" + std::to_string(i + 1) + ".txt"));
    if (found == made->end()) continue;
    EXPECT_TRUE(found->second->Data == archiver::PrepareEntry(*files[i], 9, false, archiver::TZipDeflater::dfSmallest).Data);
  }
  ahead.Put("Temp/run/book/Late.txt", Text(100, 99));
  EXPECT_TRUE(ahead.Finish()->empty());
}

TEST(DeflateAheadTest, NothingPutStartsNoWorkAndFinishesAtOnce) {
  book::TDeflateAhead ahead(4, archiver::TZipDeflater::dfZlib);
  EXPECT_TRUE(ahead.Finish()->empty());
  EXPECT_TRUE(ahead.Finish()->empty());
}

}  // namespace
