#include "app/input/Fb2.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <set>

#include <libxml/parser.h>

#include "app/input/BookPictures.h"
#include "app/input/Encoding.h"
#include "app/input/Fb2Cut.h"
#include "app/input/InputCancel.h"
#include "app/input/MarkupBudget.h"
#include "app/input/Picture.h"
#include "app/input/TextPlan.h"
#include "app/input/TextWriter.h"
#include "app/input/Xml.h"

namespace bookinput {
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

bool IsNotes(const xmlNode* body) {
  const std::string name = Attribute(body, "name");
  return name == "notes" || name == "comments";
}

// Reads the document as it is parsed. The bodies' containers (sections,
// epigraphs, citations, annotations) are followed as they open and close;
// every other element of a body (a paragraph, a title, a poem, a note) is
// read whole when it ends and freed. What the text of a part depends on
// that comes later in the document (the pictures, kept at the end; the
// notes, which tell a note link from another) waits in the plan, and a part
// whose links may lead to notes not yet seen is kept and read at the end.
class TFb2Reader : public TXmlPartReader {
 public:
  TFb2Reader(TBookInput& book, const std::atomic<bool>* cancel)
      : Book_(book), Cancel_(cancel), Plan_(cancel), Pictures_(book, cancel) {}

  // A reader of one piece of the main body, cut out of its book: its
  // document is the book's root and main body around the piece.
  void SetPiece() {
    Piece_ = true;
    TitleDecided_ = true;
  }

  // Where an element stands is read from the tree itself, never counted:
  // the parser takes an element whose start tag it cannot finish off its
  // stack without ending it, and the tree goes on around it. Each element
  // inside a part read whole names that part in its spare pointer.
  void Begin(const xmlNode* element, int) override {
    if (Failed_) return;
    const xmlNode* parent = element->parent;
    if (!parent || parent->type != XML_ELEMENT_NODE) {
      RootSeen_ = true;
      if (!Is(element, "FictionBook")) Failed_ = true;
      return;
    }
    if (const xmlNode* whole = Owner(parent)) {
      const_cast<xmlNode*>(element)->_private = const_cast<xmlNode*>(whole);
      // Inside a part read whole: only its links matter now.
      if (whole == WholeElement_ && Is(element, "a") && Attribute(element, "type") != "note") {
        const std::string href = Attribute(element, "href");
        if (href.size() > 1 && href[0] == '#') LinksToNotes_ = true;
      }
      return;
    }
    // A part read whole that never ended ends before its next sibling.
    if (EndStaleWhole()) KeepAll_ = true;
    const bool rootChild = !parent->parent || parent->parent->type != XML_ELEMENT_NODE;
    CloseDownTo(rootChild ? nullptr : parent);
    if (rootChild) {
      if (Piece_) {
        Open_.push_back({element, TOpenKind::okMainBody, 0, false});
      } else {
        BeginRootChild(element);
      }
      return;
    }
    if (Open_.empty()) {
      BeginWhole(element, TWholeKind::wkIgnored, 0);  // below a root child that is no body
      return;
    }
    const TOpen& open = Open_.back();
    if (open.Kind == TOpenKind::okMainBody && open.Element == FirstMainBody_ && !TitleDecided_) {
      TitleDecided_ = true;
      MainBodyHasTitle_ = Is(element, "title");
    }
    if (open.Kind == TOpenKind::okNotes) {
      if (Is(element, "section") && !Attribute(element, "id").empty()) NoteIds_.insert(Attribute(element, "id"));
      BeginWhole(element, TWholeKind::wkNote, 0);
      return;
    }
    // A child of a body or of a container of one.
    const std::string_view name = Name(element);
    const int blockDepth = open.BlockDepth;
    if (name == "section") {
      Open_.push_back({element, TOpenKind::okBlock, blockDepth + 1, false});
    } else if (name == "epigraph" || name == "cite" || name == "annotation") {
      Plan_.Blank();
      Open_.push_back({element, TOpenKind::okBlock, blockDepth + 1, true});
    } else {
      BeginWhole(element, TWholeKind::wkBlockChild, blockDepth);
    }
  }

