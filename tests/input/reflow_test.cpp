#include "app/input/Reflow.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>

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
