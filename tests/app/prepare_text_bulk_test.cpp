// The normalisation copies runs of bytes and sizes its buffers from a
// counting pass; it must give exactly what a byte-by-byte reading of the
// rules gives, on texts dense with everything the rules react to.
#include <gtest/gtest.h>

#include <atomic>

#include <cstdint>
#include <string>
#include <vector>

#include "app/core/prepare/PrepareText.h"
#include "app/core/run/RunControl.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The rules one byte at a time, as plainly as they can be written.
Bytes Reference(const Bytes& source) {
  Bytes text(source.begin(), std::find(source.begin(), source.end(), 0));
  Bytes first;
  for (size_t i = 0; i < text.size();) {
    const uint8_t b = text[i];
    if (b == '\n') {
      if (i == 0 || text[i - 1] != '\r') first.push_back('\r');
      first.push_back('\n');
      ++i;
    } else if (b == ' ' || b == '\t') {
      if (!first.empty() && first.back() == '\n') first.push_back(' ');
      first.push_back(' ');
      while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    } else {
      first.push_back(b);
      ++i;
    }
  }
  Bytes second;
  for (size_t i = 0; i < first.size();) {
    if (first[i] == '\n' && i + 2 < first.size() && first[i + 1] == '[' && first[i + 2] == '[') {
      size_t end = i + 1;
      while (end < first.size() && first[end] != ']' && first[end] != '\r') ++end;
      const Bytes title(first.begin() + static_cast<long>(i) + 1, first.begin() + static_cast<long>(end));
      size_t next = i + 1;
      while (next < first.size() && first[next] != '\n') ++next;
      if (next < first.size()) ++next;
      second.push_back('\n');
      for (int k = 0; k <= 3; ++k) {
        second.insert(second.end(), title.begin(), title.end());
        second.push_back(']');
        second.push_back(']');
        if (k > 0) second.push_back(static_cast<uint8_t>('0' + k));
        second.push_back('\r');
        second.push_back('\n');
      }
      i = next;
    } else {
      second.push_back(first[i++]);
    }
  }
  return second;
}

// Texts made mostly of the bytes the rules look at.
Bytes Dense(size_t n, uint32_t seed) {
  static const uint8_t alphabet[] = {'\n', '\r', ' ', '\t', '[', ']', 'a', 0xC0, '.', '[', '\n', ' '};
  Bytes out(n);
  uint32_t x = seed;
  for (auto& b : out) {
    x = x * 1664525u + 1013904223u;
    b = alphabet[(x >> 24) % sizeof alphabet];
  }
  return out;
}

// Words of every length between the bytes the rules react to: the first
// pass skips the bytes above the blank several at a time, and must stop at
// each of the others wherever it lies in such a stride.
Bytes Words(size_t n, uint32_t seed) {
  static const uint8_t kBetween[] = {'\n', '\r', ' ', '\t', '[', ' ', ' '};
  Bytes out;
  uint32_t x = seed;
  while (out.size() < n) {
    x = x * 1664525u + 1013904223u;
    out.insert(out.end(), (x >> 8) % 23, (x >> 4) % 2 ? 'w' : 0xE0);
    out.insert(out.end(), 1 + (x >> 16) % 3, kBetween[(x >> 24) % sizeof kBetween]);
  }
  out.resize(n);
  return out;
}

TEST(PrepareTextBulkTest, SameBytesAsTheRulesByteByByte) {
  for (uint32_t seed = 1; seed <= 300; ++seed) {
    Bytes source = seed % 4 == 1 ? Words(seed * 7 % 400, seed) : Dense(seed * 7 % 400, seed);
    if (seed % 3 == 0) source.insert(source.begin() + static_cast<long>(source.size() / 2), 0);  // a zero ends the text
    book::TTextBuffers buffers;
    buffers.TextBuf = source;
    if (seed % 2 == 0) buffers.TextBuf.push_back(0);
    const size_t length = book::PrepareText(buffers);
    const Bytes expected = Reference(source);
    ASSERT_EQ(Bytes(buffers.TextBuf.begin(), buffers.TextBuf.begin() + static_cast<long>(length)), expected)
        << "seed " << seed;
    ASSERT_EQ(buffers.TextBuf.at(length), 0);
  }
}

