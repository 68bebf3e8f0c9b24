/*
 * Cuts texts built in memory into page files and compares the result byte for byte. SetText fills
 * the buffer, Split then writes Data1.txt onward and the index Data0.txt into a temporary folder,
 * and the small readers fetch them back. The offset Split returns is where the next volume starts;
 * no value means the text has ended. The later tests hold two other roads against the same
 * results: the preview against the files of a run, and the chapter scan against a plain version of
 * its rule.
 */
#include "app/core/pages/Paging.h"
#include "app/core/pages/PreviewPages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/CodePage.h"
#include "tests/support/TestSupport.h"

namespace {

using testsupport::ReadFileString;

// The tests count in cp1251 bytes, one for each Cyrillic letter, so literals are converted before
// their sizes and offsets mean anything.
std::string Ansi(const std::string& utf8) { return platform::Utf8ToAnsi(utf8); }
std::string Repeat(const std::string& piece, size_t times) {
  std::string out;
  for (size_t i = 0; i < times; ++i) out += piece;
  return out;
}

// Each byte goes through uint8_t first, since a signed char above 0x7F would be sign-extended and
// spoil the sum. The bytes 2C 01 read as 300.
uint16_t LE16(const std::string& bytes, size_t at) {
  return static_cast<uint16_t>(static_cast<uint8_t>(bytes[at]) | static_cast<uint8_t>(bytes[at + 1]) << 8);
}

// Cuts normalised texts (CR LF lines) into a temporary folder.
class PagingTest : public ::testing::Test {
 protected:
  // The zero byte marks the end of the text for the code that cuts it, so the buffer is one byte
  // longer than the text.
  void SetText(const std::string& text) {
    Buffers.TextBuf.assign(text.begin(), text.end());
    Buffers.TextBuf.push_back(0);
  }
  std::optional<size_t> Split(size_t position = 0, int pageLimit = book::kMaxPagesPerVolume) {
    book::TSplitSettings settings;
    settings.TempDir = Dir.Path();
    settings.PageLimit = pageLimit;
    return book::SplitVolume(Buffers, position, Chapters, settings);
  }
  std::string Page(int number) const { return ReadFileString(Dir / ("Data" + std::to_string(number) + ".txt")); }
  std::string Index() const { return ReadFileString(Dir / "Data0.txt"); }
  int PageCount() const { return LE16(Index(), 0); }
  int EntryCount() const { return LE16(Index(), 2); }

