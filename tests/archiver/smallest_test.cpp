// The smallest Deflate data, and the smaller one of the whole-buffer
// compressor: each a raw stream any inflater reads back to the source,
// smaller than zlib's level 9 on text; in a commit it replaces zlib for
// every deflated source a worker may hold, the same archive on one thread
// and on many, and a larger source still goes through zlib.
#include "archiver/ZipSmallest.h"
#include "archiver/ZipSmaller.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "archiver/ZipArchiver.h"
#include "archiver/ZipParallel.h"
#include "tests/support/TestSupport.h"

namespace archiver {
namespace {

using Bytes = std::vector<uint8_t>;
using testsupport::TempDir;
using testsupport::WriteFile;

// Words from a small vocabulary, so that deflate finds repeats as in a book.
Bytes Text(size_t n, uint32_t seed) {
  static const char* const kWords[] = {"ветер ", "шёл ", "по ", "полю, ", "и ", "травы ", "гнулись. ", "\r\n"};
  Bytes out;
  uint32_t x = seed;
  while (out.size() < n) {
    x = x * 1664525u + 1013904223u;
    const std::string word = kWords[(x >> 24) % std::size(kWords)];
    out.insert(out.end(), word.begin(), word.end());
  }
  out.resize(n);
  return out;
}

Bytes Noise(size_t n, uint32_t seed) {
  Bytes out(n);
  for (uint8_t& b : out) b = static_cast<uint8_t>((seed = seed * 1103515245u + 12345u) >> 16);
  return out;
}

Bytes Inflate(const Bytes& stream, size_t expected) {
  z_stream z{};
  EXPECT_EQ(inflateInit2(&z, -15), Z_OK);
  Bytes out(expected + 16);
  z.next_in = const_cast<Bytes::value_type*>(stream.data());
  z.avail_in = static_cast<uInt>(stream.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(inflate(&z, Z_FINISH), Z_STREAM_END);
  EXPECT_EQ(z.avail_in, 0u) << "nothing behind the final block";
  out.resize(z.total_out);
  inflateEnd(&z);
  return out;
}

// The deflaters that make one stream of the whole source, beside the
// function that makes it.
struct TWholeDeflater {
  TZipDeflater Deflater;
  Bytes (*Make)(std::span<const uint8_t>);
};
const TWholeDeflater kWholeDeflaters[] = {{TZipDeflater::dfSmallest, SmallestDeflate},
                                          {TZipDeflater::dfSmaller, SmallerDeflate}};

TEST(SmallestDeflateTest, InflatesToTheSourceAndBeatsLevelNineOnText) {
  ASSERT_TRUE(SmallerDeflateAvailable());
  for (const TWholeDeflater& whole : kWholeDeflaters) {
    SCOPED_TRACE(static_cast<int>(whole.Deflater));
    const Bytes cases[] = {Bytes{}, Bytes{'a'}, Text(8195, 1), Text(60000, 2), Noise(5000, 3)};
    for (const Bytes& source : cases) {
      SCOPED_TRACE(source.size());
      const Bytes stream = whole.Make(source);
      EXPECT_TRUE(Inflate(stream, source.size()) == source);
      if (source.size() > 1000 && source != cases[4]) {
        EXPECT_LT(stream.size(), PrepareEntry(source, 9, false).CompressedSize());
      }
    }
    // Prepared for the writer: a source of several chunks (level 1 has the
    // shortest) shares the stream out over as many chunk ends, the last at
    // the stream's end.
    const Bytes large = Noise(2 * 524288 + 10, 4);
    const TPreparedEntry entry = PrepareEntry(large, 1, false, whole.Deflater);
    EXPECT_EQ(entry.Deflater, whole.Deflater);
    ASSERT_EQ(entry.ChunkEnds.size(), 3u);
    EXPECT_EQ(entry.ChunkEnds.back(), entry.Data.size());
    EXPECT_TRUE(Inflate(entry.Data, large.size()) == large);
  }
}

// Adds every file of folder to a fresh archive at path.
Bytes Pack(const std::string& path, const std::string& folder, int threads, TZipDeflater deflater) {
  {
    TZipArchiver zip;
    zip.SetFileName(path);
    zip.SetThreads(threads);
    zip.SetDeflater(deflater);
    zip.SetCompressionLevel(TZipCompressionLevel::clMax);
    zip.SetNoCompressionMasks({"*.bin"});
    zip.Open();
    zip.SetBaseDir(folder);
    zip.AddByMask("*.*", 10431, "");
    zip.Close();
  }
  return testsupport::ReadFileBytes(path);
}

void CheckCommit(TZipDeflater deflater);

TEST(SmallestDeflateTest, ACommitWritesTheSameArchiveOnOneThreadAndOnMany) {
  for (const TWholeDeflater& whole : kWholeDeflaters) {
    SCOPED_TRACE(static_cast<int>(whole.Deflater));
    CheckCommit(whole.Deflater);
  }
}

void CheckCommit(TZipDeflater deflater) {
  TempDir dir;
  const std::string folder = dir / "in";
  WriteFile(folder + "/empty.txt", std::string());
  WriteFile(folder + "/stored.bin", Text(9000, 5));
  for (int i = 0; i < 12; ++i) WriteFile(folder + "/p" + std::to_string(i) + ".txt", Text(1000 + i * 700, 10 + i));
  // Above what a worker holds: deflated by zlib as it always was.
  const Bytes big = Text(TDeflatePool::PrepareLimit() + 3, 6);
  WriteFile(folder + "/big.txt", big);

  const Bytes one = Pack(dir / "one.zip", folder, 1, deflater);
  EXPECT_TRUE(Pack(dir / "many.zip", folder, 4, deflater) == one);
  EXPECT_EQ(testsupport::CheckArchive(dir / "one.zip"), "");
  Pack(dir / "zlib.zip", folder, 4, TZipDeflater::dfZlib);

  const std::vector<testsupport::ZipEntry> smallest = testsupport::ReadArchiveWithPython(dir / "one.zip");
  const std::vector<testsupport::ZipEntry> zlib = testsupport::ReadArchiveWithPython(dir / "zlib.zip");
  ASSERT_EQ(smallest.size(), zlib.size());
  for (size_t i = 0; i < smallest.size(); ++i) {
    EXPECT_EQ(smallest[i].Name, zlib[i].Name);
    EXPECT_TRUE(smallest[i].Data == zlib[i].Data) << smallest[i].Name;
  }
  // The entries' stored sizes, from the directories.
  const testsupport::CommandResult sizes = testsupport::RunPython(
      "import sys, zipfile\n"
      "for path in sys.argv[1:]:\n"
      "    with zipfile.ZipFile(path) as z:\n"
      "        print(' '.join('%s=%d' % (i.filename, i.compress_size) for i in z.infolist()))\n",
      {dir / "one.zip", dir / "zlib.zip"});
  ASSERT_EQ(sizes.ExitCode, 0) << sizes.Output;
  const std::string lines = sizes.Output;
  const std::string first = lines.substr(0, lines.find('\n'));
  const std::string second = lines.substr(lines.find('\n') + 1);
  auto sizeOf = [](const std::string& line, const std::string& name) {
    const size_t at = line.find(name + "=");
    return std::stoull(line.substr(at + name.size() + 1));
  };
  EXPECT_EQ(sizeOf(first, "big.txt"), sizeOf(second, "big.txt"));
  EXPECT_EQ(sizeOf(first, "stored.bin"), 9000u);
  for (int i = 0; i < 12; ++i) {
    const std::string name = "p" + std::to_string(i) + ".txt";
    EXPECT_LT(sizeOf(first, name), sizeOf(second, name)) << name;
  }
}

}  // namespace
}  // namespace archiver
