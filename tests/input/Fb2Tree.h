// The FB2 reader as it was when it held the whole document as a tree: the
// reference the reader in parts is compared with, book by book.
#pragma once

#include <atomic>
#include <span>

#include "app/input/BookInput.h"

namespace fb2tree {

void ReadFb2Tree(std::span<const uint8_t> bytes, bookinput::TBookInput& book, const std::atomic<bool>* cancel = nullptr);

}  // namespace fb2tree