  testsupport::TempDir Dir;
  book::TTextBuffers Buffers;
  book::TChapterTable Chapters;
};

struct TPageCase {
  const char* Name;
  std::string Text;
  std::vector<std::string> Pages;
};

// The size check guards the indexing below. A failed ASSERT leaves only this helper, so the
// calling test goes on with its next case.
void ExpectPages(const TPageCase& c, const std::vector<std::string>& pages) {
  ASSERT_EQ(pages.size(), c.Pages.size()) << c.Name;
  for (size_t i = 0; i < pages.size(); ++i) {
    EXPECT_EQ(pages[i], c.Pages[i]) << c.Name << ", page " << i + 1;
    EXPECT_LE(pages[i].size(), book::kMaxPageFile) << c.Name;
  }
}

// A line end of the text stays as one CR, its LF dropped, and the last page adds CR and 0x0F. So
// "Hello\r\n" ends in two CRs before the marker, while "Hello" ends in one.
TEST_F(PagingTest, ShortTextsEndTheirOnlyPageWithCrAnd0x0F) {
  const TPageCase cases[] = {
      {"final CR LF", "Hello\r\n", {"Hello\r\r\x0F"}},
      {"no final line end: the last character is kept", "Hello", {"Hello\r\x0F"}},
      {"empty text", "", {"\r\x0F"}},
      {"final blank", "Hello ", {"Hello\r\x0F"}},
      {"final line of blanks", "Hi\r\n  ", {"Hi\r\r\x0F"}},
      {"final lone CR", "Hi\r", {"Hi\r\x0F"}},
      {"trailing blanks never reach a page, indents do", "ab \r\n  cd  \r\n  \r\nef\r\n",
       {"ab\r  cd\r\ref\r\r\x0F"}},
  };
  for (const TPageCase& c : cases) {
    SetText(c.Text);
    EXPECT_EQ(Split(), std::nullopt) << c.Name;
    ExpectPages(c, {Page(1)});
    // One page and no chapters, as two 16-bit numbers. The length is given because the string
    // would otherwise stop at the first zero byte.
    EXPECT_EQ(Index(), std::string("\x01\x00\x00\x00", 4)) << c.Name;
  }
}

TEST_F(PagingTest, FullPagesAreCutAtTheLastBreakPoint) {
  // 8,192 bytes is the most text a page takes before the cut; CR and 0x0E then follow it. Without
  // a break point 20,000 letters fall into 8,192, 8,192 and 3,616.
  const std::string a8192 = Repeat("a", 8192);
  const TPageCase cases[] = {
      {"inside a sentence, at the last \". \"",
       "Intro\r\n" + Repeat("a", 5000) + ". " + Repeat("word ", 800) + "\r\n",
       {"Intro\r" + Repeat("a", 5000) + ".\r\x0E", Repeat("word ", 799) + "word\r\r\x0F"}},
      {"where a line ends: the next page starts with its LF", Repeat("x", 8000) + "\r\n" + Repeat("y", 1000) + "\r\n",
       {Repeat("x", 8000) + "\r\x0E", Repeat("y", 1000) + "\r\r\x0F"}},
      {"the 8,193rd byte is CR", a8192 + "\r\nb\r\n", {a8192 + "\r\x0E", "b\r\r\x0F"}},
      {"the 8,193rd byte is a blank after a full stop", Repeat("a", 8191) + ". b\r\n",
       {Repeat("a", 8191) + ".\r\x0E", "b\r\r\x0F"}},
      {"no break point: cut at the limit, nothing lost", Repeat("a", 20000),
       {a8192 + "\r\x0E", a8192 + "\r\x0E", Repeat("a", 20000 - 2 * 8192) + "\r\x0F"}},
  };
  for (const TPageCase& c : cases) {
    SetText(c.Text);
    EXPECT_EQ(Split(), std::nullopt) << c.Name;
    std::vector<std::string> pages;
    // The cases share one folder, so the index's count tells which page files belong to this case.
    for (int n = 1; n <= PageCount(); ++n) pages.push_back(Page(n));
    ExpectPages(c, pages);
  }
}

struct THeading {
  const char* Utf8;
  bool NoBreakSpace;  // the keyword's blank becomes 0xA0 in the page
};

TEST_F(PagingTest, HeadingsAfterTwoEmptyLinesAreChapters) {
  const THeading headings[] = {
      {"Глава 5", true},       {"ГЛАВА V", true},        {"Глава X", false},
      {"Глава первая", false}, {"Глава", false},         {"Часть 2", true},
      {"ЧАСТЬ I", true},       {"Книга 3", true},        {"КНИГА II", true},
      {"  Глава 7", true},     {"глава 8", false},       {"Эпилог", false},
      {"Глава 12. Очень длинное название", true},
  };
  std::string text = Ansi("Начало\r\n\r\nГлава 1 после одной пустой строки");
  for (const THeading& h : headings) text += "\r\n\r\n\r\n" + Ansi(h.Utf8) + Ansi("\r\nтекст главы");
  text += "\r\n";
  SetText(text);
  ASSERT_EQ(Split(), std::nullopt);

  const std::string page = Page(1);
  EXPECT_NE(page.find(Ansi("Глава 1 после")), std::string::npos) << "one empty line makes no chapter";
  ASSERT_EQ(Chapters.ChapterCount, static_cast<int>(std::size(headings)));
  ASSERT_EQ(EntryCount(), Chapters.ChapterCount);
  for (int i = 0; i < Chapters.ChapterCount; ++i) {
    const THeading& h = headings[i];
    const book::TChapterEntry& entry = Chapters.Chapters[i];
    const std::string plain = Ansi(h.Utf8);
    std::string inPage = plain;
    // The search starts behind the indent, so in "  Глава 7" the blank after the keyword is
    // changed and the two leading ones are kept.
    if (h.NoBreakSpace) inPage[inPage.find(' ', inPage.find_first_not_of(' '))] = '\xA0';
    EXPECT_EQ(entry.Page, 1) << h.Utf8;
    EXPECT_EQ(page.substr(entry.Offset, inPage.size() + 1), inPage + "\r") << h.Utf8;
    // The index keeps the title with its ordinary blank and its indent, cut to the field's size or
    // filled up with zero bytes; only the page gets 0xA0.
    std::string title(plain.substr(0, book::kChapterTitleSize));
    title.resize(book::kChapterTitleSize, '\0');
    EXPECT_EQ(std::string(entry.Title.begin(), entry.Title.end()), title) << h.Utf8 << ": ordinary blank kept";
  }
}

// A chapter needs its three CRs and its title on the same page. After 8,188 letters the third CR
// is the 8,193rd byte, so all three stay on the first page and the title opens the next; with one
// letter more the third CR moves over as well. In the last case only the end marker follows the
// CRs, and that is no title.
TEST_F(PagingTest, EmptyLinesThatMeetAPageEndStartNoChapter) {
  const TPageCase cases[] = {
      {"three CRs cut 3 + 0", Repeat("x", 8188) + Ansi("\r\n\r\n\r\nГлава 1\r\nтекст\r\n"), {}},
      {"three CRs cut 2 + 1", Repeat("x", 8189) + Ansi("\r\n\r\n\r\nГлава 1\r\nтекст\r\n"), {}},
      {"empty lines at the end of the book", "a\r\n\r\n\r\n", {}},
  };
  for (const TPageCase& c : cases) {
    SetText(c.Text);
    Split();
    EXPECT_EQ(Chapters.ChapterCount, 0) << c.Name;
    EXPECT_EQ(Index().size(), 4u) << c.Name;
    for (int n = 1; n <= PageCount(); ++n) {
      EXPECT_EQ(Page(n).find('\xA0'), std::string::npos) << c.Name << ": keyword blank kept";
    }
  }
}

TEST_F(PagingTest, At199EntriesFurtherChaptersAreLeftOutButStillMarked) {
  std::string text = "start";
  for (int i = 1; i <= 200; ++i) text += Ansi("\r\n\r\n\r\nГлава ") + std::to_string(i);
  text += "\r\n";
  SetText(text);
  Split();
  ASSERT_EQ(PageCount(), 1);
  EXPECT_EQ(EntryCount(), 199);
  // Four bytes of counts, then 24 for each entry: 4,780 bytes here, with nothing kept for chapter
  // 200.
  EXPECT_EQ(Index().size(), 4u + 24u * 199u);
  EXPECT_EQ(std::string(Chapters.Chapters[198].Title.data(), Chapters.Chapters[198].Title.data() + 9),
            Ansi("Глава 199"));
  const std::string page = Page(1);
  EXPECT_NE(page.find(Ansi("Глава") + "\xA0" + "200\r"), std::string::npos);
}

// Every entry names a page file and the offset where its title stands, and
// Data0.txt is little-endian: there are more than 256 pages and offsets
// beyond 255 here.
TEST_F(PagingTest, IndexEntriesPointAtTheirTitles) {
  // Each line is 100 bytes, so a chapter is about 15,000 and the text about 2.25 million, which
  // takes some 275 pages of 8,192 bytes. That carries page numbers past one byte.
  const std::string line = Repeat("z", 98) + "\r\n";
  std::string text;
  for (int i = 1; i <= 150; ++i) {
    text += Ansi("\r\n\r\n\r\nЧасть ") + std::to_string(i) + "\r\n" + Repeat(line, 150);
  }
  SetText(text);
  Split();
  const std::string index = Index();
  const int pages = PageCount();
  ASSERT_GT(pages, 256);
  EXPECT_TRUE(std::filesystem::exists(Dir / ("Data" + std::to_string(pages) + ".txt")));
  EXPECT_FALSE(std::filesystem::exists(Dir / ("Data" + std::to_string(pages + 1) + ".txt")));
  ASSERT_EQ(EntryCount(), 150);
  ASSERT_EQ(index.size(), 4u + 24u * 150u);
  bool sawHighOffset = false;
  for (int i = 0; i < 150; ++i) {
    // A record is the page, the offset and a 20-byte title, the two numbers taking two bytes each.
    const std::string record = index.substr(4 + 24 * i, 24);
    const int page = LE16(record, 0);
    const int offset = LE16(record, 2);
    sawHighOffset |= offset > 255;
    const std::string title = Ansi("Часть ") + std::to_string(i + 1);
    EXPECT_EQ(record.substr(4, title.size()), title);
    EXPECT_EQ(record.substr(4 + title.size()), std::string(20 - title.size(), '\0'));
    ASSERT_LE(page, pages);
    std::string inPage = title;
    // The blank after the keyword stands at index 5, as "Часть" is five bytes in cp1251.
    inPage[5] = '\xA0';
    EXPECT_EQ(Page(page).substr(offset, inPage.size()), inPage) << "entry " << i;
  }
  EXPECT_TRUE(sawHighOffset);
}

// Removes the markers from a volume's pages and the CR that the last page
// puts in place of the byte it replaced; for a text whose pages are all cut
// at line ends this gives back the text without its LF bytes.
std::string Unpage(const std::vector<std::string>& pages) {
  std::string text;
  for (const std::string& page : pages) {
    // Pages that end in 0x0E lose only the marker: their last CR stands for the line end at the
    // cut. The last page loses its added CR as well.
    const bool last = page.back() == '\x0F';
    text += page.substr(0, page.size() - (last ? 2 : 1));
  }
  return text;
}

TEST_F(PagingTest, TheLimitContinuesTheTextInTheNextVolume) {
  std::string text;
  // The lines come to 40,690 bytes, which fill five pages cut at line ends. With two pages a
  // volume that gives volumes of two, two and one.
  for (int i = 0; i < 800; ++i) text += "line " + std::to_string(i) + " " + Repeat("q", 40) + "\r\n";
  SetText(text);

  std::string joined;
  std::optional<size_t> position = 0;
  int volumes = 0;
  while (position) {
    const size_t from = *position;
    position = Split(from, 2);
    ++volumes;
    ASSERT_LE(PageCount(), 2);
    std::vector<std::string> pages;
    for (int n = 1; n <= PageCount(); ++n) pages.push_back(Page(n));
    if (position) {
      EXPECT_GT(*position, from);
      EXPECT_EQ(pages.size(), 2u);
      EXPECT_EQ(pages[0].substr(pages[0].size() - 2), "\r\x0E");
      // The first CR is the text's own line end and the second belongs to the end marker, just as
      // at the end of a book.
      EXPECT_EQ(pages[1].substr(pages[1].size() - 3), "\r\r\x0F") << "a cut at the limit ends the volume";
    }
    joined += Unpage(pages);
  }
  std::string withoutLF;
  for (char c : text) {
    if (c != '\n') withoutLF += c;
  }
  EXPECT_EQ(volumes, 3);
  EXPECT_EQ(joined, withoutLF);
}

// When the page limit falls on the text's last bytes, the first volume still reports a position.
// The next volume then holds a single empty page, CR and 0x0F, whether nothing is left or just a
// line end.
TEST_F(PagingTest, AVolumeCanEndExactlyAtTheTextsEnd) {
  const TPageCase cases[] = {
      {"full page without a break point", Repeat("a", 8192), {Repeat("a", 8192) + "\r\r\x0F", "\r\x0F"}},
      {"cut at the 8,193rd byte", Repeat("a", 8192) + "\r\n", {Repeat("a", 8192) + "\r\r\x0F", "\r\x0F"}},
  };
  for (const TPageCase& c : cases) {
    SetText(c.Text);
    const std::optional<size_t> next = Split(0, 1);
    ASSERT_TRUE(next.has_value()) << c.Name;
    // Read before the next Split, which writes its own Data1.txt over this one.
    const std::string first = Page(1);
    EXPECT_EQ(Split(*next, 1), std::nullopt) << c.Name;
    ExpectPages(c, {first, Page(1)});
    EXPECT_EQ(PageCount(), 1) << c.Name;
  }
}

TEST_F(PagingTest, AFileThatCannotBeWrittenStopsTheVolume) {
  for (const char* blocked : {"Data1.txt", "Data2.txt", "Data0.txt"}) {
    testsupport::TempDir dir;
    // A folder that bears the file's name makes opening it for writing fail. The 18,000 bytes of
    // text need more than two pages, so Data2.txt is reached, and Data0.txt is tried too.
    std::filesystem::create_directory(dir / blocked);
    SetText(Repeat("word. ", 3000));
    book::TSplitSettings settings;
    settings.TempDir = dir.Path();
    try {
      book::SplitVolume(Buffers, 0, Chapters, settings);
      ADD_FAILURE() << blocked << ": no error";
    } catch (const book::EBookFileError& error) {
      EXPECT_EQ(error.FileName(), dir / blocked);
      EXPECT_NE(std::string(error.what()).find(blocked), std::string::npos);
    }
  }
}

}  // namespace

