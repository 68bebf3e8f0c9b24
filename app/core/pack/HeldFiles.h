// The run's small files held in memory instead of written into Temp/: while
// a TFileHold lives on a thread, WriteBookFile on that thread keeps what it
// would write below the hold's folder, and the volume is packed from there
// (the archiver's entries from memory) instead of from files that would be
// written, found, read back and deleted again. Exact mode holds nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/core/pack/FileWriter.h"
#include "archiver/SharedBytes.h"

namespace archiver {
struct TMemoryFile;
}

namespace book {

class TDeflateAhead;

class TFileHold : public TFileCatch {
 public:
  // Holds the files written below folder (spelt as the run spells it).
  explicit TFileHold(std::string folder);
  ~TFileHold();
  TFileHold(const TFileHold&) = delete;
  TFileHold& operator=(const TFileHold&) = delete;

  // The hold of this thread, nullptr when there is none.
  static TFileHold* Active();

  // Keeps a copy of size bytes as the file at path and returns true when
  // path lies below the folder; false (nothing kept) otherwise.
  bool Put(const std::string& path, const void* data, size_t size) override;
  // The same, keeping bytes themselves: no copy.
  bool PutShared(const std::string& path, const archiver::TSharedBytes& bytes) override;
  // Forgets the file at path; false when it was not held.
  bool Forget(const std::string& path);
  // Forgets every file.
  void Clear() { Files_.clear(); }
  bool Empty() const { return Files_.empty(); }
  const std::string& Folder() const { return Folder_; }

  // Hands every file over as entries from memory and forgets them.
  std::vector<archiver::TMemoryFile> TakeAll();
  // Writes every file into the folder, creating its subfolders, and forgets
  // them: for a volume that is packed from the folder after all.
  void Spill();

  // The time a file gets when it is put; the system's clock by default.
  std::function<std::time_t()> Clock;
  // When set, every file put is handed on to be deflated at once (not owned).
  TDeflateAhead* Ahead = nullptr;

 private:
  struct THeld {
    archiver::TSharedBytes Bytes;
    uint32_t DateTime = 0;
  };
  // The path below the folder, empty when path lies elsewhere.
  std::string Below(const std::string& path) const;
  // Keeps bytes as the file at path, as Put says.
  bool Keep(const std::string& path, archiver::TSharedBytes bytes);

  std::string Folder_;  // with a trailing '/'
  std::map<std::string, THeld> Files_;
  TFileHold* Outer_ = nullptr;
};

}  // namespace book
