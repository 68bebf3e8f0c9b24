#include "app/core/pages/Paging.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

#include "app/core/pack/FileWriter.h"
#include "platform/LittleEndian.h"
#include "platform/Path.h"

namespace book {
namespace {

constexpr uint8_t kLF = 0x0A;
constexpr uint8_t kCR = 0x0D;
constexpr uint8_t kBlank = 0x20;

// The chapter keywords in cp1251, each five letters and a blank.
constexpr uint8_t kKeywords[][6] = {
    {0xC3, 0xEB, 0xE0, 0xE2, 0xE0, 0x20},  // Глава
    {0xC3, 0xCB, 0xC0, 0xC2, 0xC0, 0x20},  // ГЛАВА
    {0xD7, 0xE0, 0xF1, 0xF2, 0xFC, 0x20},  // Часть
    {0xD7, 0xC0, 0xD1, 0xD2, 0xDC, 0x20},  // ЧАСТЬ
    {0xCA, 0xED, 0xE8, 0xE3, 0xE0, 0x20},  // Книга
    {0xCA, 0xCD, 0xC8, 0xC3, 0xC0, 0x20},  // КНИГА
};
constexpr uint8_t kLastKeywordFollower = 'V';

bool IsMarker(uint8_t byte) { return byte == kMorePagesMarker || byte == kLastPageMarker; }

// The page being built at the start of WorkBuf, and the text it is cut from.
class TVolumeCutter {
 public:
  TVolumeCutter(TTextBuffers& buffers, size_t position, int pageLimit, TPageSink& sink) : Sink_(sink) {
    const std::vector<uint8_t>& text = buffers.TextBuf;
    Text_ = text.data();
    Position_ = std::min(position, text.size());
    TextEnd_ = text.size();
    if (Position_ < TextEnd_) {
      const void* zero = std::memchr(Text_ + Position_, 0, TextEnd_ - Position_);
      if (zero) TextEnd_ = static_cast<size_t>(static_cast<const uint8_t*>(zero) - Text_);
    }
    // The page needs room for the marker bytes behind the full page.
    if (buffers.WorkBuf.size() < kMaxPageFile + 1) buffers.WorkBuf.resize(kMaxPageFile + 1);
    Page_ = buffers.WorkBuf.data();
    PageLimit_ = pageLimit <= 0 ? std::numeric_limits<int>::max() : std::min(pageLimit, kMaxPagesPerVolume);
  }

  std::optional<size_t> Run() {
    int pageNumber = 1;
    bool volumeFull = false;
    while (Position_ < TextEnd_) {
      // A run of text up to the next CR, or to the byte that fills the
      // page, moves in one copy: only an appended CR can end a line in
      // blanks, and only the filling byte can call for a cut.
      const size_t run = std::min(kPageFill - Length_, TextEnd_ - Position_);
      const void* cr = std::memchr(Text_ + Position_, kCR, run);
      const size_t count = cr ? static_cast<size_t>(static_cast<const uint8_t*>(cr) - (Text_ + Position_)) + 1 : run;
      std::memcpy(Page_ + Length_, Text_ + Position_, count);
      Length_ += count;
      Position_ += count;
      if (Length_ == kPageFill) {
        CutPage();
        if (pageNumber >= PageLimit_) {
          volumeFull = true;
          break;
        }
        HandOver(pageNumber++, false);
        Length_ = 0;
      } else if (cr) {
        DropTrailingBlanks();
      }
    }
    EndLastPage();
    HandOver(pageNumber, !volumeFull);
    Sink_.VolumeEnd(pageNumber);
    if (volumeFull) return Position_;
    return std::nullopt;
  }

 private:
  uint8_t TextByte(size_t at) const { return at < TextEnd_ ? Text_[at] : 0; }

  // Blanks at a line's end never reach a page: the CR moves back over them.
  void DropTrailingBlanks() {
    while (Length_ >= 2 && Page_[Length_ - 1] == kCR && Page_[Length_ - 2] == kBlank) {
      Page_[Length_ - 2] = kCR;
      --Length_;
    }
  }

