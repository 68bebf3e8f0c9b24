// Writes the cp1251 text of a book read from a structured format (FB2,
// XHTML) in the layout the run expects: one line per paragraph, indented;
// two empty lines before every heading, so that the chapter rule finds it,
// and never two anywhere else; pictures as "[[name]]" lines.
#pragma once

#include <string>
#include <string_view>

#include "app/input/Cp1251.h"

namespace bookinput {

// What the readers of markup write a book's text into.
class TTextSink {
 public:
  virtual ~TTextSink() = default;
  // A heading (chapter, section) at any level.
  virtual void Heading(std::string_view utf8) = 0;
  // A paragraph: blanks, TABs and line ends inside fold into one blank;
  // nothing is written for one that holds no text.
  virtual void Paragraph(std::string_view utf8) = 0;
  // A line of its own: a verse line, a subtitle, an author.
  virtual void Line(std::string_view utf8, bool indent) = 0;
  void Line(std::string_view utf8) { Line(utf8, false); }
  // Asks for an empty line before whatever comes next; several requests in
  // a row still give one.
  virtual void Blank() = 0;
  // A picture where it stands.
  virtual void Picture(std::string_view asciiName) = 0;
};

class TTextWriter : public TTextSink {
 public:
  TTextWriter() = default;
  explicit TTextWriter(const std::atomic<bool>* cancel) { Encoder_.SetCancel(cancel); }

  void Heading(std::string_view utf8) override;
  void Paragraph(std::string_view utf8) override;
  using TTextSink::Line;
  void Line(std::string_view utf8, bool indent) override;
  void Blank() override;
  void Picture(std::string_view asciiName) override;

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