  // Where the pieces cut out of the main body stood.
  void Instruction(std::string_view target) override {
    if (Failed_ || WholeElement_ || target != kPiecesMark || Open_.empty() || Open_.back().Element != FirstMainBody_ ||
        PiecesSeen_) {
      return;
    }
    PiecesSeen_ = true;
    // The first piece opens with a section: the main body's first element.
    if (!TitleDecided_) {
      TitleDecided_ = true;
      MainBodyHasTitle_ = false;
    }
    PiecesPlace_ = Plan_.Later();
  }

  bool PiecesSeen() const { return PiecesSeen_; }

  // The pieces' plans where they stood, in order.
  void TakePieces(std::vector<std::unique_ptr<TFb2Reader>>& pieces) {
    Plan_.Into(PiecesPlace_);
    for (const std::unique_ptr<TFb2Reader>& piece : pieces) {
      piece->NoteIds_ = NoteIds_;
      for (TLater& later : piece->Later_) {
        piece->Plan_.Into(later.Place);
        piece->ReadWhole(later.Element, later.Kind, later.BlockDepth);
      }
      piece->Plan_.Into(TTextPlan::kMain);
      Plan_.Append(std::move(piece->Plan_));
    }
    Plan_.Into(TTextPlan::kMain);
  }

  TAfter End(const xmlNode* element, int) override {
    if (Failed_ || KeepAll_ || element->_private) return TAfter::afLeave;
    if (element == WholeElement_) {
      WholeElement_ = nullptr;
      return EndWhole(element);
    }
    // A part read whole below that never ended: read as it stands, and
    // kept in the tree should it wait for the notes.
    if (EndStaleWhole()) KeepAll_ = true;
    const auto found = std::find_if(Open_.begin(), Open_.end(), [&](const TOpen& open) { return open.Element == element; });
    if (found == Open_.end()) return TAfter::afLeave;
    CloseDownTo(element);
    Close();
    return KeepAll_ ? TAfter::afLeave : TAfter::afFree;
  }

  // What only the whole document tells: called once it is parsed, with
  // the warning of the parse.
  void Finish(const std::string& warning) {
    if (!warning.empty()) Book_.LogLines.insert(Book_.LogLines.begin() + static_cast<std::ptrdiff_t>(FirstLogLine_), warning);
    // The parts kept for the notes, read where they stood.
    for (TLater& later : Later_) {
      Plan_.Into(later.Place);
      ReadWhole(later.Element, later.Kind, later.BlockDepth);
    }
    Plan_.Into(TTextPlan::kMain);
    Pictures_.Finish();
    Book_.Replaced += Plan_.Replaced();
    Book_.Text = Plan_.Write([this](std::string_view reference) {
      std::string href(reference);
      if (!href.empty() && href[0] == '#') href.erase(0, 1);
      const auto found = PictureNames_.find(href);
      if (found != PictureNames_.end()) return found->second;
      // A picture skipped has had its line already.
      if (!Skipped_.count(href)) ++Missing_;
      return std::string();
    });
    if (Missing_ > 0) {
      Book_.LogLines.push_back("Предупреждение: " +
                               Count(Missing_, "ссылка на изображение", "ссылки на изображения",
                                     "ссылок на изображения") +
                               " без самих изображений.");
    }
  }

  bool RootIsFictionBook() const { return RootSeen_ && !Failed_; }

  // A document cut off (or whose parse stopped at bytes it could not
  // decode) leaves elements that never ended: they are read as they stand,
  // the innermost first, as if they ended there. They stay in the tree.
  void EndOpen() {
    if (Failed_) return;
    EndStaleWhole();
    CloseDownTo(nullptr);
  }

  void SetFirstLogLine(size_t line) { FirstLogLine_ = line; }

 private:
  enum class TOpenKind { okMainBody, okNotes, okBlock };
  struct TOpen {
    const xmlNode* Element;
    TOpenKind Kind;
    int BlockDepth;
    bool BlanksAround;
  };
  enum class TWholeKind { wkDescription, wkBinary, wkNote, wkBlockChild, wkIgnored };
  struct TLater {
    const xmlNode* Element;
    TWholeKind Kind;
    int BlockDepth;
    size_t Place;
  };