  // The page holds kPageFill bytes. It ends at the last CR, or the last blank
  // after a '.', counting the next text byte as a candidate too; every byte
  // behind the break point goes back to the text.
  void CutPage() {
    size_t candidate = Length_;
    size_t position = Position_;  // the text position of the candidate
    auto candidateByte = [&] { return candidate == Length_ ? TextByte(position) : Page_[candidate]; };
    auto isBreak = [&] {
      const uint8_t byte = candidateByte();
      return byte == kCR || (byte == kBlank && candidate > 0 && Page_[candidate - 1] == '.');
    };
    while (!isBreak() && candidate > 0) {
      --candidate;
      --position;
    }
    Seam_ = !isBreak() || candidateByte() != kCR;
    Glued_ = !isBreak();
    if (isBreak()) {
      Page_[candidate] = kCR;  // a blank break point becomes the line end
      Page_[candidate + 1] = kMorePagesMarker;
      Length_ = candidate + 2;
      Position_ = position + 1;
    } else {
      // Not one line end or sentence end in a whole page: the page keeps its
      // bytes and gets a line end of its own, and the next page goes on with
      // the next text byte, so the run always moves forward.
      Page_[Length_] = kCR;
      Page_[Length_ + 1] = kMorePagesMarker;
      Length_ += 2;
    }
  }

  // The volume's last page ends with CR, 0x0F. Its last byte (the 0x0E of a
  // cut, a final LF or CR, or a blank) becomes that CR; any other last byte
  // is text and is kept, the CR goes behind it. A page into which nothing
  // was taken holds CR, 0x0F alone.
  void EndLastPage() {
    Seam_ = false;
    if (Length_ > 0) {
      const uint8_t last = Page_[Length_ - 1];
      if (last == kMorePagesMarker || last == kLF || last == kCR || last == kBlank) --Length_;
    }
    Page_[Length_++] = kCR;
    DropTrailingBlanks();
    Page_[Length_++] = kLastPageMarker;
  }

  // last: the volume's last page (final: also the book's).
  void HandOver(int pageNumber, bool final) {
    const bool last = Page_[Length_ - 1] == kLastPageMarker;
    Length_ = static_cast<size_t>(std::remove(Page_, Page_ + Length_, kLF) - Page_);
    Chapters_.ChapterCount = 0;
    FindChapters(std::span<uint8_t>(Page_, Length_), pageNumber, Chapters_);
    TPage page;
    page.Number = pageNumber;
    page.Bytes = std::span<const uint8_t>(Page_, Length_);
    page.Chapters = std::span<const TChapterEntry>(Chapters_.Chapters.data(), static_cast<size_t>(Chapters_.ChapterCount));
    page.Seam = Seam_;
    page.Glued = Seam_ && Glued_;
    page.Last = last;
    page.Final = final && last;
    page.Position = Position_;
    Sink_.Page(page);
  }

