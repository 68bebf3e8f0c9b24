// Archives that other tools wrote: each is opened with the book builder's
// archive settings, takes one commit that adds a file and replaces an entry,
// and must then be accepted by unzip, Python's zipfile and jar, with every
// entry that could be read before still there, under the same name bytes
// and with the same data.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "archiver/ZipArchiver.h"
#include "archiver/ZipExcept.h"
#include "platform/CodePage.h"
#include "tests/support/ForeignArchives.h"
#include "tests/support/TestSupport.h"

namespace archiver {
namespace {

namespace fs = std::filesystem;
using testsupport::ShellQuote;

constexpr uint32_t kBookSearchAttr = 10431;

class TProbe : public TZipArchiver {
 public:
  using TZipBaseArchiver::CurrentDir;
  using TZipBaseArchiver::Directory;
};

std::multimap<std::string, std::string> EntriesOf(const std::string& path) {
  std::multimap<std::string, std::string> entries;
  for (const auto& e : testsupport::ReadArchiveWithPython(path))
    entries.emplace(e.Name, std::string(e.Data.begin(), e.Data.end()));
  return entries;
}

// Central extra field ids of every entry, as zipfile reads them.
std::map<std::string, std::vector<int>> ExtraIds(const std::string& path) {
  const auto r = testsupport::RunPython(R"PY(
import struct, sys, zipfile
for i in zipfile.ZipFile(sys.argv[1]).infolist():
    x, ids = i.extra, []
    while len(x) >= 4:
        tag, size = struct.unpack('<HH', x[:4]); ids.append(str(tag)); x = x[4 + size:]
    print(i.filename, ' '.join(ids))
)PY",
                                        {path});
  EXPECT_EQ(r.ExitCode, 0) << r.Output;
  std::map<std::string, std::vector<int>> out;
  std::istringstream lines(r.Output);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::string name;
    words >> name;
    for (int id; words >> id;) out[name].push_back(id);
  }
  return out;
}

class ForeignArchives : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = std::make_unique<testsupport::TempDir>();
    archives_ = testsupport::MakeForeignArchives(dir_->Path());
  }
  static void TearDownTestSuite() { dir_.reset(); }
  static std::unique_ptr<testsupport::TempDir> dir_;
  static std::vector<testsupport::ForeignArchive> archives_;
};
std::unique_ptr<testsupport::TempDir> ForeignArchives::dir_;
std::vector<testsupport::ForeignArchive> ForeignArchives::archives_;

