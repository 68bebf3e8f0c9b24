// The name index of the in-memory directory: a case-insensitive, unsorted
// string list (duplicates allowed) with chained hash tables that find a
// string, or the name part of a "name=value" string, without a linear scan.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace archiver {

// One entry of a hash chain.
struct THashItem {
  std::unique_ptr<THashItem> Next;
  std::string Key;
  int Value = 0;
};

// Chained hash table from string to integer. Add does not look for an
// existing key, so equal keys may coexist; the newest is found first.
class TZipStringHash {
 public:
  // bucketCount 0 is taken as 1.
  explicit TZipStringHash(size_t bucketCount);
  virtual ~TZipStringHash();
  TZipStringHash(const TZipStringHash&) = delete;
  TZipStringHash& operator=(const TZipStringHash&) = delete;

  // Rotate left by 2, exclusive-or each byte.
  virtual uint32_t Hash(std::string_view key) const;

  // Inserts (key, value) at the head of the key's chain.
  void Add(std::string_view key, int value);
  // Value of the first item whose key equals key byte for byte; -1 if none.
  int Lookup(std::string_view key) const;
  // Unlinks the first item with that key; false when there is none.
  bool Remove(std::string_view key);
  // Unlinks the first item with that key and that value; false when none.
  bool Remove(std::string_view key, int value);
  // Frees every item; the buckets stay.
  void Clear();

  size_t BucketCount() const { return buckets_.size(); }

 private:
  size_t BucketOf(std::string_view key) const;
  std::vector<std::unique_ptr<THashItem>> buckets_;
};

// Case-insensitive string list (ANSI case folding), unsorted, duplicates
// appended at the end. Hash keys are the upper-cased strings.
class TZipHashedStringList {
 public:
  TZipHashedStringList() = default;
  TZipHashedStringList(const TZipHashedStringList&) = delete;
  TZipHashedStringList& operator=(const TZipHashedStringList&) = delete;

  int Count() const { return static_cast<int>(strings_.size()); }
  // REQUIRES: 0 <= index < Count().
  const std::string& Strings(int index) const { return strings_[static_cast<size_t>(index)]; }

  // Appends s; keeps a valid value hash in step, and drops it once the list
  // holds more than five times its bucket count. Returns the new position.
  int Add(std::string_view s);
  // Empties the list and the value hash chains; validity flags stay.
  void Clear();
  // Removes position index (ignored when outside) and invalidates both hashes.
  void Delete(int index);
  // Position of s ignoring case (the highest among equal strings), or -1.
  // Builds or rebuilds the value hash as needed.
  int IndexOf(std::string_view s);
  // Position of the (highest) string whose part before '=' equals
  // name ignoring case, or -1.
  int IndexOfName(std::string_view name);
  // Stores s at index and moves its hash entry; REQUIRES a preceding IndexOf
  // and 0 <= index < Count().
  void ReplaceString(int index, std::string_view s);

  // Observers of the value hash (for diagnostics and tests).
  bool HasValueHash() const { return valueHash_ != nullptr; }
  bool ValueHashValid() const { return valueHashValid_; }
  size_t ValueHashBucketCount() const { return valueHash_ ? valueHash_->BucketCount() : 0; }

 private:
  void FillValueHash();
  static std::string NamePart(std::string_view s);

  std::vector<std::string> strings_;
  std::unique_ptr<TZipStringHash> valueHash_;  // FValueHash
  std::unique_ptr<TZipStringHash> nameHash_;   // FNameHash
  bool valueHashValid_ = false;
  bool nameHashValid_ = false;
};

}  // namespace archiver
