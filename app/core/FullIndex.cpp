#include "app/core/FullIndex.h"

#include <algorithm>
#include <cstring>

#include "app/core/FileWriter.h"

namespace book {
namespace {

constexpr uint8_t kCR = 0x0D;
constexpr uint8_t kBlank = 0x20;

bool IsMarker(uint8_t byte) { return byte == kMorePagesMarker || byte == kLastPageMarker; }

// Where byte first occurs in bytes; their size when nowhere.
size_t FirstOf(std::span<const uint8_t> bytes, uint8_t byte) {
  const void* at = bytes.empty() ? nullptr : std::memchr(bytes.data(), byte, bytes.size());
  return at ? static_cast<size_t>(static_cast<const uint8_t*>(at) - bytes.data()) : bytes.size();
}

void Put16(std::vector<uint8_t>& out, size_t value) {
  out.push_back(static_cast<uint8_t>(value & 0xFF));
  out.push_back(static_cast<uint8_t>((value >> 8) & 0xFF));
}

}  // namespace

void TFullIndex::PageWritten(int pageNumber, std::span<const uint8_t> page) {
  // The reader ends a page at its first marker byte; a marker byte inside
  // the text (a control byte of the book) ends it there for the share too.
  const size_t text = std::min(FirstOf(page, kMorePagesMarker), FirstOf(page, kLastPageMarker));
  PageLengths_.push_back(static_cast<uint16_t>(std::min<size_t>(text, 0xFFFF)));

  // The same rule as FindChapters, without its limit of 199 and 20 bytes,
  // and also where a page cut splits the empty lines before a heading: the
  // cut keeps every CR, some at the end of one page, the rest at the start
  // of the next.
  const size_t length = page.size();
  size_t leading = 0;
  while (leading < text && page[leading] == kCR) ++leading;
  if (leading < 3 && CarriedCRs_ + leading >= 3 && leading < text) AddChapter(pageNumber, page, leading);
  size_t trailing = 0;
  while (trailing < text && page[text - 1 - trailing] == kCR) ++trailing;
  CarriedCRs_ = trailing == text ? CarriedCRs_ + text : trailing;

  size_t i = 0;
  while (i < length) {
    // Only a CR can begin a run of three.
    i = i + FirstOf(page.subspan(i), kCR);
    if (i >= length) break;
    if (!(i + 2 < length && page[i + 1] == kCR && page[i + 2] == kCR)) {
      ++i;
      continue;
    }
    size_t title = i;
    while (title < length && page[title] == kCR) ++title;
    if (title == length || IsMarker(page[title])) {
      i = title;
      continue;
    }
    AddChapter(pageNumber, page, title);
    i = title;
  }
}

void TFullIndex::AddChapter(int pageNumber, std::span<const uint8_t> page, size_t title) {
  const size_t length = page.size();
  {
    size_t end = title;
    while (end < length && page[end] != kCR && end - title < kFullIndexTitleMax) ++end;
    const size_t record = 5 + (end - title);
    // Room is kept for the lengths of a volume's largest number of pages.
    const size_t size = kFullIndexHeaderSize + 2 * kMaxPagesPerVolume + Chapters_.size() + record;
    if (ChapterCount_ < kFullIndexMaxChapters && size <= kFullIndexMaxSize) {
      Put16(Chapters_, static_cast<size_t>(pageNumber));
      Put16(Chapters_, title);
      Chapters_.push_back(static_cast<uint8_t>(end - title));
      for (size_t k = title; k < end; ++k) Chapters_.push_back(page[k] == kNoBreakSpace ? kBlank : page[k]);
      ++ChapterCount_;
    }
  }
}

std::vector<uint8_t> TFullIndex::Encode(int pageCount) const {
  const size_t pages = static_cast<size_t>(std::max(pageCount, 0));
  std::vector<uint8_t> out{'Z', 'I', 'X', '1', 0, 0, 0, 0};
  Put16(out, pages);
  Put16(out, ChapterCount_);
  for (size_t p = 0; p < pages; ++p) Put16(out, p < PageLengths_.size() ? PageLengths_[p] : 0);
  out.insert(out.end(), Chapters_.begin(), Chapters_.end());
  const size_t size = out.size();
  for (int k = 0; k < 4; ++k) out[4 + k] = static_cast<uint8_t>((size >> (8 * k)) & 0xFF);
  return out;
}

void TFullIndex::VolumeWritten(int pageCount) {
  const std::vector<uint8_t> bytes = Encode(pageCount);
  std::string path = TempDir_;
  if (!path.empty() && path.back() != '/') path += '/';
  path += kFullIndexName;
  PageLengths_.clear();
  Chapters_.clear();
  ChapterCount_ = 0;
  CarriedCRs_ = 0;
  WriteBookFile(path, bytes.data(), bytes.size());
}

}  // namespace book
