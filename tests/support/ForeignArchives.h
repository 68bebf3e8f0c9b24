// Archives that other tools write, made by those tools while the test runs,
// and small byte patches of them for what no tool writes (a count set to 0,
// bytes behind the end record, a shifted Zip64 locator). Each stands for one
// way in which a foreign archive differs from the ones we write ourselves.
#pragma once

#include <string>
#include <vector>

namespace testsupport {

struct ForeignArchive {
  std::string Name;       // file name in the folder given to MakeForeignArchives
  std::string What;       // what it shows, for test traces
  std::string Replace;    // an entry's name (UTF-8, as on disk) that a test replaces
  std::string Reference;  // the archive whose entries count as "readable before"
  bool Damaged = false;   // only a rebuild from local headers can open it
  bool JarReads = true;   // Java reads its names (they are UTF-8)
  // unzip reads it: it mistakes the name of an entry behind an empty name.
  bool UnzipReads = true;
};

// Writes every fixture into folder; throws when a tool fails. withReader
// puts the small reader a template must hold (Veldo.class, Veldo.png) into
// each archive too.
std::vector<ForeignArchive> MakeForeignArchives(const std::string& folder, bool withReader = false);

}  // namespace testsupport
