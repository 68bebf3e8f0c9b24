// libxml2 on outside input: documents parsed from memory with the network
// off, entity declarations refused (no external entities, no entity
// bombs), malformed markup recovered with a warning; and the few tree
// helpers the readers of FB2 and XHTML share.
#pragma once

#include <libxml/HTMLparser.h>
#include <libxml/tree.h>

#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace bookinput {

struct TXmlDocFree {
  void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};
using TXmlDoc = std::unique_ptr<xmlDoc, TXmlDocFree>;

struct TParsedXml {
  TXmlDoc Doc;
  std::string Warning;  // Russian; set when the markup had to be recovered
};

// Parses an XML document; what names the document in messages. The
// document's own encoding declaration is honoured. Throws EBookInputError
// for a document with entity declarations and for one that no recovery
// makes readable (with the parser's line and column).
TParsedXml ParseXml(std::span<const uint8_t> bytes, const std::string& what);

// Parses an HTML document; encoding (an iconv name) is used when the
// document declares none, empty to let the parser decide.
TParsedXml ParseHtml(std::span<const uint8_t> bytes, const std::string& what, const std::string& encoding);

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
