// Entries from memory: a batch of files handed over in memory gives the
// archive the folder route gives when the same files lie in the folder,
// byte for byte, with the same events in the same order, on one thread and
// on many, also when the batch is cancelled.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "archiver/ZipArchiver.h"
#include "archiver/ZipMemoryEntries.h"
#include "platform/FileSystem.h"
#include "tests/support/TestSupport.h"

namespace archiver {
namespace {

using Bytes = std::vector<uint8_t>;
using testsupport::ReadFileBytes;
using testsupport::TempDir;
using testsupport::WriteFile;

constexpr size_t kFastChunk = 524288;  // chunk capacity at levels 1 to 3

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

uint16_t U16(const Bytes& b, size_t at) { return static_cast<uint16_t>(b.at(at) | b.at(at + 1) << 8); }
uint32_t U32(const Bytes& b, size_t at) { return U16(b, at) | static_cast<uint32_t>(U16(b, at + 2)) << 16; }

// The archive with the date-times of its folder entries zeroed: a folder
// entry takes the time of the search on either route.
Bytes WithoutFolderTimes(Bytes archive) {
  const size_t end = archive.size() - 22;
  EXPECT_EQ(U32(archive, end), 0x06054B50u);
  const size_t count = U16(archive, end + 10);
  size_t at = U32(archive, end + 16);
  for (size_t i = 0; i < count; ++i) {
    EXPECT_EQ(U32(archive, at), 0x02014B50u);
    const size_t nameLength = U16(archive, at + 28);
    const size_t next = at + 46 + nameLength + U16(archive, at + 30) + U16(archive, at + 32);
    if (archive.at(at + 46 + nameLength - 1) == '/') {
      const size_t local = U32(archive, at + 42);
      for (size_t k = 0; k < 4; ++k) archive[at + 12 + k] = archive[local + 10 + k] = 0;
    }
    at = next;
  }
  return archive;
}

struct TCommitResult {
  Bytes Archive;
  std::string Events;
};

class MemoryEntriesTest : public ::testing::Test {
 protected:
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

    // The table: empty, one byte, a chunk, a chunk and one, a stored one, a
    // replacement, names that sort apart from their case, a hidden file,
    // subfolders (one inside another) and many small files.
    folder_ = dir_ / "in";
    const size_t sizes[] = {0, 1, kFastChunk, kFastChunk + 1};
    int n = 0;
    for (const size_t size : sizes) {
      ++n;
      WriteFile(folder_ + "/size" + std::to_string(n) + ".txt", Text(size, static_cast<uint32_t>(n)));
    }
    WriteFile(folder_ + "/stored.bin", Text(70000, 99));
    WriteFile(folder_ + "/replaced.txt", Text(3000, 98));
    WriteFile(folder_ + "/b.txt", Text(10, 1));
    WriteFile(folder_ + "/A.txt", Text(11, 2));
    WriteFile(folder_ + "/a.TXT", Text(12, 3));
    WriteFile(folder_ + "/.hidden.txt", Text(13, 4));
    WriteFile(folder_ + "/META-INF/MANIFEST.MF", Text(200, 5));
    WriteFile(folder_ + "/Sub/deeper/x.txt", Text(300, 6));
    WriteFile(folder_ + "/Sub/y.txt", Text(400, 7));
    for (int i = 0; i < 120; ++i)
      WriteFile(folder_ + "/Data" + std::to_string(i) + ".txt", Text(i * 37 % 9000, 200 + i));
    // One of them read-only, so that the attributes are the file's.
    std::filesystem::permissions(folder_ + "/b.txt", std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::remove);
  }

