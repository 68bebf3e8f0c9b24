#include "app/core/pages/FullIndex.h"

#include <algorithm>
#include <cstring>

#include "app/core/pack/FileWriter.h"
#include "platform/LittleEndian.h"
#include "platform/Path.h"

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

void Put16(std::vector<uint8_t>& out, size_t value) { platform::AppendLE16(out, static_cast<uint16_t>(value & 0xFFFF)); }

bool IsNumeral(uint8_t byte) {
  return (byte >= '0' && byte <= '9') || byte == 'I' || byte == 'V' || byte == 'X' || byte == 'L' || byte == 'C';
}

// Whether the bracket line at the start of line names a picture, as the
// book's pictures are named ("[[cover.png]]": ASCII, no blank, ".png"): a
// book that opens with its cover has no chapter there.
bool NamesPicture(std::span<const uint8_t> line) {
  const size_t close = std::min(FirstOf(line, ']'), FirstOf(line, kCR));
  if (close < 7 || close + 1 >= line.size() || line[close] != ']' || line[close + 1] != ']') return false;
  // The bracket line is the whole line, or a companion of it.
  if (close + 2 < line.size() && line[close + 2] != kCR && (line[close + 2] < '1' || line[close + 2] > '3')) return false;
  for (size_t k = 2; k < close; ++k) {
    if (line[k] <= kBlank || line[k] >= 0x7F) return false;
  }
  const char* ext = ".png";
  for (size_t k = 0; k < 4; ++k) {
    const uint8_t b = line[close - 4 + k];
    if ((b >= 'A' && b <= 'Z' ? b + 32 : b) != ext[k]) return false;
  }
  return true;
}

// Whether the page's first line, before its CR, is a heading: a chapter
// keyword (its blank may already be the no-break space) with a number after
// it, in digits or Roman, or a bracket line. A keyword before a word («Книга
// о море») is as often a book's own title as a chapter's.
bool IsHeadingLine(std::span<const uint8_t> page, size_t text) {
  size_t at = 0;
  while (at < text && page[at] == kBlank) ++at;
  if (at + 1 < text && page[at] == '[' && page[at + 1] == '[') return !NamesPicture(page.subspan(at, text - at));
  if (at + 7 > text) return false;
  uint8_t word[6];
  std::copy(page.begin() + static_cast<std::ptrdiff_t>(at), page.begin() + static_cast<std::ptrdiff_t>(at + 6), word);
  if (word[5] == kNoBreakSpace) word[5] = kBlank;
  return StartsWithKeyword(word) && IsNumeral(page[at + 6]);
}

// The seam bits follow the chapters; room for a volume's largest number of
// pages is kept beside the page lengths.
constexpr size_t kReserved = kFullIndexHeaderSize + 2 * kMaxPagesPerVolume + (kMaxPagesPerVolume + 7) / 8;

}  // namespace

void TFullIndex::GoOnFrom(std::vector<uint8_t> title, size_t carriedCRs) {
  LastTitle_ = std::move(title);
  CarriedCRs_ = carriedCRs;
  Volumes_ = std::max(Volumes_, 1);
}

void TFullIndex::Page(const TPage& page) {
  if (page.Seam) PageSeam(page.Number, page.Glued);
  PageWritten(page.Number, page.Bytes);
}

void TFullIndex::PageSeam(int pageNumber, bool glued) {
  if (pageNumber < 1) return;
  const size_t at = static_cast<size_t>(pageNumber - 1);
  if (Seams_.size() <= at) Seams_.resize(at + 1), Glued_.resize(at + 1);
  Seams_[at] = true;
  Glued_[at] = glued;
}

void TFullIndex::PageWritten(int pageNumber, std::span<const uint8_t> page) {
  // The reader ends a page at its first marker byte; a marker byte inside
  // the text (a control byte of the book) ends it there for the share too.
  const size_t text = std::min(FirstOf(page, kMorePagesMarker), FirstOf(page, kLastPageMarker));
  PageLengths_.push_back(static_cast<uint16_t>(std::min<size_t>(text, 0xFFFF)));
  if (OpenTitle_) JoinTitle(page, text, GluedBefore_);

  // The same rule as FindChapters, without its limit of 199 and 20 bytes,
  // and also where a page cut splits the empty lines before a heading: the
  // cut keeps every CR, some at the end of one page, the rest at the start
  // of the next.
  const size_t length = page.size();
  size_t leading = 0;
  while (leading < text && page[leading] == kCR) ++leading;
  if (leading < 3 && CarriedCRs_ + leading >= 3 && leading < text) {
    AddChapter(pageNumber, page, leading);
  } else if (pageNumber == 1 && leading == 0 && IsHeadingLine(page, text)) {
    AddChapter(pageNumber, page, 0);
  } else if (pageNumber == 1 && leading < 3 && leading < text && Volumes_ > 0 && !LastTitle_.empty()) {
    const std::vector<uint8_t> title = LastTitle_;
    AddRecord(pageNumber, 0, title);
  }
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
  const size_t at = static_cast<size_t>(pageNumber - 1);
  if (pageNumber < 1 || at >= Seams_.size() || !Seams_[at]) OpenTitle_ = false;
  GluedBefore_ = pageNumber >= 1 && at < Glued_.size() && Glued_[at];
}

