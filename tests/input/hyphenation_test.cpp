// Soft hyphens in a run: where the run puts them, and what the pages are
// with them.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "app/core/BookRun.h"
#include "app/core/prepare/Hyphenate.h"
#include "tests/input/InputTestSupport.h"

namespace {

constexpr char kSoft = static_cast<char>(book::kSoftHyphen);

// The pages' text without soft hyphens, blanks and line ends: what a reader sees.
std::string Ink(const inputtest::TConverted& converted) {
  std::string out;
  for (int page = 1;; ++page) {
    const auto found = converted.Entries.find("Data" + std::to_string(page) + ".txt");
    if (found == converted.Entries.end()) break;
    for (const char c : found->second) {
      if (c != kSoft && c != ' ' && c != '\r' && c != '\x0E' && c != '\x0F' && c != '\xA0') out += c;
    }
  }
  return out;
}

size_t SoftHyphens(const inputtest::TConverted& converted) {
  size_t n = 0;
  for (const auto& [name, data] : inputtest::Pages(converted)) n += std::count(data.begin(), data.end(), kSoft);
  return n;
}

// A book of several pages, hyphenated: every page within the page files'
// limit, the same text as without the hyphens, titles in the indexes
// without them.
TEST(HyphenationRunTest, PagesStayWithinTheLimitAndKeepTheText) {
  testsupport::TempDir dir;
  std::string text;
  const std::string sample = testsupport::ReadFileString(inputtest::SampleBook());
  for (int k = 0; k < 4; ++k) text += sample;
  testsupport::WriteFile(dir / "book.txt", text);

  book::TBookSettings on;
  on.Hyphenation = book::THyphenation::hyOn;
  const inputtest::TConverted hyphenated = inputtest::Convert(dir / "book.txt", on);
  const inputtest::TConverted plain = inputtest::Convert(dir / "book.txt");
  ASSERT_EQ(hyphenated.Status, book::TRunStatus::rsDone) << hyphenated.Log.Joined();
  ASSERT_EQ(plain.Status, book::TRunStatus::rsDone);
  EXPECT_GT(SoftHyphens(hyphenated), 1000u);
  EXPECT_EQ(SoftHyphens(plain), 0u) << "a text book keeps its pages by default";
  const auto pages = inputtest::Pages(hyphenated);
  EXPECT_GT(pages.size(), inputtest::Pages(plain).size()) << "the hyphens take room";
  for (const auto& [name, data] : pages) EXPECT_LE(data.size(), 8195u) << name;
  EXPECT_TRUE(Ink(hyphenated) == Ink(plain)) << "the same text";
  EXPECT_EQ(inputtest::Chapters(hyphenated), inputtest::Chapters(plain));
  const std::string& index = hyphenated.Entries.at("Index.txt");
  EXPECT_EQ(std::count(index.begin(), index.end(), kSoft), 0) << "no title has a soft hyphen";
}

// Off, and in exact mode, no soft hyphen anywhere; auto puts them into a
// book read from FB2.
TEST(HyphenationRunTest, OffAndExactPutNoneAutoPutsThemIntoAnFb2) {
  testsupport::TempDir dir;
  std::string fb2 =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?><FictionBook xmlns=\"http://www.gribuser.ru/xml/fictionbook/2.0\">"
      "<description><title-info><book-title>Сказка</book-title></title-info></description><body><section>"
      "<title><p>Глава первая</p></title>";
  for (int k = 0; k < 50; ++k) fb2 += "<p>Молоко, машина и корова стояли у большого дома.</p>";
  fb2 += "</section></body></FictionBook>";
  testsupport::WriteFile(dir / "book.fb2", fb2);
  book::TBookSettings off, exact;
  off.Hyphenation = book::THyphenation::hyOff;
  exact.Exact = true;
  exact.Hyphenation = book::THyphenation::hyOn;
  const inputtest::TConverted automatic = inputtest::Convert(dir / "book.fb2");
  ASSERT_EQ(automatic.Status, book::TRunStatus::rsDone) << automatic.Log.Joined();
  EXPECT_GE(SoftHyphens(automatic), 50u * 7);
  EXPECT_EQ(SoftHyphens(inputtest::Convert(dir / "book.fb2", off)), 0u);
  EXPECT_EQ(SoftHyphens(inputtest::Convert(inputtest::SampleBook(), exact)), 0u);
}

}  // namespace
