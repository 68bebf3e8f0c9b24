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
// counts its output first. Where TextBuf's vector has room for that output
// (its capacity), the pass is written over its own input there, so that
// the book is in memory once, plus a few pieces of it; otherwise into a
// buffer of that size (the first pass into WorkBuf, the second back into
// TextBuf), so the two buffers together hold little more than twice the
// text. Afterwards TextBuf holds the result followed by a zero byte, and
// WorkBuf is kMinBufferSize bytes. Returns the normalised length.
// Throws EBookTooLarge when a pass would write more than kMaxTextSize bytes;
// no byte is ever written outside a buffer.
//
// Each pass runs on pieces of the text of about options.LeastPiece bytes,
// cut where the pass reads nothing across the cut, so the result is byte
// for byte the same; options.Threads of them at once. With options.Cancel
// a set flag stops the passes before the next piece (ERunCancelled): a
// large book is seconds of work here.
struct TPrepareOptions {
  int Threads = 1;
  size_t LeastPiece = size_t{256} << 10;
  const std::atomic<bool>* Cancel = nullptr;
};
size_t PrepareText(TTextBuffers& buffers, const TPrepareOptions& options = {});

}  // namespace book
