// Cutting the normalised text into the page files of one volume, and the
// volume's chapter index. The reader program reads both as laid out here.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/core/TextBuffers.h"

namespace book {

constexpr size_t kPageFill = 8192;      // text bytes that make a page full
constexpr size_t kMaxPageFile = 8195;   // longest page file
constexpr int kMaxChapters = 199;       // chapter entries per volume
constexpr size_t kChapterTitleSize = 20;
constexpr size_t kChapterEntrySize = 24;

constexpr uint8_t kMorePagesMarker = 0x0E;  // ends a page followed by another
constexpr uint8_t kLastPageMarker = 0x0F;   // ends the volume's last page
constexpr uint8_t kNoBreakSpace = 0xA0;     // cp1251

// One chapter start. In Data0.txt: Page and Offset as 16-bit little-endian
// numbers, then the 20 title bytes (zero-filled, no terminating zero when the
// title fills the field).
struct TChapterEntry {
  uint16_t Page = 0;
  uint16_t Offset = 0;  // of the title within the page file
  std::array<uint8_t, kChapterTitleSize> Title{};
};

// The chapter table of one volume.
struct TChapterTable {
  std::array<TChapterEntry, kMaxChapters> Chapters{};
  int ChapterCount = 0;
};

// Whether the six bytes at at are one of the chapter keywords, "Глава ",
// "ГЛАВА ", "Часть ", "ЧАСТЬ ", "Книга " or "КНИГА " (cp1251).
bool StartsWithKeyword(const uint8_t* at);

// Writes entry's 24-byte file image to out.
void EncodeChapterEntry(const TChapterEntry& entry, uint8_t* out);

// The chapter rule on one page (LF bytes already removed): where three or
// more CRs meet, the line after them is a chapter's title, unless the run
// of CRs reaches the page's end or its end marker. Calls title(offset) for
// each, in order. The index of a volume and its full index both read the
// page by this one rule.
// The first place from i on where three CRs follow one another; length
// when there is none. Eight places are looked at a time: a CR ends every
// line, three in a row are rare.
inline size_t FindThreeCRs(const uint8_t* bytes, size_t i, size_t length) {
  constexpr uint64_t kLows = 0x7F7F7F7F7F7F7F7Full;
  constexpr uint64_t kCRs = 0x0D0D0D0D0D0D0D0Dull;
  auto crs = [](uint64_t word) {
    const uint64_t diff = word ^ kCRs;
    return ~(((diff & kLows) + kLows) | diff | kLows);
  };
  for (; i + 10 <= length; i += 8) {
    uint64_t at, next, after;
    std::memcpy(&at, bytes + i, 8);
    std::memcpy(&next, bytes + i + 1, 8);
    std::memcpy(&after, bytes + i + 2, 8);
    if (const uint64_t three = crs(at) & crs(next) & crs(after); three != 0)
      return i + static_cast<size_t>(std::countr_zero(three)) / 8;
  }
  for (; i + 2 < length; ++i)
    if (bytes[i] == '\r' && bytes[i + 1] == '\r' && bytes[i + 2] == '\r') return i;
  return length;
}

template <typename TTitle>
void ForEachChapterTitle(std::span<const uint8_t> page, TTitle&& title) {
  const size_t length = page.size();
  size_t i = 0;
  while (i < length) {
    // A run of CRs is met at its first one, the only place where the rule
    // sees three in a row before a lone or paired CR.
    i = FindThreeCRs(page.data(), i, length);
    if (i == length) break;
    while (i < length && page[i] == '\r') ++i;
    if (i == length || page[i] == kMorePagesMarker || page[i] == kLastPageMarker) continue;
    title(i);
  }
}

// Scans one page (LF bytes already removed, every line ended by CR). Where
// three CRs meet, the line after the run of CRs is a chapter: it is entered
// into chapters while fewer than 199 are there; and if that line, after its
// leading blanks, starts with "Глава ", "ГЛАВА ", "Часть ", "ЧАСТЬ ",
// "Книга " or "КНИГА " followed by a byte of at most 'V' (a digit, a Roman
// numeral up to V), the keyword's blank becomes 0xA0 in the page. Empty
// lines that run into the page's end marker start no chapter.
void FindChapters(std::span<uint8_t> page, int pageNumber, TChapterTable& chapters);

// One page as the cutter hands it over.
struct TPage {
  int Number = 1;                           // within its volume, from 1
  std::span<const uint8_t> Bytes;           // the page file's bytes, chapters marked; valid during the call
  // When set, Bytes stay valid and unchanged as long as Keep lives: a sink
  // may keep them instead of a copy (see CutVolume's textOwner).
  std::shared_ptr<const void> Keep;
  std::span<const TChapterEntry> Chapters;  // the page's own chapter starts, Page = Number
  bool Seam = false;   // cut inside a paragraph: its last CR is no line end of the book
  // ... glued: cut at the page's limit in a line with neither a CR nor a
  // sentence's end, the CR its own; the text goes on at the next page's
  // first byte with nothing between. Else the CR stands for the blank there.
  bool Glued = false;
  bool Last = false;   // the volume's last page: it ends with CR 0x0F
  bool Final = false;  // the book's last page
  size_t Position = 0;  // where the text goes on after it
};

// The one place pages go, whichever road a volume takes: page files in a
// folder (exact mode, the memory route through its hold, sized volumes),
// the full chapter index, the preview. Several sinks are told in turn.
class TPageSink {
 public:
  virtual ~TPageSink() = default;
  // Pages 1, 2, ... of a volume in order; the last one has Last set.
  virtual void Page(const TPage& page) = 0;
  // After the volume's last page: pageCount pages in all.
  virtual void VolumeEnd(int /*pageCount*/) {}
};

// The sinks of one volume, told in the order given.
class TPageSinks : public TPageSink {
 public:
  TPageSinks(std::initializer_list<TPageSink*> sinks);
  void Page(const TPage& page) override;
  void VolumeEnd(int pageCount) override;

