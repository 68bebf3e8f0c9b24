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

// The folder listing's order of names.
struct TListedOrder {
  bool operator()(const std::string& a, const std::string& b) const { return platform::ListedBefore(a, b); }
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
    {
      // The lock covers what may visit folders, as it does for AddByMask; the
      // commit names every source by its full path and runs without it, so
      // that archives of their own are written side by side.
      std::lock_guard<std::recursive_mutex> lock(ArchiverLock);
      const std::string base = ResolvePath(baseDir_, std::string());
      const std::string folder = platform::IncludeTrailingPathDelimiter(base);
      for (const TMemoryStep& step : steps) AddMemoryItem(folder + step.Name, step.Folder, step.File, base);
    }
    EndUpdate();
  } catch (...) {
    CancelUpdate();
    throw;
  }
}

TZipBaseArchiver::TMemoryBytes TZipBaseArchiver::MemorySource(const TDirItem& item) const {
  if (memorySources_.empty() || item.SourceStream) return {};
  const auto found = memorySources_.find(item.SourceFileName);
  return found == memorySources_.end() ? TMemoryBytes() : found->second;
}

// Recorded by the folder route's own steps (AddFoundFile and what it calls),
// which take what they would ask the disk from the caller's figures.
void TZipBaseArchiver::AddMemoryItem(const std::string& path, bool isFolder, const TMemoryFile* file,
                                     const std::string& base) {
  TMemoryFacts facts;
  facts.Folder = isFolder;
  facts.Attributes = isFolder ? platform::faDirectory : file->Attributes;
  facts.DateTime = isFolder ? 0 : file->DateTime;
  facts.Base = base;
  struct TFactsScope {
    const TMemoryFacts*& Slot;
    ~TFactsScope() { Slot = nullptr; }
  } scope{memoryFacts_};
  memoryFacts_ = &facts;

  platform::TSearchRec found;
  std::string leaf = path;
  if (isFolder && !leaf.empty() && leaf.back() == '/') leaf.pop_back();
  found.Name = platform::ExtractFileName(leaf);
  found.Attr = facts.Attributes;
  // The folder route's path of a folder ends with '/'.
  AddFoundFile(path, base, found);
  if (!isFolder) {
    memorySources_[path] = file->Bytes ? file->Bytes : TSharedBytes::Empty();
  }
}

}  // namespace archiver
