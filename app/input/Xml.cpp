#include "app/input/Xml.h"

#include <libxml/entities.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>

#include <algorithm>
#include <exception>
#include <map>
#include <optional>
#include <vector>

#include "app/input/BookInput.h"
#include "app/input/InputCancel.h"
#include "app/input/MarkupBudget.h"
#include "app/input/XmlEncodings.h"

namespace bookinput {
namespace {

struct TParserFree {
  void operator()(xmlParserCtxt* ctxt) const { xmlFreeParserCtxt(ctxt); }
};

// What the hooks below learn during one parse; hangs on ctxt->_private.
struct TParseWatch {
  const std::atomic<bool>* Cancel = nullptr;
  bool Cancelled = false;
  bool EntityDeclared = false;
  bool TooDeep = false;
  int Depth = 0;
  xmlSAXHandler Tree{};  // the tree builder's own handlers, called on
  // The HTML entities an XHTML document uses without declaring them, one
  // entity each, alive as long as the parse.
  std::map<std::string, xmlEntity, std::less<>> HtmlEntities;
  std::map<std::string, std::string, std::less<>> HtmlEntityText;
  // The reader of a parse in parts, the first exception it raised, and
  // what it kept out of the tree.
  TXmlPartReader* Reader = nullptr;
  std::exception_ptr ReaderFailure;
  TKeptNodes* Kept = nullptr;
};

TParseWatch& Watch(void* context) {
  return *static_cast<TParseWatch*>(static_cast<xmlParserCtxt*>(context)->_private);
}

void Stop(void* context) { xmlStopParser(static_cast<xmlParserCtxt*>(context)); }

// Books never need entities of their own; a document that declares one is
// either broken or an attack (an external entity that reads a file, or
// entities that expand into gigabytes), so the parse stops at the first.
void RefuseEntity(void* context, const xmlChar*, int, const xmlChar*, const xmlChar*, xmlChar*) {
  Watch(context).EntityDeclared = true;
  Stop(context);
}

// Elements deeper than the book's limit, and a cancel, end the parse: the
// document is refused whole rather than read in part.
bool Enter(void* context) {
  TParseWatch& watch = Watch(context);
  if (InputCancelRequested(watch.Cancel)) {
    watch.Cancelled = true;
    Stop(context);
    return false;
  }
  if (++watch.Depth > kMaxNesting) {
    watch.TooDeep = true;
    Stop(context);
    return false;
  }
  return true;
}

void ProcessingInstruction(void* context, const xmlChar* target, const xmlChar* data);

// The reader's exceptions never cross the parser's C frames: the first is
// kept, and the reader is not called again.
template <typename TCall>
void CallReader(void* context, TCall&& call) {
  TParseWatch& watch = Watch(context);
  if (!watch.Reader || watch.ReaderFailure) return;
  try {
    call(*watch.Reader);
  } catch (const EInputCancelled&) {
    watch.Cancelled = true;
    Stop(context);
  } catch (...) {
    watch.ReaderFailure = std::current_exception();
  }
}

// Frees the children of parent: what a reader of parts is done with. A
// parent left without children keeps the tree builder from joining later
// text to a text node it no longer has.
void FreeChildren(xmlNode* parent) {
  while (xmlNode* child = parent->children) {
    xmlUnlinkNode(child);
    xmlFreeNode(child);
  }
}

void ProcessingInstruction(void* context, const xmlChar* target, const xmlChar* data) {
  TParseWatch& watch = Watch(context);
  if (watch.Tree.processingInstruction) watch.Tree.processingInstruction(context, target, data);
  if (watch.Reader && target && static_cast<xmlParserCtxt*>(context)->node) {
    const std::string_view name(reinterpret_cast<const char*>(target));
    CallReader(context, [&](TXmlPartReader& reader) { reader.Instruction(name); });
  }
}

void StartElementNs(void* context, const xmlChar* name, const xmlChar* prefix, const xmlChar* uri, int namespaces,
                    const xmlChar** ns, int attributes, int defaulted, const xmlChar** attrs) {
  if (!Enter(context)) return;
  TParseWatch& watch = Watch(context);
  watch.Tree.startElementNs(context, name, prefix, uri, namespaces, ns, attributes, defaulted, attrs);
  xmlParserCtxt* ctxt = static_cast<xmlParserCtxt*>(context);
  if (watch.Reader && ctxt->node) {
    const xmlNode* element = ctxt->node;
    const int depth = watch.Depth;
    CallReader(context, [&](TXmlPartReader& reader) { reader.Begin(element, depth); });
  }
}

void EndElementNs(void* context, const xmlChar* name, const xmlChar* prefix, const xmlChar* uri) {
  TParseWatch& watch = Watch(context);
  xmlParserCtxt* ctxt = static_cast<xmlParserCtxt*>(context);
  xmlNode* element = watch.Reader ? ctxt->node : nullptr;
  const int depth = watch.Depth--;
  watch.Tree.endElementNs(context, name, prefix, uri);
  if (!element || !element->parent || element->parent->type != XML_ELEMENT_NODE) return;
  TXmlPartReader::TAfter after = TXmlPartReader::TAfter::afLeave;
  CallReader(context, [&](TXmlPartReader& reader) { after = reader.End(element, depth); });
  if (after == TXmlPartReader::TAfter::afLeave) return;
  xmlNode* parent = element->parent;
  if (after == TXmlPartReader::TAfter::afKeep) {
    xmlUnlinkNode(element);
    watch.Kept->Nodes.push_back(element);
  }
  FreeChildren(parent);
}

void StartElement(void* context, const xmlChar* name, const xmlChar** attrs) {
  if (Enter(context)) Watch(context).Tree.startElement(context, name, attrs);
}

void EndElement(void* context, const xmlChar* name) {
  --Watch(context).Depth;
  Watch(context).Tree.endElement(context, name);
}

// Text comes in pieces of a few KiB, also from one huge paragraph.
void Characters(void* context, const xmlChar* text, int length) {
  TParseWatch& watch = Watch(context);
  if (InputCancelRequested(watch.Cancel)) {
    watch.Cancelled = true;
    Stop(context);
    return;
  }
  watch.Tree.characters(context, text, length);
}

// XHTML chapters use &nbsp;, &mdash; and the like without declaring them,
// as browsers allow; such a name is read as HTML's entity of that name.
xmlEntity* GetEntity(void* context, const xmlChar* name) {
  TParseWatch& watch = Watch(context);
  if (xmlEntity* own = watch.Tree.getEntity ? watch.Tree.getEntity(context, name) : nullptr) return own;
  const htmlEntityDesc* html = htmlEntityLookup(name);
  if (!html) return nullptr;
  const std::string key(reinterpret_cast<const char*>(name));
  if (const auto known = watch.HtmlEntities.find(key); known != watch.HtmlEntities.end()) return &known->second;
  std::string& text = watch.HtmlEntityText[key];
  xmlChar utf8[8] = {};
  const int length = xmlCopyCharMultiByte(utf8, static_cast<int>(html->value));
  text.assign(reinterpret_cast<const char*>(utf8), static_cast<size_t>(std::max(length, 0)));
  xmlEntity& entity = watch.HtmlEntities[key];
  entity.type = XML_ENTITY_DECL;
  entity.name = reinterpret_cast<const xmlChar*>(watch.HtmlEntityText.find(key)->first.c_str());
  entity.etype = XML_INTERNAL_PREDEFINED_ENTITY;
  entity.content = reinterpret_cast<xmlChar*>(text.data());
  entity.orig = entity.content;
  entity.length = static_cast<int>(text.size());
  return &entity;
}

void Hook(xmlParserCtxt* ctxt, TParseWatch& watch, bool html) {
  watch.Tree = *ctxt->sax;
  ctxt->_private = &watch;
  ctxt->sax->entityDecl = RefuseEntity;
  ctxt->sax->characters = Characters;
  if (html) {
    ctxt->sax->startElement = StartElement;
    ctxt->sax->endElement = EndElement;
  } else {
    ctxt->sax->startElementNs = StartElementNs;
    ctxt->sax->endElementNs = EndElementNs;
    ctxt->sax->getEntity = GetEntity;
    if (watch.Reader) ctxt->sax->processingInstruction = ProcessingInstruction;
  }
}

// libxml2 prints some complaints (of memory, of limits) to standard error
// whatever the options say; the log says what matters.
void Quiet(void*, const char*, ...) {}
struct TQuietErrors {
  TQuietErrors() { xmlSetGenericErrorFunc(nullptr, Quiet); }
  ~TQuietErrors() { xmlSetGenericErrorFunc(nullptr, nullptr); }
};

std::string Where(const xmlError* error) {
  if (!error) return "";
  std::string text = error->message ? error->message : "";
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  // The parser speaks English: its words go in parentheses after the place.
  return "строка " + std::to_string(error->line) + ", столбец " + std::to_string(error->int2) +
         (text.empty() ? "" : " (" + text + ")");
}

void CheckSize(std::span<const uint8_t> bytes, const std::string& what) {
  if (bytes.size() > static_cast<size_t>(INT32_MAX)) throw EBookInputError(what + " слишком велик");
}

TParsedXml Finish(xmlParserCtxt* ctxt, xmlDoc* raw, const TParseWatch& watch, const std::string& what,
                  TKeptNodes kept = {}) {
  TParsedXml parsed{TXmlDoc(raw), std::move(kept), {}};
  if (watch.Cancelled) throw EInputCancelled();
  if (watch.EntityDeclared) {
    throw EBookInputError(what + ": документ объявляет свои сущности (<!ENTITY>); такие файлы не читаются");
  }
  if (watch.TooDeep) {
    throw EBookInputError(what + ": элементы вложены глубже " + std::to_string(kMaxNesting) +
                          " уровней; такие файлы не читаются");
  }
  const xmlError* error = &ctxt->lastError;
  const bool hadError = error->code != XML_ERR_OK;
  if (!parsed.Doc || !xmlDocGetRootElement(parsed.Doc.get())) {
    throw EBookInputError(what + ": не удалось разобрать разметку" +
                          (hadError ? ", " + Where(error) : std::string(": документ пуст")));
  }
  if (hadError && !ctxt->wellFormed) {
    parsed.Warning = "Предупреждение: " + what + " с ошибками разметки, " + Where(error) +
                     "; прочитано, что удалось.";
  }
  if (watch.ReaderFailure) std::rethrow_exception(watch.ReaderFailure);
  return parsed;
}


// An internal subset in an HTML page ("<!DOCTYPE html [ ... ]>") is no
// HTML: the parser would end the doctype at its first '>' and show the
// rest as text. The subset is blanked out in a copy; the page is read as if
// it had none.
std::optional<std::vector<uint8_t>> WithoutInternalSubset(std::span<const uint8_t> bytes) {
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  const std::string_view head = text.substr(0, 4096);
  size_t at = std::string_view::npos;
  for (size_t i = head.find("<!"); i != std::string_view::npos; i = head.find("<!", i + 1)) {
    std::string word(head.substr(i + 2, 7));
    for (char& c : word) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
    if (word == "DOCTYPE") {
      at = i;
      break;
    }
  }
  if (at == std::string_view::npos) return std::nullopt;
  const size_t open = text.find_first_of("[>", at);
  if (open == std::string_view::npos || text[open] != '[') return std::nullopt;
  size_t close = open;
  for (;;) {
    close = text.find(']', close + 1);
    if (close == std::string_view::npos) return std::nullopt;
    const size_t next = text.find_first_not_of(" \t\r\n", close + 1);
    if (next != std::string_view::npos && text[next] == '>') break;
  }
  std::vector<uint8_t> copy(bytes.begin(), bytes.end());
  std::fill(copy.begin() + static_cast<std::ptrdiff_t>(open), copy.begin() + static_cast<std::ptrdiff_t>(close) + 1, ' ');
  return copy;
}

}  // namespace

namespace {

TParsedXml ParseXmlWith(std::span<const uint8_t> bytes, const std::string& what, TXmlPartReader* reader,
                        const std::atomic<bool>* cancel, bool budgetSpent) {
  CheckSize(bytes, what);
  CheckInputCancel(cancel);
  // The tree is held whole: its size is bounded before it is built. Read in
  // parts it is not, but the same documents are refused either way.
  if (!budgetSpent) {
    TMarkupBudget budget = MarkupBudgetFor(bytes.size());
    SpendMarkupBudget(bytes, what, budget, cancel);
  }
  RegisterTableEncodings();
  std::unique_ptr<xmlParserCtxt, TParserFree> ctxt(xmlNewParserCtxt());
  if (!ctxt) throw std::bad_alloc();
  TParseWatch watch;
  watch.Cancel = cancel;
  watch.Reader = reader;
  Hook(ctxt.get(), watch, false);
  // No XML_PARSE_NOENT (entities stay references) and no DTD loading; no
  // XML_PARSE_NOBLANKS, which drops the blank between two inline elements.
  // XML_PARSE_COMPACT keeps short texts inside their nodes: a book is many
  // short paragraphs, and fewer allocations make parsing and freeing faster.
  // XML_PARSE_HUGE lifts the parser's own 10 MB limit on one text, which
  // would cut a long paragraph and drop the rest of the book; the book's
  // size and the nesting limit above bound the document instead.
  const int options = XML_PARSE_NONET | XML_PARSE_RECOVER | XML_PARSE_NOERROR | XML_PARSE_NOWARNING |
                      XML_PARSE_COMPACT | XML_PARSE_HUGE;
  const TQuietErrors quiet;
  // Declared before the document's owner is made: should the parser itself
  // fail, they still go first.
  TKeptNodes kept;
  watch.Kept = &kept;
  xmlDoc* doc = xmlCtxtReadMemory(ctxt.get(), reinterpret_cast<const char*>(bytes.data()),
                                  static_cast<int>(bytes.size()), nullptr, nullptr, options);
  if (!doc && !kept.Nodes.empty()) {
    // No document to free them with: nothing names them any more.
    kept.Nodes.clear();
  }
  return Finish(ctxt.get(), doc, watch, what, std::move(kept));
}

}  // namespace

TParsedXml ParseXml(std::span<const uint8_t> bytes, const std::string& what, const std::atomic<bool>* cancel) {
  return ParseXmlWith(bytes, what, nullptr, cancel, false);
}

TParsedXml ParseXmlInParts(std::span<const uint8_t> bytes, const std::string& what, TXmlPartReader& reader,
                           const std::atomic<bool>* cancel, bool budgetSpent) {
  return ParseXmlWith(bytes, what, &reader, cancel, budgetSpent);
}

TParsedXml ParseHtml(std::span<const uint8_t> bytes, const std::string& what, const std::string& encoding,
                     const std::atomic<bool>* cancel) {
  CheckSize(bytes, what);
  CheckInputCancel(cancel);
  const std::optional<std::vector<uint8_t>> plain = WithoutInternalSubset(bytes);
  if (plain) bytes = *plain;
  TMarkupBudget budget = MarkupBudgetFor(bytes.size());
  SpendMarkupBudget(bytes, what, budget, cancel, true);
  RegisterTableEncodings();
  std::unique_ptr<xmlParserCtxt, TParserFree> ctxt(htmlNewParserCtxt());
  if (!ctxt) throw std::bad_alloc();
  TParseWatch watch;
  watch.Cancel = cancel;
  Hook(ctxt.get(), watch, true);
  const int options = HTML_PARSE_NONET | HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | XML_PARSE_HUGE;
  const TQuietErrors quiet;
  xmlDoc* doc = htmlCtxtReadMemory(ctxt.get(), reinterpret_cast<const char*>(bytes.data()),
                                   static_cast<int>(bytes.size()), nullptr,
                                   encoding.empty() ? nullptr : encoding.c_str(), options);
  TParsedXml parsed = Finish(ctxt.get(), doc, watch, what);
  // The HTML parser complains about much that browsers take in their stride.
  parsed.Warning.clear();
  return parsed;
}

std::string_view Name(const xmlNode* node) {
  if (!node || node->type != XML_ELEMENT_NODE || !node->name) return {};
  return reinterpret_cast<const char*>(node->name);
}

bool Is(const xmlNode* node, std::string_view name) { return Name(node) == name; }

std::string Attribute(const xmlNode* node, std::string_view name) {
  if (!node || node->type != XML_ELEMENT_NODE) return {};
  for (const xmlAttr* attr = node->properties; attr; attr = attr->next) {
    if (!attr->name || std::string_view(reinterpret_cast<const char*>(attr->name)) != name) continue;
    std::string value;
    for (const xmlNode* child = attr->children; child; child = child->next) {
      if (child->type == XML_TEXT_NODE && child->content) value += reinterpret_cast<const char*>(child->content);
    }
    return value;
  }
  return {};
}

void AppendTextOf(const xmlNode* node, std::string& out) {
  // An explicit stack: a document of deeply nested elements must not
  // exhaust the call stack.
  std::vector<const xmlNode*> stack;
  if (node) stack.push_back(node);
  while (!stack.empty()) {
    const xmlNode* at = stack.back();
    stack.pop_back();
    if ((at->type == XML_TEXT_NODE || at->type == XML_CDATA_SECTION_NODE) && at->content) {
      out += reinterpret_cast<const char*>(at->content);
      continue;
    }
    if (at->type != XML_ELEMENT_NODE && at->type != XML_DOCUMENT_NODE && at->type != XML_HTML_DOCUMENT_NODE) continue;
    if (Is(at, "script") || Is(at, "style")) continue;
    // Children in reverse, so that the first is taken first.
    const xmlNode* last = at->children;
    while (last && last->next) last = last->next;
    for (const xmlNode* child = last; child; child = child->prev) stack.push_back(child);
  }
}

std::string TextOf(const xmlNode* node) {
  std::string out;
  AppendTextOf(node, out);
  return out;
}

const xmlNode* Child(const xmlNode* node, std::string_view name) {
  if (!node) return nullptr;
  for (const xmlNode* child = node->children; child; child = child->next) {
    if (Is(child, name)) return child;
  }
  return nullptr;
}

}  // namespace bookinput
