// Adding files by mask: the search below BaseDir, the stored names, and the
// pending items recorded in the current directory for the next commit.
//
// Paths here are file-system paths (UTF-8 on Linux); a stored name is made
// from such a path and converted to ANSI (cp1251) when the item is named.

#include <algorithm>
#include <cstdint>
#include <limits>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "archiver/ZipArchiver.h"
#include "archiver/ZipExcept.h"
#include "archiver/ZipMasks.h"
#include "archiver/ZipRecords.h"
#include "platform/CodePage.h"
#include "platform/FileSystem.h"
#include "platform/Path.h"

namespace archiver {

namespace {

using platform::faArchive;
using platform::faDirectory;
using platform::faHidden;
using platform::faReadOnly;
using platform::faSysFile;

// Puts the process's current folder back when the scope ends, however it
// ends.
class TCurrentFolderKeeper {
 public:
  TCurrentFolderKeeper() : saved_(platform::GetCurrentDir()) {}
  ~TCurrentFolderKeeper() {
    if (!saved_.empty()) platform::SetCurrentDir(saved_);
  }
  TCurrentFolderKeeper(const TCurrentFolderKeeper&) = delete;
  TCurrentFolderKeeper& operator=(const TCurrentFolderKeeper&) = delete;

 private:
  std::string saved_;
};

// Takes a value off a list when the scope ends (the descent stack).
class TDescentStep {
 public:
  TDescentStep(std::vector<std::string>& descent, std::string folder) : descent_(descent) {
    descent_.push_back(std::move(folder));
  }
  ~TDescentStep() { descent_.pop_back(); }
  TDescentStep(const TDescentStep&) = delete;
  TDescentStep& operator=(const TDescentStep&) = delete;

 private:
  std::vector<std::string>& descent_;
};

// Clears the per-call state of AddFiles when the call ends.
template <typename T>
class TResetOnExit {
 public:
  explicit TResetOnExit(T& value) : value_(value) {}
  ~TResetOnExit() { value_ = T{}; }
  TResetOnExit(const TResetOnExit&) = delete;
  TResetOnExit& operator=(const TResetOnExit&) = delete;

