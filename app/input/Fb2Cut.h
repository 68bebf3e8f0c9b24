// Where the main body of an FB2 book may be cut into pieces that parse on
// their own, found in its bytes: at the starts of its top-level sections.
// Only a plainly written book is cut: UTF-8, XML 1.0, no doctype, a root
// FictionBook whose first body is its main one.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

namespace bookinput {

// The processing instruction that stands where the pieces of a book read
// side by side were cut out; a book that has one of its own is read whole.
constexpr std::string_view kPiecesMark = "zandora-fb2-pieces";

struct TFb2Cut {
  std::string_view RootTag, BodyTag;  // as they stand in the book
  size_t Begin = 0, End = 0;          // the part cut out: from the first top-level section to "</body"
  std::vector<size_t> Sections;       // starts of the top-level sections
};

// nullopt for any other book, and for one that holds the mark: those are
// read whole, as they always were.
std::optional<TFb2Cut> FindFb2Cut(std::string_view text);

}  // namespace bookinput
