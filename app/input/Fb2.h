// FictionBook 2 (FB2): the description's title and authors open the text;
// sections at every depth give headings, paragraphs one line each, poems,
// epigraphs and citations as a reader expects them, the notes body a last
// chapter «Примечания», binaries pictures.
#pragma once

#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "app/input/BookInput.h"
#include "app/input/Spread.h"

namespace bookinput {

// Whether bytes hold an XML document whose root is FictionBook.
bool LooksLikeFb2(std::span<const uint8_t> bytes);

// Fills book (Text, Title, Authors, Pictures, LogLines, Replaced) from the
// FB2 document in bytes. Throws EBookInputError. With spread, a plain
// UTF-8 book's main body is parsed in pieces of about pieceBytes side by
// side; the book is the same.
constexpr size_t kFb2Piece = size_t{128} << 10;
void ReadFb2(std::span<const uint8_t> bytes, TBookInput& book, const std::atomic<bool>* cancel = nullptr,
             const TSpread& spread = {}, size_t pieceBytes = kFb2Piece);

// Base64 as FB2 binaries carry it (line ends and blanks between the
// groups); nullopt for other characters or a cut group.
std::optional<std::vector<uint8_t>> DecodeBase64(std::string_view text);

}  // namespace bookinput
