#include "tests/input/Fb2Tree.h"

#include "app/input/Fb2.h"

#include <map>
#include <set>

#include "app/input/BookPictures.h"
#include "app/input/Encoding.h"
#include "app/input/InputCancel.h"
#include "app/input/Picture.h"
#include "app/input/TextWriter.h"
#include "app/input/Xml.h"

namespace fb2tree {
using namespace bookinput;
namespace {

// A binary's base64 text beyond this is refused: 16 MiB of text is a 12 MiB
// picture, far beyond any book's.
constexpr size_t kMaxBinaryText = 16u << 20;
// The parser refuses a document nested deeper; the walk below never cuts.
constexpr int kMaxDepth = kMaxNesting;
// Paragraphs between two looks at the cancel flag.
constexpr int kCancelEvery = 256;

std::string Joined(const std::vector<std::string>& parts, std::string_view between) {
  std::string out;
  for (const std::string& part : parts) {
    if (part.empty()) continue;
    if (!out.empty()) out += between;
    out += part;
  }
  return out;
}

class TFb2Reader {
 public:
  TFb2Reader(TBookInput& book, const std::atomic<bool>* cancel)
      : Book_(book), Cancel_(cancel), Writer_(cancel), Pictures_(book, cancel) {}

  void Read(const xmlNode* root) {
    // Pictures first: the text names them by id.
    for (const xmlNode* node = root->children; node; node = node->next) {
      if (Is(node, "binary")) Binary(node);
    }
    const xmlNode* description = Child(root, "description");
    const xmlNode* titleInfo = Child(description, "title-info");
    Book_.Title = FoldSpaces(TextOf(Child(titleInfo, "book-title")));
    for (const xmlNode* node = titleInfo ? titleInfo->children : nullptr; node; node = node->next) {
      if (!Is(node, "author")) continue;
      std::vector<std::string> parts;
      for (const char* part : {"first-name", "middle-name", "last-name"}) {
        parts.push_back(FoldSpaces(TextOf(Child(node, part))));
      }
      std::string name = Joined(parts, " ");
      if (name.empty()) name = FoldSpaces(TextOf(Child(node, "nickname")));
      if (!name.empty()) Book_.Authors.push_back(name);
    }
    // A book whose main body opens with its own title page (the authors and
    // the title, as most have) shows that one; the description's lines
    // would say the same twice.
    if (!MainBodyHasTitle(root)) {
      Writer_.Line(Joined(Book_.Authors, ", "));
      Writer_.Line(Book_.Title);
    }
    for (const xmlNode* image = Child(Child(titleInfo, "coverpage"), "image"); image; image = nullptr) {
      Writer_.Blank();
      Image(image);
    }
    Writer_.Blank();

    // Note links carry type="note" in most books; in others only their
    // target tells: a section of the notes body.
    for (const xmlNode* node = root->children; node; node = node->next) {
      const std::string name = Attribute(node, "name");
      if (!Is(node, "body") || (name != "notes" && name != "comments")) continue;
      for (const xmlNode* section = node->children; section; section = section->next) {
        if (Is(section, "section") && !Attribute(section, "id").empty()) NoteIds_.insert(Attribute(section, "id"));
      }
    }

    bool notesDone = false;
    for (const xmlNode* node = root->children; node; node = node->next) {
      if (!Is(node, "body")) continue;
      const std::string name = Attribute(node, "name");
      if (name == "notes" || name == "comments") {
        if (!notesDone) Writer_.Heading("Примечания");
        notesDone = true;
        Notes(node);
      } else {
        Block(node, 0);
      }
    }
    Pictures_.Finish();
    Book_.Replaced += Writer_.Replaced();
    Book_.Text.assign(Writer_.Text().begin(), Writer_.Text().end());
    if (Missing_ > 0) {
      Book_.LogLines.push_back("Предупреждение: " +
                               Count(Missing_, "ссылка на изображение", "ссылки на изображения",
                                     "ссылок на изображения") +
                               " без самих изображений.");
    }
  }

 private:
  void Binary(const xmlNode* node) {
    const std::string id = Attribute(node, "id");
    std::string text;
    for (const xmlNode* child = node->children; child; child = child->next) {
      if (child->type == XML_TEXT_NODE && child->content) {
        text += reinterpret_cast<const char*>(child->content);
        if (text.size() > kMaxBinaryText) {
          throw EBookInputError("изображение «" + id + "» в книге больше " + std::to_string(kMaxBinaryText >> 20) +
                                " МБ текста base64; такие книги не читаются");
        }
      }
    }
    if (id.empty() || PictureNames_.count(id)) return;
    const std::optional<std::vector<uint8_t>> bytes = DecodeBase64(text);
    if (!bytes) {
      Pictures_.Skip(id, "не base64");
      Skipped_.insert(id);
      return;
    }
    if (std::string name = Pictures_.Add(id, *bytes); !name.empty()) {
      PictureNames_[id] = std::move(name);
    } else {
      Skipped_.insert(id);
    }
  }

