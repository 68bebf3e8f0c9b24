// What a template reader must be for the midlets made from it to run on a
// phone: the reader the manifest names, entries that stay inside the
// archive, and few and small enough entries that the archive needs no
// Zip64, which MIDP phones cannot read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace book {

// The class and the icon that every midlet's manifest names.
inline constexpr const char* kReaderClass = "Veldo.class";
inline constexpr const char* kReaderIcon = "Veldo.png";

// Entries of a plain archive; beyond either, the archive needs Zip64.
inline constexpr size_t kMaxPlainEntries = 0xFFFF;
inline constexpr uint64_t kMaxPlainSize = 0xFFFFFFFE;

struct TTemplateEntry {
  std::string Name;  // as stored, '/' between folders
  uint64_t Size = 0;
  uint64_t CompressedSize = 0;
};

// Empty when a template of these entries, with addedEntries more of a
// volume's own, makes a midlet a phone reads; else why not (Russian, for
// the log, naming the template as path).
std::string TemplateProblem(const std::string& path, const std::vector<TTemplateEntry>& entries, size_t addedEntries);

}  // namespace book