  void BeginRootChild(const xmlNode* element) {
    if (Is(element, "body")) {
      if (IsNotes(element)) {
        if (!NotesDone_) Plan_.Heading("Примечания");
        NotesDone_ = true;
        Open_.push_back({element, TOpenKind::okNotes, 0, false});
      } else {
        if (!FirstMainBody_) FirstMainBody_ = element;
        Open_.push_back({element, TOpenKind::okMainBody, 0, false});
      }
    } else if (Is(element, "description") && !DescriptionSeen_) {
      DescriptionSeen_ = true;
      BeginWhole(element, TWholeKind::wkDescription, 0);
    } else if (Is(element, "binary")) {
      BeginWhole(element, TWholeKind::wkBinary, 0);
    } else {
      BeginWhole(element, TWholeKind::wkIgnored, 0);
    }
  }

  // The part read whole an element is in (or is), null for none.
  const xmlNode* Owner(const xmlNode* node) const {
    if (node == WholeElement_) return node;
    return static_cast<const xmlNode*>(node->_private);
  }

  // Reads the part read whole whose end never came; true when it waits
  // for the notes, in the tree.
  bool EndStaleWhole() {
    if (!WholeElement_) return false;
    const xmlNode* whole = WholeElement_;
    WholeElement_ = nullptr;
    if (WholeKind_ == TWholeKind::wkIgnored) return false;
    if (LinksToNotes_ && (WholeKind_ == TWholeKind::wkNote || WholeKind_ == TWholeKind::wkBlockChild)) {
      Later_.push_back({whole, WholeKind_, WholeBlockDepth_, Plan_.Later()});
      return true;
    }
    ReadWhole(whole, WholeKind_, WholeBlockDepth_);
    return false;
  }

  // Ends the open containers above element (all of them for null).
  void CloseDownTo(const xmlNode* element) {
    while (!Open_.empty() && Open_.back().Element != element) Close();
  }

  void Close() {
    const TOpen open = Open_.back();
    Open_.pop_back();
    if (open.Kind == TOpenKind::okMainBody && open.Element == FirstMainBody_ && !TitleDecided_) {
      TitleDecided_ = true;
      MainBodyHasTitle_ = false;
    }
    if (open.BlanksAround) Plan_.Blank();
  }

  void BeginWhole(const xmlNode* element, TWholeKind kind, int blockDepth) {
    WholeElement_ = element;
    WholeKind_ = kind;
    WholeBlockDepth_ = blockDepth;
    LinksToNotes_ = false;
  }

  TAfter EndWhole(const xmlNode* element) {
    if (WholeKind_ == TWholeKind::wkIgnored) return TAfter::afFree;
    if (LinksToNotes_ && (WholeKind_ == TWholeKind::wkNote || WholeKind_ == TWholeKind::wkBlockChild)) {
      Later_.push_back({element, WholeKind_, WholeBlockDepth_, Plan_.Later()});
      return TAfter::afKeep;
    }
    ReadWhole(element, WholeKind_, WholeBlockDepth_);
    return TAfter::afFree;
  }

  void ReadWhole(const xmlNode* element, TWholeKind kind, int blockDepth) {
    switch (kind) {
      case TWholeKind::wkDescription: Description(element); break;
      case TWholeKind::wkBinary: Binary(element); break;
      case TWholeKind::wkNote: Note(element); break;
      case TWholeKind::wkBlockChild: BlockChild(element, blockDepth); break;
      case TWholeKind::wkIgnored: break;
    }
  }

  void Description(const xmlNode* description) {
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
    if (const xmlNode* image = Child(Child(titleInfo, "coverpage"), "image")) {
      Cover_ = Attribute(image, "href");
      HasCover_ = true;
    }
  }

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

 public:
  // The opening: the description's lines unless the main body has its own
  // title page, the cover. Planned in a place of its own made first.
  void PlanOpening() {
    Opening_ = Plan_.Later();
  }
  void FillOpening() {
    Plan_.Into(Opening_);
    if (!MainBodyHasTitle_) {
      Plan_.Line(Joined(Book_.Authors, ", "));
      Plan_.Line(Book_.Title);
    }
    if (HasCover_) {
      Plan_.Blank();
      Plan_.Image(Cover_);
    }
    Plan_.Blank();
    Plan_.Into(TTextPlan::kMain);
  }

 private:
  void Image(const xmlNode* node) { Plan_.Image(Attribute(node, "href")); }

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
          Plan_.PendImage(Attribute(child, "href"));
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