  void Image(const xmlNode* node) {
    std::string href = Attribute(node, "href");
    if (!href.empty() && href[0] == '#') href.erase(0, 1);
    const auto found = PictureNames_.find(href);
    if (found == PictureNames_.end()) {
      // A picture skipped has had its line already.
      if (!Skipped_.count(href)) ++Missing_;
      return;
    }
    Writer_.Picture(found->second);
  }

  // A paragraph's text: inline markup flattened, note links as [1].
  void Inline(const xmlNode* node, std::string& out, int depth) {
    for (const xmlNode* child = node->children; child; child = child->next) {
      if ((child->type == XML_TEXT_NODE || child->type == XML_CDATA_SECTION_NODE) && child->content) {
        out += reinterpret_cast<const char*>(child->content);
      } else if (child->type == XML_ELEMENT_NODE && depth < kMaxDepth) {
        if (Is(child, "a") && (Attribute(child, "type") == "note" || IsNoteHref(Attribute(child, "href")))) {
          std::string label = FoldSpaces(TextOf(child));
          if (!label.starts_with("[")) label = "[" + label + "]";
          out += label;
        } else if (Is(child, "image")) {
          PendingImages_.push_back(child);
        } else {
          Inline(child, out, depth + 1);
        }
      }
    }
  }

  bool IsNoteHref(const std::string& href) const {
    return href.size() > 1 && href[0] == '#' && NoteIds_.count(href.substr(1));
  }

  std::string InlineText(const xmlNode* node) {
    std::string out;
    Inline(node, out, 0);
    return out;
  }

  void FlushImages() {
    for (const xmlNode* image : PendingImages_) Image(image);
    PendingImages_.clear();
  }

  static bool MainBodyHasTitle(const xmlNode* root) {
    for (const xmlNode* node = root->children; node; node = node->next) {
      if (!Is(node, "body")) continue;
      const std::string name = Attribute(node, "name");
      if (name == "notes" || name == "comments") continue;
      for (const xmlNode* child = node->children; child; child = child->next) {
        if (Name(child).empty()) continue;
        return Is(child, "title");
      }
      return false;
    }
    return false;
  }

  std::string TitleText(const xmlNode* title) {
    std::vector<std::string> lines;
    for (const xmlNode* p = title->children; p; p = p->next) {
      if (Is(p, "p")) lines.push_back(FoldSpaces(InlineText(p)));
    }
    if (lines.empty()) lines.push_back(FoldSpaces(InlineText(title)));
    // "Глава 1" and "Начало" on two lines read as "Глава 1. Начало".
    std::string out;
    for (const std::string& line : lines) {
      if (line.empty()) continue;
      if (!out.empty()) out += std::string(".!?:;…").find(out.back()) == std::string::npos ? ". " : " ";
      out += line;
    }
    return out;
  }

  void Lines(const xmlNode* node, int depth) {
    // Poems: a title, stanzas of verse lines, the author and date.
    for (const xmlNode* child = node->children; child; child = child->next) {
      if (Is(child, "v")) {
        Writer_.Line(InlineText(child), true);
        FlushImages();
      } else if (Is(child, "title") || Is(child, "subtitle")) {
        Writer_.Line(TitleText(child));
      } else if (Is(child, "stanza")) {
        Writer_.Blank();
        Lines(child, depth + 1);
        Writer_.Blank();
      } else if (Is(child, "epigraph")) {
        Block(child, depth + 1);
      } else if (child->type == XML_ELEMENT_NODE) {
        // The author, the date, and whatever a book puts where it should
        // not: its text is kept as a line of its own.
        Writer_.Line(InlineText(child));
        FlushImages();
      }
    }
  }

  void Block(const xmlNode* node, int depth) {
    if (depth > kMaxDepth) return;
    for (const xmlNode* child = node->children; child; child = child->next) BlockChild(child, depth);
  }

