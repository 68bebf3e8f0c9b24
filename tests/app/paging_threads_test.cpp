// Pages built on several threads, a round at a time, are the pages of one
// thread byte for byte: every page file, the index, the chapters handed
// with each page, the seams and the positions told, and where the next
// volume begins, on texts dense with what the cut and the chapter scan
// react to, for rounds of every size and any number of threads; and both
// are the pages of the rules read one byte at a time.
#include "app/core/Paging.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/core/HeldFiles.h"
#include "archiver/ZipMemoryEntries.h"
#include "platform/CodePage.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Normalised text (CR LF line ends) made of what the cut looks at: line
// ends, blanks before them, ". " break points, runs with no break point at
// all, stretches cut just at the fill, and chapter headings (keywords after
// two empty lines), now and then a great many of them.
Bytes Dense(size_t size, uint32_t seed) {
  static const std::string kPieces[] = {
      "\r\n", "\r\n", " \r\n", "  \r\n", ". ", ".", " ", "word", "слово", "a", "\r\n\r\n\r\n",
      "\r\n\r\n\r\nГлава 5\r\n", "\r\n\r\n\r\nЧАСТЬ X\r\n", "\r\n\r\n\r\n  Книга первая\r\n", "[[x]]\r\n"};
  std::string text;
  uint32_t x = seed;
  auto next = [&x] { return (x = x * 1664525u + 1013904223u) >> 8; };
  const int mode = static_cast<int>(seed % 4);
  while (text.size() < size) {
    const uint32_t r = next();
    if (mode == 1 && r % 50 == 0) {
      text += std::string(3000 + r % 9000, 'z');  // no break point for a page or more
    } else if (mode == 2 && r % 3 == 0) {
      text += "\r\n\r\n\r\nГлава " + std::to_string(r % 9) + "\r\n";  // hundreds of chapters
    } else {
      text += kPieces[r % std::size(kPieces)];
    }
  }
  text = platform::Utf8ToAnsi(text);
  text.resize(size);
  return Bytes(text.begin(), text.end());
}

// Everything a volume's cut tells, in the order it is told.
struct TVolumeSeen {
  std::optional<size_t> Next;
  int PagesWritten = 0;
  std::map<std::string, Bytes> Files;  // held by name
  std::vector<std::string> Calls;      // sink calls and positions, in order
  bool operator==(const TVolumeSeen&) const = default;
};

class TRecorder : public book::TPageSink {
 public:
  explicit TRecorder(TVolumeSeen& seen) : Seen_(seen) {}
  void PageWritten(int number, std::span<const uint8_t> page) override {
    Seen_.Calls.push_back("page " + std::to_string(number) + " " + std::to_string(page.size()));
  }
  void PageSeam(int number) override { Seen_.Calls.push_back("seam " + std::to_string(number)); }
  void VolumeWritten(int count) override { Seen_.Calls.push_back("volume " + std::to_string(count)); }

 private:
  TVolumeSeen& Seen_;
};

TVolumeSeen CutVolume(const Bytes& text, size_t position, int pageLimit, int threads, size_t round) {
  TVolumeSeen seen;
  book::TTextBuffers buffers;
  buffers.TextBuf = text;
  buffers.TextBuf.push_back(0);
  book::TFileHold hold("Temp");
  TRecorder recorder(seen);
  book::TSplitSettings settings;
  settings.PageLimit = pageLimit;
  settings.Pages = &recorder;
  settings.PagesWritten = &seen.PagesWritten;
  settings.Threads = threads;
  settings.RoundPages = round;
  settings.PageWritten = [&seen](size_t at) { seen.Calls.push_back("at " + std::to_string(at)); };
  book::TChapterTable chapters;
  seen.Next = book::SplitVolume(buffers, position, chapters, settings);
  for (const auto& file : hold.TakeAll()) seen.Files[file.Name] = *file.Bytes;
  return seen;
}

// The pages of the rest of the text handed to OnPage, with their chapters.
std::vector<std::string> CutPages(const Bytes& text, size_t position, int threads, size_t round) {
  book::TTextBuffers buffers;
  buffers.TextBuf = text;
  std::vector<std::string> pages;
  book::TSplitSettings settings;
  settings.Threads = threads;
  settings.RoundPages = round;
  settings.OnPage = [&pages](std::span<const uint8_t> page, const book::TChapterTable& chapters, bool last) {
    std::string seen(page.begin(), page.end());
    seen += last ? "|last|" : "|";
    for (int i = 0; i < chapters.ChapterCount; ++i) {
      const book::TChapterEntry& entry = chapters.Chapters[i];
      seen += std::to_string(entry.Page) + ":" + std::to_string(entry.Offset) + ":" +
              std::string(entry.Title.begin(), entry.Title.end()) + ";";
    }
    pages.push_back(seen);
  };
  book::TChapterTable chapters;
  book::SplitVolume(buffers, position, chapters, settings);
  return pages;
}

