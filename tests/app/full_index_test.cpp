#include "app/core/FullIndex.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "app/core/BookRun.h"
#include "app/core/Paging.h"
#include "platform/CodePage.h"
#include "tests/support/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using testsupport::ReadFileString;

std::string Ansi(const std::string& utf8) { return platform::Utf8ToAnsi(utf8); }

unsigned LE16(const std::string& b, size_t at) {
  return static_cast<uint8_t>(b.at(at)) | static_cast<unsigned>(static_cast<uint8_t>(b.at(at + 1))) << 8;
}

struct TIndexChapter {
  unsigned Page;
  unsigned Offset;
  std::string Title;
};

// Index.txt read back field by field, every length checked against the bytes.
struct TParsedIndex {
  explicit TParsedIndex(const std::string& b) {
    EXPECT_EQ(b.substr(0, 4), "ZIX1");
    EXPECT_EQ(LE16(b, 4) | LE16(b, 6) << 16, b.size()) << "the size field";
    Pages = LE16(b, 8);
    const unsigned count = LE16(b, 10);
    size_t at = 12;
    for (unsigned p = 0; p < Pages; ++p, at += 2) Lengths.push_back(LE16(b, at));
    for (unsigned i = 0; i < count; ++i) {
      const unsigned length = static_cast<uint8_t>(b.at(at + 4));
      Chapters.push_back({LE16(b, at), LE16(b, at + 2), b.substr(at + 5, length)});
      at += 5 + length;
      EXPECT_LE(at, b.size());
    }
    EXPECT_EQ(at, b.size()) << "nothing behind the last chapter";
  }
  unsigned Pages = 0;
  std::vector<unsigned> Lengths;
  std::vector<TIndexChapter> Chapters;
};

class FullIndexTest : public ::testing::Test {
 protected:
  void Split(const std::string& text) {
    Buffers.TextBuf.assign(text.begin(), text.end());
    Buffers.TextBuf.push_back(0);
    book::TFullIndex index(Dir.Path());
    book::TSplitSettings settings;
    settings.TempDir = Dir.Path();
    settings.Pages = &index;
    ASSERT_EQ(book::SplitVolume(Buffers, 0, Chapters, settings), std::nullopt);
  }
  std::string File(const std::string& name) const { return ReadFileString(Dir / name); }

  testsupport::TempDir Dir;
  book::TTextBuffers Buffers;
  book::TChapterTable Chapters;
};

// A book of 500 chapters whose titles are far longer than Data0.txt's 20
// bytes: Index.txt holds every one whole, where the page file has it, and
// agrees with Data0.txt on the first 199.
TEST_F(FullIndexTest, EveryChapterOfAVolumeWithItsWholeTitle) {
  std::string text = Ansi("Книга\r\n");
  std::vector<std::string> titles;
  for (int i = 1; i <= 500; ++i) {
    titles.push_back(Ansi("Глава " + std::to_string(i) + ": Готов на всё ради тебя, часть " + std::to_string(i)));
    text += "\r\n\r\n\r\n" + titles.back() + "\r\n" + Ansi("  Текст главы, довольно короткий. Ещё одно предложение.\r\n");
  }
  Split(text);
  const TParsedIndex index(File("Index.txt"));
  const std::string data0 = File("Data0.txt");
  ASSERT_EQ(index.Pages, LE16(data0, 0));
  ASSERT_GT(index.Pages, 3u);
  ASSERT_EQ(index.Chapters.size(), 500u);
  for (unsigned p = 1; p <= index.Pages; ++p) {
    const std::string page = File("Data" + std::to_string(p) + ".txt");
    EXPECT_EQ(index.Lengths[p - 1], page.size() - 1) << "page " << p << ": all but its marker";
  }
  for (size_t i = 0; i < 500; ++i) {
    const TIndexChapter& c = index.Chapters[i];
    EXPECT_EQ(c.Title, titles[i]) << i;
    // In the page the keyword's blank is a no-break space; the title keeps the blank.
    std::string inPage = File("Data" + std::to_string(c.Page) + ".txt").substr(c.Offset, titles[i].size());
    std::replace(inPage.begin(), inPage.end(), '\xA0', ' ');
    EXPECT_EQ(inPage, titles[i]) << i;
  }
  // Data0.txt's entries come in the same order; it lacks only the chapters
  // whose empty lines a page cut split.
  size_t k = 0;
  for (unsigned e = 0; e < LE16(data0, 2); ++e) {
    const size_t at = 4 + 24 * e;
    while (k < 500 && !(index.Chapters[k].Page == LE16(data0, at) && index.Chapters[k].Offset == LE16(data0, at + 2))) ++k;
    ASSERT_LT(k, 500u) << "Data0.txt entry " << e << " is in Index.txt";
    EXPECT_EQ(data0.substr(at + 4, 20), titles[k].substr(0, 20)) << e;
  }
  EXPECT_EQ(LE16(data0, 2), 199u);
}