  void BlockChild(const xmlNode* child, int depth) {
    {
      const std::string_view name = Name(child);
      if (name.empty()) return;
      if (++Seen_ % kCancelEvery == 0) CheckInputCancel(Cancel_);
      if (name == "title") {
        Writer_.Heading(TitleText(child));
      } else if (name == "section") {
        Block(child, depth + 1);
      } else if (name == "p") {
        Writer_.Paragraph(InlineText(child));
        FlushImages();
      } else if (name == "empty-line") {
        Writer_.Blank();
      } else if (name == "subtitle") {
        Writer_.Blank();
        Writer_.Line(InlineText(child));
        Writer_.Blank();
      } else if (name == "epigraph" || name == "cite" || name == "annotation") {
        Writer_.Blank();
        Block(child, depth + 1);
        Writer_.Blank();
      } else if (name == "text-author") {
        Writer_.Line(InlineText(child));
      } else if (name == "poem") {
        Writer_.Blank();
        Lines(child, depth + 1);
        Writer_.Blank();
      } else if (name == "image") {
        Writer_.Blank();
        Image(child);
        Writer_.Blank();
      } else if (name == "table") {
        for (const xmlNode* row = child->children; row; row = row->next) {
          if (!Is(row, "tr")) continue;
          std::vector<std::string> cells;
          for (const xmlNode* cell = row->children; cell; cell = cell->next) {
            if (Is(cell, "td") || Is(cell, "th")) cells.push_back(FoldSpaces(InlineText(cell)));
          }
          Writer_.Line(Joined(cells, " | "), true);
        }
      } else if (name == "stanza") {
        Writer_.Blank();
        Lines(child, depth + 1);
        Writer_.Blank();
      } else if (name != "binary") {
        // A verse line or a date outside its poem, an element no reader
        // knows: its text is kept as a paragraph, never dropped.
        Writer_.Paragraph(InlineText(child));
        FlushImages();
      }
    }
  }

  // Each note: its number in brackets opening its first paragraph.
  void Notes(const xmlNode* body) {
    for (const xmlNode* child = body->children; child; child = child->next) {
      if (!Is(child, "section")) continue;
      std::string label = FoldSpaces(TitleText(Child(child, "title") ? Child(child, "title") : child));
      if (!Child(child, "title")) label.clear();
      if (!label.empty() && !label.starts_with("[")) label = "[" + label + "]";
      bool first = true;
      for (const xmlNode* p = child->children; p; p = p->next) {
        if (Is(p, "p")) {
          const std::string text = InlineText(p);
          Writer_.Paragraph(first && !label.empty() ? label + " " + text : text);
          FlushImages();
          first = false;
        } else if (Is(p, "poem")) {
          Lines(p, 1);
        } else if (!Is(p, "title")) {
          BlockChild(p, 1);
        }
      }
      if (first && !label.empty()) Writer_.Paragraph(label);
    }
  }

  TBookInput& Book_;
  const std::atomic<bool>* Cancel_;
  TTextWriter Writer_;
  TBookPictures Pictures_;
  std::map<std::string, std::string> PictureNames_;  // binary id -> file name
  std::set<std::string> Skipped_;                    // binary ids not decoded
  size_t Seen_ = 0;
  std::set<std::string> NoteIds_;  // ids of the notes body's sections
  std::vector<const xmlNode*> PendingImages_;
  int Missing_ = 0;
};

}  // namespace

// The binaries' sizes, seen in the bytes before the parser holds a second
// copy of each: a book with a 100 MB picture is refused at the cost of a
// scan. Works for every encoding that keeps ASCII (UTF-8, the code pages);
// the check after parsing catches the others.
void RefuseHugeBinariesInTree(std::span<const uint8_t> bytes) {
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  for (size_t at = text.find("<binary"); at != std::string_view::npos; at = text.find("<binary", at + 1)) {
    const size_t end = text.find("</binary", at);
    const size_t length = (end == std::string_view::npos ? text.size() : end) - at;
    if (length > kMaxBinaryText + 4096) {
      throw EBookInputError("изображение в книге больше " + std::to_string(kMaxBinaryText >> 20) +
                            " МБ текста base64; такие книги не читаются");
    }
    if (end == std::string_view::npos) break;
    at = end;
  }
}

void ReadFb2Tree(std::span<const uint8_t> bytes, TBookInput& book, const std::atomic<bool>* cancel) {
  RefuseHugeBinariesInTree(bytes);
  TParsedXml parsed = ParseXml(bytes, "FB2", cancel);
  book.Encoding = ShownEncodingName(parsed.Doc->encoding ? reinterpret_cast<const char*>(parsed.Doc->encoding) : "UTF-8");
  if (!parsed.Warning.empty()) book.LogLines.push_back(parsed.Warning);
  const xmlNode* root = xmlDocGetRootElement(parsed.Doc.get());
  if (!Is(root, "FictionBook")) throw EBookInputError("FB2: корневой элемент не FictionBook");
  TFb2Reader(book, cancel).Read(root);
}

}  // namespace fb2tree
