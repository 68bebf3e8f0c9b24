// Deflate on many threads: an entry prepared ahead is the entry the writer
// would have compressed itself, byte for byte, with the same reports and the
// same errors; a commit on many threads writes the archive one thread
// writes, with the same events in the same order, also when an entry fails
// or the batch is cancelled.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "archiver/ZipArchiver.h"
#include "archiver/ZipCompress.h"
#include "archiver/ZipExcept.h"
#include "archiver/ZipParallel.h"
#include "archiver/ZipZlib.h"
#include "platform/FileSystem.h"
#include "platform/Stream.h"
#include "tests/support/TestSupport.h"

namespace archiver {
namespace {

using Bytes = std::vector<uint8_t>;
using testsupport::ReadFileBytes;
using testsupport::TempDir;
using testsupport::WriteFile;

constexpr size_t kChunk = 1572864;     // chunk capacity at level 9
constexpr size_t kFastChunk = 524288;  // at levels 1 to 3, quicker to test with

// Text-like bytes deflate has work on, different for every seed.
Bytes Text(size_t n, uint32_t seed) {
  Bytes out;
  out.reserve(n);
  uint32_t x = seed * 2654435761u + 1;
  while (out.size() < n) {
    x = x * 1103515245u + 12345u;
    const uint32_t r = (x >> 16) % 40;
    out.push_back(static_cast<uint8_t>(r < 26 ? 'a' + r : r < 36 ? 0xE0 + r : r == 36 ? '.' : ' '));
  }
  return out;
}

// A memory stream whose Write call number ShortWriteAt takes a byte less.
class TShortStream : public platform::TMemoryStream {
 public:
  int ShortWriteAt = -1;
  int Calls = 0;
  size_t Write(const void* buffer, size_t count) override {
    const int call = Calls++;
    return TMemoryStream::Write(buffer, call == ShortWriteAt && count > 0 ? count - 1 : count);
  }
};

TDirItem ItemFor(int level, bool stored) {
  TDirItem item;
  item.CompressionMode = static_cast<uint8_t>(level);
  item.Method = stored ? MethodStored : MethodDeflated;
  item.Crc32 = 0xFFFFFFFF;
  item.SourceFileName = "book.txt";
  return item;
}

// What happened to one entry: its data, its header fields, the reports and
// how it ended.
struct TOutcome {
  Bytes Data;
  uint32_t Crc = 0, Compressed = 0, Uncompressed = 0;
  uint16_t Method = 0;
  std::string Reports;
  std::string End;  // "true", "false", "zip 34", "zlib"
  bool operator==(const TOutcome&) const = default;
};

TOutcome Compress(bool prepared, const Bytes& source, int level, bool stored, int shortWriteAt, int cancelAt) {
  TDirItem item = ItemFor(level, stored);
  TShortStream out;
  out.ShortWriteAt = shortWriteAt;
  TCompressContext context;
  context.ProgressOn = true;
  context.DoneCount = 2;
  context.PendingCount = 5;
  TOutcome outcome;
  int reports = 0;
  context.FileProgress = [&](const std::string& name, double p, TZipProcessOperation, TZipProgressPhase,
                             bool& cancel) {
    outcome.Reports += "f " + name + " " + std::to_string(p) + ";";
    if (reports++ == cancelAt) cancel = true;
  };
  context.OverallProgress = [&](double p, TZipProcessOperation, TZipProgressPhase, bool&) {
    outcome.Reports += "o " + std::to_string(p) + ";";
  };
  try {
    bool done;
    if (prepared) {
      const TPreparedEntry entry = PrepareEntry(source, level, stored);
      done = WritePreparedEntry(entry, out, item, context);
    } else {
      platform::TMemoryStream in(source);
      done = CompressEntry(in, out, item, context);
    }
    outcome.End = done ? "true" : "false";
  } catch (const EZipException& error) {
    outcome.End = "zip " + std::to_string(error.NativeError());
  } catch (const ECompressionError&) {
    outcome.End = "zlib";
  }
  outcome.Data = out.Bytes();
  outcome.Crc = item.Crc32;
  outcome.Compressed = item.CompressedSize;
  outcome.Uncompressed = item.UncompressedSize;
  outcome.Method = item.Method;
  return outcome;
}

TEST(PreparedEntryTest, WritesWhatTheWriterWouldCompressItself) {
  struct TCase {
    size_t Size;
    int Level;
    bool Stored;
  } cases[] = {
      {0, 9, false},          {1, 9, false},           {kChunk, 9, false}, {kChunk + 1, 9, false},
      {2 * kChunk + 7, 9, false}, {524289, 1, false},  {1048577, 6, false}, {1048577, 0, true},
      {5000, 9, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE("size " + std::to_string(c.Size) + " level " + std::to_string(c.Level));
    const Bytes source = Text(c.Size, static_cast<uint32_t>(c.Size));
    const TOutcome expected = Compress(false, source, c.Level, c.Stored, -1, -1);
    EXPECT_EQ(expected.End, "true");
    EXPECT_EQ(Compress(true, source, c.Level, c.Stored, -1, -1), expected);
  }
}

// Short writes at every chunk of a three-chunk entry, deflated and stored,
// and cancels at every report: the same bytes, fields and outcome.
// Two sources with a common front give, entry for entry, what PrepareEntry
// makes of each alone: on random texts, fronts and tails (the front shared
// by one deflate up to a chunk; beyond it, and for the whole-buffer
// deflater, each made alone).
TEST(PreparedEntryTest, APairWithACommonFrontIsEachEntryAlone) {
  std::mt19937 random(31);
  struct TCase {
    size_t Size;
    int Level;
    TZipDeflater Deflater;
  };
  std::vector<TCase> cases;
  for (int i = 0; i < 120; ++i) cases.push_back({1 + random() % 9000, i % 3 == 0 ? 6 : 9, TZipDeflater::dfZlib});
  cases.push_back({70000, 1, TZipDeflater::dfZlib});
  cases.push_back({kFastChunk + 10, 2, TZipDeflater::dfZlib});  // beyond one chunk
  cases.push_back({3000, 9, TZipDeflater::dfSmaller});
  for (size_t i = 0; i < cases.size(); ++i) {
    const TCase& c = cases[i];
    const Bytes first = Text(c.Size, static_cast<uint32_t>(i));
    const size_t common = random() % (c.Size + 1);
    Bytes second(first.begin(), first.begin() + static_cast<std::ptrdiff_t>(common));
    const Bytes tail = Text(random() % 400, static_cast<uint32_t>(i + 1000));
    second.insert(second.end(), tail.begin(), tail.end());
    const auto [one, two] = PrepareEntryPair(first, second, common, c.Level, c.Deflater);
    const Bytes& secondSource = second;
    for (const auto& [made, source] : {std::pair{&one, &first}, std::pair{&two, &secondSource}}) {
      const TPreparedEntry alone = PrepareEntry(*source, c.Level, false, c.Deflater);
      EXPECT_TRUE(made->Data == alone.Data) << "case " << i << ", common " << common;
      EXPECT_EQ(made->ChunkEnds, alone.ChunkEnds) << "case " << i;
      EXPECT_EQ(made->Crc32, alone.Crc32) << "case " << i;
      EXPECT_EQ(made->SourceSize, alone.SourceSize) << "case " << i;
      EXPECT_EQ(made->Level, alone.Level) << "case " << i;
      EXPECT_EQ(made->Deflater, alone.Deflater) << "case " << i;
    }
  }
}

TEST(PreparedEntryTest, FailsAndCancelsAsTheWriterWould) {
  const Bytes source = Text(2 * kFastChunk + 100, 3);
  for (const bool stored : {false, true}) {
    for (int at = 0; at < 3; ++at) {
      SCOPED_TRACE((stored ? "stored, write " : "deflated, write ") + std::to_string(at));
      const TOutcome expected = Compress(false, source, 1, stored, at, -1);
      EXPECT_NE(expected.End, "true");
      EXPECT_EQ(Compress(true, source, 1, stored, at, -1), expected);
    }
    for (int at = 0; at < 3; ++at) {
      SCOPED_TRACE((stored ? "stored, cancel " : "deflated, cancel ") + std::to_string(at));
      const TOutcome expected = Compress(false, source, 1, stored, -1, at);
      EXPECT_EQ(expected.End, "false");
      EXPECT_EQ(Compress(true, source, 1, stored, -1, at), expected);
    }
  }
}

struct TCommitResult {
  Bytes Archive;
  std::string Events;
};

// Builds the same batch into a copy of base with threads deflate workers:
// the files of folder added under their names, then, in the same batch,
// missing removed from the disk (its entry fails: the prompt's answer);
// cancelAt cancels at that file report.
TCommitResult Commit(const TempDir& dir, const std::string& base, int threads, const std::string& folder,
                     const std::string& missing = {}, int cancelAt = -1) {
  const std::string path = dir / ("t" + std::to_string(threads) + ".zip");
  std::filesystem::copy_file(base, path, std::filesystem::copy_options::overwrite_existing);
  TCommitResult result;
  std::ostringstream events;
  int fileReports = 0;
  {
    TZipArchiver zip;
    zip.SetThreads(threads);
    zip.SetFileName(path);
    zip.SetCompressionLevel(TZipCompressionLevel::clFastest);
    zip.SetNoCompressionMasks({"*.bin"});
    zip.OnFileProgress = [&](TZipBaseArchiver&, const std::string& name, double p, TZipProcessOperation op,
                             TZipProgressPhase phase, bool& cancel) {
      events << "f " << std::filesystem::path(name).filename().string() << ' ' << p << ' ' << int(op) << ' '
             << int(phase) << '\n';
      if (fileReports++ == cancelAt) cancel = true;
    };
    zip.OnOverallProgress = [&](TZipBaseArchiver&, double p, TZipProcessOperation op, TZipProgressPhase phase,
                                bool&) { events << "o " << p << ' ' << int(op) << ' ' << int(phase) << '\n'; };
    zip.OnProcessFileFailure = [&](TZipBaseArchiver&, const std::string& name, TZipProcessOperation,
                                   int native, int, const std::string&, TZipAction& action) {
      events << "failed " << std::filesystem::path(name).filename().string() << ' ' << native << '\n';
      action = TZipAction::uaSkip;
    };
    zip.Open();
    zip.BeginUpdate();
    zip.SetBaseDir(folder);
    zip.AddByMask("*.*", 10431, "");
    if (!missing.empty()) platform::DeleteFile(folder + "/" + missing);
    zip.EndUpdate();
    zip.Close();
  }
  result.Archive = ReadFileBytes(path);
  result.Events = events.str();
  return result;
}

class ParallelCommitTest : public ::testing::Test {
 protected:
  // A base archive with one entry the batch replaces.
  void SetUp() override {
    base_ = dir_ / "base.zip";
    WriteFile(dir_ / "seed/keep.txt", std::string("kept entry"));
    WriteFile(dir_ / "seed/replaced.txt", std::string("old text"));
    TZipArchiver zip;
    zip.SetFileName(base_);
    zip.Open();
    zip.SetBaseDir(dir_ / "seed");
    zip.AddByMask("*.*", 10431, "");
    zip.Close();
  }

  // At level 1. The table of entry sizes: empty, one byte, a chunk, a chunk and one,
  // one above what a worker takes, a stored one and many small ones; no
  // folder, whose entry takes the time of the commit.
  std::string MakeFolder(const std::string& name) {
    const std::string folder = dir_ / name;
    const size_t sizes[] = {0, 1, kFastChunk, kFastChunk + 1, TDeflatePool::PrepareLimit() + 3};
    int n = 0;
    for (const size_t size : sizes) {
      const Bytes text = Text(size, static_cast<uint32_t>(++n));
      WriteFile(folder + "/size" + std::to_string(n) + ".txt", text);
    }
    WriteFile(folder + "/stored.bin", Text(70000, 99));
    WriteFile(folder + "/replaced.txt", Text(3000, 98));
    for (int i = 0; i < 300; ++i) WriteFile(folder + "/p" + std::to_string(i) + ".txt", Text(i * 37 % 9000, 200 + i));
    return folder;
  }

  TempDir dir_;
  std::string base_;
};

TEST_F(ParallelCommitTest, ManyThreadsWriteTheArchiveOneThreadWrites) {
  const std::string folder = MakeFolder("in");
  const TCommitResult one = Commit(dir_, base_, 1, folder);
  for (const int threads : {2, 8}) {
    SCOPED_TRACE(threads);
    const TCommitResult many = Commit(dir_, base_, threads, folder);
    EXPECT_TRUE(many.Archive == one.Archive);
    EXPECT_EQ(many.Events, one.Events);
  }
  EXPECT_EQ(testsupport::CheckArchive(dir_ / "t8.zip"), "");
  EXPECT_GT(one.Archive.size(), 2 * kFastChunk);
}

TEST_F(ParallelCommitTest, FailedEntryAndCancelAsWithOneThread) {
  const std::string folder = MakeFolder("in");
  {
    SCOPED_TRACE("a source gone before the commit");
    const std::string gone = folder + "/p7.txt";
    const Bytes content = ReadFileBytes(gone);
    const auto time = std::filesystem::last_write_time(gone);
    const TCommitResult one = Commit(dir_, base_, 1, folder, "p7.txt");
    WriteFile(gone, content);
    std::filesystem::last_write_time(gone, time);
    const TCommitResult many = Commit(dir_, base_, 8, folder, "p7.txt");
    EXPECT_NE(one.Events.find("failed p7.txt 33"), std::string::npos);
    EXPECT_TRUE(many.Archive == one.Archive);
    EXPECT_EQ(many.Events, one.Events);
  }
  for (const int cancelAt : {5, 40}) {
    SCOPED_TRACE("cancel at report " + std::to_string(cancelAt));
    const TCommitResult one = Commit(dir_, base_, 1, folder, {}, cancelAt);
    const TCommitResult many = Commit(dir_, base_, 8, folder, {}, cancelAt);
    EXPECT_TRUE(one.Archive == ReadFileBytes(base_));
    EXPECT_TRUE(many.Archive == one.Archive);
    EXPECT_EQ(many.Events, one.Events);
  }
}

}  // namespace
}  // namespace archiver
