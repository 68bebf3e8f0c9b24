// The in-memory central directory: TDirItem (one entry; its head is the
// central file header), TExtraField, and TZipDirArray, the array of items in
// directory order with its case-insensitive name index.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "archiver/ZipHashList.h"
#include "archiver/ZipRecords.h"

namespace platform {
class TStream;
}

namespace archiver {

// One extra field of a central header other than the Zip64 field produced
// on writing. Data is owned; DataSize mirrors Data.size().
struct TExtraField {
  uint16_t HeaderId = 0;
  uint16_t DataSize = 0;
  std::vector<uint8_t> Data;
};

// Values of TDirItem::Operation.
inline constexpr uint8_t opAdd = 0;
inline constexpr uint8_t opMove = 1;
inline constexpr uint8_t opReplace = 3;
inline constexpr uint8_t opRename = 6;

// One directory entry. The inherited seventeen fields are the central file
// header; the rest is kept by the archiver. Copies are deep (strings and
// extra field data); a source stream is shared between copies.
struct TDirItem : TCentralFileHeader {
  std::string Name;     // stored name, ANSI (cp1251), '/' separators
  std::string OldName;  // former name while renamed in an update
  std::string Comment;  // raw bytes
  std::vector<TExtraField> ExtraFields;
  bool NeedsZip64 = false;
  uint64_t Zip64UncompressedSize = 0;
  uint64_t Zip64CompressedSize = 0;
  uint64_t Zip64LocalHeaderOffset = 0;
  uint32_t Zip64DiskNumberStart = 0;
  bool Pending = false;
  std::string Password;
  std::shared_ptr<platform::TStream> SourceStream;  // data of a pending entry
  bool OwnsSourceStream = false;  // Delete releases SourceStream
  int64_t SourceStreamStart = 0;
  std::string SourceFileName;  // disk file of a pending entry
  uint8_t CompressionMode = 0;
  uint8_t Operation = 0;
  // The name bytes as they stand in the file (central record, or the local
  // header of a rebuilt item, or what the commit wrote for a new entry).
  // The directory is written with these, not with Name converted back, so a
  // kept entry's central name matches its local one whatever its encoding.
  // Unset for an item named in memory only; naming an item drops it.
  std::optional<std::string> StoredName;
  // Name could not be decoded from StoredName without loss (bytes the code
  // page lacks, a zero byte, malformed UTF-8): the name index then matches
  // the item by its stored bytes, so that no other name can find it.
  bool NameInexact = false;

  // The true values, taken from the Zip64 fields where the 32/16-bit field
  // holds the marker.
  uint64_t ActualUncompressedSize() const;
  uint64_t ActualCompressedSize() const;
  uint64_t ActualLocalHeaderOffset() const;
  uint32_t ActualDiskNumberStart() const;
  // Stores the offset, as the marker plus Zip64 value when it does not fit.
  void SetActualLocalHeaderOffset(uint64_t offset);
};

// The directory array. Invariant: string i of the name index is the ANSI
// lower-case form of item i's Name, for every item. Errors leave the array
// and the index as they were.
class TZipDirArray {
 public:
  TZipDirArray() = default;
  TZipDirArray(const TZipDirArray&) = delete;
  TZipDirArray& operator=(const TZipDirArray&) = delete;

  int Count() const { return static_cast<int>(list_.size()); }
  // Sets the number of items; new items are empty, growth in steps of 1000,
  // 2000, 4000, 8000 then 10000; 0 releases all storage. Names of items
  // dropped by shrinking leave the name index. n < 0: error 1.
  void SetCount(int n);
  // Copy of item index; error 2 when outside.
  TDirItem GetItem(int index) const;
  // The item in place; error 3 when outside.
  TDirItem& ItemPtr(int index);
  const TDirItem& ItemPtr(int index) const;
  // Replaces item index by a copy of item and indexes its name; error 1 when
  // outside, 58 when the index is out of step.
  void SetItem(int index, const TDirItem& item);
  // Removes item index, later items move down; error 4 when outside.
  void Delete(int index);
  // Empties every item and the name index; storage stays.
  void Clear();
  // Becomes a copy of source.
  void Assign(const TZipDirArray& source);
  // Sets item index's Name and keeps the name index in step; error 3 when
  // outside, 59 when the item's current name is indexed elsewhere.
  void SetItemName(int index, std::string_view name);
  // Looks name up ignoring case; the later of equal names wins.
  bool FindItem(std::string_view name, int& index);
  // Names an item that SetCount has just added and that is not yet in the
  // name index (index == its count); any other item is named through
  // SetItemName. Unlike SetItemName this never looks up the item's current,
  // empty name, which an entry of the archive may carry too. stored: the
  // name's bytes in the file, exact: whether name decodes them losslessly.
  void NameNewItem(int index, std::string_view name,
                   const std::optional<std::string>& stored = std::nullopt, bool exact = true);

  // Slots allocated (for diagnostics and tests).
  int Capacity() const { return capacity_; }
  const TZipHashedStringList& NameIndex() const { return nameIndex_; }

 private:
  void CheckIndex(int index, int nativeError) const;

  std::vector<TDirItem> list_;  // FList, FCount = list_.size()
  int capacity_ = 0;            // FCapacity
  int growStep_ = 500;          // FGrowStep
  static constexpr int MaxGrowStep = 10000;
  TZipHashedStringList nameIndex_;  // FNameIndex
};

}  // namespace archiver
