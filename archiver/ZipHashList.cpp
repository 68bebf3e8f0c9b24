#include "archiver/ZipHashList.h"

#include <algorithm>

#include "platform/CodePage.h"

namespace archiver {

namespace {
// The name hash is only used by IndexOfName; its size never changes.
constexpr size_t NameHashBuckets = 256;
// A value hash is created with at least this many buckets.
constexpr size_t MinValueHashBuckets = 1000;
// The value hash is dropped once the list holds more than this many strings
// per bucket, and rebuilt to the list's size at the next lookup.
constexpr size_t MaxLoadFactor = 5;
}  // namespace

TZipStringHash::TZipStringHash(size_t bucketCount) : buckets_(std::max<size_t>(bucketCount, 1)) {}

TZipStringHash::~TZipStringHash() { Clear(); }

uint32_t TZipStringHash::Hash(std::string_view key) const {
  uint32_t h = 0;
  for (unsigned char c : key) h = ((h << 2) | (h >> 30)) ^ c;
  return h;
}

size_t TZipStringHash::BucketOf(std::string_view key) const { return Hash(key) % buckets_.size(); }

void TZipStringHash::Add(std::string_view key, int value) {
  auto item = std::make_unique<THashItem>();
  item->Key = std::string(key);
  item->Value = value;
  auto& head = buckets_[BucketOf(key)];
  item->Next = std::move(head);
  head = std::move(item);
}

int TZipStringHash::Lookup(std::string_view key) const {
  for (const THashItem* p = buckets_[BucketOf(key)].get(); p; p = p->Next.get())
    if (p->Key == key) return p->Value;
  return -1;
}

bool TZipStringHash::Remove(std::string_view key) {
  for (auto* link = &buckets_[BucketOf(key)]; *link; link = &(*link)->Next) {
    if ((*link)->Key == key) {
      *link = std::move((*link)->Next);
      return true;
    }
  }
  return false;
}

bool TZipStringHash::Remove(std::string_view key, int value) {
  for (auto* link = &buckets_[BucketOf(key)]; *link; link = &(*link)->Next) {
    if ((*link)->Key == key && (*link)->Value == value) {
      *link = std::move((*link)->Next);
      return true;
    }
  }
  return false;
}

void TZipStringHash::Clear() {
  // Unlink one by one: a long chain freed recursively could exhaust the stack.
  for (auto& head : buckets_) {
    while (head) head = std::move(head->Next);
  }
}

int TZipHashedStringList::Add(std::string_view s) {
  strings_.emplace_back(s);
  const int position = Count() - 1;
  if (valueHash_ && valueHashValid_) {
    valueHash_->Add(platform::AnsiUpperCase(s), position);
    if (strings_.size() > MaxLoadFactor * valueHash_->BucketCount()) {
      valueHash_.reset();
      valueHashValid_ = false;
    }
  }
  nameHashValid_ = false;  // rebuilt by the next IndexOfName
  return position;
}

void TZipHashedStringList::Clear() {
  strings_.clear();
  if (valueHash_) valueHash_->Clear();
  if (nameHash_) nameHash_->Clear();
}

void TZipHashedStringList::Delete(int index) {
  if (index < 0 || index >= Count()) return;
  strings_.erase(strings_.begin() + index);
  valueHashValid_ = false;
  nameHashValid_ = false;
}

void TZipHashedStringList::FillValueHash() {
  valueHash_->Clear();
  for (int i = 0; i < Count(); ++i) valueHash_->Add(platform::AnsiUpperCase(Strings(i)), i);
  valueHashValid_ = true;
}

int TZipHashedStringList::IndexOf(std::string_view s) {
  if (!valueHash_) {
    valueHash_ = std::make_unique<TZipStringHash>(std::max(strings_.size(), MinValueHashBuckets));
    FillValueHash();
  } else if (!valueHashValid_) {
    FillValueHash();
  }
  return valueHash_->Lookup(platform::AnsiUpperCase(s));
}

std::string TZipHashedStringList::NamePart(std::string_view s) {
  const size_t eq = s.find('=');
  return std::string(eq == std::string_view::npos ? s : s.substr(0, eq));
}

int TZipHashedStringList::IndexOfName(std::string_view name) {
  if (!nameHash_) nameHash_ = std::make_unique<TZipStringHash>(NameHashBuckets);
  if (!nameHashValid_) {
    nameHash_->Clear();
    for (int i = 0; i < Count(); ++i) {
      // Only strings of the form name=value have a name part.
      if (Strings(i).find('=') != std::string::npos)
        nameHash_->Add(platform::AnsiUpperCase(NamePart(Strings(i))), i);
    }
    nameHashValid_ = true;
  }
  return nameHash_->Lookup(platform::AnsiUpperCase(name));
}

void TZipHashedStringList::ReplaceString(int index, std::string_view s) {
  if (index < 0 || index >= Count()) return;
  // The entry of this very position is moved: with duplicate strings, taking
  // the first entry of the key would leave a stale position in the hash.
  if (valueHash_) valueHash_->Remove(platform::AnsiUpperCase(Strings(index)), index);
  strings_[static_cast<size_t>(index)] = std::string(s);
  if (valueHash_) valueHash_->Add(platform::AnsiUpperCase(s), index);
  nameHashValid_ = false;
}

}  // namespace archiver
