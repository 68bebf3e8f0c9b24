/*
 * Checks the text normalisation against fixed input and output pairs, each small enough to read by
 * eye. Most cases go through one helper that fills a fresh buffer, runs PrepareText and returns
 * the bytes before the closing zero. The tables take line ends and blank runs first, then bracket
 * lines, whose expansion depends on the line ends already being CR LF. The remaining tests set up
 * what a table row can't show: where the text ends, and buffers that must grow.
 */
#include "app/core/prepare/PrepareText.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Runs the normalisation on text (bytes) and gives what TextBuf then holds,
// up to its zero byte.
std::string Normalise(const std::string& text) {
  book::TTextBuffers buffers;
  buffers.TextBuf.assign(text.begin(), text.end());
  buffers.TextBuf.push_back(0);
  const size_t length = book::PrepareText(buffers);
  // The returned length leaves out the zero byte, so the buffer must hold at least length + 1
  // bytes; at() throws if it doesn't.
  EXPECT_EQ(buffers.TextBuf.at(length), 0) << "the result is followed by a zero byte";
  return std::string(buffers.TextBuf.begin(), buffers.TextBuf.begin() + static_cast<long>(length));
}

struct TCase {
  const char* Name;
  std::string Input;
  std::string Expected;
};

TEST(PrepareTextTest, LineEndsAndBlankRuns) {
  // What stands before a run decides its width: in "a\n \tb" the run follows a LF and becomes two
  // blanks, while at the very start there is no LF and it becomes one.
  const TCase cases[] = {
      {"LF only becomes CR LF", "one\ntwo\n", "one\r\ntwo\r\n"},
      {"CR LF stays one pair", "one\r\ntwo\r\n", "one\r\ntwo\r\n"},
      {"lone CR stays", "one\rtwo", "one\rtwo"},
      {"LF as first byte gets a CR", "\nx", "\r\nx"},
      {"run inside a line is one blank", "a\t\t b", "a b"},
      {"run at a line start is two blanks", "a\r\n\t\t b", "a\r\n  b"},
      {"run after a lone LF is two blanks", "a\n \tb", "a\r\n  b"},
      {"run at the very start is one blank", "\t\t b", " b"},
      {"a single blank at a line start doubles", "a\r\n b", "a\r\n  b"},
      {"run before a line end stays for the pager", "a \t\r\nb", "a \r\nb"},
      {"run after a lone CR is one blank", "a\r\t\tb", "a\r b"},
      {"Cyrillic bytes pass unchanged", "\xC3\xEB\xE0\xE2\xE0 \xB8\xA8\n", "\xC3\xEB\xE0\xE2\xE0 \xB8\xA8\r\n"},
  };
  for (const TCase& c : cases) EXPECT_EQ(Normalise(c.Input), c.Expected) << c.Name;
}

TEST(PrepareTextTest, BracketLines) {
  const std::string four = "[[abc]]\r\n[[abc]]1\r\n[[abc]]2\r\n[[abc]]3\r\n";
  // An expansion consumes its source line through the LF, and a bracket line is recognised by the
  // LF before it; that is why "[[x]]" right after "[[abc]]" is merely copied.
  const TCase cases[] = {
      {"expanded, rest of the line dropped", "Text\r\n[[abc]] tail\r\nNext\r\n",
       "Text\r\n" + four + "Next\r\n"},
      {"LF-only text is expanded after its CRs are added", "Text\n[[abc]] tail\nNext\n",
       "Text\r\n" + four + "Next\r\n"},
      {"at the very start not expanded", "[[abc]]\r\nNext", "[[abc]]\r\nNext"},
      {"blanks before the brackets: not expanded", "a\r\n [[abc]]\r\n", "a\r\n  [[abc]]\r\n"},
      {"single bracket copied", "a\r\n[abc]\r\n", "a\r\n[abc]\r\n"},
      {"no closing bracket", "a\r\n[[abc\r\nb", "a\r\n" + four + "b"},
      {"title cut at the first closing bracket", "a\r\n[[ab]cd]]\r\n",
       "a\r\n[[ab]]\r\n[[ab]]1\r\n[[ab]]2\r\n[[ab]]3\r\n"},
      {"a bracket line right after another is copied", "a\r\n[[abc]]\r\n[[x]]\r\nb",
       "a\r\n" + four + "[[x]]\r\nb"},
      {"last line without a line end", "a\r\n[[abc]]", "a\r\n" + four},
      {"the bare brackets at the end", "a\r\n[[", "a\r\n[[]]\r\n[[]]1\r\n[[]]2\r\n[[]]3\r\n"},
      {"lone LF then one bracket at the end", "a\n[", "a\r\n["},
      {"title ends at a lone CR", "a\r\n[[ab\rc]]\r\nz",
       "a\r\n[[ab]]\r\n[[ab]]1\r\n[[ab]]2\r\n[[ab]]3\r\nz"},
  };
  for (const TCase& c : cases) EXPECT_EQ(Normalise(c.Input), c.Expected) << c.Name;
}

TEST(PrepareTextTest, ZeroByteEndsTheText) {
  // The explicit length, 4 + 1 + 4 + 6 = 15, keeps the bytes after the embedded zero, where a
  // plain literal would stop at "one\n".
  const std::string text("one\n\0two\n[[x]]\n", 15);
  EXPECT_EQ(Normalise(text), "one\r\n");

  // A buffer without any zero byte ends at its last byte.
  book::TTextBuffers buffers;
  const std::string plain = "a\nb";
  buffers.TextBuf.assign(plain.begin(), plain.end());
  const size_t length = book::PrepareText(buffers);
  EXPECT_EQ(std::string(buffers.TextBuf.begin(), buffers.TextBuf.begin() + static_cast<long>(length)),
            "a\r\nb");
}

// The source alone is longer than the least buffer size, and both passes
// lengthen it; nothing of it may be cut or written outside a buffer.
TEST(PrepareTextTest, BuffersGrowForLongTexts) {
  std::string source;
  std::string expected;
  // Each round adds 24 source bytes and 59 expected ones. The tab turns into two blanks, which
  // keeps "[[no]]" from being expanded, while "[[head]]" directly follows a LF and becomes four
  // lines.
  while (source.size() <= book::kMinBufferSize) {
    source += "word\n\t[[no]]\n[[head]] x\n";
    expected += "word\r\n  [[no]]\r\n[[head]]\r\n[[head]]1\r\n[[head]]2\r\n[[head]]3\r\n";
  }
  source += "END";
  expected += "END";

  book::TTextBuffers buffers;
  buffers.TextBuf.assign(source.begin(), source.end());
  buffers.TextBuf.push_back(0);
  const size_t length = book::PrepareText(buffers);
  // Fatal on mismatch, because the comparison below reads expected.size() bytes from TextBuf.
  ASSERT_EQ(length, expected.size());
  EXPECT_GE(buffers.TextBuf.size(), length + 1);
  EXPECT_GE(buffers.WorkBuf.size(), book::kMinBufferSize);
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), buffers.TextBuf.begin()));
  EXPECT_EQ(buffers.TextBuf[length], 0);
}

}  // namespace
