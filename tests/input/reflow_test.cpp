#include "app/input/Reflow.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app/input/InputCancel.h"
#include "tests/input/InputTestSupport.h"

namespace {

// The sample book cut at 64 columns as old text libraries cut books, each
// paragraph keeping its indent, in the encoding asked for.
const char kWrap[] = R"PY(
import sys, textwrap
source, target, encoding = sys.argv[1:4]
lines = open(source, encoding='cp1251', newline='').read().split('\r\n')
out = []
for line in lines:
    indent = line[:len(line) - len(line.lstrip())]
    if len(line) <= 64:
        out.append(line)
        continue
    wrapped = textwrap.wrap(line.strip(), width=64 - len(indent.expandtabs(4)), break_on_hyphens=False)
    out.append(indent + wrapped[0])
    out.extend(wrapped[1:])
open(target, 'w', encoding=encoding, newline='').write('\r\n'.join(out))
)PY";

class ReflowTest : public ::testing::Test {
 protected:
  std::string Wrapped(const std::string& encoding) {
    const std::string path = Dir / ("wrapped-" + encoding + ".txt");
    const testsupport::CommandResult made = testsupport::RunPython(kWrap, {inputtest::SampleBook(), path, encoding});
    EXPECT_EQ(made.ExitCode, 0) << made.Output;
    return path;
  }
  testsupport::TempDir Dir;
};

// Joined again, the cut book gives the pages of the book as it was written:
// paragraphs whole, headings and their empty lines where they were.
TEST_F(ReflowTest, AHardWrappedBookIsJoinedBackIntoItsParagraphs) {
  const inputtest::TConverted original = inputtest::Convert(inputtest::SampleBook());
  ASSERT_EQ(original.Status, book::TRunStatus::rsDone);
  for (const char* encoding : {"utf-8", "cp1251"}) {
    SCOPED_TRACE(encoding);
    const std::string wrapped = Wrapped(encoding);
    const inputtest::TConverted joined = inputtest::Convert(wrapped, {}, "Book", false);
    ASSERT_EQ(joined.Status, book::TRunStatus::rsDone) << joined.Log.Joined();
    EXPECT_NE(joined.Log.Joined().find("строки склеены в абзацы"), std::string::npos) << joined.Log.Joined();
    EXPECT_EQ(inputtest::Chapters(joined), inputtest::Chapters(original));
    EXPECT_EQ(inputtest::PageText(joined), inputtest::PageText(original));

    book::TBookSettings off;
    off.Reflow = book::TReflowMode::rfOff;
    const inputtest::TConverted kept = inputtest::Convert(wrapped, off, "Book", false);
    ASSERT_EQ(kept.Status, book::TRunStatus::rsDone);
    EXPECT_EQ(kept.Log.Joined().find("склеены"), std::string::npos);
    EXPECT_NE(inputtest::PageText(kept), inputtest::PageText(original));
  }
  // Off keeps a cp1251 book's classic output whatever it looks like.
  book::TBookSettings off, exact;
  off.Reflow = book::TReflowMode::rfOff;
  exact.Exact = true;
  EXPECT_TRUE(inputtest::Pages(inputtest::Convert(Wrapped("cp1251"), off, "Book", false)) ==
              inputtest::Pages(inputtest::Convert(Wrapped("cp1251"), exact, "Book", false)));
}

TEST(ReflowDetectionTest, OnlyTextCutAtOneWidthLooksHardWrapped) {
  std::string verse, table, prose;
  for (int i = 0; i < 80; ++i) {
    verse += i % 5 == 4 ? "\n" : "Короткая строка стиха номер " + std::to_string(i) + ",\n";
    table += "item " + std::to_string(1000 + i) + " .......................................... 12.50\n";
  }
  EXPECT_FALSE(bookinput::LooksHardWrapped(verse, false));
  EXPECT_FALSE(bookinput::LooksHardWrapped(table, true));  // one length throughout: a listing
  EXPECT_FALSE(bookinput::LooksHardWrapped("", false));
  // One line per paragraph, however long: nothing to join.
  for (int i = 0; i < 80; ++i) prose += "  " + std::string(200 + i % 7, 'a') + "\n";
  EXPECT_FALSE(bookinput::LooksHardWrapped(prose, false));
  // The look reads the whole book: a set stop flag ends it.
  const std::atomic<bool> stop{true};
  EXPECT_THROW(bookinput::LooksHardWrapped(prose, false, &stop), bookinput::EInputCancelled);
}

TEST(ReflowDetectionTest, ShortLinesIndentsAndPictureLinesEndParagraphs) {
  const std::string text =
      "Heading\r\n"
      "\r\n"
      "  First paragraph begins here and runs on to the wrap width of\r\n"
      "this text, where it was cut; its last line is short.\r\n"
      "  Second paragraph, indented, runs on to the wrap width and is\r\n"
      "cut kto-\r\n"
      "[[picture]]\r\n"
      "nibud at a hyphen.\r\n";
  EXPECT_EQ(bookinput::Reflow(text),
            "Heading\r\n"
            "\r\n"
            "  First paragraph begins here and runs on to the wrap width of this text, where it was cut; its last line is short.\r\n"
            "  Second paragraph, indented, runs on to the wrap width and is cut kto-\r\n"
            "[[picture]]\r\n"
            "nibud at a hyphen.\r\n");
}

}  // namespace

