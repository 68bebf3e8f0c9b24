// Adding entries from memory. What the folder search derives from a file on
// disk (its stored name, attributes, time, the events around it) is derived
// here from the caller's figures in the same way and in the same order, so
// that the commit writes the bytes the folder route would write.

#include "archiver/ZipMemoryEntries.h"

#include <algorithm>
#include <limits>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>

#include "archiver/ZipArchiver.h"
#include "archiver/ZipExcept.h"
#include "archiver/ZipMasks.h"
#include "archiver/ZipRecords.h"
#include "platform/CodePage.h"
#include "platform/FileSystem.h"
#include "platform/Path.h"

namespace archiver {

namespace {

constexpr size_t kMaxStoredLength = std::numeric_limits<uint16_t>::max();
// Native error of a stored name or comment too long for its length field
// (as for the folder route).
constexpr int kNameTooLongError = 60;

// The folder listing's order of names.
struct TListedOrder {
  static std::string Key(const std::string& name) {
    std::string key = name;
    for (char& c : key)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return key;
  }
  bool operator()(const std::string& a, const std::string& b) const {
    const std::string ka = Key(a);
    const std::string kb = Key(b);
    if (ka != kb) return ka < kb;
    return a < b;
  }
};

struct TFolderNode {
  std::map<std::string, const TMemoryFile*, TListedOrder> Files;
  std::map<std::string, TFolderNode, TListedOrder> Folders;
};

void Emit(const TFolderNode& node, const std::string& prefix, std::vector<TMemoryStep>& steps) {
  for (const auto& [name, file] : node.Files) steps.push_back({prefix + name, false, file});
  for (const auto& [name, sub] : node.Folders) {
    steps.push_back({prefix + name + "/", true, nullptr});
    Emit(sub, prefix + name + "/", steps);
  }
}

// The MS-DOS date-time of a folder's item: the current time, as the folder
// route gives a folder.
uint32_t FolderDateTime() { return platform::CurrentDosDateTime(); }

}  // namespace

std::vector<TMemoryStep> MemorySearchOrder(const std::vector<TMemoryFile>& files) {
  TFolderNode root;
  for (const TMemoryFile& file : files) {
    TFolderNode* node = &root;
    size_t from = 0;
    for (;;) {
      const size_t slash = file.Name.find('/', from);
      const std::string part = file.Name.substr(from, slash == std::string::npos ? std::string::npos : slash - from);
      if (part.empty() || part == "." || part == "..")
        throw std::invalid_argument("bad name of a file in memory: \"" + file.Name + "\"");
      if (slash == std::string::npos) {
        if (node->Folders.count(part) || !node->Files.emplace(part, &file).second)
          throw std::invalid_argument("a file in memory given twice: \"" + file.Name + "\"");
        break;
      }
      if (node->Files.count(part))
        throw std::invalid_argument("a file in memory given twice: \"" + file.Name + "\"");
      node = &node->Folders[part];
      from = slash + 1;
    }
  }
  std::vector<TMemoryStep> steps;
  Emit(root, std::string(), steps);
  return steps;
}

void TZipBaseArchiver::AddMemoryFiles(const std::vector<TMemoryFile>& files) {
  CheckOpen();
  CheckNotMultiVolume();
  const std::vector<TMemoryStep> steps = MemorySearchOrder(files);
  BeginUpdate();
  try {
    std::lock_guard<std::recursive_mutex> lock(ArchiverLock);
    const std::string base = ResolvePath(baseDir_, std::string());
    const std::string folder = platform::IncludeTrailingPathDelimiter(base);
    for (const TMemoryStep& step : steps) AddMemoryItem(folder + step.Name, step.Folder, step.File, base);
    EndUpdate();
  } catch (...) {
    CancelUpdate();
    throw;
  }
}

TZipBaseArchiver::TMemoryBytes TZipBaseArchiver::MemorySource(const TDirItem& item) const {
  if (memorySources_.empty() || item.SourceStream) return nullptr;
  const auto found = memorySources_.find(item.SourceFileName);
  return found == memorySources_.end() ? nullptr : found->second;
}

// As AddFoundFile, FindOrCreateItem and FillNewItem record a file found on
// disk, with the file's figures taken from the caller.
void TZipBaseArchiver::AddMemoryItem(const std::string& path, bool isFolder, const TMemoryFile* file,
                                     const std::string& base) {
  bool confirm = true;
  DoConfirmProcessFile(path, TZipProcessOperation::poAdd, confirm);
  if (!confirm) return;

  std::string name = MakeStoredName(path, base, options_.StorePath());
  if (isFolder && (name.empty() || name.back() != '/')) name += '/';
  uint32_t attributes = isFolder ? platform::faDirectory : file->Attributes;
  const uint32_t dateTime = isFolder ? FolderDateTime() : file->DateTime;

  std::string comment;
  DoStoreFile(name, attributes, comment, path);
  if (name.empty()) return;
  std::string stored = platform::Utf8ToAnsi(name);
  if (stored.size() > kMaxStoredLength || comment.size() > kMaxStoredLength)
    throw EZipException(kNameTooLongError, name_);

  TZipDirArray& dir = CurrentDir();
  int index = -1;
  const bool existing = dir.FindItem(stored, index);
  if (existing) {
    bool replace = false;
    switch (options_.OverwriteMode()) {
      case TZipOverwriteMode::omPrompt: {
        bool confirmed = true;
        const std::string shown = platform::AnsiToUtf8(stored);
        std::string dest = shown;
        DoConfirmOverwrite(path, dest, confirmed);
        replace = confirmed;
        if (dest != shown) stored = platform::Utf8ToAnsi(dest);
        if (stored.empty()) return;
        if (stored.size() > kMaxStoredLength) throw EZipException(kNameTooLongError, name_);
        break;
      }
      case TZipOverwriteMode::omAlways:
        replace = true;
        break;
      case TZipOverwriteMode::omNever:
        break;
      case TZipOverwriteMode::omIfNewer:
      case TZipOverwriteMode::omIfOlder: {
        const TDirItem& old = dir.ItemPtr(index);
        const auto entryTime = static_cast<int32_t>((uint32_t{old.ModDate} << 16) | old.ModTime);
        const auto fileTime = static_cast<int32_t>(dateTime);
        replace = options_.OverwriteMode() == TZipOverwriteMode::omIfNewer ? fileTime > entryTime
                                                                           : fileTime < entryTime;
        break;
      }
    }
    if (!replace) return;
  } else {
    index = dir.Count();
    dir.SetCount(index + 1);
  }

  // The item as FillNewItem leaves it.
  std::string fillName = name;
  if (fillName.size() > 1 && fillName.back() == '/') fillName.pop_back();
  dir.SetItemName(index, platform::Utf8ToAnsi(fillName));
  {
    TDirItem& item = dir.ItemPtr(index);
    item.Pending = true;
    item.Password = password_;
    item.SourceFileName = path;
    item.CompressionMode = isFolder ? 0 : compressionMode_;
    static_cast<TCentralFileHeader&>(item) = TCentralFileHeader{};
    item.Method = FMethod;
    item.Signature = CentralFileHeaderSignature;
    const uint16_t version = options_.OEMFileNames() ? VersionOemNames : VersionAnsiNames;
    item.VersionNeeded = version;
    item.VersionMadeBy = version;
    item.Flags = password_.empty() ? 0 : FlagEncrypted;
    item.ModTime = static_cast<uint16_t>(dateTime & 0xFFFF);
    item.ModDate = static_cast<uint16_t>(dateTime >> 16);
    item.Crc32 = 0xFFFFFFFF;
    item.CompressedSize = 0;
    item.UncompressedSize = 0;
    item.LocalHeaderOffset = 0;
    if (isFolder) {
      item.Method = MethodStored;
      item.Crc32 = 0;
      item.Flags = FlagDirectory;
    }
    item.Operation = existing ? opReplace : opAdd;
  }

  dir.SetItemName(index, stored);
  TDirItem& item = dir.ItemPtr(index);
  item.NameLength = static_cast<uint16_t>(stored.size());
  item.ExternalAttributes = attributes;
  item.Comment = comment;
  item.CommentLength = static_cast<uint16_t>(comment.size());

  for (const std::string& mask : noCompressionMasks_) {
    if (MatchPathMask(path, mask, isFolder)) {
      item.CompressionMode = 0;
      item.Method = MethodStored;
      break;
    }
  }
  if (isFolder) {
    memorySources_.erase(path);
  } else {
    static const std::vector<uint8_t> kEmpty;
    memorySources_[path] = file->Bytes ? file->Bytes : TMemoryBytes(TMemoryBytes{}, &kEmpty);
  }
}

}  // namespace archiver