  void FlushImages() { Plan_.FlushImages(); }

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
        Plan_.Line(InlineText(child), true);
        FlushImages();
      } else if (Is(child, "title") || Is(child, "subtitle")) {
        Plan_.Line(TitleText(child));
      } else if (Is(child, "stanza")) {
        Plan_.Blank();
        Lines(child, depth + 1);
        Plan_.Blank();
      } else if (Is(child, "epigraph")) {
        Block(child, depth + 1);
      } else if (child->type == XML_ELEMENT_NODE) {
        // The author, the date, and whatever a book puts where it should
        // not: its text is kept as a line of its own.
        Plan_.Line(InlineText(child));
        FlushImages();
      }
    }
  }

  void Block(const xmlNode* node, int depth) {
    if (depth > kMaxDepth) return;
    for (const xmlNode* child = node->children; child; child = child->next) BlockChild(child, depth);
  }

  void BlockChild(const xmlNode* child, int depth) {
    const std::string_view name = Name(child);
    if (name.empty()) return;
    if (++Seen_ % kCancelEvery == 0) CheckInputCancel(Cancel_);
    if (name == "title") {
      Plan_.Heading(TitleText(child));
    } else if (name == "section") {
      Block(child, depth + 1);
    } else if (name == "p") {
      Plan_.Paragraph(InlineText(child));
      FlushImages();
    } else if (name == "empty-line") {
      Plan_.Blank();
    } else if (name == "subtitle") {
      Plan_.Blank();
      Plan_.Line(InlineText(child));
      Plan_.Blank();
    } else if (name == "epigraph" || name == "cite" || name == "annotation") {
      Plan_.Blank();
      Block(child, depth + 1);
      Plan_.Blank();
    } else if (name == "text-author") {
      Plan_.Line(InlineText(child));
    } else if (name == "poem") {
      Plan_.Blank();
      Lines(child, depth + 1);
      Plan_.Blank();
    } else if (name == "image") {
      Plan_.Blank();
      Image(child);
      Plan_.Blank();
    } else if (name == "table") {
      for (const xmlNode* row = child->children; row; row = row->next) {
        if (!Is(row, "tr")) continue;
        std::vector<std::string> cells;
        for (const xmlNode* cell = row->children; cell; cell = cell->next) {
          if (Is(cell, "td") || Is(cell, "th")) cells.push_back(FoldSpaces(InlineText(cell)));
        }
        Plan_.Line(Joined(cells, " | "), true);
      }
    } else if (name == "stanza") {
      Plan_.Blank();
      Lines(child, depth + 1);
      Plan_.Blank();
    } else if (name != "binary") {
      // A verse line or a date outside its poem, an element no reader
      // knows: its text is kept as a paragraph, never dropped.
      Plan_.Paragraph(InlineText(child));
      FlushImages();
    }
  }

  // A note: its number in brackets opening its first paragraph.
  void Note(const xmlNode* child) {
    if (!Is(child, "section")) return;
    std::string label = FoldSpaces(TitleText(Child(child, "title") ? Child(child, "title") : child));
    if (!Child(child, "title")) label.clear();
    if (!label.empty() && !label.starts_with("[")) label = "[" + label + "]";
    bool first = true;
    for (const xmlNode* p = child->children; p; p = p->next) {
      if (Is(p, "p")) {
        const std::string text = InlineText(p);
        Plan_.Paragraph(first && !label.empty() ? label + " " + text : text);
        FlushImages();
        first = false;
      } else if (Is(p, "poem")) {
        Lines(p, 1);
      } else if (!Is(p, "title")) {
        BlockChild(p, 1);
      }
    }
    if (first && !label.empty()) Plan_.Paragraph(label);
  }

  TBookInput& Book_;
  const std::atomic<bool>* Cancel_;
  TTextPlan Plan_;
  TBookPictures Pictures_;
  std::map<std::string, std::string> PictureNames_;  // binary id -> file name
  std::set<std::string> Skipped_;                    // binary ids not decoded
  size_t Seen_ = 0;
  std::set<std::string> NoteIds_;  // ids of the notes bodies' sections
  int Missing_ = 0;
  size_t FirstLogLine_ = 0;
  // The document so far.
  bool RootSeen_ = false;
  bool Failed_ = false;  // the root is no FictionBook: nothing more is read
  std::vector<TOpen> Open_;
  const xmlNode* WholeElement_ = nullptr;  // the part read whole that is open
  TWholeKind WholeKind_ = TWholeKind::wkIgnored;
  int WholeBlockDepth_ = 0;
  bool LinksToNotes_ = false;
  std::vector<TLater> Later_;
  bool NotesDone_ = false;
  bool DescriptionSeen_ = false;
  const xmlNode* FirstMainBody_ = nullptr;
  bool TitleDecided_ = false;
  bool MainBodyHasTitle_ = false;
  std::string Cover_;
  bool HasCover_ = false;
  size_t Opening_ = 0;
  // A part kept in the tree for the notes, where freeing what is done
  // with would free it too: from then on nothing is freed.
  bool KeepAll_ = false;
  bool Piece_ = false;
  bool PiecesSeen_ = false;
  size_t PiecesPlace_ = 0;
};

}  // namespace