// Run on pieces at once, the passes give the same bytes wherever the
// pieces are cut: pieces of a few bytes on dense texts put a cut next to
// nearly every kind of byte the rules react to.
TEST(PrepareTextBulkTest, PiecesOnSeveralThreadsGiveTheSameBytes) {
  struct TCase {
    int Threads;
    size_t LeastPiece;
  };
  const TCase cases[] = {{2, 1}, {3, 5}, {4, 17}, {8, 64}};
  for (const TCase& c : cases) {
    for (uint32_t seed = 1; seed <= 150; ++seed) {
      Bytes source = Dense(seed * 13 % 2000, seed);
      if (seed % 4 == 0) {
        // Plain text between the dense stretches gives the first pass its seams.
        for (size_t at = 0; at + 3 < source.size(); at += 9) source[at] = source[at + 1] = 'b';
      }
      if (seed % 5 == 0) source.insert(source.begin() + static_cast<long>(source.size() / 3), 0);
      book::TTextBuffers buffers;
      buffers.TextBuf = source;
      const size_t length = book::PrepareText(buffers, {c.Threads, c.LeastPiece});
      ASSERT_EQ(Bytes(buffers.TextBuf.begin(), buffers.TextBuf.begin() + static_cast<long>(length)), Reference(source))
          << "seed " << seed << ", " << c.Threads << " threads, pieces of " << c.LeastPiece;
      ASSERT_EQ(buffers.TextBuf.at(length), 0);
    }
  }
  // A large book on every piece size the run uses, with one place only
  // where the first pass could be cut.
  Bytes large = Dense(3 * book::kMinBufferSize, 91);
  large[large.size() / 2] = 'x';
  large[large.size() / 2 + 1] = 'y';
  for (const TCase& c : {TCase{4, size_t{1} << 20}, TCase{16, 4096}}) {
    book::TTextBuffers buffers;
    buffers.TextBuf = large;
    const size_t length = book::PrepareText(buffers, {c.Threads, c.LeastPiece});
    const Bytes expected = Reference(large);
    ASSERT_EQ(length, expected.size());
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), buffers.TextBuf.begin()));
  }
}

// A text whose vector has room for the output is normalised where it
// lies, a round of pieces at a time, each piece put in place only once the
// input under it is read: the same bytes as the rules, in the same memory,
// for texts that shrink and texts whose output runs far ahead of their
// input (every line end a lone LF, every line indented by one blank).
TEST(PrepareTextBulkTest, InPlaceOverItsOwnInputGivesTheSameBytes) {
  struct TCase {
    int Threads;
    size_t LeastPiece;
  };
  const TCase cases[] = {{1, 3}, {2, 1}, {3, 7}, {4, 40}, {8, 256}};
  for (const TCase& c : cases) {
    for (uint32_t seed = 1; seed <= 120; ++seed) {
      Bytes source = seed % 3 == 0 ? Words(seed * 17 % 3000, seed) : Dense(seed * 17 % 3000, seed);
      if (seed % 4 == 1) {
        // Lines of plain text, each "\n x...": the output grows by two
        // bytes a line, so pieces wait for the input under their place.
        for (size_t at = 0; at + 12 < source.size(); at += 12) {
          source[at] = '\n';
          source[at + 1] = ' ';
          for (size_t k = 2; k < 12; ++k) source[at + k] = seed % 8 == 1 ? 'b' : (source[at + k] == '\n' ? 'c' : source[at + k]);
        }
      }
      const Bytes expected = Reference(source);
      book::TTextBuffers buffers;
      buffers.TextBuf.reserve(2 * source.size() + 64);
      buffers.TextBuf = source;
      const uint8_t* where = buffers.TextBuf.data();
      const size_t length = book::PrepareText(buffers, {c.Threads, c.LeastPiece});
      ASSERT_EQ(buffers.TextBuf.data(), where) << "seed " << seed;
      ASSERT_EQ(Bytes(buffers.TextBuf.begin(), buffers.TextBuf.begin() + static_cast<long>(length)), expected)
          << "seed " << seed << ", " << c.Threads << " threads, pieces of " << c.LeastPiece;
      ASSERT_EQ(buffers.TextBuf.at(length), 0);
    }
  }
}

// A run that may be stopped cuts the text into pieces on one thread too:
// the same bytes while its flag is clear, and ERunCancelled once it is set.
TEST(PrepareTextBulkTest, AStoppableRunGivesTheSameBytesAndStopsWhenAsked) {
  std::atomic<bool> cancel{false};
  for (uint32_t seed = 1; seed <= 60; ++seed) {
    const Bytes source = Dense(seed * 29 % 3000, seed);
    book::TTextBuffers buffers;
    buffers.TextBuf = source;
    book::TPrepareOptions options;
    options.LeastPiece = 1 + seed % 9;
    options.Cancel = &cancel;
    const size_t length = book::PrepareText(buffers, options);
    ASSERT_EQ(Bytes(buffers.TextBuf.begin(), buffers.TextBuf.begin() + static_cast<long>(length)), Reference(source))
        << "seed " << seed;
  }
  cancel = true;
  for (const int threads : {1, 4}) {
    book::TTextBuffers buffers;
    buffers.TextBuf = Dense(20000, 7);
    book::TPrepareOptions options;
    options.Threads = threads;
    options.LeastPiece = 64;
    options.Cancel = &cancel;
    EXPECT_THROW(book::PrepareText(buffers, options), book::ERunCancelled) << threads << " threads";
  }
}

// A book larger than the least buffer: the result is whole, and WorkBuf,
// which held the first pass's copy of it, is given back afterwards.
TEST(PrepareTextBulkTest, LargeBookLeavesOneBookInMemory) {
  Bytes source = Dense(3 * book::kMinBufferSize, 77);
  book::TTextBuffers buffers;
  buffers.TextBuf = source;
  buffers.TextBuf.push_back(0);
  const size_t length = book::PrepareText(buffers);
  const Bytes expected = Reference(source);
  ASSERT_EQ(length, expected.size());
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), buffers.TextBuf.begin()));
  EXPECT_EQ(buffers.WorkBuf.size(), book::kMinBufferSize);
  EXPECT_LT(buffers.TextBuf.size(), 2 * expected.size());
}

}  // namespace
