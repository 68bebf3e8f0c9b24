#include "app/core/pages/FullIndex.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "app/core/BookRun.h"
#include "app/core/pack/Midlet.h"
#include "app/core/pages/Paging.h"
#include "app/core/plan/SizedVolumes.h"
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
    // Behind the chapters, nothing or two bits for each page: the seams,
    // then which of them were cut at the page's limit.
    const size_t bits = (Pages + 7) / 8;
    if (at < b.size()) {
      EXPECT_EQ(b.size() - at, 2 * bits) << "the seam bits";
      for (unsigned p = 0; p < Pages && at + bits + p / 8 < b.size(); ++p) {
        Seams.push_back((b[at + p / 8] >> (p % 8) & 1) != 0);
        Glued.push_back((b[at + bits + p / 8] >> (p % 8) & 1) != 0);
        EXPECT_TRUE(Seams.back() || !Glued.back()) << "a page glued without a seam: " << p + 1;
      }
    }
    Seams.resize(Pages, false);
    Glued.resize(Pages, false);
  }
  unsigned Pages = 0;
  std::vector<bool> Seams;  // by page - 1
  std::vector<bool> Glued;  // by page - 1
  std::vector<unsigned> Lengths;
  std::vector<TIndexChapter> Chapters;
};

// A run's log that keeps nothing.
class TQuietLog : public book::TRunLog {
 public:
  void Clear() override {}
  void AddLine(const std::string&) override {}
};

// A small stand-in for the reader template in dir, written by Python's zipfile.
bool WriteTemplate(const testsupport::TempDir& dir) {
  const std::string script =
      "import sys, zipfile\n"
      "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:\n"
      "    z.writestr('Veldo.class', bytes(range(256)))\n"
      "    z.writestr('Veldo.png', b'\\x89PNG\\r\\n\\x1a\\n' + bytes(40))\n";
  return testsupport::RunPython(script, {dir / "Zandora.dat"}).ExitCode == 0;
}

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
  ASSERT_TRUE(WriteTemplate(dir));
  std::string text;
  for (int i = 1; i <= 40; ++i) text += Ansi("\n\n\nГлава " + std::to_string(i) + "\n") + std::string(500, 'x') + ".\n";
  testsupport::WriteFile(dir / "book.txt", text);

  TQuietLog log;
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
  std::string lastTitle;
  for (const std::string volume : {"Book", "Book2"}) {
    ASSERT_EQ(withoutIndex.count(volume + "/Index.txt"), 1u) << volume;
    const TParsedIndex index(withoutIndex[volume + "/Index.txt"]);
    const std::string& page1 = withoutIndex[volume + "/Data1.txt"];
    EXPECT_EQ(index.Pages, LE16(withoutIndex[volume + "/Data0.txt"], 0)) << volume;
    // Each volume its own chapters; the second begins inside one of the
    // first's, which its first entry names.
    const bool continued = volume == "Book2";
    if (continued) {
      ASSERT_NE(page1.substr(0, 3), "\r\r\r") << "the fixture: volume 2 starts inside a chapter";
    }
    EXPECT_EQ(index.Chapters.size(), LE16(withoutIndex[volume + "/Data0.txt"], 2) + (continued ? 1u : 0u)) << volume;
    if (continued) {
      ASSERT_FALSE(index.Chapters.empty());
      EXPECT_EQ(index.Chapters[0].Page * 100 + index.Chapters[0].Offset, 100u);
      EXPECT_EQ(index.Chapters[0].Title, lastTitle);
    }
    if (!index.Chapters.empty()) lastTitle = index.Chapters.back().Title;
    withoutIndex.erase(volume + "/Index.txt");
  }
  EXPECT_EQ(withoutIndex, runs[true]);
}

