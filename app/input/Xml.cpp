#include "app/input/Xml.h"

#include <libxml/parser.h>
#include <libxml/parserInternals.h>

#include "app/input/BookInput.h"

namespace bookinput {
namespace {

struct TParserFree {
  void operator()(xmlParserCtxt* ctxt) const { xmlFreeParserCtxt(ctxt); }
};

// Books never need entities of their own; a document that declares one is
// either broken or an attack (an external entity that reads a file, or
// entities that expand into gigabytes), so the parse stops at the first.
void RefuseEntity(void* context, const xmlChar*, int, const xmlChar*, const xmlChar*, xmlChar*) {
  auto* ctxt = static_cast<xmlParserCtxt*>(context);
  ctxt->_private = ctxt;  // marks the refusal
  xmlStopParser(ctxt);
}

std::string Where(const xmlError* error) {
  if (!error) return "";
  std::string text = error->message ? error->message : "";
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return "строка " + std::to_string(error->line) + ", столбец " + std::to_string(error->int2) +
         (text.empty() ? "" : ": " + text);
}

void CheckSize(std::span<const uint8_t> bytes, const std::string& what) {
  if (bytes.size() > static_cast<size_t>(INT32_MAX)) throw EBookInputError(what + " слишком велик");
}

TParsedXml Finish(xmlParserCtxt* ctxt, xmlDoc* raw, const std::string& what) {
  TParsedXml parsed;
  parsed.Doc.reset(raw);
  if (ctxt->_private == ctxt) {
    throw EBookInputError(what + ": документ объявляет свои сущности (<!ENTITY>); такие файлы не читаются");
  }
  const xmlError* error = &ctxt->lastError;
  const bool hadError = error->code != XML_ERR_OK;
  if (!parsed.Doc || !xmlDocGetRootElement(parsed.Doc.get())) {
    throw EBookInputError(what + ": не удалось разобрать разметку (" +
                          (hadError ? Where(error) : std::string("документ пуст")) + ")");
  }
  if (hadError && !ctxt->wellFormed) {
    parsed.Warning = "Предупреждение: " + what + " с ошибками разметки (" + Where(error) +
                     "), прочитано, что удалось.";
  }
  return parsed;
}

}  // namespace

TParsedXml ParseXml(std::span<const uint8_t> bytes, const std::string& what) {
  CheckSize(bytes, what);
  std::unique_ptr<xmlParserCtxt, TParserFree> ctxt(xmlNewParserCtxt());
  if (!ctxt) throw std::bad_alloc();
  ctxt->sax->entityDecl = RefuseEntity;
  ctxt->_private = nullptr;
  // No XML_PARSE_NOENT (entities stay references) and no DTD loading; no
  // XML_PARSE_NOBLANKS, which drops the blank between two inline elements.
  // XML_PARSE_COMPACT keeps short texts inside their nodes: a book is many
  // short paragraphs, and fewer allocations make parsing and freeing faster.
  const int options =
      XML_PARSE_NONET | XML_PARSE_RECOVER | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_COMPACT;
  xmlDoc* doc = xmlCtxtReadMemory(ctxt.get(), reinterpret_cast<const char*>(bytes.data()),
                                  static_cast<int>(bytes.size()), nullptr, nullptr, options);
  return Finish(ctxt.get(), doc, what);
}

TParsedXml ParseHtml(std::span<const uint8_t> bytes, const std::string& what, const std::string& encoding) {
  CheckSize(bytes, what);
  std::unique_ptr<xmlParserCtxt, TParserFree> ctxt(htmlNewParserCtxt());
  if (!ctxt) throw std::bad_alloc();
  ctxt->sax->entityDecl = RefuseEntity;
  ctxt->_private = nullptr;
  const int options = HTML_PARSE_NONET | HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING;
  xmlDoc* doc = htmlCtxtReadMemory(ctxt.get(), reinterpret_cast<const char*>(bytes.data()),
                                   static_cast<int>(bytes.size()), nullptr,
                                   encoding.empty() ? nullptr : encoding.c_str(), options);
  TParsedXml parsed = Finish(ctxt.get(), doc, what);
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