void TFullIndex::AddChapter(int pageNumber, std::span<const uint8_t> page, size_t title) {
  const size_t length = page.size();
  size_t end = title;
  while (end < length && page[end] != kCR && end - title < kFullIndexTitleMax) ++end;
  const size_t before = ChapterCount_;
  AddRecord(pageNumber, title, page.subspan(title, end - title));
  // A title whose CR is the page's last, before its marker, may go on at
  // the next page's start; the page's seam decides.
  OpenTitle_ = ChapterCount_ > before && end + 1 < length && page[end] == kCR && IsMarker(page[end + 1]);
}

void TFullIndex::AddRecord(int pageNumber, size_t offset, std::span<const uint8_t> title) {
  const size_t record = 5 + title.size();
  LastTitle_.assign(title.begin(), title.end());
  OpenTitle_ = false;
  if (ChapterCount_ >= kFullIndexMaxChapters || kReserved + Chapters_.size() + record > kFullIndexMaxSize) {
    ++LeftOut_;
    return;
  }
  LastRecord_ = Chapters_.size();
  Put16(Chapters_, static_cast<size_t>(pageNumber));
  Put16(Chapters_, offset);
  Chapters_.push_back(static_cast<uint8_t>(title.size()));
  for (const uint8_t byte : title) Chapters_.push_back(byte == kNoBreakSpace ? kBlank : byte);
  ++ChapterCount_;
}

// The page before was cut inside the last chapter's title line: the line's
// rest, up to its CR on this page, joins the title, after a blank where the
// cut stood for one.
void TFullIndex::JoinTitle(std::span<const uint8_t> page, size_t text, bool glued) {
  OpenTitle_ = false;
  size_t end = 0;
  while (end < text && page[end] != kCR) ++end;
  size_t length = Chapters_[LastRecord_ + 4];
  const size_t blank = glued ? 0 : 1;
  if (end == 0 || length + blank >= kFullIndexTitleMax) return;
  const size_t take = std::min(end, kFullIndexTitleMax - length - blank);
  if (kReserved + Chapters_.size() + blank + take > kFullIndexMaxSize) return;
  if (!glued) Chapters_.push_back(kBlank);
  for (size_t k = 0; k < take; ++k) Chapters_.push_back(page[k] == kNoBreakSpace ? kBlank : page[k]);
  length += blank + take;
  Chapters_[LastRecord_ + 4] = static_cast<uint8_t>(length);
  LastTitle_.assign(Chapters_.begin() + static_cast<std::ptrdiff_t>(LastRecord_ + 5), Chapters_.end());
}

std::vector<uint8_t> TFullIndex::Encode(int pageCount) const {
  const size_t pages = static_cast<size_t>(std::max(pageCount, 0));
  std::vector<uint8_t> out{'Z', 'I', 'X', '1', 0, 0, 0, 0};
  Put16(out, pages);
  Put16(out, ChapterCount_);
  for (size_t p = 0; p < pages; ++p) Put16(out, p < PageLengths_.size() ? PageLengths_[p] : 0);
  out.insert(out.end(), Chapters_.begin(), Chapters_.end());
  // The last page of a volume never goes on into another page.
  const size_t bytes = (pages + 7) / 8;
  std::vector<uint8_t> bits(2 * bytes, 0);
  bool seams = false;
  for (size_t p = 0; p + 1 < pages && p < Seams_.size(); ++p) {
    if (!Seams_[p]) continue;
    bits[p / 8] |= static_cast<uint8_t>(1u << (p % 8));
    if (Glued_[p]) bits[bytes + p / 8] |= static_cast<uint8_t>(1u << (p % 8));
    seams = true;
  }
  if (seams) out.insert(out.end(), bits.begin(), bits.end());
  const size_t size = out.size();
  platform::PutLE32(out.data() + 4, static_cast<uint32_t>(size));
  return out;
}

void TFullIndex::VolumeWritten(int pageCount) {
  const std::vector<uint8_t> bytes = Encode(pageCount);
  const std::string path = platform::JoinPath(TempDir_, kFullIndexName);
  PageLengths_.clear();
  Seams_.clear();
  Glued_.clear();
  GluedBefore_ = false;
  Chapters_.clear();
  ChapterCount_ = 0;
  LeftOutLast_ = LeftOut_;
  LeftOut_ = 0;
  OpenTitle_ = false;
  ++Volumes_;
  // The CRs at the volume's end and the last chapter's title carry over:
  // the next volume goes on with the same text. The volume's last page got
  // one CR of its own before its marker, which the text does not have.
  if (CarriedCRs_ > 0) --CarriedCRs_;
  WriteBookFile(path, bytes.data(), bytes.size());
}

}  // namespace book