// Pages cut by hand: the empty lines before "Two" end one page and start
// the next; "Three" has all three CRs at the end of a page.
TEST(FullIndexSeamTest, AChapterWhoseEmptyLinesAPageCutSplitsIsFound) {
  testsupport::TempDir dir;
  book::TFullIndex index(dir.Path());
  const std::string pages[] = {"One\r\r\x0E", "\rTwo\rtext\r\r\r\x0E", "Three\r\r\r\r\x0E", "\r\x0E",
                               "\rnot a chapter\r\x0F"};
  for (int p = 0; p < 5; ++p) {
    index.PageWritten(p + 1, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(pages[p].data()), pages[p].size()));
  }
  const std::vector<uint8_t> bytes = index.Encode(5);
  const TParsedIndex parsed(std::string(bytes.begin(), bytes.end()));
  ASSERT_EQ(parsed.Chapters.size(), 3u);
  EXPECT_EQ(parsed.Chapters[0].Title, "Two");
  EXPECT_EQ(parsed.Chapters[0].Page * 100 + parsed.Chapters[0].Offset, 201u);
  EXPECT_EQ(parsed.Chapters[1].Title, "Three");
  EXPECT_EQ(parsed.Chapters[1].Page * 100 + parsed.Chapters[1].Offset, 300u);
  EXPECT_EQ(parsed.Chapters[2].Title, "not a chapter");
  EXPECT_EQ(parsed.Chapters[2].Page * 100 + parsed.Chapters[2].Offset, 501u);
  EXPECT_EQ(parsed.Lengths, (std::vector<unsigned>{5, 12, 9, 1, 15}));
}

TEST_F(FullIndexTest, TitlesStopAtTheirLineAnd255BytesEmptyLinesAtTheEndAreNoChapter) {
  const std::string longTitle(300, 'T');
  Split("Start\r\n\r\n\r\n" + longTitle + "\r\n\r\n\r\nShort one\r\ntext\r\n\r\n\r\n");
  const TParsedIndex index(File("Index.txt"));
  ASSERT_EQ(index.Chapters.size(), 2u);
  EXPECT_EQ(index.Chapters[0].Title, std::string(255, 'T'));
  EXPECT_EQ(index.Chapters[1].Title, "Short one");
  EXPECT_EQ(index.Lengths, (std::vector<unsigned>{static_cast<unsigned>(File("Data1.txt").size() - 1)}));
}

// Pages full of long titles: the file stops taking chapters at its limit,
// keeps them in order, and stays readable.
TEST_F(FullIndexTest, TheFileNeverExceedsItsLimit) {
  book::TFullIndex index(Dir.Path());
  std::vector<uint8_t> page;
  for (int k = 0; k < 30; ++k) {
    for (int c = 0; c < 3; ++c) page.push_back('\r');
    page.insert(page.end(), 260, static_cast<uint8_t>('a' + k % 26));
  }
  page.push_back('\r');
  page.push_back(0x0E);
  const int pages = 60;  // 1,800 chapters of 255 bytes: about 470 KB
  for (int p = 1; p <= pages; ++p) index.PageWritten(p, page);
  const std::vector<uint8_t> bytes = index.Encode(pages);
  const TParsedIndex parsed(std::string(bytes.begin(), bytes.end()));
  EXPECT_LE(bytes.size(), book::kFullIndexMaxSize);
  EXPECT_GT(parsed.Chapters.size(), 800u);
  EXPECT_LT(parsed.Chapters.size(), 1800u);
  for (size_t i = 0; i < parsed.Chapters.size(); ++i) {
    EXPECT_EQ(parsed.Chapters[i].Page, i / 30 + 1) << i;
    EXPECT_EQ(parsed.Chapters[i].Title, std::string(255, static_cast<char>('a' + i % 30 % 26))) << i;
  }
}