std::optional<std::vector<uint8_t>> DecodeBase64(std::string_view text) {
  std::vector<uint8_t> out;
  out.reserve(text.size() / 4 * 3);
  uint32_t group = 0;
  int bits = 0;
  bool padded = false;
  for (char c : text) {
    int value;
    if (c >= 'A' && c <= 'Z') value = c - 'A';
    else if (c >= 'a' && c <= 'z') value = c - 'a' + 26;
    else if (c >= '0' && c <= '9') value = c - '0' + 52;
    else if (c == '+') value = 62;
    else if (c == '/') value = 63;
    else if (c == '=') {
      padded = true;
      continue;
    } else if (c == ' ' || c == '\n' || c == '\r' || c == '\t') {
      continue;
    } else {
      return std::nullopt;
    }
    if (padded) return std::nullopt;
    group = group << 6 | static_cast<uint32_t>(value);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<uint8_t>(group >> bits));
      group &= (1u << bits) - 1;
    }
  }
  if (bits >= 6) return std::nullopt;
  return out;
}

bool LooksLikeFb2(std::span<const uint8_t> bytes) {
  // The root's name within the first few KiB, zero bytes skipped so that a
  // UTF-16 document is seen too.
  std::string head;
  for (size_t i = 0; i < bytes.size() && head.size() < 4096; ++i) {
    if (bytes[i] != 0) head.push_back(static_cast<char>(bytes[i]));
  }
  const size_t root = head.find("<FictionBook");
  if (root == std::string::npos) return false;
  const size_t open = head.find_first_not_of(" \t\r\n\xEF\xBB\xBF\xFF\xFE");
  return open != std::string::npos && head[open] == '<';
}

