// The midlet name a book's own title proposes, for the front ends that
// propose one before a run (the command line, the page).
#pragma once

#include <string>

namespace book {

// For FB2, EPUB and HTML: the title (else the first author) made Latin as
// MidletNameFromPath makes a file name, ASCII letters and digits only, at
// most 40 of them. Empty for a text book, and for a book that cannot be
// read (the run says why when it reads it). encoding as in TBookSettings.
std::string MidletNameFromTitle(const std::string& source, const std::string& encoding);

}  // namespace book