namespace {

// The preview takes its pages from the page road itself: the same bytes,
// page count, chapter entries and second volume as the files of a run, for
// a book of many chapters over more than one volume.
TEST_F(PagingTest, ThePreviewShowsThePagesTheRunWrites) {
  // The text is about 90,600 bytes, roughly a dozen pages. A limit of 3 leaves text for further
  // volumes, while the full limit puts 260 chapters into one volume, more than the 199 entries an
  // index takes.
  std::string text;
  for (int i = 1; i <= 260; ++i)
    text += Ansi("\r\n\r\n\r\nГлава " + std::to_string(i) + "\r\n") + Repeat("Some text. ", 30) + "\r\n";
  for (const int limit : {3, book::kMaxPagesPerVolume}) {
    SCOPED_TRACE("page limit " + std::to_string(limit));
    SetText(text);
    const bool more = Split(0, limit).has_value();
    const int count = PageCount();
    // The buffer is filled again so that the preview starts from the same text as the run did.
    SetText(text);
    const book::TPreviewPages preview = book::PreviewPages(Buffers, limit, 2);
    EXPECT_EQ(preview.MoreVolumes, more);
    EXPECT_EQ(preview.PageCount, count);
    // The 2 bounds only the pages handed back; the page count and the chapters still cover the
    // whole first volume.
    ASSERT_EQ(preview.Pages.size(), static_cast<size_t>(std::min(2, count)));
    for (int n = 1; n <= static_cast<int>(preview.Pages.size()); ++n)
      EXPECT_EQ(std::string(preview.Pages[n - 1].begin(), preview.Pages[n - 1].end()), Page(n)) << "page " << n;
    ASSERT_EQ(static_cast<int>(preview.Chapters.size()), EntryCount());
    const std::string index = Index();
    for (size_t i = 0; i < preview.Chapters.size(); ++i) {
      uint8_t entry[book::kChapterEntrySize];
      // Encoding the preview's entry as the index stores it compares page, offset and title at
      // once, padding included.
      book::EncodeChapterEntry(preview.Chapters[i], entry);
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(entry), sizeof entry), index.substr(4 + 24 * i, 24)) << i;
    }
  }
}

}  // namespace