TEST_F(ForeignArchives, AddAndReplaceLosesNothing) {
  const std::string added = "added.txt";
  const std::string addedData = "a file added to a foreign archive\n";
  for (size_t n = 0; n < archives_.size(); ++n) {
    const auto& fixture = archives_[n];
    SCOPED_TRACE(fixture.Name + ": " + fixture.What);
    const std::string work = dir_->Path() + "/work" + std::to_string(n);
    fs::create_directories(work + "/in");
    fs::create_directories(work + "/tmp");
    const std::string path = work + "/" + fixture.Name;
    fs::copy_file(dir_->Path() + "/" + fixture.Name, path);
    const std::string replacement = "the replacement of " + fixture.Replace + "\n";
    testsupport::WriteFile(work + "/in/" + added, addedData);
    testsupport::WriteFile(work + "/in/" + fixture.Replace, replacement);
    const auto before = EntriesOf(dir_->Path() + "/" + fixture.Reference);

    TProbe zip;
    zip.SetName("ZipF");
    zip.Options().SetOEMFileNames(true);
    zip.SetCompressionLevel(TZipCompressionLevel::clMax);
    // Both ways of writing a new entry: by the writer alone, and deflated
    // ahead by other threads.
    zip.SetThreads(n % 2 ? 4 : 1);
    zip.SetFileName(path);
    zip.SetTempDir(work + "/tmp");
    ASSERT_NO_THROW(zip.Open());
    EXPECT_EQ(zip.Directory()->Rebuilt(), fixture.Damaged);
    zip.SetBaseDir(work + "/in");
    ASSERT_NO_THROW(zip.AddByMask("*.*", kBookSearchAttr, ""));
    zip.Close();
    EXPECT_TRUE(fs::is_empty(work + "/tmp"));

    // The commit writes an end record that ends the file: bytes that
    // followed the old one are not carried over.
    const auto result = testsupport::ReadFileBytes(path);
    size_t end = result.size() >= 22 ? result.size() - 22 : 0;
    while (end > 0 && !(result[end] == 'P' && result[end + 1] == 'K' && result[end + 2] == 5 && result[end + 3] == 6))
      --end;
    ASSERT_GE(result.size(), end + 22);
    EXPECT_EQ(end + 22 + (result[end + 20] | result[end + 21] << 8), result.size());

    // Every tool that read the archive before reads the result.
    const std::string problems = testsupport::CheckArchive(path);
    if (fixture.UnzipReads) {
      EXPECT_EQ(problems, "");
    } else {
      EXPECT_EQ(problems.find("python"), std::string::npos) << problems;
    }
    if (fixture.JarReads) {
      const auto jar = testsupport::Run("jar tf " + ShellQuote(path));
      EXPECT_EQ(jar.ExitCode, 0) << jar.Output;
    }

    // The replaced entry keeps a name stored in UTF-8 (Java reads no other),
    // else it is written as a new one, in the OEM code page.
    const std::string replacedName = platform::AnsiToOem(platform::Utf8ToAnsi(fixture.Replace));
    auto after = EntriesOf(path);
    bool replaced = false;
    for (auto it = after.begin(); it != after.end(); ++it) {
      if ((it->first == replacedName || it->first == fixture.Replace) && it->second == replacement) {
        after.erase(it);
        replaced = true;
        break;
      }
    }
    EXPECT_TRUE(replaced);
    auto addedEntry = after.find(added);
    ASSERT_NE(addedEntry, after.end());
    EXPECT_EQ(addedEntry->second, addedData);
    after.erase(addedEntry);
    // Everything else is what it was, and nothing was invented.
    std::multimap<std::string, std::string> kept = before;
    for (auto it = kept.begin(); it != kept.end(); ++it) {
      if (it->first == fixture.Replace || it->first == replacedName) {
        kept.erase(it);
        break;
      }
    }
    EXPECT_TRUE(after == kept) << "entries lost, changed or invented";
  }
}

// The replaced entry carries no field that describes the old data; the
// kept one keeps all of its fields.
TEST_F(ForeignArchives, ReplacementDropsTheOldDataFields) {
  testsupport::TempDir work;
  const std::string path = work / "extras.zip";
  fs::copy_file(dir_->Path() + "/extras.zip", path);
  testsupport::WriteFile(work / "in/t.txt", "new t");
  TProbe zip;
  zip.SetFileName(path);
  zip.SetTempDir(work.Path());
  zip.Open();
  zip.SetBaseDir(work / "in");
  zip.AddByMask("*.*", kBookSearchAttr, "");
  zip.Close();
  const auto ids = ExtraIds(path);
  EXPECT_EQ(ids.at("t.txt"), std::vector<int>{0xCAFE});
  EXPECT_EQ(ids.at("keep.txt"), (std::vector<int>{0x000A, 0x5455, 0x9901, 0xCAFE}));
}

// With damaged opens off, an archive that only a rebuild could open is
// refused, never committed over.
TEST_F(ForeignArchives, DamagedOnesAreRefusedWhenDamagedOpensAreOff) {
  class TStrict : public TZipArchiver {
   public:
    TStrict() { FOpenDamaged = false; }
  };
  for (const auto& fixture : archives_) {
    SCOPED_TRACE(fixture.Name);
    testsupport::TempDir work;
    const std::string path = work / fixture.Name;
    fs::copy_file(dir_->Path() + "/" + fixture.Name, path);
    const auto bytes = testsupport::ReadFileBytes(path);
    TStrict zip;
    zip.SetFileName(path);
    if (fixture.Damaged) {
      EXPECT_THROW(zip.Open(), EZipException);
      EXPECT_EQ(testsupport::ReadFileBytes(path), bytes);
    } else {
      EXPECT_NO_THROW(zip.Open());
    }
  }
}

}  // namespace
}  // namespace archiver
