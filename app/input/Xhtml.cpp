/*
 * Turns a parsed tree into calls on a text sink, depth first. Inline text gathers in one pending
 * line, and a block element, line break, heading or found picture flushes that line before its own
 * output, which keeps the document's order. The line and the title flag live for one document, so
 * a writer is made for each call.
 */
#include "app/input/Xhtml.h"

#include <algorithm>
#include <array>

namespace bookinput {
namespace {

// The parser refuses a document nested deeper; the walk below never cuts.
constexpr int kMaxDepth = kMaxNesting;

bool OneOf(std::string_view name, std::initializer_list<std::string_view> names) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// Changes ASCII letters only, byte by byte; other UTF-8 bytes stay, so titles in Cyrillic match
// only in the same case.
std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  return out;
}

class TXhtmlWriter {
 public:
  explicit TXhtmlWriter(TXhtmlSink& sink) : Sink_(sink) {}

  void Walk(const xmlNode* node, int depth) {
    for (const xmlNode* child = node->children; child; child = child->next) {
      if ((child->type == XML_TEXT_NODE || child->type == XML_CDATA_SECTION_NODE) && child->content) {
        Line_ += reinterpret_cast<const char*>(child->content);
        continue;
      }
      if (child->type != XML_ELEMENT_NODE || depth > kMaxDepth) continue;
      const std::string name = Lower(Name(child));
      if (OneOf(name, {"script", "style", "head", "title", "noscript", "template"})) continue;
      if (OneOf(name, {"h1", "h2", "h3"})) {
        Flush();
        const std::string title = FoldSpaces(TextOf(child));
        // Only the first h1 to h3 can match the written title: the flag is set after it either
        // way, so a later heading of the same text is kept.
        if (!TitleSkipped_ && !Sink_.WrittenTitle.empty() && Lower(title) == Lower(FoldSpaces(Sink_.WrittenTitle))) {
          TitleSkipped_ = true;
        } else if (Sink_.TitlePage) {
          Sink_.Writer.Line(title);
        } else {
          Sink_.Writer.Heading(title);
        }
        TitleSkipped_ = true;
      } else if (OneOf(name, {"h4", "h5", "h6"})) {
        Flush();
        Sink_.Writer.Blank();
        Sink_.Writer.Line(TextOf(child));
        Sink_.Writer.Blank();
      } else if (name == "br") {
        Flush();
      } else if (name == "img" || name == "image") {
        std::string source = Attribute(child, name == "img" ? "src" : "href");
        // Flushed only once a picture is found, so an unknown image doesn't split the paragraph
        // around it.
        if (const std::string picture = Sink_.Picture ? Sink_.Picture(source) : ""; !picture.empty()) {
          Flush();
          Sink_.Writer.Picture(picture);
        }
      } else if (name == "a" && (Attribute(child, "type") == "noteref" || Attribute(child, "role") == "doc-noteref")) {
        std::string label = FoldSpaces(TextOf(child));
        // A note label "1" becomes "[1]", while "[1]" stays as it is; it joins the sentence
        // without a flush.
        if (!label.starts_with("[")) label = "[" + label + "]";
        Line_ += label;
      } else if (OneOf(name, {"p", "div", "li", "dt", "dd", "blockquote", "section", "article", "aside", "tr",
                              "pre", "table", "ul", "ol", "dl", "body", "header", "footer", "figure",
                              "figcaption", "nav", "main", "hr", "center", "address"})) {
        // Flushing on both sides keeps nested blocks apart: "a<p>b</p>c" in a div gives three
        // paragraphs.
        Flush();
        if (OneOf(name, {"blockquote", "hr", "table", "figure"})) Sink_.Writer.Blank();
        Walk(child, depth + 1);
        Flush();
        if (OneOf(name, {"blockquote", "hr", "table", "figure"})) Sink_.Writer.Blank();
      } else if (name == "td" || name == "th") {
        // Cells "a" and "b" give "a | b"; nothing goes before a cell while the line is still
        // blank.
        if (!FoldSpaces(Line_).empty()) Line_ += " | ";
        Walk(child, depth + 1);
      } else {
        Walk(child, depth + 1);
      }
    }
  }

  // A line of white space alone writes nothing, so repeated flushes are harmless.
  void Flush() {
    Sink_.Writer.Paragraph(Line_);
    Line_.clear();
  }

 private:
  TXhtmlSink& Sink_;
  std::string Line_;
  bool TitleSkipped_ = false;
};

// Searches below node, not node itself, at most eight levels down; a null node gives null, which
// lets calls be nested.
const xmlNode* FindElement(const xmlNode* node, std::string_view name, int depth = 0) {
  for (const xmlNode* child = node ? node->children : nullptr; child && depth < 8; child = child->next) {
    if (Lower(Name(child)) == name) return child;
    if (const xmlNode* inner = FindElement(child, name, depth + 1)) return inner;
  }
  return nullptr;
}

}  // namespace

void WriteXhtml(const xmlDoc* doc, TXhtmlSink& sink) {
  const xmlNode* root = xmlDocGetRootElement(const_cast<xmlDoc*>(doc));
  const xmlNode* body = FindElement(root, "body");
  TXhtmlWriter writer(sink);
  writer.Walk(body ? body : root, 0);
  // Writes text left after the last block.
  writer.Flush();
}

std::string XhtmlTitle(const xmlDoc* doc) {
  const xmlNode* root = xmlDocGetRootElement(const_cast<xmlDoc*>(doc));
  return FoldSpaces(TextOf(FindElement(FindElement(root, "head"), "title")));
}

}  // namespace bookinput