namespace {

// The chapter rule one CR at a time, as plainly as it reads: at each CR
// with two more after it, skip the run, and a title begins after it unless
// the page or its marker does.
std::vector<size_t> TitlesByTheRule(const std::vector<uint8_t>& page) {
  std::vector<size_t> titles;
  for (size_t i = 0; i < page.size();) {
    if (page[i] == '\r' && i + 2 < page.size() && page[i + 1] == '\r' && page[i + 2] == '\r') {
      while (i < page.size() && page[i] == '\r') ++i;
      // The whole run is skipped, so four CRs before a letter give one title, at index 4. The
      // bounds check covers a run that reaches the page's end, where no title can begin.
      if (i < page.size() && page[i] != book::kMorePagesMarker && page[i] != book::kLastPageMarker) titles.push_back(i);
    } else {
      ++i;
    }
  }
  return titles;
}

// The chapter scan looks for three CRs several bytes at a time: on pages
// dense with runs of one to five CRs, at every place of an eight-byte
// stride and at the page's end, it finds the titles of the rule.
TEST(ChapterScanTest, FindsTheTitlesOfTheRuleWhereverTheCRsFall) {
  // Three of the eight bytes are CR. Odd seeds draw from all eight, markers included; even seeds
  // use only the first four, so three bytes in four are CRs and long runs are common.
  static const uint8_t kBytes[] = {'\r', '\r', '\r', 'a', ' ', book::kMorePagesMarker, book::kLastPageMarker, 0xC3};
  for (uint32_t seed = 1; seed <= 2000; ++seed) {
    uint32_t x = seed;
    // Unsigned arithmetic wraps, so a seed gives the same page on each platform and a failure can
    // be repeated from its number. The shift drops the low bits, which vary least in such a
    // generator.
    auto next = [&x] { return (x = x * 1664525u + 1013904223u) >> 8; };
    // Lengths run from 0 to 69, so empty pages and pages shorter than one stride are covered too.
    std::vector<uint8_t> page(next() % 70);
    for (uint8_t& b : page) b = kBytes[next() % (seed % 2 ? 8 : 4)];
    std::vector<size_t> found;
    book::ForEachChapterTitle(page, [&found](size_t title) { found.push_back(title); });
    ASSERT_EQ(found, TitlesByTheRule(page)) << "seed " << seed;
  }
}

}  // namespace