 private:
  T& value_;
};

// The folder as the file system resolves it (links followed), without a
// trailing '/'; empty when it cannot be entered.
std::string ResolvedFolder(const std::string& folder) {
  TCurrentFolderKeeper keeper;
  if (folder.empty()) return platform::GetCurrentDir();
  if (!platform::SetCurrentDir(folder)) return std::string();
  return platform::GetCurrentDir();
}

bool HasWildcard(const std::string& s) { return s.find_first_of("*?") != std::string::npos; }

bool EndsWithSlash(const std::string& s) { return !s.empty() && s.back() == '/'; }

// The attribute test of a listed file: some bit in common with the search
// attributes (the directory bit aside), or no attribute at all when the
// search takes archive, read-only, hidden and system files alike.
bool AttributesTaken(uint32_t attr, uint32_t searchAttr) {
  if ((attr & (searchAttr & ~faDirectory)) != 0) return true;
  constexpr uint32_t kAllKinds = faArchive | faReadOnly | faHidden | faSysFile;
  return attr == 0 && (searchAttr & kAllKinds) == kAllKinds;
}

// The MS-DOS date-time an item for path gets: the file's last write, or the
// current time for a folder (whose own time would say nothing about its
// contents) and for a file whose time cannot be read.
uint32_t ItemDateTime(const std::string& path, bool isFolder) {
  if (!isFolder) {
    if (std::optional<uint32_t> age = platform::FileAge(path)) return *age;
  }
  return platform::CurrentDosDateTime();
}

// What a ZIP record can hold in its 16-bit length fields.
constexpr size_t kMaxStoredLength = std::numeric_limits<uint16_t>::max();
// Native error of a stored name or comment too long for its length field.
constexpr int kNameTooLongError = 60;

// A stored name or comment that no ZIP record can hold. The component's
// text table has no entry for it, so the message is made here, in the form
// of every other archiver message.
class EZipNameTooLong : public EZipException {
 public:
  EZipNameTooLong(std::string_view what, const std::string& path, std::string_view componentName)
      : EZipException(kNameTooLongError, componentName) {
    // The path can be as long as the name; a start is enough to find it.
    constexpr size_t kShown = 200;
    std::string shown = path.size() > kShown ? path.substr(0, kShown) + "..." : path;
    std::string number = std::to_string(kNameTooLongError);
    number.insert(0, 5 - number.size(), '0');
    message_ = componentName.empty() ? std::string() : std::string(componentName) + ": ";
    message_ += std::string(what) + " of \"" + shown + "\" is longer than " +
                std::to_string(kMaxStoredLength) + " bytes - Native error: " + number;
  }
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  std::string message_;
};

}  // namespace

// ---- Entry points ----

void TZipBaseArchiver::AddByMask(const std::string& mask, uint32_t searchAttr,
                                 const std::string& exclusionMask) {
  CheckOpen();
  CheckNotMultiVolume();

  const std::vector<std::string> masks{mask};
  std::vector<std::string> exclusions;
  if (!exclusionMask.empty()) exclusions.push_back(exclusionMask);
  // The archive never adds itself. An in-memory archive may have no file
  // name; an empty one would resolve to the current folder and exclude it.
  if (!fileName_.empty()) exclusions.push_back(ResolvePath(std::string(), fileName_));
  if (!openedName_.empty() && openedName_ != fileName_)
    exclusions.push_back(ResolvePath(std::string(), openedName_));

  // The exclusions compare spellings of paths; a link to the archive's
  // folder spells it differently, so the file is also known by its
  // resolved folder.
  const std::string& archive = openedName_.empty() ? fileName_ : openedName_;
  if (!archive.empty() && !inMemory_) {
    const std::string full = ResolvePath(std::string(), archive);
    FAddArchiveFolder = ResolvedFolder(platform::ExtractFilePath(full));
    if (!FAddArchiveFolder.empty()) FAddArchiveName = platform::ExtractFileName(full);
  }
  TResetOnExit<std::string> keepFolder(FAddArchiveFolder);
  TResetOnExit<std::string> keepName(FAddArchiveName);

  BeginUpdate();
  try {
    AddFiles(masks, searchAttr, exclusions, false, options_.Recurse());
    EndUpdate();
  } catch (...) {
    CancelUpdate();
    throw;
  }
}

void TZipBaseArchiver::AddFiles(const std::vector<std::string>& masks, uint32_t searchAttr,
                                const std::vector<std::string>& exclusions, bool move,
                                bool recurse) {
  std::lock_guard<std::recursive_mutex> lock(ArchiverLock);
  TCurrentFolderKeeper keeper;

  FAddSearchAttr = searchAttr;
  FAddExclusions = exclusions;
  FAddMove = move;
  TResetOnExit<uint32_t> resetAttr(FAddSearchAttr);
  TResetOnExit<std::vector<std::string>> resetExclusions(FAddExclusions);
  TResetOnExit<bool> resetMove(FAddMove);
  TResetOnExit<std::vector<std::string>> resetDescent(FAddDescent);
  FAddDescent.clear();

  const std::string base = ResolvePath(baseDir_, std::string());
  // A BaseDir that does not exist leaves the current folder as it is; the
  // search then finds nothing there.
  platform::SetCurrentDir(base);
  for (const std::string& mask : masks) SearchFolder(base, base, mask, recurse);
}

// ---- Paths ----

std::string TZipBaseArchiver::ResolvePath(const std::string& folder, const std::string& name) {
  if (platform::IsAbsolutePath(name)) return name;
  // An absolute folder is its own answer: no visit to it (and back) is needed.
  if (name.empty() && platform::IsAbsolutePath(folder)) return folder;
  TCurrentFolderKeeper keeper;
  if (!name.empty()) {
    if (folder.empty() || platform::SetCurrentDir(folder)) return platform::ExpandFileName(name);
    // The folder cannot be entered: the name is still placed inside it.
    return platform::ExpandFileName(platform::JoinPath(folder, name));
  }
  if (platform::IsAbsolutePath(folder)) return folder;
  if (folder.empty()) return platform::GetCurrentDir();
  if (platform::DirectoryExists(folder) && platform::SetCurrentDir(folder))
    return platform::GetCurrentDir();
  return folder;
}

std::string TZipBaseArchiver::BuildSearchPath(const std::string& mask, const std::string& folder,
                                              bool& relative) {
  const std::string root = ResolvePath(folder, std::string());
  relative = false;
  // An absolute mask names its folder itself; "../" is seen from the current
  // folder, which is Base while files are added.
  if (platform::IsAbsolutePath(mask)) return mask;
  if (mask.starts_with("./")) return platform::JoinPath(root, mask.substr(2));
  if (mask.find("../") != std::string::npos) return mask;
  relative = true;
  return platform::JoinPath(root, mask);
}

std::string TZipBaseArchiver::MakeStoredName(const std::string& path, const std::string& base,
                                             TZipStorePathMode storePath) {
  const std::string b = ResolvePath(base, std::string());
  std::string p = ResolvePath(b, path);
  // A folder's path ends with '/'; its stored name gets it back later. A
  // trailing '.' is part of a name on this file system and stays.
  if (EndsWithSlash(p) && p.size() > 1) p.pop_back();

  switch (storePath) {
    case TZipStorePathMode::spNoPath:
      p = platform::ExtractFileName(p);
      break;
    case TZipStorePathMode::spRelativePath: {
      const std::string rel =
          platform::ExtractRelativePath(platform::IncludeTrailingPathDelimiter(b), p);
      // A file outside Base keeps its full path.
      if (rel.find("../") == std::string::npos) p = rel;
      break;
    }
    case TZipStorePathMode::spFullPath:
      break;
    case TZipStorePathMode::spFullPathWithDrive:
      return platform::ExpandFileName(p);
  }
  // Stored names are relative: the root of a full path is dropped.
  if (platform::IsAbsolutePath(p)) p.erase(0, 1);
  return p;
}

// ---- The search ----

void TZipBaseArchiver::SearchFolder(const std::string& folder, const std::string& base,
                                    const std::string& mask, bool recurse) {
  bool relative = false;
  const std::string path = BuildSearchPath(mask, folder, relative);

  // One file named by its full path.
  if (path == mask && !HasWildcard(mask) && platform::FileExists(path)) {
    platform::TSearchRec found;
    found.Name = platform::ExtractFileName(path);
    found.Attr = platform::FileGetAttr(path);
    ProcessFound(found, platform::ExtractFilePath(path), base);
    return;
  }

  const std::string listedFolder = platform::ExtractFilePath(path);
  for (const platform::TSearchRec& found :
       platform::ListFolder(path, FAddSearchAttr & (faHidden | faSysFile))) {
    if ((found.Attr & faDirectory) != 0) continue;
    // Only a regular file has data to add: a dangling link has none, and
    // opening a pipe or a device would wait for a writer or read forever.
    if (!platform::FileExists(listedFolder + found.Name)) continue;
    if (AttributesTaken(found.Attr, FAddSearchAttr)) ProcessFound(found, listedFolder, base);
  }

  if ((FAddSearchAttr & faDirectory) == 0 && !recurse) return;

  std::string d = listedFolder;
  if (relative && ResolvePath(d, std::string()).find(folder) == std::string::npos)
    d = platform::IncludeTrailingPathDelimiter(folder);

  // This folder joins the descent while its subfolders are searched.
  TDescentStep step(FAddDescent, ResolvedFolder(d));
  for (const platform::TSearchRec& sub :
       platform::ListFolder(d + "*", faHidden | faSysFile | faDirectory)) {
    if ((sub.Attr & faDirectory) == 0) continue;
    const std::string subPath = d + sub.Name;

    bool excluded = false;
    for (const std::string& exclusion : FAddExclusions)
      if (MatchPathMask(subPath, exclusion, true)) excluded = true;
    if (excluded) continue;

    // A link back to a folder of the descent would never end.
    const std::string resolved = ResolvedFolder(subPath);
    bool onDescent = resolved.empty();
    for (const std::string& entered : FAddDescent)
      if (entered == resolved) onDescent = true;
    if (onDescent) continue;

    if ((FAddSearchAttr & faDirectory) != 0 &&
        (FitsMask(subPath, path) || FitsMask(subPath + ".", path))) {
      // The folder matches: its entry, then everything below it.
      if (ProcessFound(sub, d, base)) SearchFolder(subPath, base, "*.*", true);
    } else if (recurse) {
      if (mask.find('/') == std::string::npos)
        SearchFolder(subPath, base, mask, true);
      else if (HasWildcard(mask))
        SearchFolder(subPath, base, platform::ExtractFileName(path), true);
    }
  }
}

bool TZipBaseArchiver::ProcessFound(const platform::TSearchRec& found, const std::string& folder,
                                    const std::string& base) {
  const bool isFolder = (found.Attr & faDirectory) != 0;
  const std::string folderPath =
      platform::IncludeTrailingPathDelimiter(ResolvePath(folder, std::string()));
  std::string path = folderPath + found.Name;
  if (isFolder) path += '/';

  for (const std::string& exclusion : FAddExclusions)
    if (MatchPathMask(path, exclusion, isFolder)) return false;
  if (!isFolder && !FAddArchiveName.empty() && found.Name == FAddArchiveName &&
      ResolvedFolder(folderPath) == FAddArchiveFolder)
    return false;

  AddFoundFile(path, base, found);
  return true;
}

void TZipBaseArchiver::AddFoundFile(const std::string& path, const std::string& base,
                                    const platform::TSearchRec& found) {
  bool confirm = true;
  DoConfirmProcessFile(path, FAddMove ? TZipProcessOperation::poMove : TZipProcessOperation::poAdd,
                       confirm);
  if (!confirm) return;

  const int index = FindOrCreateItem(path, base);
  if (index < 0) return;
  TDirItem& item = CurrentDir().ItemPtr(index);
  if (FAddMove) item.Operation = opMove;

  const bool isFolder = (found.Attr & faDirectory) != 0;
  for (const std::string& mask : noCompressionMasks_) {
    if (MatchPathMask(path, mask, isFolder)) {
      item.CompressionMode = 0;
      item.Method = MethodStored;
      break;
    }
  }
}

// ---- The items ----

namespace {

// Extra fields that describe the data or the name of the entry they came
// with, and so are wrong for a replacement of it: Zip64 sizes (written anew
// when needed), time stamps (NTFS, extended, PKWARE and old Info-ZIP Unix),
// encryption (AES, strong encryption), a signature of the data, and
// Unicode forms of the old name and comment. Other fields stay.
void DropFieldsOfOldData(std::vector<TExtraField>& fields) {
  static constexpr uint16_t kDropped[] = {0x0001, 0x000A, 0x000D, 0x5455, 0x5855, 0x9901,
                                          0x0015, 0x0017, 0x7075, 0x6375};
  std::erase_if(fields, [](const TExtraField& field) {
    return std::find(std::begin(kDropped), std::end(kDropped), field.HeaderId) != std::end(kDropped);
  });
}

}  // namespace

int TZipBaseArchiver::FindOrCreateItem(const std::string& path, const std::string& base) {
  const TMemoryFacts* const memory = memoryFacts_;
  const bool isFolder = memory ? memory->Folder : platform::DirectoryExists(path);
  std::string name = MakeStoredName(path, base, options_.StorePath());
  if (isFolder && !EndsWithSlash(name)) name += '/';

  uint32_t attributes = faArchive;
  if (isFolder)
    attributes = faDirectory;
  else if (memory)
    attributes = memory->Attributes;
  else if (platform::FileExists(path))
    attributes = platform::FileGetAttr(path);

  std::string comment;
  DoStoreFile(name, attributes, comment, path);
  // A handler that empties the name keeps the file out.
  if (name.empty()) return -1;

  std::string stored = platform::Utf8ToAnsi(name);
  if (stored.size() > kMaxStoredLength) throw EZipNameTooLong("Stored name", path, name_);
  if (comment.size() > kMaxStoredLength) throw EZipNameTooLong("Comment", path, name_);

  TZipDirArray& dir = CurrentDir();
  int index = -1;
  std::optional<std::string> keptName;
  if (dir.FindItem(stored, index)) {
    bool replace = false;
    switch (options_.OverwriteMode()) {
      case TZipOverwriteMode::omPrompt: {
        bool confirm = true;
        // Events see names in UTF-8, the item holds them in ANSI.
        const std::string shown = platform::AnsiToUtf8(stored);
        std::string dest = shown;
        DoConfirmOverwrite(path, dest, confirm);
        replace = confirm;
        if (dest != shown) stored = platform::Utf8ToAnsi(dest);
        if (stored.empty()) return -1;
        if (stored.size() > kMaxStoredLength) throw EZipNameTooLong("Stored name", path, name_);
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
        const auto fileTime = static_cast<int32_t>(
            memory && !isFolder ? memory->DateTime : ItemDateTime(path, isFolder));
        replace = options_.OverwriteMode() == TZipOverwriteMode::omIfNewer ? fileTime > entryTime
                                                                           : fileTime < entryTime;
        break;
      }
    }
    if (!replace) return -1;
    const TDirItem& old = dir.ItemPtr(index);
    if (old.StoredName && !old.NameInexact && old.Name == stored && (old.Flags & FlagUtf8Names)) {
      // A name the old entry stored in UTF-8 stays as it was, flag and all,
      // rather than turning into OEM bytes that Java cannot read as a name.
      keptName = *old.StoredName;
    }
    FillNewItem(index, path);
    TDirItem& item = dir.ItemPtr(index);
    item.Pending = true;
    item.SourceFileName = path;
    item.Operation = opReplace;
    DropFieldsOfOldData(item.ExtraFields);
  } else {
    index = dir.Count();
    dir.SetCount(index + 1);
    FillNewItem(index, path);
    dir.ItemPtr(index).Operation = opAdd;
  }

  dir.NameNewItem(index, stored);
  TDirItem& item = dir.ItemPtr(index);
  item.NameLength = static_cast<uint16_t>(stored.size());
  if (keptName) {
    item.StoredName = keptName;
    item.Flags |= FlagUtf8Names;
    item.NameLength = static_cast<uint16_t>(keptName->size());
  }
  item.ExternalAttributes = attributes;
  item.Comment = comment;
  item.CommentLength = static_cast<uint16_t>(comment.size());
  return index;
}

void TZipBaseArchiver::FillNewItem(int index, const std::string& path) {
  const TMemoryFacts* const memory = memoryFacts_;
  const std::string name = platform::Utf8ToAnsi(
      MakeStoredName(path, memory ? memory->Base : platform::GetCurrentDir(), options_.StorePath()));
  if (name.empty()) return;
  const bool isFolder = memory ? memory->Folder : platform::DirectoryExists(path);
  const uint32_t dateTime = memory && !isFolder ? memory->DateTime : ItemDateTime(path, isFolder);

  TZipDirArray& dir = CurrentDir();
  // Through the array, so that its name index stays in step.
  dir.NameNewItem(index, name);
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
  item.NameLength = static_cast<uint16_t>(std::min(name.size(), kMaxStoredLength));
  const uint32_t attr = memory ? (isFolder ? faDirectory : memory->Attributes) : platform::FileGetAttr(path);
  item.ExternalAttributes = attr == platform::kInvalidAttributes ? faArchive : attr;
  item.LocalHeaderOffset = 0;
  if (isFolder) {
    item.Method = MethodStored;
    item.Crc32 = 0;
    item.Flags = FlagDirectory;
  }
}

}  // namespace archiver
