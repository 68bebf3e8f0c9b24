#include "app/input/TextWriter.h"

#include <algorithm>

namespace bookinput {

std::string FoldSpaces(std::string_view utf8) {
  std::string out(utf8.size(), '\0');
  char* to = out.data();
  char* const begin = to;
  bool space = false;
  for (const char c : utf8) {
    // Blanks, TABs, line ends, form and vertical feeds; bytes of UTF-8
    // sequences are never among them.
    if (static_cast<unsigned char>(c) <= ' ' && (c == ' ' || (c >= '\t' && c <= '\r'))) {
      space = to != begin;
      continue;
    }
    if (space) *to++ = ' ';
    space = false;
    *to++ = c;
  }
  out.resize(static_cast<size_t>(to - begin));
  return out;
}

void TTextWriter::Begin(int blankLines) {
  // The text's first line needs no empty lines before it, and a heading
  // there still is the book's first line.
  if (Text_.empty()) {
    PendingBlanks_ = 0;
    return;
  }
  const int wanted = std::max(PendingBlanks_, blankLines);
  for (int i = 0; i < wanted; ++i) Text_.append("\r\n");
  PendingBlanks_ = 0;
}

void TTextWriter::Heading(std::string_view utf8) {
  const std::string folded = FoldSpaces(utf8);
  if (folded.empty()) return;
  Begin(2);
  Encoder_.Append(folded, Text_);
  Text_.append("\r\n");
  PendingBlanks_ = 1;
}

void TTextWriter::Paragraph(std::string_view utf8) { Line(utf8, true); }

void TTextWriter::Line(std::string_view utf8, bool indent) {
  const std::string folded = FoldSpaces(utf8);
  if (folded.empty()) return;
  Begin(std::min(PendingBlanks_, 1));
  if (indent) Text_.append("  ");
  Encoder_.Append(folded, Text_);
  Text_.append("\r\n");
}

void TTextWriter::Blank() { PendingBlanks_ = 1; }

void TTextWriter::Picture(std::string_view asciiName) {
  Begin(std::min(PendingBlanks_, 1));
  Text_.append("[[");
  Text_.append(asciiName);
  Text_.append("]]\r\n");
}

}  // namespace bookinput