 private:
  std::vector<TPageSink*> Sinks_;
};

// A page that ends its volume though the text goes on: the 0x0E that leads
// to the next page becomes CR 0x0F, as the cutter ends a volume at its limit.
// A page that ends with 0x0F already stays as it is.
void ClosePage(std::vector<uint8_t>& page);

// Data0.txt of a volume of pageCount pages: the page count, the chapter
// count (the first 199 of entries) and the entries.
std::vector<uint8_t> VolumeIndex(int pageCount, std::span<const TChapterEntry> entries);

// Cuts one volume from buffers.TextBuf (the normalised text, ended by its
// first zero byte) starting at position, into sink: pages of at most 8,195
// bytes, lines ended by CR, 0x0E ending every page but the volume's last,
// which ends with 0x0F. pageLimit pages at most (1 to 9,999); 0: the rest
// of the text, however many pages. Pages are built in buffers.WorkBuf,
// which is made at least large enough. Returns where the next volume
// begins when the limit was reached, nullopt when the text is used up.
// What the sink throws ends the cut. On more than one thread the pages are
// built a round at a time on all of them and handed on in order: the sink
// is told the same, in the same order, for any number of threads.
//
// With textOwner (which keeps buffers.TextBuf's bytes where they are), each
// page is laid into the text itself, over the bytes already cut (pages
// lose their LF bytes, so they nearly always fit there), and handed on with
// Keep set: the pages of a book take no memory beside its text. The text
// before the position returned is then pages, no longer the text; a page
// that does not fit is handed on in a copy of its own, kept the same way.
std::optional<size_t> CutVolume(TTextBuffers& buffers, size_t position, int pageLimit, TPageSink& sink,
                                int threads = 1, std::shared_ptr<const void> textOwner = nullptr);

// Writes a volume's pages as files TempDir/Data1.txt ... DataN.txt and,
// at its end, TempDir/Data0.txt (through WriteBookFile, so a run's hold
// keeps them in memory). Throws EBookFileError when a file cannot be
// written.
class TPageFiles : public TPageSink {
 public:
  explicit TPageFiles(std::string tempDir);
  void Page(const TPage& page) override;
  void VolumeEnd(int pageCount) override;
  // Data0.txt of the volume written last.
  const std::vector<uint8_t>& Index() const { return Index_; }
  static std::string PageName(int number) { return "Data" + std::to_string(number) + ".txt"; }

 private:
  std::string Prefix_;  // TempDir/Data
  std::string Path_;    // one string for every page: no allocation per page
  std::vector<TChapterEntry> Entries_;
  std::vector<uint8_t> Index_;
};

// What the classic cut of one volume is told besides its files.
struct TSplitSettings {
  std::string TempDir = "Temp";         // folder of Data0.txt, Data1.txt, ...
  int PageLimit = kMaxPagesPerVolume;   // pages per volume, 1 to 9,999
  TPageSink* Pages = nullptr;           // not owned; told of each page after its file
  int* PagesWritten = nullptr;          // when set, receives the volume's page count
};

// CutVolume into TPageFiles (and settings.Pages): the volume's page files
// and Data0.txt in TempDir; chapters receives the volume's chapter table.
std::optional<size_t> SplitVolume(TTextBuffers& buffers, size_t position,
                                  TChapterTable& chapters, const TSplitSettings& settings);

}  // namespace book