  TPageSink& Sink_;
  TChapterTable Chapters_;  // of the page in hand
  const uint8_t* Text_ = nullptr;
  size_t TextEnd_ = 0;
  size_t Position_ = 0;
  uint8_t* Page_ = nullptr;
  size_t Length_ = 0;
  int PageLimit_ = kMaxPagesPerVolume;
  bool Seam_ = false;   // the page in hand was cut inside a paragraph
  bool Glued_ = false;  // ... at its limit, with a CR of its own
};

}  // namespace

bool StartsWithKeyword(const uint8_t* at) {
  return std::any_of(std::begin(kKeywords), std::end(kKeywords),
                     [at](const uint8_t(&keyword)[6]) { return std::memcmp(at, keyword, 6) == 0; });
}

void EncodeChapterEntry(const TChapterEntry& entry, uint8_t* out) {
  platform::PutLE16(out, entry.Page);
  platform::PutLE16(out + 2, entry.Offset);
  std::memcpy(out + 4, entry.Title.data(), kChapterTitleSize);
}

void FindChapters(std::span<uint8_t> page, int pageNumber, TChapterTable& chapters) {
  const size_t length = page.size();
  size_t i = 0;
  while (i < length) {
    // Only a CR can begin a run of three.
    const void* cr = std::memchr(page.data() + i, kCR, length - i);
    if (!cr) break;
    i = static_cast<size_t>(static_cast<const uint8_t*>(cr) - page.data());
    if (!(i + 2 < length && page[i] == kCR && page[i + 1] == kCR && page[i + 2] == kCR)) {
      ++i;
      continue;
    }
    size_t title = i;
    while (title < length && page[title] == kCR) ++title;
    if (title == length || IsMarker(page[title])) {
      i = title;
      continue;
    }
    if (chapters.ChapterCount >= 0 && chapters.ChapterCount < kMaxChapters) {
      TChapterEntry& entry = chapters.Chapters[chapters.ChapterCount++];
      entry.Page = static_cast<uint16_t>(pageNumber);
      entry.Offset = static_cast<uint16_t>(title);
      entry.Title.fill(0);
      for (size_t k = 0; k < kChapterTitleSize && title + k < length && page[title + k] != kCR; ++k) {
        entry.Title[k] = page[title + k];
      }
    }
    size_t word = title;
    while (word < length && page[word] == kBlank) ++word;
    if (word + 7 <= length && StartsWithKeyword(&page[word]) && page[word + 6] <= kLastKeywordFollower) {
      page[word + 5] = kNoBreakSpace;
    }
    i = word;
  }
}

TPageSinks::TPageSinks(std::initializer_list<TPageSink*> sinks) {
  for (TPageSink* sink : sinks)
    if (sink) Sinks_.push_back(sink);
}

void TPageSinks::Page(const TPage& page) {
  for (TPageSink* sink : Sinks_) sink->Page(page);
}

void TPageSinks::VolumeEnd(int pageCount) {
  for (TPageSink* sink : Sinks_) sink->VolumeEnd(pageCount);
}

void ClosePage(std::vector<uint8_t>& page) {
  if (page.empty() || page.back() != kMorePagesMarker) return;
  page.back() = kCR;
  page.push_back(kLastPageMarker);
}

std::vector<uint8_t> VolumeIndex(int pageCount, std::span<const TChapterEntry> entries) {
  const size_t count = std::min(entries.size(), static_cast<size_t>(kMaxChapters));
  std::vector<uint8_t> index(4 + kChapterEntrySize * count);
  platform::PutLE16(index.data(), static_cast<uint16_t>(pageCount));
  platform::PutLE16(index.data() + 2, static_cast<uint16_t>(count));
  for (size_t i = 0; i < count; ++i) EncodeChapterEntry(entries[i], index.data() + 4 + kChapterEntrySize * i);
  return index;
}

std::optional<size_t> CutVolume(TTextBuffers& buffers, size_t position, int pageLimit, TPageSink& sink) {
  return TVolumeCutter(buffers, position, pageLimit, sink).Run();
}

TPageFiles::TPageFiles(std::string tempDir) : Prefix_(platform::JoinPath(tempDir, "Data")) {}

void TPageFiles::Page(const TPage& page) {
  if (page.Number == 1) Entries_.clear();
  for (const TChapterEntry& entry : page.Chapters) {
    if (Entries_.size() == static_cast<size_t>(kMaxChapters)) break;
    Entries_.push_back(entry);
    Entries_.back().Page = static_cast<uint16_t>(page.Number);
  }
  Path_.assign(Prefix_);
  Path_ += std::to_string(page.Number);
  Path_ += ".txt";
  WriteBookFile(Path_, page.Bytes.data(), page.Bytes.size());
}

void TPageFiles::VolumeEnd(int pageCount) {
  Index_ = VolumeIndex(pageCount, Entries_);
  Path_.assign(Prefix_);
  Path_ += "0.txt";
  WriteBookFile(Path_, Index_.data(), Index_.size());
}

std::optional<size_t> SplitVolume(TTextBuffers& buffers, size_t position,
                                  TChapterTable& chapters, const TSplitSettings& settings) {
  // The volume's chapter table, for those who read it (the preview).
  class TTable : public TPageSink {
   public:
    explicit TTable(TChapterTable& table, int* count) : Table_(table), Count_(count) { Table_.ChapterCount = 0; }
    void Page(const TPage& page) override {
      for (const TChapterEntry& entry : page.Chapters) {
        if (Table_.ChapterCount >= kMaxChapters) break;
        Table_.Chapters[static_cast<size_t>(Table_.ChapterCount++)] = entry;
      }
    }
    void VolumeEnd(int pageCount) override {
      if (Count_) *Count_ = pageCount;
    }

   private:
    TChapterTable& Table_;
    int* Count_;
  } table(chapters, settings.PagesWritten);
  TPageFiles files(settings.TempDir);
  TPageSinks sinks{&files, settings.Pages, &table};
  return CutVolume(buffers, position, std::clamp(settings.PageLimit, 1, kMaxPagesPerVolume), sinks);
}

}  // namespace book
