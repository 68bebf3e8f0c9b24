/*
 * Checks the step that turns a source stream into a stored or deflated ZIP entry, together with
 * its CRC, its deflate stream and its size fields. Pseudo-random inputs built from fixed seeds go
 * through CompressEntry into a memory stream, and the output, header fields, progress reports and
 * exceptions are compared with expected values. For deflated data the expected bytes come from a
 * Python process that is fed the same chunks. Failures, cancellation and size changes are
 * triggered by counting calls on a stream subclass or in the progress handlers. An item starts
 * with marker values, so a test can tell whether a failed run wrote to its header.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "archiver/ZipCompress.h"
#include "archiver/ZipExcept.h"
#include "archiver/ZipZlib.h"
#include "platform/Stream.h"
#include "tests/support/TestSupport.h"

namespace archiver {
namespace {

using Bytes = std::vector<uint8_t>;

// Chunk capacities by level, as the entry format fixes them.
constexpr size_t kCapFast = 524288;     // levels 1 to 3
// The capacities must equal the chunk sizes CompressEntry uses for these levels. Write counts,
// bytes counted as read, progress fractions and the flush points in the Python reference are all
// worked out from them.
constexpr size_t kCapNormal = 1048576;  // levels 0 and 4 to 6
constexpr size_t kCapMax = 1572864;     // levels 7 to 9

// Text-like bytes that deflate has some work on: words of one to eight
// letters, Latin and cp1251 Cyrillic, in a pseudo-random order. (Text that
// repeats more keeps the high levels busy for too long.)
Bytes TextBytes(size_t n, uint32_t seed = 1) {
  // A word adds at most nine bytes, eight letters and a separator, so the loop ends at no more
  // than n + 8 bytes. The reserve of n + 16 therefore avoids reallocation, and the final resize
  // cuts the surplus.
  Bytes out;
  out.reserve(n + 16);
  uint32_t x = seed;
  auto next = [&x] {
    // Unsigned wrap-around makes this a generator modulo 2^32. Its low bits repeat after short
    // periods, hence the shift that uses the upper 16. With seed 1 the first value is 16838, and
    // 16838 % 8 + 1 gives a first word of seven letters.
    x = x * 1103515245u + 12345u;
    return x >> 16;
  };
  while (out.size() < n) {
    for (uint32_t k = next() % 8 + 1; k > 0; --k) {
      // 58 is 26 Latin letters plus 32 Cyrillic ones: r = 25 gives 'z', r = 26 gives 0xE0 and r =
      // 57 gives 0xFF.
      const uint32_t r = next() % 58;
      out.push_back(static_cast<uint8_t>(r < 26 ? 'a' + r : 0xE0 + (r - 26)));
    }
    const uint32_t r = next() % 16;
    out.push_back(r == 0 ? '.' : r == 1 ? '\n' : ' ');
  }
  out.resize(n);
  return out;
}

// A xorshift generator, whose low byte is taken at each step. The seed must not be zero: shifts
// and xors of zero stay zero, and the output would be all zero bytes, which compress very well.
Bytes RandomBytes(size_t n, uint32_t seed = 7) {
  Bytes out(n);
  uint32_t x = seed;
  for (auto& b : out) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    b = static_cast<uint8_t>(x);
  }
  return out;
}

// A memory stream whose reads or writes can be cut short, and which can
// change its size at a chosen moment, to stand for failing files and disks.
class TTestStream : public platform::TMemoryStream {
 public:
  using platform::TMemoryStream::TMemoryStream;

  // The two indexes count from 0 and -1 matches no call, whereas the hooks below receive counts
  // that start at 1. AfterRead with calls == 1 thus follows the same read that ShortReadAt = 0
  // cuts.
  int ShortReadAt = -1;   // 0-based Read call that comes back one byte short
  int ShortWriteAt = -1;  // 0-based Write call that takes one byte less
  std::function<void(TTestStream&, int readCalls)> AfterRead;
  std::function<void(TTestStream&, int sizeCalls)> OnSizeAsked;
  int ReadCalls = 0;
  int WriteCalls = 0;

  size_t Read(void* buffer, size_t count) override {
    const int call = ReadCalls++;
    // The shorter count goes to the base class, so the byte left out is really not consumed. The
    // count > 0 test keeps a zero-length call from wrapping round to a huge size_t.
    size_t n = TMemoryStream::Read(buffer, call == ShortReadAt && count > 0 ? count - 1 : count);
    if (AfterRead) AfterRead(*this, ReadCalls);
    return n;
  }
  size_t Write(const void* buffer, size_t count) override {
    const int call = WriteCalls++;
    return TMemoryStream::Write(buffer, call == ShortWriteAt && count > 0 ? count - 1 : count);
  }
  int64_t Seek(int64_t offset, platform::TSeekOrigin origin) override {
    // A seek relative to the end is taken as a question about the size. The hook runs before the
    // base seek, so a change it makes already shows in the position returned. A hook that seeks
    // from the end itself would enter here again.
    if (origin == platform::TSeekOrigin::soEnd && OnSizeAsked) OnSizeAsked(*this, ++sizeCalls_);
    return TMemoryStream::Seek(offset, origin);
  }

 private:
  int sizeCalls_ = 0;
};

// A pending item as the commit hands it over, its header fields filled with
// values that show whether they were written.
TDirItem MakeItem(int level, uint16_t method) {
  // Level and method are set separately, so the caller has to pass a matching pair, such as 0 with
  // MethodStored.
  TDirItem item;
  item.CompressionMode = static_cast<uint8_t>(level);
  item.Method = method;
  item.Crc32 = 0x11111111;
  item.CompressedSize = 0x22222222;
  item.UncompressedSize = 0x33333333;
  item.SourceFileName = "/home/reader/Temp/Data1.txt";
  // The progress test expects this value to be reported as poReplace.
  item.Operation = 3;
  return item;
}

// Used after a cancelled or failed run. The numbers must stay the same as those in MakeItem, and
// method must be the one the item was made with.
void ExpectHeaderUntouched(const TDirItem& item, uint16_t method) {
  EXPECT_EQ(item.Method, method);
  EXPECT_EQ(item.Crc32, 0x11111111u);
  EXPECT_EQ(item.CompressedSize, 0x22222222u);
  EXPECT_EQ(item.UncompressedSize, 0x33333333u);
}

// Where two byte strings first differ, for a readable failure ("" when equal).
std::string Difference(const Bytes& got, const Bytes& want) {
  // When one string is a prefix of the other, the offset is the shorter length: {1, 2} against {1,
  // 2, 3} reports sizes 2 and 3, first difference at offset 2.
  size_t i = 0;
  while (i < got.size() && i < want.size() && got[i] == want[i]) ++i;
  if (i == got.size() && i == want.size()) return "";
  return "sizes " + std::to_string(got.size()) + " and " + std::to_string(want.size()) +
         ", first difference at offset " + std::to_string(i);
}

std::string Hex(uint32_t v) {
  std::ostringstream s;
  s << std::hex << v;
  return s.str();
}

TEST(Crc32Test, MatchesTheZipChecksum) {
  const std::string check = "123456789";
  // Crc32Update works on the raw register: the caller starts it at all ones and inverts it at the
  // end. 0xCBF43926 is the well-known CRC-32 check value for these nine digits.
  uint32_t crc = 0xFFFFFFFF;
  Crc32Update(check.data(), static_cast<int64_t>(check.size()), crc);
  EXPECT_EQ(~crc, 0xCBF43926u);

  // In pieces it is the same register.
  const Bytes data = RandomBytes(1000);
  uint32_t whole = 0xFFFFFFFF;
  uint32_t pieces = 0xFFFFFFFF;
  Crc32Update(data.data(), 1000, whole);
  Crc32Update(data.data(), 1, pieces);
  Crc32Update(data.data() + 1, 600, pieces);
  Crc32Update(data.data() + 601, 399, pieces);
  EXPECT_EQ(whole, pieces);

  // Nothing to add leaves the register alone.
  uint32_t reg = 0x12345678;
  // Three ways of having nothing to add: a null buffer even with a positive count, a zero count
  // and a negative count.
  Crc32Update(nullptr, 10, reg);
  Crc32Update(data.data(), 0, reg);
  Crc32Update(data.data(), -5, reg);
  EXPECT_EQ(reg, 0x12345678u);
}

// What Python's zlib makes of the same data fed in the same chunks: one
// compress + flush(Z_SYNC_FLUSH) per chunk, Z_FINISH after the last; and the
// CRC-32 of all of it.
struct Reference {
  Bytes Data;
  uint32_t Crc = 0;
};

// Arguments come in groups of four, and one CRC is printed per group, in order. The window value
// -15 asks for raw deflate without zlib's header and trailer, as ZIP entries hold it. An empty
// source would make no chunks and so never reach Z_FINISH, which is why the cases here have at
// least one byte.
const char kReferenceScript[] = R"PY(
import sys, zlib
args = sys.argv[1:]
for i in range(0, len(args), 4):
    src, level, cap, dst = args[i], int(args[i + 1]), int(args[i + 2]), args[i + 3]
    data = open(src, 'rb').read()
    c = zlib.compressobj(level, zlib.DEFLATED, -15, 8)
    out = bytearray()
    chunks = [data[j:j + cap] for j in range(0, len(data), cap)]
    for k, chunk in enumerate(chunks):
        out += c.compress(chunk)
        out += c.flush(zlib.Z_FINISH if k == len(chunks) - 1 else zlib.Z_SYNC_FLUSH)
    open(dst, 'wb').write(out)
    print(zlib.crc32(data))
)PY";

// Capacity has to be the one that belongs to Level. With another value Python would put its sync
// flushes elsewhere and the bytes would differ even for a correct entry.
struct DeflateCase {
  const char* What;
  int Level;
  size_t Capacity;
  Bytes Source;
};

// Writes the sources to numbered files, runs the script once for the whole list and loads the
// results into memory before the temporary directory goes out of scope. The result at index i
// belongs to cases[i].
std::vector<Reference> PythonReference(const std::vector<DeflateCase>& cases) {
  testsupport::TempDir dir;
  std::string args;
  for (size_t i = 0; i < cases.size(); ++i) {
    const std::string src = dir / ("src" + std::to_string(i));
    testsupport::WriteFile(src, cases[i].Source);
    args += " " + testsupport::ShellQuote(src) + " " + std::to_string(cases[i].Level) + " " +
            std::to_string(cases[i].Capacity) + " " +
            testsupport::ShellQuote(dir / ("dst" + std::to_string(i)));
  }
  const auto run = testsupport::Run(testsupport::ShellQuote(testsupport::Python()) + " -c " +
                                    testsupport::ShellQuote(kReferenceScript) + args);
  // The exception ends the calling test with Python's own output as the message, before any result
  // file is read.
  if (run.ExitCode != 0) throw std::runtime_error("python: " + run.Output);
  std::istringstream crcs(run.Output);
  std::vector<Reference> refs(cases.size());
  for (size_t i = 0; i < cases.size(); ++i) {
    refs[i].Data = testsupport::ReadFileBytes(dir / ("dst" + std::to_string(i)));
    // The CRCs are matched to the cases by print order alone. If the text stops parsing as
    // numbers, this entry and the later ones keep 0.
    crcs >> refs[i].Crc;
  }
  return refs;
}

TEST(CompressEntryTest, DeflatedBytesMatchZlibFedInTheSameChunks) {
  // The sizes sit on chunk edges, where the choice of flush changes the bytes. At level 1, 524288
  // bytes are one chunk that is finished at once, while 524289 make a sync-flushed chunk and then
  // a finishing chunk of one byte.
  const std::vector<DeflateCase> cases = {
      {"1 byte, level 1", 1, kCapFast, TextBytes(1)},
      {"1 byte, level 9", 9, kCapMax, TextBytes(1)},
      {"one chunk, level 1", 1, kCapFast, TextBytes(kCapFast)},
      {"one chunk and a byte, level 1", 1, kCapFast, TextBytes(kCapFast + 1)},
      {"three chunks, level 1", 1, kCapFast, TextBytes(2 * kCapFast + 5000, 5)},
      {"one chunk, level 9", 9, kCapMax, TextBytes(kCapMax, 3)},
      {"one chunk and a byte, level 9", 9, kCapMax, TextBytes(kCapMax + 1, 3)},
      {"incompressible, level 6", 6, kCapNormal, RandomBytes(5000)},
  };
  const std::vector<Reference> refs = PythonReference(cases);

  for (size_t i = 0; i < cases.size(); ++i) {
    const DeflateCase& c = cases[i];
    SCOPED_TRACE(c.What);
    platform::TMemoryStream source(c.Source);
    platform::TMemoryStream output;
    output.Write("HDR", 3);  // the local header before the data stays
    TDirItem item = MakeItem(c.Level, MethodDeflated);
    TCompressContext context;
    ASSERT_TRUE(CompressEntry(source, output, item, context));

    // Skips the three bytes written beforehand. CompressedSize is compared with this part, so it
    // must count the entry's data and not the output's whole length.
    const Bytes written(output.Bytes().begin() + 3, output.Bytes().end());
    EXPECT_EQ(Difference(written, refs[i].Data), "");
    EXPECT_EQ(item.Crc32, refs[i].Crc) << Hex(item.Crc32) << " / " << Hex(refs[i].Crc);
    EXPECT_EQ(item.CompressedSize, written.size());
    EXPECT_EQ(item.UncompressedSize, c.Source.size());
    EXPECT_EQ(item.Method, MethodDeflated);
    EXPECT_FALSE(item.NeedsZip64);
  }
  // Incompressible data comes out larger and stays deflated.
  EXPECT_GT(refs.back().Data.size(), cases.back().Source.size());
}

// A thread keeps a finished stream's state for its next stream of the same
// level: streams made one after another on one thread, with a stream given
// up half-way and other levels between them, deflate byte for byte as each
// alone on a thread of its own.
TEST(DeflateStreamTest, AStateKeptByTheThreadDeflatesAsANewOne) {
  // Deflates the whole input in one Finish call, for which the output buffer must be large enough;
  // CompressOutputCapacity supplies that size. Deflate returns the number of bytes produced, and
  // End must return 0 for a stream that was properly finished.
  const auto deflated = [](const Bytes& input, int level) {
    Bytes out(CompressOutputCapacity(input.size()));
    TDeflateStream zip(level);
    out.resize(zip.Deflate(input.data(), input.size(), out.data(), out.size(), TDeflateFlush::Finish));
    EXPECT_EQ(zip.End(), 0);
    return out;
  };
  // The order matters: level 9 comes twice in a row, then again after level 6 and after level 1,
  // so a kept state is met both directly and after a change of level.
  const std::vector<std::pair<Bytes, int>> inputs = {
      {TextBytes(9000, 3), 9}, {TextBytes(40, 4), 9}, {RandomBytes(5000, 5), 6},
      {TextBytes(70000, 6), 9}, {TextBytes(300, 7), 1}, {TextBytes(8000, 8), 9}};
  for (size_t i = 0; i < inputs.size(); ++i) {
    const auto& [input, level] = inputs[i];
    Bytes alone;
    // The new thread has no state from earlier streams, which makes its output the yardstick. The
    // join comes before alone is read.
    std::thread([&] { alone = deflated(input, level); }).join();
    // A stream fed and dropped before its end leaves nothing behind.
    {
      // Half the input is fed and End is not called; the closing brace destroys the stream. The
      // next two runs then follow a dropped stream and a finished one.
      TDeflateStream dropped(level);
      Bytes out(CompressOutputCapacity(input.size()));
      dropped.Deflate(input.data(), input.size() / 2, out.data(), out.size(), TDeflateFlush::SyncFlush);
    }
    EXPECT_TRUE(deflated(input, level) == alone) << "input " << i;
    EXPECT_TRUE(deflated(input, level) == alone) << "input " << i << ", again";
  }
}

TEST(CompressEntryTest, EmptySourceIsStoredWithoutReports) {
  for (int level : {0, 1, 9}) {
    platform::TMemoryStream source;
    platform::TMemoryStream output;
    // Levels 1 and 9 ask for deflate, yet the item must end as stored. The expected CRC of 0 is
    // the inverted all-ones register to which nothing was added.
    TDirItem item = MakeItem(level, level ? MethodDeflated : MethodStored);
    TCompressContext context;
    context.ProgressOn = true;
    int reports = 0;
    context.FileProgress = [&](const std::string&, double, TZipProcessOperation, TZipProgressPhase, bool&) {
      ++reports;
    };
    context.OverallProgress = [&](double, TZipProcessOperation, TZipProgressPhase, bool&) { ++reports; };
    ASSERT_TRUE(CompressEntry(source, output, item, context)) << level;
    EXPECT_EQ(output.Bytes().size(), 0u);
    EXPECT_EQ(item.Method, MethodStored);
    EXPECT_EQ(item.Crc32, 0u);
    EXPECT_EQ(item.CompressedSize, 0u);
    EXPECT_EQ(item.UncompressedSize, 0u);
    EXPECT_EQ(reports, 0);
  }
}

TEST(CompressEntryTest, StoredEntryIsTheSourceInChunks) {
  // Three chunks of the level-0 capacity, the last one short.
  const Bytes data = RandomBytes(2 * kCapNormal + 17);
  TTestStream source(data);
  TTestStream output;
  TDirItem item = MakeItem(0, MethodStored);
  TCompressContext context;
  ASSERT_TRUE(CompressEntry(source, output, item, context));
  EXPECT_EQ(Difference(output.Bytes(), data), "");
  // 2097169 bytes make chunks of 1048576, 1048576 and 17 bytes, each passed on in a single Write.
  EXPECT_EQ(output.WriteCalls, 3);
  uint32_t crc = 0xFFFFFFFF;
  Crc32Update(data.data(), static_cast<int64_t>(data.size()), crc);
  EXPECT_EQ(item.Crc32, ~crc);
  EXPECT_EQ(item.CompressedSize, data.size());
  EXPECT_EQ(item.UncompressedSize, data.size());
  EXPECT_EQ(item.Method, MethodStored);
}

TEST(CompressEntryTest, ReadsTheSourceFromItsStart) {
  const Bytes data = TextBytes(300);
  platform::TMemoryStream source(data);
  // The position left by the caller must not matter: all 300 bytes are expected, not the last 200.
  source.SetPosition(100);
  platform::TMemoryStream output;
  TDirItem item = MakeItem(0, MethodStored);
  TCompressContext context;
  ASSERT_TRUE(CompressEntry(source, output, item, context));
  EXPECT_EQ(output.Bytes(), data);
}

// Both handlers append to one list, so the order between file and overall reports can be checked
// as well as their values.
struct Report {
  std::string Kind;
  double Progress;
  TZipProcessOperation Operation;
  TZipProgressPhase Phase;
};

TEST(CompressEntryTest, ReportsProgressBeforeEachChunk) {
  // Level 1: chunks of 524288; three of them for this size.
  const size_t size = 2 * kCapFast + 100;
  platform::TMemoryStream source(TextBytes(size));
  platform::TMemoryStream output;
  TDirItem item = MakeItem(1, MethodDeflated);
  TCompressContext context;
  context.ProgressOn = true;
  context.DoneCount = 1;
  context.PendingCount = 4;
  std::vector<Report> reports;
  std::string fileName;
  context.FileProgress = [&](const std::string& name, double p, TZipProcessOperation op, TZipProgressPhase ph,
                             bool&) {
    fileName = name;
    reports.push_back({"file", p, op, ph});
  };
  context.OverallProgress = [&](double p, TZipProcessOperation op, TZipProgressPhase ph, bool&) {
    reports.push_back({"overall", p, op, ph});
  };
  ASSERT_TRUE(CompressEntry(source, output, item, context));

  EXPECT_EQ(fileName, "/home/reader/Temp/Data1.txt");
  // The fractions are taken before the chunk is processed, so the first is 0 and 100 percent is
  // not reported. With size 1048676 they are 0, about 0.49995 and about 0.9999.
  const double done[] = {0.0, double(kCapFast) / size, double(2 * kCapFast) / size};
  ASSERT_EQ(reports.size(), 6u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(reports[2 * i].Kind, "file");
    EXPECT_DOUBLE_EQ(reports[2 * i].Progress, done[i] * 100);
    EXPECT_EQ(reports[2 * i + 1].Kind, "overall");
    // One of four items is already done, so the current file's fraction is added to 1 and divided
    // by 4. The overall values are 25, about 37.5 and just under 50.
    EXPECT_DOUBLE_EQ(reports[2 * i + 1].Progress, (done[i] + 1) / 4 * 100);
  }
  for (const Report& r : reports) {
    EXPECT_EQ(r.Operation, TZipProcessOperation::poReplace);
    EXPECT_EQ(r.Phase, TZipProgressPhase::ppProcess);
  }

  // Without ProgressOn nothing is reported.
  reports.clear();
  // The handlers stay set in the reused context, so it is the flag alone that must silence them.
  context.ProgressOn = false;
  platform::TMemoryStream again(TextBytes(size));
  platform::TMemoryStream output2;
  TDirItem item2 = MakeItem(1, MethodDeflated);
  ASSERT_TRUE(CompressEntry(again, output2, item2, context));
  EXPECT_TRUE(reports.empty());
}

TEST(CompressEntryTest, CancelFromAProgressHandler) {
  const struct {
    const char* What;
    bool FromOverall;  // else from the file progress
    int AtReport;      // 0-based report of that kind
    // One Write is expected per chunk finished before the cancel. The second overall report
    // precedes the second chunk, so exactly one has been written by then.
    size_t WrittenChunks;
  } cases[] = {
      {"first file report", false, 0, 0},
      {"first overall report", true, 0, 0},
      {"between chunks, stream unfinished", true, 1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    TTestStream source(TextBytes(2 * kCapFast + 100));
    TTestStream output;
    TDirItem item = MakeItem(1, MethodDeflated);
    TCompressContext context;
    context.ProgressOn = true;
    int fileReports = 0;
    int overallReports = 0;
    context.FileProgress = [&](const std::string&, double, TZipProcessOperation, TZipProgressPhase,
                               bool& cancel) {
      // The counter moves only in cases aimed at this handler, because && stops early. AtReport
      // therefore counts reports of one kind.
      if (!c.FromOverall && fileReports++ == c.AtReport) cancel = true;
    };
    context.OverallProgress = [&](double, TZipProcessOperation, TZipProgressPhase, bool& cancel) {
      if (c.FromOverall && overallReports++ == c.AtReport) cancel = true;
    };
    // Cancelling is not an error: the call returns false without throwing, and the handler's flag
    // ends up in context.Cancel.
    EXPECT_FALSE(CompressEntry(source, output, item, context));
    EXPECT_TRUE(context.Cancel);
    EXPECT_EQ(static_cast<size_t>(output.WriteCalls), c.WrittenChunks);
    if (c.WrittenChunks == 0) {
      EXPECT_EQ(output.Bytes().size(), 0u);
    }
    ExpectHeaderUntouched(item, MethodDeflated);
  }
}

// Expected outcome of a cut-short read or write: native error 34 with the
// bytes counted as read, or ECompressionError.
struct FailureCase {
  const char* What;
  int Level;
  uint16_t Method;
  size_t Size;
  int ShortReadAt;
  int ShortWriteAt;
  // Counts whole chunks completed before the failing one; the chunk that was cut short is left
  // out. A short second read of a stored entry gives 1048576.
  int64_t CountedRead;  // -1: ECompressionError expected
};

TEST(CompressEntryTest, ShortReadsAndWrites) {
  // The deflated rows differ by the state of the stream. If nothing was fed yet, or the final
  // chunk had already finished it, error 34 is expected. If it has taken data but not been
  // finished, ECompressionError is expected instead, as when the first of two chunks is written
  // short.
  const FailureCase cases[] = {
      {"stored, first read", 0, MethodStored, kCapNormal + 10, 0, -1, 0},
      {"stored, second read", 0, MethodStored, kCapNormal + 10, 1, -1, int64_t(kCapNormal)},
      {"stored, second write", 0, MethodStored, kCapNormal + 10, -1, 1, int64_t(kCapNormal)},
      {"deflated, first read", 1, MethodDeflated, 2 * kCapFast + 10, 0, -1, 0},
      {"deflated, single chunk written short", 1, MethodDeflated, 1000, -1, 0, 0},
      {"deflated, final chunk written short", 1, MethodDeflated, kCapFast + 10, -1, 1, int64_t(kCapFast)},
      {"deflated, second of three read short", 1, MethodDeflated, 2 * kCapFast + 10, 1, -1, -1},
      {"deflated, final chunk read short", 1, MethodDeflated, kCapFast + 10, 1, -1, -1},
      {"deflated, first of two written short", 1, MethodDeflated, kCapFast + 10, -1, 0, -1},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.What);
    TTestStream source(TextBytes(c.Size));
    source.ShortReadAt = c.ShortReadAt;
    TTestStream output;
    output.ShortWriteAt = c.ShortWriteAt;
    TDirItem item = MakeItem(c.Level, c.Method);
    TCompressContext context;
    context.ComponentName = "ZipF";
    try {
      CompressEntry(source, output, item, context);
      ADD_FAILURE() << "no exception";
    } catch (const EZipException& e) {
      // Reaching this handler in a row marked -1 means the wrong exception type was thrown. The
      // message is compared in full, so its wording, the source's full size and the five-digit
      // error number are all fixed here.
      EXPECT_NE(c.CountedRead, -1) << e.what();
      EXPECT_EQ(e.NativeError(), 34);
      EXPECT_EQ(std::string(e.what()), "ZipF: Invalid compressed size, rfs.size = " + std::to_string(c.Size) +
                                           ", count = " + std::to_string(c.CountedRead) +
                                           " - Native error: 00034");
    } catch (const ECompressionError& e) {
      EXPECT_EQ(c.CountedRead, -1);
      EXPECT_STREQ(e.what(), "error");
    }
    ExpectHeaderUntouched(item, c.Method);
  }
}

TEST(CompressEntryTest, SourceThatChangesSizeWhileRead) {
  // Shrinks to what has been read after the first of two chunks: the loop
  // ends with the stream unfinished.
  {
    // The source measures 524788 bytes at first and 524288 after one read, so no second chunk is
    // left that would finish the stream.
    TTestStream source(TextBytes(kCapFast + 500));
    source.AfterRead = [](TTestStream& s, int calls) {
      if (calls == 1) s.SetSize(kCapFast);
    };
    TTestStream output;
    TDirItem item = MakeItem(1, MethodDeflated);
    TCompressContext context;
    EXPECT_THROW(CompressEntry(source, output, item, context), ECompressionError);
  }
  // Empty when first measured, then grown: a stored entry takes what is
  // there, in an input buffer grown to hold it.
  {
    const Bytes later = TextBytes(4000);
    TTestStream source;
    source.OnSizeAsked = [&](TTestStream& s, int calls) {
      // The first size question is answered with 0. The data is written during the second, before
      // it is answered, so that one already gives 4000.
      if (calls == 2) s.Write(later.data(), later.size());
    };
    TTestStream output;
    TDirItem item = MakeItem(0, MethodStored);
    TCompressContext context;
    ASSERT_TRUE(CompressEntry(source, output, item, context));
    EXPECT_EQ(output.Bytes(), later);
    EXPECT_EQ(item.UncompressedSize, later.size());
  }
}

TEST(CompressEntryTest, Zip64AlwaysMarksEvenASmallEntry) {
  platform::TMemoryStream source(TextBytes(2000));
  platform::TMemoryStream output;
  TDirItem item = MakeItem(6, MethodDeflated);
  TCompressContext context;
  context.Zip64Mode = TZip64Mode::zmAlways;
  ASSERT_TRUE(CompressEntry(source, output, item, context));
  EXPECT_TRUE(item.NeedsZip64);
  // 0xFFFFFFFF in a 32-bit field is ZIP's sign that the real size is in the Zip64 data, so the
  // true sizes are checked in the 64-bit fields.
  EXPECT_EQ(item.CompressedSize, 0xFFFFFFFFu);
  EXPECT_EQ(item.UncompressedSize, 0xFFFFFFFFu);
  EXPECT_EQ(item.Zip64CompressedSize, output.Bytes().size());
  EXPECT_EQ(item.Zip64UncompressedSize, 2000u);
}

TEST(EntrySizesTest, Zip64Boundary) {
  // 0xFFFFFFFE is the largest size a 32-bit field can hold as itself, since 0xFFFFFFFF is the
  // marker. In automatic mode the fields are judged separately: with sizes 100 and 0xFFFFFFFF the
  // first keeps 100 and the second becomes the marker. zmAlways marks both, even for 5 and 7.
  const struct {
    uint64_t Compressed;
    uint64_t Uncompressed;
    TZip64Mode Mode;
    uint32_t Field32Compressed;
    uint32_t Field32Uncompressed;
    bool Zip64;
  } cases[] = {
      {0xFFFFFFFE, 0xFFFFFFFE, TZip64Mode::zmAuto, 0xFFFFFFFE, 0xFFFFFFFE, false},
      {100, 0xFFFFFFFF, TZip64Mode::zmAuto, 100, 0xFFFFFFFF, true},
      {0xFFFFFFFF, 0x100000000, TZip64Mode::zmAuto, 0xFFFFFFFF, 0xFFFFFFFF, true},
      {5, 7, TZip64Mode::zmAlways, 0xFFFFFFFF, 0xFFFFFFFF, true},
      {0xFFFFFFFE, 0xFFFFFFFE, TZip64Mode::zmDisabled, 0xFFFFFFFE, 0xFFFFFFFE, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.Compressed) + " " + std::to_string(c.Uncompressed));
    TDirItem item = MakeItem(9, MethodDeflated);
    // The 32-bit sizes are expected in this separate header copy, while NeedsZip64 and the 64-bit
    // sizes are expected in the item.
    TCentralFileHeader image = item;
    SetEntrySizes(image, item, c.Compressed, c.Uncompressed, c.Mode, "ZipF");
    EXPECT_EQ(image.CompressedSize, c.Field32Compressed);
    EXPECT_EQ(image.UncompressedSize, c.Field32Uncompressed);
    EXPECT_EQ(item.NeedsZip64, c.Zip64);
    // The 64-bit size is compared where the marker points to it; a field that holds its own size
    // makes no demand on it.
    if (image.CompressedSize == 0xFFFFFFFF) {
      EXPECT_EQ(item.Zip64CompressedSize, c.Compressed);
    }
    if (image.UncompressedSize == 0xFFFFFFFF) {
      EXPECT_EQ(item.Zip64UncompressedSize, c.Uncompressed);
    }
  }

  TDirItem item = MakeItem(9, MethodDeflated);
  TCentralFileHeader image = item;
  try {
    // The same mode accepted 0xFFFFFFFE in the table above. One more byte cannot be expressed
    // without Zip64, so the call must throw and name the source file.
    SetEntrySizes(image, item, 100, 0xFFFFFFFF, TZip64Mode::zmDisabled, "ZipF");
    ADD_FAILURE() << "no exception";
  } catch (const EZipException& e) {
    EXPECT_EQ(e.NativeError(), 41);
    EXPECT_STREQ(
        e.what(),
        "ZipF: Cannot compress file '/home/reader/Temp/Data1.txt'. Zip64 mode is not enabled - Native error: 00041");
  }
}

TEST(CompressEntryTest, LevelOutsideZlibsRangeIsACompressionError) {
  platform::TMemoryStream source(TextBytes(10));
  platform::TMemoryStream output;
  // zlib's levels end at 9. The refusal has to surface as ECompressionError, even though the ten
  // bytes of source could be read without trouble.
  TDirItem item = MakeItem(10, MethodDeflated);
  TCompressContext context;
  EXPECT_THROW(CompressEntry(source, output, item, context), ECompressionError);
}

}  // namespace
}  // namespace archiver
