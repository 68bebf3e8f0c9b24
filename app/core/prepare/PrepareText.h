// Normalisation of a book's text before it is cut into pages: CR LF line
// ends, blank runs folded, bracket lines expanded into four headings.
#pragma once

#include <atomic>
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
// The text ends at TextBuf's first zero byte (or at its end). Each pass
// counts its output first and writes it into a buffer of that size, so the
// two buffers together hold little more than twice the text at any moment;
// afterwards TextBuf is at least kMinBufferSize bytes and holds the result
// followed by a zero byte, and WorkBuf is kMinBufferSize bytes (or larger
// when it was before). Returns the normalised length.
// Throws EBookTooLarge when a pass would write more than kMaxTextSize bytes;
// no byte is ever written outside a buffer.
//
// With options.Threads above 1 each pass runs on pieces of the text of
// about options.LeastPiece bytes at once, cut where the pass reads nothing
// across the cut, so the result is byte for byte the same. With
// options.Cancel the passes run on such pieces on one thread too, and a set
// flag stops them before the next piece (ERunCancelled): a large book is
// seconds of work here.
struct TPrepareOptions {
  int Threads = 1;
  size_t LeastPiece = size_t{1} << 20;
  const std::atomic<bool>* Cancel = nullptr;
};
size_t PrepareText(TTextBuffers& buffers, const TPrepareOptions& options = {});

}  // namespace book