TEST(PagingThreadsTest, PagesBuiltOnManyThreadsAreThePagesOfOne) {
  struct TCase {
    int Threads;
    size_t Round;
  };
  const TCase cases[] = {{2, 1}, {3, 2}, {4, 3}, {8, 7}, {3, 512}};
  int cuts = 0;
  for (uint32_t seed = 1; seed <= 48; ++seed) {
    const Bytes text = Dense(1 + (seed * 7919) % 120000, seed);
    // From the start, and from a place inside the text; page limits that
    // end volumes inside a round, at its end, and none.
    const size_t position = seed % 3 == 0 ? text.size() / 3 : 0;
    const int pageLimit = seed % 4 == 0 ? book::kMaxPagesPerVolume : 1 + static_cast<int>(seed % 6);
    const TVolumeSeen one = CutVolume(text, position, pageLimit, 1, 512);
    ASSERT_FALSE(one.Files.empty());
    for (const TCase& c : cases) {
      SCOPED_TRACE("seed " + std::to_string(seed) + ", " + std::to_string(c.Threads) + " threads, rounds of " +
                   std::to_string(c.Round));
      ASSERT_TRUE(CutVolume(text, position, pageLimit, c.Threads, c.Round) == one);
      ASSERT_EQ(CutPages(text, position, c.Threads, c.Round), CutPages(text, position, 1, 512));
      ++cuts;
    }
  }
  EXPECT_EQ(cuts, 48 * 5);
}

// The pages of the rest of the text by the rules read one byte at a time,
// as plainly as they can be written; chapters found by FindChapters.
std::vector<std::string> ReferencePages(const Bytes& text, size_t position) {
  static constexpr uint8_t kCR = '\r', kLF = '\n';
  const size_t end = std::find(text.begin(), text.end(), 0) - text.begin();
  std::vector<std::string> pages;
  Bytes page;
  auto hand = [&pages](Bytes bytes, bool last) {
    bytes.erase(std::remove(bytes.begin(), bytes.end(), kLF), bytes.end());
    book::TChapterTable chapters;
    book::FindChapters(std::span<uint8_t>(bytes), 1, chapters);
    std::string seen(bytes.begin(), bytes.end());
    seen += last ? "|last|" : "|";
    for (int i = 0; i < chapters.ChapterCount; ++i) {
      const book::TChapterEntry& entry = chapters.Chapters[i];
      seen += std::to_string(entry.Page) + ":" + std::to_string(entry.Offset) + ":" +
              std::string(entry.Title.begin(), entry.Title.end()) + ";";
    }
    pages.push_back(seen);
  };
  auto dropBlanks = [&page] {
    while (page.size() >= 2 && page.back() == kCR && page[page.size() - 2] == ' ') page.erase(page.end() - 2);
  };
  while (position < end) {
    page.push_back(text[position++]);
    if (page.size() < book::kPageFill) {
      dropBlanks();
      continue;
    }
    size_t candidate = page.size(), at = position;
    auto byte = [&] { return candidate == page.size() ? (at < end ? text[at] : uint8_t{0}) : page[candidate]; };
    auto isBreak = [&] { return byte() == kCR || (byte() == ' ' && candidate > 0 && page[candidate - 1] == '.'); };
    while (!isBreak() && candidate > 0) {
      --candidate;
      --at;
    }
    if (isBreak()) {
      page.resize(candidate + 1);
      page[candidate] = kCR;
      position = at + 1;
    } else {
      page.push_back(kCR);
    }
    page.push_back(book::kMorePagesMarker);
    hand(page, false);
    page.clear();
  }
  if (!page.empty() && (page.back() == book::kMorePagesMarker || page.back() == kLF || page.back() == kCR ||
                        page.back() == ' '))
    page.pop_back();
  page.push_back(kCR);
  dropBlanks();
  page.push_back(book::kLastPageMarker);
  hand(page, true);
  return pages;
}

// The cut takes a page in one copy where nothing in it is dropped, and a
// line at a time elsewhere: either way the pages are the rules' pages, on
// texts with blanks before line ends and without, on one thread and many.
TEST(PagingThreadsTest, PagesAreThePagesOfTheRulesByteByByte) {
  for (uint32_t seed = 1; seed <= 60; ++seed) {
    Bytes text = Dense(1 + (seed * 104729) % 90000, seed);
    if (seed % 2 == 0) {
      // No blank before any line end: every full page may be taken whole.
      for (size_t i = 0; i + 1 < text.size(); ++i)
        if (text[i] == ' ' && text[i + 1] == '\r') text[i] = 'b';
    }
    const size_t position = seed % 5 == 0 ? text.size() / 2 : 0;
    const std::vector<std::string> expected = ReferencePages(text, position);
    ASSERT_EQ(CutPages(text, position, 1, 512), expected) << "seed " << seed;
    ASSERT_EQ(CutPages(text, position, 4, 3), expected) << "seed " << seed;
  }
  // A blank before a CR at every place near the fill: dropped while the CR
  // is not the byte that fills the page, kept when it is.
  for (size_t at = book::kPageFill - 4; at < book::kPageFill + 2; ++at) {
    std::string text(at, 'a');
    text += " \r\n" + std::string(9000, 'c') + "\r\n";
    const Bytes bytes(text.begin(), text.end());
    ASSERT_EQ(CutPages(bytes, 0, 1, 512), ReferencePages(bytes, 0)) << "blank at " << at;
  }
}

// A stop request set before the volume is cut stops the building threads
// too, and nothing is handed on.
TEST(PagingThreadsTest, AStopRequestStopsTheThreads) {
  const Bytes text = Dense(200000, 7);
  book::TTextBuffers buffers;
  buffers.TextBuf = text;
  const std::atomic<bool> stop{true};
  int handed = 0;
  book::TSplitSettings settings;
  settings.Threads = 4;
  settings.Cancel = &stop;
  settings.OnPage = [&handed](std::span<const uint8_t>, const book::TChapterTable&, bool) { ++handed; };
  book::TChapterTable chapters;
  EXPECT_ANY_THROW(book::SplitVolume(buffers, 0, chapters, settings));
  EXPECT_EQ(handed, 0);
}

}  // namespace
