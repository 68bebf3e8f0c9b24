// Opens an arbitrary file as an archive, adds one small file, closes it. The
// first byte chooses the settings (bit 0: OEM names, bit 1: stored instead
// of Deflate level 9); the rest is the archive file.
// When the add succeeds, the file must read back (with the fuzz targets' own
// reader) as a directory of exactly the component's items, with the new
// entry whole and not overlapping any other entry's header. When it fails,
// the rollback must leave an archive that reads back as before.
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "archiver/ZipArchiver.h"
#include "archiver/ZipExcept.h"
#include "fuzz/FuzzTemp.h"
#include "fuzz/ZipCheck.h"
#include "platform/CodePage.h"
#include "platform/Stream.h"

namespace fs = std::filesystem;
using fuzzcheck::Fail;

namespace {

const std::string kAddedName = "add.txt";
const std::vector<uint8_t> kAddedData = [] {
  std::string text;
  for (int i = 0; i < 40; ++i) text += "line " + std::to_string(i) + " of the added file\r\n";
  return std::vector<uint8_t>(text.begin(), text.end());
}();

// Gives access to the directory the component holds.
class TArchiver : public archiver::TZipArchiver {
 public:
  using archiver::TZipArchiver::CurrentDir;
};

std::vector<std::string> StoredNames(TArchiver& zip, bool oem) {
  std::vector<std::string> names;
  for (int i = 0; i < zip.CurrentDir().Count(); ++i) {
    const archiver::TDirItem& item = zip.CurrentDir().ItemPtr(i);
    // Names go back to the file as they were read.
    names.push_back(item.StoredName ? *item.StoredName : oem ? platform::AnsiToOem(item.Name) : item.Name);
  }
  return names;
}

bool IsAddedName(const std::string& name) {
  if (name.size() != kAddedName.size()) return false;
  for (size_t i = 0; i < name.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(name[i])) != kAddedName[i]) return false;
  return true;
}

size_t CountAdded(const std::vector<std::string>& names) {
  size_t count = 0;
  for (const std::string& name : names) count += IsAddedName(name);
  return count;
}

// The file lists exactly the component's items; one entry of the added name
// (the last, as a replacement takes the later of equal names) holds the
// file's bytes, and no other entry's header lies inside it.
void CheckAdded(const std::vector<uint8_t>& file, const std::vector<std::string>& before,
                const std::vector<std::string>& expectedNames) {
  fuzzcheck::TCheckedArchive archive;
  const std::string problem = fuzzcheck::ReadCentralDirectory(file, archive);
  if (!problem.empty()) Fail("after the add: " + problem);
  if (archive.Entries.size() != expectedNames.size())
    Fail("after the add the file lists " + std::to_string(archive.Entries.size()) +
         " entries, the component " + std::to_string(expectedNames.size()));
  int added = -1;
  for (size_t i = 0; i < archive.Entries.size(); ++i) {
    if (archive.Entries[i].Name != expectedNames[i]) Fail("entry " + std::to_string(i) + " has another name on disk");
    if (IsAddedName(archive.Entries[i].Name)) added = static_cast<int>(i);
  }
  const size_t wasThere = CountAdded(before);
  if (CountAdded(expectedNames) != (wasThere ? wasThere : 1))
    Fail("the added name is listed " + std::to_string(CountAdded(expectedNames)) + " times, before " +
         std::to_string(wasThere));
  const fuzzcheck::TCheckedEntry& entry = archive.Entries[added];
  std::vector<uint8_t> data, expanded;
  const std::string bad = fuzzcheck::ReadEntryData(file, archive, entry, data);
  if (!bad.empty()) Fail("added entry: " + bad);
  if (!fuzzcheck::ExpandEntry(data, entry.Method, entry.UncompressedSize, expanded) || expanded != kAddedData)
    Fail("the added entry does not expand to the file's bytes");
  if (entry.Crc32 != fuzzcheck::Crc32Of(kAddedData)) Fail("the added entry's CRC-32 is wrong");
  const uint64_t from = entry.LocalHeaderOffset, to = from + 30 + entry.Name.size() + data.size();
  for (size_t i = 0; i < archive.Entries.size(); ++i) {
    const uint64_t at = archive.Entries[i].LocalHeaderOffset;
    if (static_cast<int>(i) != added && at >= from && at < to)
      Fail("entry " + std::to_string(i) + "'s header lies inside the added entry");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const bool oem = data[0] & 1;
  const bool stored = data[0] & 2;
  const fs::path dir = fuzzcheck::ScratchDir();
  const fs::path source = dir / "source";
  const fs::path archivePath = dir / "archive.zip";
  static const bool prepared = [&] {
    fs::create_directories(source);
    fs::create_directories(dir / "tmp");
    fuzzcheck::WriteAll(source / kAddedName, kAddedData.data(), kAddedData.size());
    return true;
  }();
  (void)prepared;
  fuzzcheck::WriteAll(archivePath, data + 1, size - 1);
  fuzzcheck::TCheckedArchive original;
  const bool readable =
      fuzzcheck::ReadCentralDirectory(std::vector<uint8_t>(data + 1, data + size), original).empty();

  TArchiver zip;
  zip.SetName("Fuzz");
  zip.Options().SetOEMFileNames(oem);
  zip.SetCompressionLevel(stored ? archiver::TZipCompressionLevel::clNone : archiver::TZipCompressionLevel::clMax);
  zip.SetFileName(archivePath.string());
  zip.SetTempDir((dir / "tmp").string());
  try {
    zip.Open();
  } catch (const archiver::EZipException& error) {
    fuzzcheck::Note(std::string("open failed: ") + error.what());
    return 0;
  } catch (const platform::EStreamError& error) {
    fuzzcheck::Note(std::string("open failed: ") + error.what());
    return 0;
  }
  for (int i = 0; i < zip.CurrentDir().Count(); ++i) {
    if (zip.CurrentDir().ItemPtr(i).Signature == 0x02014B50) continue;
    if (fuzzcheck::Known("central-signature")) return 0;
    Fail("item " + std::to_string(i) + " was read without the central signature");
  }
  const std::vector<std::string> before = StoredNames(zip, oem);
  bool failed = false;
  try {
    zip.SetBaseDir(source.string());
    zip.AddByMask(kAddedName, 0x2F, std::string());
  } catch (const archiver::EZipException& error) {
    fuzzcheck::Note(std::string("add failed: ") + error.what());
    failed = true;
  } catch (const platform::EStreamError& error) {
    fuzzcheck::Note(std::string("add failed: ") + error.what());
    failed = true;
  }
  const std::vector<std::string> after = StoredNames(zip, oem);
  zip.Close();

  const std::vector<uint8_t> file = fuzzcheck::ReadAll(archivePath);
  if (!failed) {
    fuzzcheck::Note("added; " + std::to_string(after.size()) + " entries");
    CheckAdded(file, before, after);
  } else if (after != before) {
    Fail("a failed add changed the component's directory");
  } else if (readable) {
    fuzzcheck::TCheckedArchive restored;
    const std::string problem = fuzzcheck::ReadCentralDirectory(file, restored);
    if (!problem.empty()) Fail("after a failed add: " + problem);
    std::vector<std::string> names, originalNames;
    for (const auto& e : restored.Entries) names.push_back(e.Name);
    for (const auto& e : original.Entries) originalNames.push_back(e.Name);
    if (names != before && names != originalNames) Fail("a failed add changed the entries on disk");
  }
  for (const auto& leftover : fs::directory_iterator(dir / "tmp"))
    Fail("a tail file was left behind: " + leftover.path().filename().string());
  return 0;
}