// The first line of a volume has no empty lines before it: it is a chapter
// when it is a heading, and only then.
TEST(FullIndexFirstLineTest, AHeadingOnTheFirstLineIsAChapter) {
  struct TCase {
    std::string FirstLine;
    bool Chapter;
  };
  const TCase cases[] = {
      {"Глава 1. Начало", true},          {"ГЛАВА V", true},       {"  Часть XII", true},
      {"[[Пролог]]", true},               {"Книга\u00A0" "2", true}, {"Просто текст", false},
      {"Главный герой", false},           {"Глава", false},        {"Глава ", false},
      {"Книга о пятистах главах", false}, {"Часть первая", false}, {"", false},
  };
  for (const TCase& c : cases) {
    testsupport::TempDir dir;
    book::TFullIndex index(dir.Path());
    const std::string line = c.FirstLine.size() > 0 && c.FirstLine[0] == '[' ? c.FirstLine : Ansi(c.FirstLine);
    const std::string page = line + "\r" + Ansi("текст") + "\r\r\r" + Ansi("Глава 2") + "\r\x0F";
    index.PageWritten(1, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(page.data()), page.size()));
    const std::vector<uint8_t> bytes = index.Encode(1);
    const TParsedIndex parsed(std::string(bytes.begin(), bytes.end()));
    ASSERT_EQ(parsed.Chapters.size(), c.Chapter ? 2u : 1u) << c.FirstLine;
    if (c.Chapter) {
      EXPECT_EQ(parsed.Chapters[0].Offset, 0u) << c.FirstLine;
      std::string title = line;
      std::replace(title.begin(), title.end(), '\xA0', ' ');
      EXPECT_EQ(parsed.Chapters[0].Title, title);
    }
    EXPECT_EQ(parsed.Chapters.back().Title, Ansi("Глава 2")) << c.FirstLine;
  }
}

