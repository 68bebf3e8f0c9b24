// EPUB 2 and 3: the container's OPF, its spine in order, chapter titles from
// the navigation document or the NCX, the XHTML chapters' text and images.
#pragma once

#include <span>
#include <string>

#include "app/input/BookInput.h"
#include "app/input/Spread.h"

namespace bookinput {

class TZipBook;

// Whether the archive is an EPUB: its mimetype member says so, or it has
// the container file.
bool IsEpub(const TZipBook& zip);

// Fills book from the EPUB. Throws EBookInputError for an encrypted book
// (DRM), a missing container or package, or an href that leaves the
// archive.
// Chapters are read side by side as spread allows; the book is the same.
void ReadEpub(const TZipBook& zip, TBookInput& book, const std::atomic<bool>* cancel = nullptr,
              const TSpread& spread = {});

// Resolves href (URL-escaped, maybe with a #fragment) against the folder of
// the member base within the archive. Throws EBookInputError when the path
// climbs out of the archive; empty for an href with a scheme (http:, data:).
std::string ResolveHref(const std::string& base, const std::string& href);

}  // namespace bookinput
