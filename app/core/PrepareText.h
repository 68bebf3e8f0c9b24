// Normalisation of a book's text before it is cut into pages: CR LF line
// ends, blank runs folded, bracket lines expanded into four headings.
#pragma once

#include <cstddef>

#include "app/core/TextBuffers.h"

namespace book {

// Normalises the text in buffers.TextBuf in two forward passes:
//  1. TextBuf -> WorkBuf: every LF gets a CR before it unless one is there;
//     a run of blanks and TABs becomes two blanks right after an LF and one
//     blank anywhere else (a lone CR stays as it is);
//  2. WorkBuf -> TextBuf: a line that follows an LF and starts with "[[" is
//     written as its title (up to the first ']' or CR) closed by "]]", then
//     three times more with "]]1", "]]2", "]]3"; the rest of that line is
//     dropped.
// The text ends at TextBuf's first zero byte (or at its end). Both buffers
// are at least kMinBufferSize bytes afterwards and grow as a pass needs;
// the result is followed by a zero byte. Returns the normalised length.
// Throws EBookTooLarge when a pass would write more than kMaxTextSize bytes;
// no byte is ever written outside a buffer.
size_t PrepareText(TTextBuffers& buffers);

}  // namespace book