// A volume that begins inside a chapter names it at its start; one that
// begins with a chapter, its empty lines at the end of the volume before,
// starts with that chapter alone.
TEST(FullIndexFirstLineTest, AVolumeGoesOnInsideTheChapterBefore) {
  testsupport::TempDir dir;
  book::TFullIndex index(dir.Path());
  auto page = [&](int number, const std::string& bytes) {
    index.PageWritten(number, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
  };
  page(1, Ansi("Текст\r\r\rГлава 3. Ветер\rначало главы\r\x0F"));
  index.VolumeWritten(1);
  // Two of its CRs are the text's, the third the volume's own.
  page(1, Ansi("её продолжение\r\r\r\x0F"));
  const std::vector<uint8_t> second = index.Encode(1);
  index.VolumeWritten(1);
  page(1, Ansi("\rГлава 4\rтекст\r\x0F"));
  const std::vector<uint8_t> third = index.Encode(1);
  const TParsedIndex goesOn(std::string(second.begin(), second.end()));
  ASSERT_EQ(goesOn.Chapters.size(), 1u);
  EXPECT_EQ(goesOn.Chapters[0].Title, Ansi("Глава 3. Ветер"));
  EXPECT_EQ(goesOn.Chapters[0].Page * 100 + goesOn.Chapters[0].Offset, 100u);
  const TParsedIndex parsed(std::string(third.begin(), third.end()));
  ASSERT_EQ(parsed.Chapters.size(), 1u);
  EXPECT_EQ(parsed.Chapters[0].Title, Ansi("Глава 4"));
  EXPECT_EQ(parsed.Chapters[0].Offset, 1u);
}

// One paragraph of 40 KB: each cut inside it is marked as a seam, the cuts
// at line ends are not, and the pages with their seams joined again give
// back the text.
TEST_F(FullIndexTest, CutsInsideAParagraphAreMarkedAsSeams) {
  std::string paragraph = "  ";
  for (int k = 0; paragraph.size() < 40000; ++k) paragraph += Ansi("Предложение номер " + std::to_string(k) + ". ");
  paragraph.pop_back();
  std::string text = Ansi("Начало\r\n") + paragraph + "\r\n";
  for (int k = 0; k < 200; ++k) text += Ansi("  Короткий абзац номер " + std::to_string(k) + "\r\n");
  Split(text);
  const TParsedIndex index(File("Index.txt"));
  ASSERT_GE(index.Pages, 6u);
  std::string joined;
  unsigned seams = 0;
  for (unsigned p = 1; p <= index.Pages; ++p) {
    std::string page = File("Data" + std::to_string(p) + ".txt");
    page.resize(index.Lengths[p - 1]);
    if (index.Seams[p - 1]) {
      ++seams;
      ASSERT_GE(page.size(), 2u);
      EXPECT_EQ(page.substr(page.size() - 2), ".\r") << "page " << p << " ends a sentence";
      page.back() = ' ';
    }
    joined += page;
  }
  EXPECT_EQ(seams, 4u) << "40 KB in pages of 8 KB";
  EXPECT_FALSE(index.Seams[index.Pages - 1]) << "the last page goes on nowhere";
  std::string expected = text;
  expected.erase(std::remove(expected.begin(), expected.end(), '\n'), expected.end());
  const auto parted = std::mismatch(expected.begin(), expected.end(), joined.begin(), joined.end());
  // The volume's last page ends with a CR of its own.
  EXPECT_TRUE(joined == expected + "\r") << "the pages joined at their seams are the text; they part at "
                                         << parted.first - expected.begin() << " of " << expected.size();
  // Data pages stay as they are: the same text cut without the index.
  book::TTextBuffers again;
  again.TextBuf.assign(text.begin(), text.end());
  again.TextBuf.push_back(0);
  testsupport::TempDir plain;
  book::TSplitSettings settings;
  settings.TempDir = plain.Path();
  book::TChapterTable chapters;
  ASSERT_EQ(book::SplitVolume(again, 0, chapters, settings), std::nullopt);
  for (unsigned p = 1; p <= index.Pages; ++p)
    EXPECT_EQ(ReadFileString(plain / ("Data" + std::to_string(p) + ".txt")), File("Data" + std::to_string(p) + ".txt")) << p;
}

// A paragraph of 40 KB with no sentence end in it («сл1 сл2 ... сл6010»),
// and one of sentences: the cuts at the page's limit are marked glued, the
// cuts at a sentence's blank are not, and the pages joined by those bits
// (the CR dropped where glued, a blank for it elsewhere) give back the text,
// whether a cut fell inside a word, beside a blank or before one.
TEST_F(FullIndexTest, GluedSeamsAreTheCutsAtThePagesLimit) {
  std::string words = "  ";
  for (int k = 1; k <= 6010; ++k) words += Ansi("сл" + std::to_string(k)) + (k < 6010 ? " " : "");
  std::string sentences = "  ";
  for (int k = 0; sentences.size() < 20000; ++k) sentences += Ansi("Предложение номер " + std::to_string(k) + ". ");
  sentences.pop_back();
  const std::string text = Ansi("Начало\r\n") + words + "\r\n" + sentences + "\r\n" + Ansi("  Конец.\r\n");
  Split(text);
  const TParsedIndex index(File("Index.txt"));
  std::string joined;
  unsigned glued = 0, sentence = 0;
  for (unsigned p = 1; p <= index.Pages; ++p) {
    std::string page = File("Data" + std::to_string(p) + ".txt");
    page.resize(index.Lengths[p - 1]);
    if (index.Seams[p - 1]) {
      ASSERT_EQ(page.back(), '\r') << p;
      page.pop_back();
      if (index.Glued[p - 1]) {
        ++glued;
        EXPECT_EQ(page.find('\r'), std::string::npos) << "one line cut at the limit: page " << p;
        EXPECT_GE(page.size(), 8191u) << "one line cut at the limit: page " << p;
      } else {
        ++sentence;
        EXPECT_EQ(page.back(), '.') << "cut at a sentence's end: page " << p;
        page += ' ';
      }
    }
    joined += page;
  }
  EXPECT_GE(glued, 4u);
  EXPECT_GE(sentence, 2u);
  std::string expected = text;
  expected.erase(std::remove(expected.begin(), expected.end(), '\n'), expected.end());
  EXPECT_TRUE(joined == expected + "\r") << "the pages joined by their bits are the text";
  // Pages cut for volumes by .jar size know the same.
  book::TTextBuffers again;
  again.TextBuf.assign(text.begin(), text.end());
  again.TextBuf.push_back(0);
  std::vector<bool> cut;
  for (const book::TBookPage& page : book::CutBookPages(again)) cut.push_back(page.Glued);
  EXPECT_EQ(cut, index.Glued);
}

// A book that opens with its cover picture (an FB2 whose body has its own
// title) has no chapter there; a bracket heading on the first line still is.
TEST(FullIndexFirstLineTest, ACoverOnTheFirstLineIsNoChapter) {
  const struct {
    const char* First;
    size_t Chapters;
  } cases[] = {{"[[cover.png]]", 1}, {"[[_43241_1.png]]", 1}, {"[[Пролог]]", 2}, {"[[cover.png and more]]", 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.First);
    testsupport::TempDir dir;
    book::TTextBuffers buffers;
    const std::string text = Ansi(std::string(c.First) + "\r\n\r\n\r\nГлава 1\r\n  Текст.\r\n");
    buffers.TextBuf.assign(text.begin(), text.end());
    buffers.TextBuf.push_back(0);
    book::TFullIndex index(dir.Path());
    book::TSplitSettings settings;
    settings.TempDir = dir.Path();
    settings.Pages = &index;
    book::TChapterTable chapters;
    ASSERT_EQ(book::SplitVolume(buffers, 0, chapters, settings), std::nullopt);
    const TParsedIndex parsed(ReadFileString(dir / "Index.txt"));
    ASSERT_EQ(parsed.Chapters.size(), c.Chapters);
    EXPECT_EQ(parsed.Chapters.back().Title, Ansi("Глава 1"));
  }
}

// Volumes cut by the size of their .jar take their pages from the same
// cutter: the same pages are marked as seams.
TEST_F(FullIndexTest, PagesCutForSizedVolumesKnowTheirSeams) {
  std::string text = Ansi("Начало\r\n  ");
  for (int k = 0; text.size() < 30000; ++k) text += Ansi("Предложение номер " + std::to_string(k) + ". ");
  text += "\r\n";
  for (int k = 0; k < 400; ++k) text += Ansi("  Абзац " + std::to_string(k) + "\r\n");
  Split(text);
  const TParsedIndex index(File("Index.txt"));
  book::TTextBuffers again;
  again.TextBuf.assign(text.begin(), text.end());
  again.TextBuf.push_back(0);
  const std::vector<book::TBookPage> pages = book::CutBookPages(again);
  ASSERT_EQ(pages.size(), index.Pages);
  std::vector<bool> seams;
  for (const book::TBookPage& page : pages) seams.push_back(page.Seam);
  EXPECT_EQ(seams, index.Seams);
  EXPECT_EQ(std::count(seams.begin(), seams.end(), true), 3) << "30 KB of one paragraph in pages of 8 KB";
}

// A heading whose line a page cut splits at ". ": one chapter, whose title
// is the whole line; the page files keep the cut and Data0.txt its 20 bytes.
TEST_F(FullIndexTest, AHeadingSplitByASeamIsOneTitle) {
  const std::string heading = Ansi("Глава 7. Длинное название главы");
  std::string text = std::string(8170, 'a') + "\r\n\r\n\r\n" + heading + "\r\n" + Ansi("  Текст главы.\r\n");
  Split(text);
  const TParsedIndex index(File("Index.txt"));
  ASSERT_EQ(index.Pages, 2u);
  EXPECT_TRUE(index.Seams[0]);
  ASSERT_EQ(index.Chapters.size(), 1u);
  EXPECT_EQ(index.Chapters[0].Title, heading);
  const std::string data0 = File("Data0.txt");
  EXPECT_EQ(data0.substr(8, 8), Ansi("Глава 7.")) << "Data0.txt keeps the line as the page has it";
  const std::string page1 = File("Data1.txt");
  EXPECT_EQ(page1.substr(page1.size() - 3), ".\r\x0E");
}

// Volumes cut by the size of their .jar: each that begins inside a chapter
// names it first, as volumes cut by their page count do.
TEST(FullIndexRunTest, SizedVolumesNameTheChapterTheyGoOnWith) {
  testsupport::TempDir dir;
  ASSERT_TRUE(WriteTemplate(dir));
  std::string text;
  uint32_t seed = 1251;
  for (int i = 1; i <= 12; ++i) {
    text += Ansi("\n\n\nГлава " + std::to_string(i) + ". Длинная\n");
    for (int k = 0; k < 500; ++k) {
      seed = seed * 1103515245u + 12345u;
      text += std::string(1 + (seed >> 16) % 7, static_cast<char>('a' + (seed >> 8) % 26)) + (k % 9 == 8 ? ".\n" : " ");
    }
  }
  testsupport::WriteFile(dir / "book.txt", text);
  TQuietLog log;
  book::TBookSettings settings;
  settings.SourcePath = dir / "book.txt";
  settings.BookName = "Book";
  settings.WorkDir = dir.Path();
  settings.MaxJarSize = 6000;
  book::TBookBuilder builder;
  ASSERT_EQ(builder.ConvertBook(settings, log), book::TRunStatus::rsDone);
  std::string lastTitle;
  int goOn = 0;
  for (int volume = 1; fs::exists(dir / ("Midlets/" + book::VolumeName("Book", volume) + ".jar")); ++volume) {
    std::map<std::string, std::string> files;
    for (const testsupport::ZipEntry& e :
         testsupport::ReadArchiveWithPython(dir / ("Midlets/" + book::VolumeName("Book", volume) + ".jar"))) {
      files[e.Name] = std::string(e.Data.begin(), e.Data.end());
    }
    const TParsedIndex index(files["Index.txt"]);
    ASSERT_FALSE(index.Chapters.empty()) << volume;
    if (volume > 1 && files["Data1.txt"].substr(0, 3) != "\r\r\r") {
      ++goOn;
      EXPECT_EQ(index.Chapters[0].Page * 100 + index.Chapters[0].Offset, 100u) << volume;
      EXPECT_EQ(index.Chapters[0].Title, lastTitle) << volume;
    }
    lastTitle = index.Chapters.back().Title;
  }
  EXPECT_GE(goOn, 2) << "volumes that begin inside a chapter";
}

// A volume whose chapters overflow the file's limit: the run's log says
// how many were left out.
TEST(FullIndexRunTest, ChaptersLeftOutAreLogged) {
  testsupport::TempDir dir;
  ASSERT_TRUE(WriteTemplate(dir));
  std::string text;
  for (int i = 1; i <= 1200; ++i) text += "\n\n\n" + std::to_string(i) + std::string(250, 'T') + "\ntext.\n";
  testsupport::WriteFile(dir / "book.txt", text);
  class TLines : public book::TRunLog {
   public:
    void Clear() override {}
    void AddLine(const std::string& line) override { Lines.push_back(line); }
    std::vector<std::string> Lines;
  } log;
  book::TBookSettings settings;
  settings.SourcePath = dir / "book.txt";
  settings.BookName = "Book";
  settings.WorkDir = dir.Path();
  book::TBookBuilder builder;
  ASSERT_EQ(builder.ConvertBook(settings, log), book::TRunStatus::rsDone);
  const std::string jar = dir / "Midlets/Book.jar";
  std::string index;
  for (const testsupport::ZipEntry& e : testsupport::ReadArchiveWithPython(jar)) {
    if (e.Name == "Index.txt") index.assign(e.Data.begin(), e.Data.end());
  }
  const TParsedIndex parsed(index);
  ASSERT_LT(parsed.Chapters.size(), 1200u);
  const std::string expected = "   в оглавление тома не вошли глав: " + std::to_string(1200 - parsed.Chapters.size()) +
                               " (файл «Index.txt» достиг предела 256 КБ)";
  EXPECT_NE(std::find(log.Lines.begin(), log.Lines.end(), expected), log.Lines.end()) << testing::PrintToString(log.Lines);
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
