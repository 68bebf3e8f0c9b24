// Pages built on several threads, a round at a time, are the pages of one
// thread byte for byte: every page, its chapters, seam, position and
// last-page marks, and where the next volume begins, on texts dense with
// what the cut and the chapter scan react to, for any number of threads;
// and both are the pages of the rules read one byte at a time.
#include "app/core/pages/Paging.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <span>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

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

// Everything a cut tells its sink, as one string a page.
class TRecorder : public book::TPageSink {
 public:
  void Page(const book::TPage& page) override {
    std::string seen(page.Bytes.begin(), page.Bytes.end());
    seen += page.Last ? "|last|" : "|";
    if (page.Final) seen += "final|";
    if (Full) {
      seen += std::to_string(page.Number) + " " + std::to_string(page.Position) + (page.Seam ? " seam|" : "|");
    }
    for (const book::TChapterEntry& entry : page.Chapters) {
      seen += std::to_string(entry.Page) + ":" + std::to_string(entry.Offset) + ":" +
              std::string(entry.Title.begin(), entry.Title.end()) + ";";
    }
    Pages.push_back(seen);
  }
  void VolumeEnd(int count) override { Pages.push_back("end " + std::to_string(count)); }
  bool Full = true;  // also numbers, positions and seams
  std::vector<std::string> Pages;
};

std::vector<std::string> Cut(const Bytes& text, size_t position, int pageLimit, int threads, bool full = true) {
  book::TTextBuffers buffers;
  buffers.TextBuf = text;
  TRecorder recorder;
  recorder.Full = full;
  const std::optional<size_t> next = book::CutVolume(buffers, position, pageLimit, recorder, threads);
  recorder.Pages.push_back(next ? "next " + std::to_string(*next) : "done");
  return recorder.Pages;
}

TEST(PagingThreadsTest, PagesBuiltOnManyThreadsAreThePagesOfOne) {
  int cuts = 0;
  for (uint32_t seed = 1; seed <= 48; ++seed) {
    const Bytes text = Dense(1 + (seed * 7919) % 120000, seed);
    // From the start and from a place inside the text; page limits that end
    // the volume early, and none.
    const size_t position = seed % 3 == 0 ? text.size() / 3 : 0;
    const int pageLimit = seed % 4 == 0 ? 0 : 1 + static_cast<int>(seed % 6);
    const std::vector<std::string> one = Cut(text, position, pageLimit, 1);
    for (const int threads : {2, 3, 4, 8}) {
      ASSERT_EQ(Cut(text, position, pageLimit, threads), one) << "seed " << seed << ", " << threads << " threads";
      ++cuts;
    }
  }
  EXPECT_EQ(cuts, 48 * 4);
  // More pages than one round builds, with limits at a round's end and just
  // beyond it.
  const Bytes large = Dense(5u << 20, 77);
  for (const int pageLimit : {0, 512, 513, 700}) {
    ASSERT_EQ(Cut(large, 0, pageLimit, 5), Cut(large, 0, pageLimit, 1)) << "limit " << pageLimit;
  }
}

