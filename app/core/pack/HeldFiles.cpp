/*
 * Keeps files in a map by their path below one folder, so that the archiver can take them from
 * memory. A live hold is its thread's file catcher: Put and PutShared lead through Keep, and a
 * refusal sends the file to the disk. TakeAll or Spill empties the map. Holds nest, so they must
 * end in reverse order, on the thread that made them.
 */
#include "app/core/pack/HeldFiles.h"

#include "app/core/pack/DeflateAhead.h"
#include "archiver/ZipMemoryEntries.h"
#include "platform/FileSystem.h"

namespace book {
namespace {

thread_local TFileHold* activeHold = nullptr;

}  // namespace

TFileHold::TFileHold(std::string folder) : Folder_(std::move(folder)), Outer_(activeHold) {
  // With the slash, a folder "Temp" does not match "Temp2/a".
  if (Folder_.empty() || Folder_.back() != '/') Folder_ += '/';
  activeHold = this;
  SetThreadFileCatch(this);
}

TFileHold::~TFileHold() {
  activeHold = Outer_;
  SetThreadFileCatch(Outer_);
}

TFileHold* TFileHold::Active() { return activeHold; }

std::string TFileHold::Below(const std::string& path) const {
  if (path.size() <= Folder_.size() || path.compare(0, Folder_.size(), Folder_) != 0) return std::string();
  std::string rest = path.substr(Folder_.size());
  // Only plain names are held; any other spelling goes to the disk, where
  // the file system resolves it.
  size_t from = 0;
  for (;;) {
    const size_t slash = rest.find('/', from);
    const std::string part = rest.substr(from, slash == std::string::npos ? std::string::npos : slash - from);
    // "a//b", "a/" and "../b" each have a part refused here.
    if (part.empty() || part == "." || part == "..") return std::string();
    if (slash == std::string::npos) break;
    from = slash + 1;
  }
  return rest;
}

bool TFileHold::Put(const std::string& path, const void* data, size_t size) {
  // Checked before Keep checks it again, so that a path lying elsewhere costs no copy.
  if (Below(path).empty()) return false;
  const auto* bytes = static_cast<const uint8_t*>(data);
  return Keep(path, std::make_shared<const std::vector<uint8_t>>(bytes, bytes + size));
}

bool TFileHold::PutShared(const std::string& path, const archiver::TSharedBytes& bytes) {
  // A null handle is kept as an empty file.
  return Keep(path, bytes ? bytes : archiver::TSharedBytes::Empty());
}

bool TFileHold::Keep(const std::string& path, archiver::TSharedBytes bytes) {
  const std::string name = Below(path);
  if (name.empty()) return false;
  // A file over a held folder's name, or in place of a held file's folder,
  // cannot be packed as one tree: the disk decides such a clash.
  const std::string asFolder = name + "/";
  // The map is sorted: if "a/b" is held, the search for "a/" lands on it, and a file "a" is
  // refused.
  if (const auto after = Files_.lower_bound(asFolder);
      after != Files_.end() && after->first.compare(0, asFolder.size(), asFolder) == 0)
    return false;
  // For "a/b/c" this looks up "a", then "a/b".
  for (size_t slash = name.find('/'); slash != std::string::npos; slash = name.find('/', slash + 1))
    if (Files_.count(name.substr(0, slash))) return false;
  // A second put at the same path replaces the bytes and the time.
  THeld& file = Files_[name];
  file.Bytes = std::move(bytes);
  file.DateTime = platform::DateTimeToDosDateTime(Clock ? Clock() : std::time(nullptr));
  if (Ahead) Ahead->Put(path, file.Bytes);
  return true;
}

bool TFileHold::Forget(const std::string& path) {
  const std::string name = Below(path);
  return !name.empty() && Files_.erase(name) > 0;
}

std::vector<archiver::TMemoryFile> TFileHold::TakeAll() {
  std::vector<archiver::TMemoryFile> files;
  files.reserve(Files_.size());
  for (auto& [name, held] : Files_) {
    archiver::TMemoryFile& file = files.emplace_back();
    file.Name = name;
    file.Bytes = std::move(held.Bytes);
    file.DateTime = held.DateTime;
  }
  Files_.clear();
  return files;
}

void TFileHold::Spill() {
  std::map<std::string, THeld> files;
  // The hold is empty from here on, even if a write below throws.
  files.swap(Files_);
  TFileHold* const self = activeHold;
  activeHold = nullptr;  // the writes below go to the disk
  SetThreadFileCatch(nullptr);
  // The destructor puts the hold back on a throw too.
  struct TRestore {
    TFileHold* Hold;
    ~TRestore() {
      activeHold = Hold;
      SetThreadFileCatch(Hold);
    }
  } restore{self};
  for (const auto& [name, held] : files) {
    // Parents come first: "a" before "a/b".
    for (size_t slash = name.find('/'); slash != std::string::npos; slash = name.find('/', slash + 1))
      platform::CreateDir(Folder_ + name.substr(0, slash));
    WriteBookFile(Folder_ + name, held.Bytes.data(), held.Bytes.size());
  }
}

}  // namespace book
