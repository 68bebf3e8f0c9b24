// What the preview shows of a book before it is packed: the first pages of
// its first volume as the run would write them, and the chapters found.
// No Qt widgets here: a preview is built on a worker thread.
#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <utility>
#include <vector>

#include "app/core/request/RunRequest.h"
#include "app/input/BookInput.h"

namespace gui {

struct TBookPreview {
  std::vector<std::vector<uint8_t>> Pages;  // the first page files of volume 1
  int PageCount = 0;                        // pages of volume 1
  bool MoreVolumes = false;                 // the book goes on in a second volume
  QStringList Chapters;                     // volume 1's titles as the reader shows them
  std::vector<std::pair<int, int>> ChapterPlaces;  // page and offset of each title
  QString PictureFolder;                    // where the midlet's pictures come from; may be empty
  std::vector<bookinput::TBookPicture> BookPictures;  // the pictures the book itself brings
  std::vector<uint8_t> FullIndex;           // volume 1's Index.txt, as the run writes it
  QString Error;                            // why there is no preview; empty when there is
};

// The book's text in cp1251, as the run reads it. The one place that decides
// where the preview's text comes from. Throws std::runtime_error with a
// Russian message when the file cannot be read or is too large.
// With input, that receives the rest of what the input stage read: the
// book's pictures and its format.
std::vector<uint8_t> PreviewSourceText(const book::TBookOrder& book, const book::TRunOptions& options,
                                       bookinput::TBookInput* input = nullptr);

// Normalises and pages the first book of request in a temporary folder,
// keeping the first keepPages page files. Never throws; Error says what
// went wrong.
TBookPreview BuildBookPreview(const book::TRunRequest& request, int keepPages = 32);

}  // namespace gui
