// Budgets on markup, spent on a document's bytes before the parser builds
// anything of it. libxml2 holds a whole document as a tree of a few hundred
// bytes per element, and checks each attribute of an element against all
// the others before it: a book of tiny paragraphs takes thirty times its
// size in memory, and one element with a hundred thousand attributes takes
// half a minute with no safe point inside. A quick count of start tags and
// attributes on the bytes refuses such a document first.
#pragma once

#include <atomic>
#include <cstdint>
#include <span>
#include <string>

namespace bookinput {

// More attributes than this on one element refuse the document. Books
// carry a handful (an FB2 link two, an XHTML element rarely ten); what
// libxml2 spends on an element grows with the square of its attributes.
constexpr uint64_t kMaxAttributesPerElement = 256;

// What a document may still hold, elements and attributes together. Each
// document gets its own: the readers hold one document's tree at a time
// (an EPUB frees each chapter's before it parses the next).
struct TMarkupBudget {
  uint64_t Nodes = 0;
};

// The budget of a document of documentBytes bytes: its tree stays within
// about its size again and 64 MiB (libxml2 spends about 256 bytes on an
// element with its text), while a real book uses a small share of it (one
// element in a few hundred bytes; verse, the densest, one in about fifty).
TMarkupBudget MarkupBudgetFor(uint64_t documentBytes);

// Counts the start tags and attributes of a document (UTF-8 or any 8-bit
// encoding whose markup is ASCII; UTF-16 and UTF-32 by their mark or their
// first character) and takes them from budget. Comments, CDATA sections,
// processing instructions, the doctype and end tags count nothing; in
// html, neither does the raw text of scripts and styles. Throws
// EBookInputError naming what when an element has more than
// kMaxAttributesPerElement attributes or the budget runs out, and
// EInputCancelled once cancel is set (looked at every MiB).
void SpendMarkupBudget(std::span<const uint8_t> bytes, const std::string& what, TMarkupBudget& budget,
                       const std::atomic<bool>* cancel, bool html = false);

}  // namespace bookinput
