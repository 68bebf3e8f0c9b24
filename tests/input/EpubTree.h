// The EPUB reader as it was when it read its chapters one after another
// into one writer: the reference the reader of chapters side by side is
// compared with, book by book.
#pragma once

#include <atomic>

#include "app/input/BookInput.h"
#include "app/input/ZipBook.h"

namespace epubtree {

void ReadEpubTree(const bookinput::TZipBook& zip, bookinput::TBookInput& book,
                  const std::atomic<bool>* cancel = nullptr);

}  // namespace epubtree