  // The folder's files as the caller would hold them: each with the time
  // and attributes its file has.
  std::vector<TMemoryFile> Held() const {
    std::vector<TMemoryFile> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder_)) {
      if (!entry.is_regular_file()) continue;
      TMemoryFile& file = files.emplace_back();
      const std::string path = entry.path().string();
      file.Name = std::filesystem::relative(entry.path(), folder_).string();
      file.Bytes = std::make_shared<const Bytes>(ReadFileBytes(path));
      file.DateTime = *platform::FileAge(path);
      file.Attributes = platform::FileGetAttr(path);
    }
    return files;
  }

  // The batch into a copy of the base: from the folder, or from memory.
  TCommitResult Commit(int threads, bool fromMemory, int cancelAt = -1) {
    const std::string path = dir_ / ("t" + std::to_string(threads) + (fromMemory ? "m" : "f") + ".zip");
    std::filesystem::copy_file(base_, path, std::filesystem::copy_options::overwrite_existing);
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
        events << "f " << name << ' ' << p << ' ' << int(op) << ' ' << int(phase) << '\n';
        if (fileReports++ == cancelAt) cancel = true;
      };
      zip.OnOverallProgress = [&](TZipBaseArchiver&, double p, TZipProcessOperation op, TZipProgressPhase phase,
                                  bool&) { events << "o " << p << ' ' << int(op) << ' ' << int(phase) << '\n'; };
      zip.OnConfirmProcessFile = [&](TZipBaseArchiver&, const std::string& name, TZipProcessOperation op,
                                     bool&) { events << "c " << name << ' ' << int(op) << '\n'; };
      zip.OnStoreFile = [&](TZipBaseArchiver&, std::string& name, uint32_t& attr, std::string&,
                            const std::string& original) {
        events << "s " << name << ' ' << attr << ' ' << original << '\n';
      };
      zip.Open();
      zip.SetBaseDir(folder_);
      if (fromMemory) {
        // Nothing of the folder is there while the memory route adds it.
        const std::vector<TMemoryFile> held = Held();
        std::filesystem::rename(folder_, folder_ + ".away");
        zip.AddMemoryFiles(held);
        std::filesystem::rename(folder_ + ".away", folder_);
      } else
        zip.AddByMask("*.*", 10431, "");
      zip.Close();
    }
    return {ReadFileBytes(path), events.str()};
  }

  TempDir dir_;
  std::string base_;
  std::string folder_;
};

TEST_F(MemoryEntriesTest, GivesTheArchiveAndEventsOfTheFolderRoute) {
  for (const int threads : {1, 8}) {
    SCOPED_TRACE(threads);
    const TCommitResult folder = Commit(threads, false);
    const TCommitResult memory = Commit(threads, true);
    ASSERT_EQ(memory.Archive.size(), folder.Archive.size());
    EXPECT_TRUE(WithoutFolderTimes(memory.Archive) == WithoutFolderTimes(folder.Archive));
    EXPECT_EQ(memory.Events, folder.Events);
    EXPECT_NE(folder.Events.find("s Sub/deeper/x.txt"), std::string::npos);
    EXPECT_EQ(testsupport::CheckArchive(dir_ / ("t" + std::to_string(threads) + "m.zip")), "");
  }
}

TEST_F(MemoryEntriesTest, ACancelledBatchLeavesTheArchiveAsTheFolderRouteDoes) {
  for (const int cancelAt : {5, 60}) {
    SCOPED_TRACE(cancelAt);
    const TCommitResult folder = Commit(8, false, cancelAt);
    const TCommitResult memory = Commit(8, true, cancelAt);
    EXPECT_TRUE(memory.Archive == ReadFileBytes(base_));
    EXPECT_TRUE(folder.Archive == memory.Archive);
    EXPECT_EQ(memory.Events, folder.Events);
  }
}

TEST(MemorySearchOrderTest, ListsAsTheFolderSearchAndRefusesBadNames) {
  std::vector<TMemoryFile> files(6);
  const char* names[] = {"b.txt", "Sub/z.txt", "a.TXT", "A.txt", "Sub/In/q.txt", "c"};
  for (size_t i = 0; i < files.size(); ++i) files[i].Name = names[i];
  std::vector<std::string> order;
  for (const TMemoryStep& step : MemorySearchOrder(files)) order.push_back(step.Name);
  EXPECT_EQ(order, (std::vector<std::string>{"A.txt", "a.TXT", "b.txt", "c", "Sub/", "Sub/z.txt", "Sub/In/",
                                             "Sub/In/q.txt"}));

  for (const std::vector<std::string>& bad : std::vector<std::vector<std::string>>{
           {""}, {"a//b"}, {"/a"}, {"a/"}, {"./a"}, {"a/../b"}, {"x", "x"}, {"x", "x/y"}, {"x/y", "x"}}) {
    std::vector<TMemoryFile> list(bad.size());
    for (size_t i = 0; i < bad.size(); ++i) list[i].Name = bad[i];
    EXPECT_THROW(MemorySearchOrder(list), std::invalid_argument) << bad[0];
  }
}

}  // namespace
}  // namespace archiver
