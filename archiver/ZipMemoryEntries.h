// New entries whose data the caller holds in memory instead of in files of a
// folder: each is recorded as the folder search would record a file of that
// name lying in that folder (the same stored name, attributes, time, events
// and order), so that the archive's bytes are those of the folder route,
// without a file written, searched for, read back and deleted.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "archiver/SharedBytes.h"
#include "platform/FileSystem.h"

namespace archiver {

// One file of a folder that exists only in memory.
struct TMemoryFile {
  // The path below the folder, '/' between subfolders ("Data1.txt",
  // "META-INF/MANIFEST.MF"); no "." or ".." parts, no empty ones.
  std::string Name;
  TSharedBytes Bytes;  // none: an empty file
  uint32_t DateTime = 0;     // MS-DOS date-time, as the file's last write would give
  uint32_t Attributes = platform::faArchive;  // as the file system would give
};

// A step of the order in which the folder search lists a folder's
// contents: its files by their names upper-cased (equal ones by their
// bytes), then each subfolder in the same order, its own entry first and
// then what lies in it. Folder is set for a subfolder's entry, whose Name
// ends with '/'; File points into the list given.
struct TMemoryStep {
  std::string Name;
  bool Folder = false;
  const TMemoryFile* File = nullptr;
};

// The steps for files, as a search of every file and folder below the
// folder lists them. Raises std::invalid_argument for a name that is empty,
// has an empty, "." or ".." part, or is given twice.
std::vector<TMemoryStep> MemorySearchOrder(const std::vector<TMemoryFile>& files);

}  // namespace archiver
