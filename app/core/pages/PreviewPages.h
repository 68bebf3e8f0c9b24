// The first volume of a book as the window previews it: its pages and its
// chapters, taken from the one page road as the run cuts them, with no
// folder written and read back.
#pragma once

#include <cstdint>
#include <vector>

#include "app/core/pages/Paging.h"
#include "app/core/TextBuffers.h"

namespace book {

struct TPreviewPages {
  std::vector<std::vector<uint8_t>> Pages;  // the first pages' files, at most as many as kept
  int PageCount = 0;                        // pages of the first volume
  std::vector<TChapterEntry> Chapters;      // as Data0.txt holds them (at most 199)
  bool MoreVolumes = false;                 // the book goes on in a second volume
  std::vector<uint8_t> FullIndex;           // its Index.txt as the run writes it outside exact mode
};

// Cuts the first volume of buffers.TextBuf (normalised, see PrepareText)
// with pageLimit pages per volume and keeps its first keepPages pages.
TPreviewPages PreviewPages(TTextBuffers& buffers, int pageLimit, int keepPages);

}  // namespace book