// Pages laid into the text over the bytes already cut are the pages cut
// beside it, volume after volume, on one thread and many; every page a sink
// keeps still holds its bytes once the whole book is cut (no later page was
// laid over it, and no text was overwritten before it was read). A text
// without LF bytes has no room to spare: its pages come in copies of their
// own, the same bytes.
TEST(PagingThreadsTest, PagesLaidIntoTheTextAreThePagesCutBesideIt) {
  class TKeeper : public TRecorder {
   public:
    void Page(const book::TPage& page) override {
      TRecorder::Page(page);
      ASSERT_TRUE(page.Keep);
      Kept.push_back({page.Keep, page.Bytes, Bytes(page.Bytes.begin(), page.Bytes.end())});
    }
    struct TKept {
      std::shared_ptr<const void> Keep;
      std::span<const uint8_t> View;
      Bytes Seen;
    };
    std::vector<TKept> Kept;
  };
  for (uint32_t seed = 1; seed <= 40; ++seed) {
    Bytes text = Dense(1 + (seed * 7919) % 150000, seed);
    const bool noLF = seed % 5 == 0;
    if (noLF) text.erase(std::remove(text.begin(), text.end(), '\n'), text.end());
    const int pageLimit = seed % 3 == 0 ? 0 : 1 + static_cast<int>(seed % 7);
    for (const int threads : {1, 3, 8}) {
      SCOPED_TRACE("seed " + std::to_string(seed) + ", " + std::to_string(threads) + " threads");
      // Beside the text: each volume in turn.
      book::TTextBuffers beside;
      beside.TextBuf = text;
      TRecorder expected;
      for (std::optional<size_t> at = 0; at;) {
        at = book::CutVolume(beside, *at, pageLimit, expected, threads);
        expected.Pages.push_back(at ? "next " + std::to_string(*at) : "done");
      }
      auto laid = std::make_shared<book::TTextBuffers>();
      laid->TextBuf = text;
      TKeeper keeper;
      for (std::optional<size_t> at = 0; at;) {
        at = book::CutVolume(*laid, *at, pageLimit, keeper, threads, laid);
        keeper.Pages.push_back(at ? "next " + std::to_string(*at) : "done");
      }
      ASSERT_EQ(keeper.Pages, expected.Pages);
      size_t inText = 0;
      for (const TKeeper::TKept& kept : keeper.Kept) {
        ASSERT_TRUE(std::equal(kept.View.begin(), kept.View.end(), kept.Seen.begin(), kept.Seen.end()));
        inText += kept.View.data() >= laid->TextBuf.data() &&
                  kept.View.data() + kept.View.size() <= laid->TextBuf.data() + laid->TextBuf.size();
      }
      // All but the first pages of a volume find room in the text.
      if (!noLF && keeper.Kept.size() > 8) {
        EXPECT_GT(inText, keeper.Kept.size() / 2);
      }
    }
  }
}

// The pages of the rest of the text by the rules read one byte at a time,
// as plainly as they can be written; chapters found by FindChapters.
std::vector<std::string> ReferencePages(const Bytes& text, size_t position) {
  int number = 0;
  static constexpr uint8_t kCR = '\r', kLF = '\n';
  const size_t end = std::find(text.begin(), text.end(), 0) - text.begin();
  std::vector<std::string> pages;
  Bytes page;
  auto hand = [&pages, &number](Bytes bytes, bool last) {
    bytes.erase(std::remove(bytes.begin(), bytes.end(), kLF), bytes.end());
    book::TChapterTable chapters;
    book::FindChapters(std::span<uint8_t>(bytes), ++number, chapters);
    std::string seen(bytes.begin(), bytes.end());
    seen += last ? "|last|final|" : "|";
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
    std::vector<std::string> expected = ReferencePages(text, position);
    for (const int threads : {1, 4}) {
      std::vector<std::string> pages = Cut(text, position, 0, threads, false);
      pages.resize(pages.size() - 2);  // the count and the end
      ASSERT_EQ(pages, expected) << "seed " << seed << ", " << threads << " threads";
    }
  }
  // A blank before a CR at every place near the fill: dropped while the CR
  // is not the byte that fills the page, kept when it is.
  for (size_t at = book::kPageFill - 4; at < book::kPageFill + 2; ++at) {
    std::string text(at, 'a');
    text += " \r\n" + std::string(9000, 'c') + "\r\n";
    const Bytes bytes(text.begin(), text.end());
    std::vector<std::string> pages = Cut(bytes, 0, 0, 1, false);
    pages.resize(pages.size() - 2);
    ASSERT_EQ(pages, ReferencePages(bytes, 0)) << "blank at " << at;
  }
}

}  // namespace
