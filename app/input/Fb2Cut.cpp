/*
 * Walks the raw bytes of a book once, without an XML parser, to learn where its main body can be
 * split. FindFb2Cut counts open elements, so the root sits at depth 1, a body at 2 and a top-level
 * section at 3, while TagEnd and StartsName read the single tags. A book that breaks one of its
 * conditions gives nullopt. The tags in the result are views into text, which must outlive them.
 */
#include "app/input/Fb2Cut.h"

#include <string>

namespace bookinput {
namespace {

// The character after the name must end it, so body does not match a longer name such as bodytext.
bool StartsName(std::string_view text, size_t at, std::string_view name) {
  if (text.compare(at, name.size(), name) != 0) return false;
  const size_t after = at + name.size();
  return after < text.size() && (text[after] == '>' || text[after] == '/' || text[after] == ' ' || text[after] == '\t' ||
                                 text[after] == '\r' || text[after] == '\n');
}

// The end of the tag that opens at at ('<'), quotes minded; npos if none.
size_t TagEnd(std::string_view text, size_t at) {
  char quote = 0;
  for (size_t i = at + 1; i < text.size(); ++i) {
    const char c = text[i];
    // Inside a value only the same quote character ends it, so a '>' there does not close the tag.
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '>') {
      return i + 1;
    }
  }
  return std::string_view::npos;
}

}  // namespace

std::optional<TFb2Cut> FindFb2Cut(std::string_view text) {
  if (text.find(kPiecesMark) != std::string_view::npos) return std::nullopt;
  size_t at = 0;
  if (text.starts_with("<?xml")) {
    const size_t end = text.find("?>");
    if (end == std::string_view::npos) return std::nullopt;
    std::string declaration(text.substr(0, end));
    // Lower case lets UTF-8 and utf-8 both pass. A declaration without an encoding passes too,
    // since XML then means UTF-8.
    for (char& c : declaration) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    if (declaration.find("encoding") != std::string::npos && declaration.find("\"utf-8\"") == std::string::npos &&
        declaration.find("'utf-8'") == std::string::npos) {
      return std::nullopt;
    }
    if (declaration.find("\"1.0\"") == std::string::npos && declaration.find("'1.0'") == std::string::npos) {
      return std::nullopt;
    }
    at = end + 2;
  } else if (text.empty() || text[0] != '<') {
    return std::nullopt;  // a mark or blanks before the markup
  }
  TFb2Cut cut;
  int depth = 0;
  bool inMainBody = false;
  for (at = text.find('<', at); at != std::string_view::npos; at = text.find('<', at)) {
    if (text.compare(at, 4, "<!--") == 0) {
      at = text.find("-->", at + 4);
      if (at == std::string_view::npos) return std::nullopt;
      at += 3;
      continue;
    }
    if (text.compare(at, 9, "<![CDATA[") == 0) {
      at = text.find("]]>", at + 9);
      if (at == std::string_view::npos) return std::nullopt;
      at += 3;
      continue;
    }
    if (text.compare(at, 2, "<?") == 0) {
      at = text.find("?>", at + 2);
      if (at == std::string_view::npos) return std::nullopt;
      at += 2;
      continue;
    }
    if (text.compare(at, 2, "<!") == 0) return std::nullopt;  // a doctype
    const size_t end = TagEnd(text, at);
    if (end == std::string_view::npos) return std::nullopt;
    if (text[at + 1] == '/') {
      // At depth 2 the end tag has to be the body's own. End stays on its '<' and the walk stops.
      if (inMainBody && depth == 2) {
        if (!StartsName(text, at + 2, "body")) return std::nullopt;
        cut.End = at;
        break;
      }
      --depth;
    } else {
      const bool empty = text[end - 2] == '/';
      // An empty element is counted as open here and closed again below, so the tests between see
      // it at its proper depth.
      ++depth;
      if (depth == 1) {
        if (!StartsName(text, at + 1, "FictionBook")) return std::nullopt;
        cut.RootTag = text.substr(at, end - at);
      } else if (depth == 2 && !inMainBody && StartsName(text, at + 1, "body")) {
        const std::string_view tag = text.substr(at, end - at);
        // A plain byte test: name anywhere in the tag, even inside a value, refuses the book.
        if (empty || !cut.BodyTag.empty() || tag.find("name") != std::string_view::npos ||
            tag.find('&') != std::string_view::npos) {
          return std::nullopt;
        }
        cut.BodyTag = tag;
        inMainBody = true;
      } else if (depth == 3 && inMainBody && StartsName(text, at + 1, "section")) {
        cut.Sections.push_back(at);
      }
      if (empty) --depth;
      if (depth <= 0) return std::nullopt;
    }
    at = end;
  }
  if (!inMainBody || cut.End == 0 || cut.Sections.empty()) return std::nullopt;
  // A title or epigraph of the body that stands before the first section stays outside the cut.
  cut.Begin = cut.Sections.front();
  return cut;
}

}  // namespace bookinput
