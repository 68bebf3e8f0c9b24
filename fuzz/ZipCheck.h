// An archive reader of the fuzz targets' own, written apart from the
// archiver so that it can judge what the archiver wrote.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace fuzzcheck {

// One central directory record as the file states it (Zip64 values taken
// where the 32-bit fields hold the marker).
struct TCheckedEntry {
  std::string Name;  // stored bytes
  uint16_t Flags = 0;
  uint16_t Method = 0;
  uint32_t Crc32 = 0;
  uint64_t CompressedSize = 0;
  uint64_t UncompressedSize = 0;
  uint64_t LocalHeaderOffset = 0;
};

struct TCheckedArchive {
  std::vector<TCheckedEntry> Entries;
  uint64_t DirectoryStart = 0;  // where the central directory begins
  std::string Comment;
};

// Reads the end record (its comment reaching exactly the end of the file),
// the Zip64 end records when the end record points to them, and every
// central record, all within the file. Returns an empty text on success,
// else what is wrong.
std::string ReadCentralDirectory(const std::vector<uint8_t>& file, TCheckedArchive& archive);

// Checks the local header of entry (signature, name as in the central
// record, data inside the directory's front) and gives its data bytes.
// Returns an empty text on success, else what is wrong.
std::string ReadEntryData(const std::vector<uint8_t>& file, const TCheckedArchive& archive,
                          const TCheckedEntry& entry, std::vector<uint8_t>& data);

// Expands stored or raw-Deflate data to exactly expectedSize bytes.
bool ExpandEntry(const std::vector<uint8_t>& data, uint16_t method, uint64_t expectedSize,
                 std::vector<uint8_t>& out);

// The CRC-32 of the ZIP format, from zlib.
uint32_t Crc32Of(const std::vector<uint8_t>& bytes);

// Prints what became of an input when ZANDORA_FUZZ_VERBOSE is set, so that a
// run over the seeds shows which checks were reached.
void Note(const std::string& outcome);

// Whether the finding named tag is listed in ZANDORA_FUZZ_KNOWN (names
// separated by commas): a target then stops checking that input instead of
// failing, so that a run can look past a fault already reported.
bool Known(const std::string& tag);

// Stops the fuzzer with a message: a property of the code under test broke.
[[noreturn]] void Fail(const std::string& what);

}  // namespace fuzzcheck
