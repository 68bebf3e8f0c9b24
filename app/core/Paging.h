// Cutting the normalised text into the page files of one volume, and the
// volume's chapter index. The reader program reads both as laid out here.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <atomic>
#include <functional>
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

// Scans one page (LF bytes already removed, every line ended by CR). Where
// three CRs meet, the line after the run of CRs is a chapter: it is entered
// into chapters while fewer than 199 are there; and if that line, after its
// leading blanks, starts with "Глава ", "ГЛАВА ", "Часть ", "ЧАСТЬ ",
// "Книга " or "КНИГА " followed by a byte of at most 'V' (a digit, a Roman
// numeral up to V), the keyword's blank becomes 0xA0 in the page. Empty
// lines that run into the page's end marker start no chapter.
void FindChapters(std::span<uint8_t> page, int pageNumber, TChapterTable& chapters);

// Sees each page of a volume as it is written and the volume's end, so that
// files beside Data0.txt can be made from the same pages.
class TPageSink {
 public:
  virtual ~TPageSink() = default;
  // Called for pages 1, 2, ... in order. page: the page file's bytes,
  // chapters already marked; valid during the call.
  virtual void PageWritten(int pageNumber, std::span<const uint8_t> page) = 0;
  // Just before PageWritten, for a page whose cut fell inside a paragraph
  // (at a sentence's blank, or inside a line with neither): its last CR is
  // no line end of the book.
  virtual void PageSeam(int /*pageNumber*/) {}
  // After Data0.txt; pageCount pages were written.
  virtual void VolumeWritten(int pageCount) = 0;
};

struct TSplitSettings {
  std::string TempDir = "Temp";         // folder of Data0.txt, Data1.txt, ...
  int PageLimit = kMaxPagesPerVolume;   // pages per volume, 1 to 9,999
  TPageSink* Pages = nullptr;           // not owned; none by default (with OnPage, told only of seams)
  int* PagesWritten = nullptr;          // when set, receives the volume's page count
  // When set, the whole rest of the text is cut into pages handed here, in
  // order, instead of files: no page limit, no index. chapters holds that
  // page's own chapter starts (Page 1); last is set for the text's final
  // page, the only one that ends with 0x0F.
  std::function<void(std::span<const uint8_t> page, const TChapterTable& chapters, bool last)> OnPage;
  // Called after each page file is written, with the text position reached;
  // may throw to stop the volume (the run's progress and cancel).
  std::function<void(size_t position)> PageWritten;
  // Threads the pages are built on (at least 1), RoundPages pages at a
  // time. The pages, the index and every call above are the same, in the
  // same order, for every value of either.
  int Threads = 1;
  size_t RoundPages = 512;
  // Set: a stop request is honoured while the pages are built, too.
  const std::atomic<bool>* Cancel = nullptr;
};

// Cuts one volume from buffers.TextBuf (the normalised text, ended by its
// first zero byte) starting at position: writes the page files
// TempDir/Data1.txt ... DataN.txt (at most 8,195 bytes each; lines end with
// CR; 0x0E ends every page but the last, which ends with 0x0F) and
// TempDir/Data0.txt (N, the chapter count, the entries). Pages are built in
// buffers.WorkBuf, which is made at least large enough. Returns where the
// next volume begins when the page limit was reached, nullopt when the text
// is used up. Throws EBookFileError when a file cannot be written.
std::optional<size_t> SplitVolume(TTextBuffers& buffers, size_t position,
                                  TChapterTable& chapters, const TSplitSettings& settings);

}  // namespace book
