// Writes the cp1251 text of a book read from a structured format (FB2,
// XHTML) in the layout the run expects: one line per paragraph, indented;
// two empty lines before every heading, so that the chapter rule finds it,
// and never two anywhere else; pictures as "[[name]]" lines.
#pragma once

#include <string>
#include <string_view>

#include "app/input/Cp1251.h"

namespace bookinput {

class TTextWriter {
 public:
  TTextWriter() = default;
  explicit TTextWriter(const std::atomic<bool>* cancel) { Encoder_.SetCancel(cancel); }

  // A heading (chapter, section) at any level.
  void Heading(std::string_view utf8);
  // A paragraph: blanks, TABs and line ends inside fold into one blank;
  // nothing is written for one that holds no text.
  void Paragraph(std::string_view utf8);
  // A line of its own without indent: a verse line, a subtitle, an author.
  void Line(std::string_view utf8, bool indent = false);
  // Asks for an empty line before whatever comes next; several requests in
  // a row still give one.
  void Blank();
  // A picture where it stands.
  void Picture(std::string_view asciiName);

  const std::string& Text() const { return Text_; }
  std::string& Text() { return Text_; }
  size_t Replaced() const { return Encoder_.Replaced(); }

 private:
  void Begin(int blankLines);

  std::string Text_;
  TCp1251Encoder Encoder_;
  int PendingBlanks_ = 0;
};

// The text with every run of white space folded into one blank, trimmed.
std::string FoldSpaces(std::string_view utf8);

}  // namespace bookinput