// The binaries' sizes, seen in the bytes before the parser holds a second
// copy of each: a book with a 100 MB picture is refused at the cost of a
// scan. Works for every encoding that keeps ASCII (UTF-8, the code pages);
// the check after parsing catches the others.
void RefuseHugeBinaries(std::span<const uint8_t> bytes) {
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

namespace {

std::span<const uint8_t> Bytes(const std::string& text) {
  return std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

// The book read with its main body cut into pieces parsed side by side,
// and the rest (its description, notes, pictures) beside them. False, and
// book untouched, when any part is not read cleanly: a warning, a refusal,
// a line of its own; the book is then read whole, which says it all with
// its own lines and places.
bool ReadFb2InPieces(std::span<const uint8_t> bytes, const TFb2Cut& cut, TBookInput& book,
                     const std::atomic<bool>* cancel, const TSpread& spread, size_t pieceBytes) {
  std::vector<std::pair<size_t, size_t>> ranges;
  for (const size_t start : cut.Sections) {
    if (ranges.empty() || start - ranges.back().first >= pieceBytes) {
      if (!ranges.empty()) ranges.back().second = start;
      ranges.push_back({start, cut.End});
    }
  }
  if (ranges.size() < 2) return false;
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  // The whole book's budget was spent by the caller: every part below is
  // a part of it.
  const std::string opening = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n" + std::string(cut.RootTag) + std::string(cut.BodyTag);
  const std::string closing = "</body></FictionBook>\n";
  TBookInput scratch;
  std::unique_ptr<TFb2Reader> main = std::make_unique<TFb2Reader>(scratch, cancel);
  main->PlanOpening();
  std::vector<TBookInput> pieceBooks(ranges.size());
  std::vector<std::unique_ptr<TFb2Reader>> pieces;
  for (TBookInput& pieceBook : pieceBooks) {
    pieces.push_back(std::make_unique<TFb2Reader>(pieceBook, cancel));
    pieces.back()->SetPiece();
  }
  // The parser's own set-up, once for the process, before threads use it.
  xmlInitParser();
  std::vector<std::optional<TParsedXml>> parsed(ranges.size() + 1);
  std::vector<std::exception_ptr> failures(ranges.size() + 1);
  Spread(spread, ranges.size() + 1, [&](size_t i) {
    try {
      if (i == 0) {
        const std::string skeleton = std::string(text.substr(0, cut.Begin)) + "<?" + std::string(kPiecesMark) + "?>" +
                                     std::string(text.substr(cut.End));
        parsed[0].emplace(ParseXmlInParts(Bytes(skeleton), "FB2", *main, cancel, true));
      } else {
        const auto [from, to] = ranges[i - 1];
        const std::string piece = opening + std::string(text.substr(from, to - from)) + closing;
        parsed[i].emplace(ParseXmlInParts(Bytes(piece), "FB2", *pieces[i - 1], cancel, true));
      }
    } catch (...) {
      failures[i] = std::current_exception();
    }
  });
  for (const std::exception_ptr& failure : failures) {
    if (!failure) continue;
    try {
      std::rethrow_exception(failure);
    } catch (const EInputCancelled&) {
      throw;
    } catch (...) {
      return false;
    }
  }
  for (size_t i = 0; i < parsed.size(); ++i) {
    if (!parsed[i]->Warning.empty()) return false;
    if (i > 0 && (!pieces[i - 1]->RootIsFictionBook() || !pieceBooks[i - 1].LogLines.empty())) return false;
  }
  if (!main->RootIsFictionBook() || !main->PiecesSeen()) return false;
  main->EndOpen();
  main->FillOpening();
  main->TakePieces(pieces);
  main->Finish("");
  book.Encoding = ShownEncodingName(parsed[0]->Doc->encoding ? reinterpret_cast<const char*>(parsed[0]->Doc->encoding) : "UTF-8");
  book.Text = std::move(scratch.Text);
  book.Title = std::move(scratch.Title);
  book.Authors = std::move(scratch.Authors);
  book.Replaced += scratch.Replaced;
  for (TBookPicture& picture : scratch.Pictures) book.Pictures.push_back(std::move(picture));
  for (std::string& line : scratch.LogLines) book.LogLines.push_back(std::move(line));
  return true;
}

}  // namespace

void ReadFb2(std::span<const uint8_t> bytes, TBookInput& book, const std::atomic<bool>* cancel, const TSpread& spread,
             size_t pieceBytes) {
  if (spread && bytes.size() <= static_cast<size_t>(INT32_MAX)) {
    // The three looks at the bytes side by side: the binaries' sizes, the
    // whole book's markup budget (both refusals raised in the order a
    // reading of the whole book raises them) and where it may be cut.
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    std::exception_ptr binaries, budget;
    std::optional<TFb2Cut> cut;
    Spread(spread, 3, [&](size_t look) {
      try {
        if (look == 0) {
          RefuseHugeBinaries(bytes);
        } else if (look == 1) {
          TMarkupBudget whole = MarkupBudgetFor(bytes.size());
          SpendMarkupBudget(bytes, "FB2", whole, cancel);
        } else {
          cut = FindFb2Cut(text);
        }
      } catch (...) {
        if (look == 0) binaries = std::current_exception();
        if (look == 1) budget = std::current_exception();
        // A cut not found leaves the book whole.
      }
    });
    if (binaries) std::rethrow_exception(binaries);
    if (budget) std::rethrow_exception(budget);
    if (cut && ReadFb2InPieces(bytes, *cut, book, cancel, spread, pieceBytes)) return;
  } else {
    RefuseHugeBinaries(bytes);
  }
  TFb2Reader reader(book, cancel);
  reader.SetFirstLogLine(book.LogLines.size());
  reader.PlanOpening();
  TParsedXml parsed = ParseXmlInParts(bytes, "FB2", reader, cancel);
  book.Encoding = ShownEncodingName(parsed.Doc->encoding ? reinterpret_cast<const char*>(parsed.Doc->encoding) : "UTF-8");
  if (!reader.RootIsFictionBook()) throw EBookInputError("FB2: корневой элемент не FictionBook");
  reader.EndOpen();
  reader.FillOpening();
  reader.Finish(parsed.Warning);
}

}  // namespace bookinput
