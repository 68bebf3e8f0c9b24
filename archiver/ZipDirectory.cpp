#include "archiver/ZipDirectory.h"

#include <algorithm>

#include "archiver/ZipConst.h"
#include "archiver/ZipExcept.h"
#include "platform/CodePage.h"

namespace archiver {

uint64_t TDirItem::ActualUncompressedSize() const {
  return UncompressedSize == Zip64Marker32 ? Zip64UncompressedSize : UncompressedSize;
}

uint64_t TDirItem::ActualCompressedSize() const {
  return CompressedSize == Zip64Marker32 ? Zip64CompressedSize : CompressedSize;
}

uint64_t TDirItem::ActualLocalHeaderOffset() const {
  return LocalHeaderOffset == Zip64Marker32 ? Zip64LocalHeaderOffset : LocalHeaderOffset;
}

uint32_t TDirItem::ActualDiskNumberStart() const {
  return DiskNumberStart == Zip64Marker16 ? Zip64DiskNumberStart : DiskNumberStart;
}

void TDirItem::SetActualLocalHeaderOffset(uint64_t offset) {
  if (offset >= Zip64Marker32) {
    LocalHeaderOffset = Zip64Marker32;
    Zip64LocalHeaderOffset = offset;
    NeedsZip64 = true;
  } else {
    LocalHeaderOffset = static_cast<uint32_t>(offset);
  }
}

namespace {

// The name index's string for an item: its lower-case name, or for a name
// that was decoded with loss a form no decoded name can take (names never
// hold a zero byte).
std::string KeyOf(const TDirItem& item) {
  if (item.NameInexact && item.StoredName) return std::string(1, '\0') + *item.StoredName;
  return platform::AnsiLowerCase(item.Name);
}

}  // namespace

void TZipDirArray::CheckIndex(int index, int nativeError) const {
  if (index < 0 || index >= Count()) RaiseZipError(nativeError);
}

void TZipDirArray::SetCount(int n) {
  if (n < 0) RaiseZipError(ZipError::SetItemIndex);
  if (n > capacity_) {
    growStep_ = std::min(growStep_ * 2, MaxGrowStep);
    const int grown = capacity_ + growStep_;
    const int newCapacity = grown > n ? grown : n;
    list_.reserve(static_cast<size_t>(newCapacity));
    capacity_ = newCapacity;
  } else if (n == 0) {
    std::vector<TDirItem>().swap(list_);
    capacity_ = 0;
  }
  // Shrinking drops the items behind n, so a slot that comes into use again
  // starts empty; their names leave the index with them, or a lookup would
  // still find a dropped item and the next new item could not be named.
  list_.resize(static_cast<size_t>(n));
  if (n == 0) {
    nameIndex_.Clear();
  } else {
    while (nameIndex_.Count() > n) nameIndex_.Delete(nameIndex_.Count() - 1);
  }
}

TDirItem TZipDirArray::GetItem(int index) const {
  CheckIndex(index, ZipError::GetItemIndex);
  return list_[static_cast<size_t>(index)];
}

TDirItem& TZipDirArray::ItemPtr(int index) {
  CheckIndex(index, ZipError::ItemPtrIndex);
  return list_[static_cast<size_t>(index)];
}

const TDirItem& TZipDirArray::ItemPtr(int index) const {
  CheckIndex(index, ZipError::ItemPtrIndex);
  return list_[static_cast<size_t>(index)];
}

void TZipDirArray::SetItem(int index, const TDirItem& item) {
  CheckIndex(index, ZipError::SetItemIndex);
  const std::string key = KeyOf(item);
  if (index < nameIndex_.Count()) {
    // Looked up first so that the hash exists before the replacement.
    nameIndex_.IndexOf(key);
    nameIndex_.ReplaceString(index, key);
  } else if (nameIndex_.Count() != index) {
    RaiseZipError(ZipError::NameIndexSetItem);
  } else {
    nameIndex_.Add(key);
  }
  list_[static_cast<size_t>(index)] = item;
}

void TZipDirArray::Delete(int index) {
  CheckIndex(index, ZipError::DeleteIndex);
  list_.erase(list_.begin() + index);  // releases the stream it owns
  nameIndex_.Delete(index);
  SetCount(Count());
}

void TZipDirArray::Clear() {
  list_.clear();
  nameIndex_.Clear();
}

void TZipDirArray::Assign(const TZipDirArray& source) {
  if (&source == this) return;
  Clear();
  SetCount(source.Count());
  for (int i = 0; i < source.Count(); ++i) SetItem(i, source.list_[static_cast<size_t>(i)]);
}

void TZipDirArray::SetItemName(int index, std::string_view name) {
  CheckIndex(index, ZipError::ItemPtrIndex);
  TDirItem& item = list_[static_cast<size_t>(index)];
  const std::string newKey = platform::AnsiLowerCase(name);
  const std::string oldKey = KeyOf(item);
  const int found = nameIndex_.IndexOf(oldKey);
  if (found < 0) {
    if (nameIndex_.Count() != index) RaiseZipError(ZipError::NameIndexSetItemName);
    nameIndex_.Add(newKey);
  } else if (found == index ||
             (index < nameIndex_.Count() && nameIndex_.Strings(index) == oldKey)) {
    // The second test accepts an earlier one of two equal names: the lookup
    // finds the later one, yet the index is in step.
    nameIndex_.ReplaceString(index, newKey);
  } else {
    RaiseZipError(ZipError::NameIndexSetItemName);
  }
  // A name given in memory replaces what the file held.
  item.StoredName.reset();
  item.NameInexact = false;
  item.Name = std::string(name);
}

void TZipDirArray::NameNewItem(int index, std::string_view name,
                               const std::optional<std::string>& stored, bool exact) {
  CheckIndex(index, ZipError::ItemPtrIndex);
  if (index != nameIndex_.Count()) {
    SetItemName(index, name);
    TDirItem& item = list_[static_cast<size_t>(index)];
    item.StoredName = stored;
    if (!exact && stored) {
      nameIndex_.IndexOf(platform::AnsiLowerCase(name));
      item.NameInexact = true;
      nameIndex_.ReplaceString(index, KeyOf(item));
    }
    return;
  }
  TDirItem& item = list_[static_cast<size_t>(index)];
  item.Name = std::string(name);
  item.StoredName = stored;
  item.NameInexact = !exact && stored.has_value();
  nameIndex_.Add(KeyOf(item));
}

bool TZipDirArray::FindItem(std::string_view name, int& index) {
  index = nameIndex_.IndexOf(platform::AnsiLowerCase(name));
  return index >= 0;
}

}  // namespace archiver
