// Opens an arbitrary file as an archive and commits one batch that replaces
// an entry and adds a file: the no-loss rule. Every entry that reads before
// (with the fuzz targets' own reader: its local header, its data expanding
// to its size and CRC) reads the same after, under the same name bytes,
// except the one replaced; or the commit fails and the file is byte for byte
// what it was. No tail file or commit marker is left behind either way.
// The first byte chooses the settings (bit 0: OEM names, bit 1: stored
// instead of Deflate, bit 2: damaged archives refused), the second which
// entry is replaced; the rest is the archive file.
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "archiver/ZipArchiver.h"
#include "archiver/ZipCommitJournal.h"
#include "archiver/ZipExcept.h"
#include "fuzz/FuzzTemp.h"
#include "fuzz/ZipCheck.h"
#include "platform/FileSystem.h"
#include "platform/Stream.h"

namespace fs = std::filesystem;
using fuzzcheck::Fail;

namespace {

const std::vector<uint8_t> kNewData = [] {
  std::string text;
  for (int i = 0; i < 60; ++i) text += "replacement line " + std::to_string(i) + "\n";
  return std::vector<uint8_t>(text.begin(), text.end());
}();

class TArchiver : public archiver::TZipArchiver {
 public:
  explicit TArchiver(bool strict) {
    if (strict) FOpenDamaged = false;
  }
  using archiver::TZipBaseArchiver::CurrentDir;

  // Records source under item index (a replacement) or as a new item,
  // the way adding files does.
  void Pend(int index, const std::string& name, const std::string& source) {
    archiver::TZipDirArray& dir = CurrentDir();
    const bool replace = index >= 0;
    if (!replace) {
      index = dir.Count();
      dir.SetCount(index + 1);
    }
    archiver::TDirItem& item = dir.ItemPtr(index);
    static_cast<archiver::TCentralFileHeader&>(item) = archiver::TCentralFileHeader{};
    item.Signature = archiver::CentralFileHeaderSignature;
    item.Pending = true;
    item.SourceFileName = source;
    item.CompressionMode = CompressionMode();
    item.Method = FMethod;
    item.Crc32 = 0xFFFFFFFF;
    item.ExternalAttributes = 0x20;
    item.ModDate = 0x5A21;
    item.ExtraFields.clear();
    item.Comment.clear();
    item.Operation = replace ? archiver::opReplace : archiver::opAdd;
    if (replace)
      dir.SetItemName(index, dir.ItemPtr(index).Name);
    else
      dir.NameNewItem(index, name);
  }
};

using TEntries = std::multimap<std::string, std::vector<uint8_t>>;

// The entries whose data the independent reader can take out whole.
TEntries Readable(const std::vector<uint8_t>& file) {
  TEntries entries;
  fuzzcheck::TCheckedArchive archive;
  if (!fuzzcheck::ReadCentralDirectory(file, archive).empty()) return entries;
  for (const auto& entry : archive.Entries) {
    std::vector<uint8_t> data, expanded;
    if (!fuzzcheck::ReadEntryData(file, archive, entry, data).empty()) continue;
    if (entry.UncompressedSize > (1u << 24)) continue;
    if (!fuzzcheck::ExpandEntry(data, entry.Method, entry.UncompressedSize, expanded)) continue;
    if (fuzzcheck::Crc32Of(expanded) != entry.Crc32) continue;
    entries.emplace(entry.Name, std::move(expanded));
  }
  return entries;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const bool oem = data[0] & 1, stored = data[0] & 2, strict = data[0] & 4;
  const fs::path dir = fuzzcheck::ScratchDir();
  const fs::path archivePath = dir / "archive.zip";
  const fs::path source = dir / "source.txt";
  const fs::path temp = dir / "tmp";
  static const bool prepared = [&] {
    fs::create_directories(temp);
    fuzzcheck::WriteAll(source, kNewData.data(), kNewData.size());
    return true;
  }();
  (void)prepared;
  const std::vector<uint8_t> original(data + 2, data + size);
  fuzzcheck::WriteAll(archivePath, original.data(), original.size());
  std::error_code ignored;
  fs::remove(archiver::TCommitJournal::MarkerPath(archivePath.string()), ignored);
  const TEntries before = Readable(original);

  TArchiver zip(strict);
  zip.Options().SetOEMFileNames(oem);
  zip.SetCompressionLevel(stored ? archiver::TZipCompressionLevel::clNone : archiver::TZipCompressionLevel::clFastest);
  zip.SetFileName(archivePath.string());
  zip.SetTempDir(temp.string());
  zip.OnProcessFileFailure = [](archiver::TZipBaseArchiver&, const std::string&, archiver::TZipProcessOperation,
                                int, int, const std::string&,
                                archiver::TZipAction& action) { action = archiver::TZipAction::uaAbort; };
  try {
    zip.Open();
  } catch (const archiver::EZipException&) {
    return 0;
  } catch (const platform::EStreamError&) {
    return 0;
  }
  if (fuzzcheck::ReadAll(archivePath) != original) Fail("opening changed the file");

  // The replaced entry's name bytes as the file holds them.
  std::string replaced;
  bool replacing = false;
  bool failed = false;
  try {
    zip.BeginUpdate();
    const int count = zip.CurrentDir().Count();
    if (count > 0) {
      const int index = data[1] % count;
      const archiver::TDirItem& item = zip.CurrentDir().ItemPtr(index);
      replacing = item.StoredName.has_value();
      if (replacing) replaced = *item.StoredName;
      zip.Pend(index, "", source.string());
    }
    zip.Pend(-1, "added.txt", source.string());
    zip.EndUpdate();
  } catch (const archiver::EZipException&) {
    failed = true;
  } catch (const platform::EStreamError&) {
    failed = true;
  }
  zip.Close();

  const std::vector<uint8_t> file = fuzzcheck::ReadAll(archivePath);
  if (!fs::is_empty(temp)) Fail("a tail file was left behind");
  if (fs::exists(archiver::TCommitJournal::MarkerPath(archivePath.string()))) Fail("a commit marker was left behind");
  if (file == original) return 0;  // failed (or aborted) and undone
  if (failed) Fail("a failed commit changed the file");

  TEntries after = Readable(file);
  TEntries expected = before;
  if (replacing) {
    auto it = expected.find(replaced);
    if (it != expected.end()) expected.erase(it);
  }
  for (const auto& [name, bytes] : expected) {
    bool found = false;
    auto range = after.equal_range(name);
    for (auto it = range.first; it != range.second; ++it) {
      if (it->second == bytes) {
        after.erase(it);
        found = true;
        break;
      }
    }
    if (!found) Fail("an entry that read before is lost or changed: " + name);
  }
  return 0;
}
