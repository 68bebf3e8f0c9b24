// The text of an XHTML or HTML document, for EPUB chapters and HTML books:
// h1 to h3 become headings, paragraphs and list items one line each, <br>
// a line break, pictures "[[name]]" lines.
#pragma once

#include <functional>
#include <string>

#include "app/input/TextWriter.h"
#include "app/input/Xml.h"

namespace bookinput {

struct TXhtmlSink {
  TTextSink& Writer;
  // The picture file name for an image source as the document writes it
  // (relative to the document); empty when there is no such picture.
  std::function<std::string(const std::string& source)> Picture;
  // A chapter title already written as a heading before the document (from
  // the table of contents): the document's first h1-h3 of the same text is
  // not written again.
  std::string WrittenTitle;
  // A book's title page, which says the book's title and authors once more:
  // its h1-h3 are lines, not chapter headings.
  bool TitlePage = false;
};

// Writes the text below the document's body (or root).
void WriteXhtml(const xmlDoc* doc, TXhtmlSink& sink);

// The document's <title>, folded; empty when it has none.
std::string XhtmlTitle(const xmlDoc* doc);

}  // namespace bookinput
