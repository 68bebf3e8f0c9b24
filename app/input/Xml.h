// libxml2 on outside input: documents parsed from memory with the network
// off, entity declarations refused (no external entities, no entity
// bombs), malformed markup recovered with a warning; and the few tree
// helpers the readers of FB2 and XHTML share.
#pragma once

#include <libxml/HTMLparser.h>
#include <libxml/tree.h>

#include <atomic>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace bookinput {

// Elements nest at most this deep in a document that is read; a deeper
// one is refused with a line that says so, never read in part. Real books
// stay below a few dozen levels.
constexpr int kMaxNesting = 1000;

struct TXmlDocFree {
  void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};
using TXmlDoc = std::unique_ptr<xmlDoc, TXmlDocFree>;

struct TParsedXml {
  TXmlDoc Doc;
  std::string Warning;  // Russian; set when the markup had to be recovered
};

// Parses an XML document; what names the document in messages. The
// document's own encoding declaration is honoured; HTML's named entities
// (&nbsp;, &mdash;, ...) are read as HTML reads them. Throws
// EBookInputError for a document with entity declarations, for one nested
// deeper than kMaxNesting and for one that no recovery makes readable
// (with the parser's line and column); EInputCancelled once cancel is set.
TParsedXml ParseXml(std::span<const uint8_t> bytes, const std::string& what,
                    const std::atomic<bool>* cancel = nullptr);

// Parses an HTML document; encoding (an iconv name) is used when the
// document declares none, empty to let the parser decide. An internal
// subset of its doctype is ignored.
TParsedXml ParseHtml(std::span<const uint8_t> bytes, const std::string& what, const std::string& encoding,
                     const std::atomic<bool>* cancel = nullptr);

// The local name of an element ("p" for "fb:p" too), empty for other nodes.
std::string_view Name(const xmlNode* node);
bool Is(const xmlNode* node, std::string_view name);
// An attribute by local name, whatever its namespace; empty when absent.
std::string Attribute(const xmlNode* node, std::string_view name);
// The text below node; entity references are not followed.
std::string TextOf(const xmlNode* node);
void AppendTextOf(const xmlNode* node, std::string& out);
// The first child element of that name, or null.
const xmlNode* Child(const xmlNode* node, std::string_view name);

}  // namespace bookinput
