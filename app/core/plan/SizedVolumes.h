// Volumes cut by the size of their .jar: every page of the book is cut and
// deflated once, in memory and on every core; the size each volume's .jar
// will have is then known to the byte before it is packed, volumes are made
// as full as the limit allows, and the archiver writes the pages from what
// was deflated here instead of deflating them again.
//
// The size is exact because every file of a volume beyond the template's
// own (the pages, Data0.txt, Index.txt, Volume.txt) is a new entry of the archive,
// which adds its local header and name, its data, and its central header
// and name, and nothing else; the rest of the .jar (template, RSData.txt,
// manifest, pictures) is measured once by packing it without the pages.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/core/pack/Midlet.h"
#include "app/core/pages/Paging.h"
#include "app/core/pack/VolumeLoop.h"

namespace book {

class TProgressMeter;

// One page of the book as the pager cuts it when no volume ends there: it
// ends with CR 0x0E, but the book's final page, which ends with 0x0F.
struct TBookPage {
  std::vector<uint8_t> Bytes;
  std::vector<TChapterEntry> Chapters;  // its chapter starts; Page is set per volume
  bool Final = false;
  bool Seam = false;   // cut inside a paragraph: its last line goes on at the next page
  bool Glued = false;  // ... cut at its limit: its last CR stands for nothing
};

// Cuts the normalised text of buffers.TextBuf, from position on, into
// pages, as SplitVolume would cut it with no page limit.
std::vector<TBookPage> CutBookPages(TTextBuffers& buffers, size_t position = 0);

// The page as it reads when a volume ends with it: the 0x0E that leads to
// the next page becomes CR 0x0F, as the pager ends a volume at its limit.
// The final page is returned as it is.
std::vector<uint8_t> ClosingPage(const TBookPage& page);

// Data0.txt of a volume made of pages: the page count, the chapter count
// (at most 199) and the entries, numbered by page within the volume.
std::vector<uint8_t> VolumeIndex(std::span<const TBookPage> pages);

// Volume.txt: "number count name", for example "2 3 Book" for the second of
// three volumes of Book (whose names are Book, Book2, Book3).
std::string VolumeListText(int volume, int count, std::string_view bookName);

// Bytes a new entry with a stored name of nameLength bytes and
// compressedSize bytes of data adds to an archive.
constexpr uint64_t NewEntrySize(size_t nameLength, uint64_t compressedSize) {
  return 30 + 46 + 2 * static_cast<uint64_t>(nameLength) + compressedSize;
}

// Plans the volumes of the normalised book in buffers.TextBuf under limit
// bytes of .jar each (REQUIRES: above 0): cuts and deflates every page (the
// text buffer goes once the pages hold it; the meter's total becomes the
// pages' bytes), measures what the template, the pictures and a volume's
// names add, and lays the volumes out as full as the limit allows. Throws
// EMidletError naming the smallest limit that would do when one page does
// not fit, ERunCancelled when cancel is set. The planner's Need() is the
// set's size to the byte.
std::unique_ptr<TVolumePlanner> PlanSizedVolumes(TTextBuffers& buffers, const std::string& bookName,
                                                 const TMidletPaths& paths, uint64_t limit, int threads,
                                                 const std::atomic<bool>* cancel, TProgressMeter& progress);

}  // namespace book