namespace {

// The look as first written: every line in a list, the width by sorting
// their lengths, then one walk over the list.
bool ReferenceLook(std::string_view text, bool strict) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\f' || c == '\xA0'; };
  std::vector<std::string_view> lines;
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(at, end - at);
    while (!line.empty() && (line.back() == '\r' || blank(line.back()))) line.remove_suffix(1);
    lines.push_back(line);
    at = end + 1;
  }
  std::vector<size_t> lengths;
  for (std::string_view line : lines)
    if (!line.empty()) lengths.push_back(line.size());
  if (lengths.empty()) return false;
  std::nth_element(lengths.begin(), lengths.begin() + static_cast<long>(lengths.size() * 95 / 100), lengths.end());
  const size_t width = lengths[lengths.size() * 95 / 100];
  if (width < 40 || width > 120) return false;
  size_t nonEmpty = 0, nearWidth = 0, beyond = 0, continued = 0, punctuated = 0;
  std::vector<size_t> nearLengths(width + 1, 0);
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string_view line = lines[i];
    if (line.empty()) continue;
    ++nonEmpty;
    if (line.size() * 4 >= width * 3 && line.size() <= width) {
      ++nearWidth;
      ++nearLengths[line.size()];
      if (std::string_view(",.;:!?").find(line.back()) != std::string_view::npos) ++punctuated;
    }
    if (line.size() > width + 2) ++beyond;
    if (i > 0 && !blank(line.front()) && lines[i - 1].size() * 4 >= width * 3) ++continued;
  }
  if (nonEmpty < (strict ? 50u : 20u)) return false;
  if (nearWidth * 100 < nonEmpty * (strict ? 70 : 50) || beyond * 100 > nonEmpty * (strict ? 1 : 3)) return false;
  if (continued * 100 < nonEmpty * (strict ? 40 : 25)) return false;
  if (punctuated * 2 > nearWidth) return false;
  return !strict || *std::max_element(nearLengths.begin(), nearLengths.end()) * 2 < nearWidth;
}

// Lines about one width long (or of any length), with indents, trailing
// blanks of every kind, both line ends, empty lines and lines of 128 bytes
// and more: what the look counts, and where its pieces may be cut.
std::string LinesText(std::mt19937& random) {
  static const char kTails[][4] = {"", ".", ",", "!", " ", "\t", "\xA0", " \f", "-"};
  std::string text;
  const size_t width = 30 + random() % 110;
  const bool even = random() % 3 != 0;
  const size_t lines = random() % 260;
  for (size_t l = 0; l < lines; ++l) {
    if (random() % 12 == 0) text += random() % 2 ? "  " : "\t";
    size_t length = even ? width - random() % (width / 3 + 1) : random() % (2 * width + 1);
    if (random() % 40 == 0) length = 128 + random() % 60;
    for (size_t k = 0; k < length; ++k) text += random() % 7 == 0 ? ' ' : static_cast<char>('a' + random() % 3);
    text += kTails[random() % std::size(kTails)];
    text += random() % 3 != 0 ? "\r\n" : "\n";
    if (random() % 15 == 0) text += "\r\n";
  }
  if (random() % 4 == 0 && !text.empty()) text.pop_back();
  return text;
}

}  // namespace

// Counted in pieces, the look gives the verdict of the list of lines on
// every text and wherever the pieces are cut, one after another or at once.
TEST(ReflowDetectionTest, PiecesGiveTheVerdictOfTheWholeList) {
  std::mt19937 random(31);
  const bookinput::TSpread threads = [](size_t count, const std::function<void(size_t)>& work) {
    std::atomic<size_t> next{0};
    auto run = [&] {
      for (size_t i; (i = next++) < count;) work(i);
    };
    std::vector<std::thread> pool;
    for (int t = 0; t < 3; ++t) pool.emplace_back(run);
    run();
    for (std::thread& thread : pool) thread.join();
  };
  int wrapped = 0;
  for (int round = 0; round < 3000; ++round) {
    const std::string text = LinesText(random);
    for (const bool strict : {false, true}) {
      const bool expected = ReferenceLook(text, strict);
      wrapped += expected;
      const size_t piece = 1 + random() % 400;
      ASSERT_EQ(bookinput::LooksHardWrapped(text, strict), expected) << "round " << round;
      ASSERT_EQ(bookinput::LooksHardWrapped(text, strict, nullptr, round % 2 ? threads : bookinput::TSpread{}, piece),
                expected)
          << "round " << round << ", pieces of " << piece;
    }
  }
  // Both verdicts are tried often.
  EXPECT_GT(wrapped, 600);
  EXPECT_LT(wrapped, 5400);
}
