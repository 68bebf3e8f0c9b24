// Hard-wrapped text (every line cut at about one width, as old text
// libraries keep books): found from the lengths of the lines and joined
// into one line per paragraph, so that the phone wraps the text to its own
// width.
#pragma once

#include <atomic>
#include <string>
#include <string_view>

#include "app/input/Spread.h"

namespace bookinput {

// Whether the cp1251 text looks cut at a fixed width. strict asks for the
// clearer evidence wanted before a cp1251 book, whose pages would otherwise
// stay as they always were, is changed. A set cancel stops the look
// (EInputCancelled). The lines are counted in pieces of about piece bytes,
// spread as spread says; the verdict is the same however the text is cut.
constexpr size_t kHardWrapPiece = size_t{1} << 20;
bool LooksHardWrapped(std::string_view text, bool strict, const std::atomic<bool>* cancel = nullptr,
                      const TSpread& spread = {}, size_t piece = kHardWrapPiece);

// Joins the lines of each paragraph. A paragraph ends at an empty line,
// before an indented line, after a line clearly shorter than the wrap width
// (a heading, the last line of a paragraph, a line of verse) and around a
// picture line ("[[..."). Lines end with CR LF afterwards.
// A set cancel flag stops it with EInputCancelled.
std::string Reflow(std::string_view text, const std::atomic<bool>* cancel = nullptr);

}  // namespace bookinput