// The run writes Index.txt into every volume by default, and not in exact
// mode; everything else in the archives is the same bytes.
TEST(FullIndexRunTest, WrittenByDefaultLeftOutInExactMode) {
  testsupport::TempDir dir;
  const std::string script =
      "import sys, zipfile\n"
      "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:\n"
      "    z.writestr('Veldo.class', bytes(range(256)))\n";
  ASSERT_EQ(testsupport::RunPython(script, {dir / "Zandora.dat"}).ExitCode, 0);
  std::string text;
  for (int i = 1; i <= 40; ++i) text += Ansi("\n\n\nГлава " + std::to_string(i) + "\n") + std::string(500, 'x') + ".\n";
  testsupport::WriteFile(dir / "book.txt", text);

  class TQuietLog : public book::TRunLog {
   public:
    void Clear() override {}
    void AddLine(const std::string&) override {}
  } log;
  std::map<bool, std::map<std::string, std::string>> runs;
  for (const bool exact : {false, true}) {
    book::TBookSettings settings;
    settings.SourcePath = dir / "book.txt";
    settings.BookName = "Book";
    settings.WorkDir = dir.Path();
    settings.PageLimit = 2;
    settings.Exact = exact;
    book::TBookBuilder builder;
    ASSERT_EQ(builder.ConvertBook(settings, log), book::TRunStatus::rsDone);
    for (const std::string volume : {"Book", "Book2"}) {
      const std::string jar = dir / ("Midlets/" + volume + ".jar");
      ASSERT_EQ(testsupport::CheckArchive(jar), "");
      for (const testsupport::ZipEntry& e : testsupport::ReadArchiveWithPython(jar)) {
        runs[exact][volume + "/" + e.Name] = std::string(e.Data.begin(), e.Data.end());
      }
    }
  }
  std::map<std::string, std::string> withoutIndex = runs[false];
  for (const std::string volume : {"Book", "Book2"}) {
    ASSERT_EQ(withoutIndex.count(volume + "/Index.txt"), 1u) << volume;
    const TParsedIndex index(withoutIndex[volume + "/Index.txt"]);
    EXPECT_EQ(index.Pages, LE16(withoutIndex[volume + "/Data0.txt"], 0)) << volume;
    EXPECT_EQ(index.Chapters.size(), LE16(withoutIndex[volume + "/Data0.txt"], 2)) << "each volume its own chapters";
    withoutIndex.erase(volume + "/Index.txt");
  }
  EXPECT_EQ(withoutIndex, runs[true]);
}

// The chapters and the page length of one page, as found by scanning with
// memchr, are those the rule gives read plainly, on pages dense with CRs and
// marker bytes.
TEST(FullIndexDenseTest, SameChaptersAsTheRuleReadPlainly) {
  static const uint8_t alphabet[] = {'\r', '\r', '\r', '\r', 'a', 0x0E, 0x0F, ' ', 0xA0};
  uint32_t x = 7;
  for (int round = 0; round < 400; ++round) {
    std::vector<uint8_t> page{'a'};  // no CRs carried in from before
    const size_t length = 1 + round % 300;
    while (page.size() < length) {
      x = x * 1664525u + 1013904223u;
      page.push_back(alphabet[(x >> 24) % sizeof alphabet]);
    }
    std::vector<size_t> titles;
    for (size_t i = 0; i + 2 < page.size();) {
      if (page[i] == '\r' && page[i + 1] == '\r' && page[i + 2] == '\r') {
        size_t t = i;
        while (t < page.size() && page[t] == '\r') ++t;
        if (t < page.size() && page[t] != 0x0E && page[t] != 0x0F) titles.push_back(t);
        i = t;
      } else {
        ++i;
      }
    }
    const size_t marker = static_cast<size_t>(
        std::find_if(page.begin(), page.end(), [](uint8_t b) { return b == 0x0E || b == 0x0F; }) - page.begin());

    book::TFullIndex index(std::string{});
    index.PageWritten(1, page);
    const std::vector<uint8_t> file = index.Encode(1);
    auto le16 = [&](size_t at) { return static_cast<size_t>(file.at(at) | (file.at(at + 1) << 8)); };
    ASSERT_EQ(le16(10), titles.size()) << "round " << round;
    EXPECT_EQ(le16(12), std::min<size_t>(marker, 0xFFFF)) << "round " << round;
    size_t at = 14;
    for (const size_t title : titles) {
      EXPECT_EQ(le16(at), 1u);
      EXPECT_EQ(le16(at + 2), title) << "round " << round;
      at += 5 + file.at(at + 4);
    }
  }
}

}  // namespace
