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
#include <vector>

namespace bookinput {

// Elements nest at most this deep in a document that is read; a deeper
// one is refused with a line that says so, never read in part. Real books
// stay below a few dozen levels.
constexpr int kMaxNesting = 1000;

struct TXmlDocFree {
  void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};
using TXmlDoc = std::unique_ptr<xmlDoc, TXmlDocFree>;

// Elements a reader of parts took out of the tree; they name the
// document's dictionary, so they go before it.
struct TKeptNodes {
  std::vector<xmlNode*> Nodes;
  TKeptNodes() = default;
  TKeptNodes(TKeptNodes&& other) noexcept : Nodes(std::move(other.Nodes)) { other.Nodes.clear(); }
  TKeptNodes& operator=(TKeptNodes&&) = delete;
  ~TKeptNodes() {
    for (xmlNode* node : Nodes) xmlFreeNode(node);
  }
};

struct TParsedXml {
  TXmlDoc Doc;
  TKeptNodes Kept;      // freed before Doc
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

// What reads a document element by element while it is parsed, so that
// the whole tree is never held: each element is built with its attributes,
// then with all below it, and what the reader is done with is freed.
class TXmlPartReader {
 public:
  enum class TAfter {
    afLeave,  // stays where it is, for the element around it to read
    afFree,   // freed now, with what came before it inside its parent
    afKeep,   // taken out of the tree and kept until the parse's result goes
  };
  virtual ~TXmlPartReader() = default;
  // An element has begun (depth 1 for the root): its attributes are there,
  // its children not yet.
  virtual void Begin(const xmlNode* element, int depth) = 0;
  // The element has ended, all below it read.
  virtual TAfter End(const xmlNode* element, int depth) = 0;
  // A processing instruction inside an element, by its target.
  virtual void Instruction(std::string_view) {}
};

// ParseXml with reader called as the document is parsed. The refusals and
// the warning are ParseXml's; an exception from the reader stops its calls
// but not the parse, and is raised once the parse has gone through
// ParseXml's own checks (EInputCancelled stops the parse at once). The
// tree left holds the root and what the reader left or kept.
// budgetSpent: the bytes are a part of a document whose budget was spent
// already, and nothing is spent again.
TParsedXml ParseXmlInParts(std::span<const uint8_t> bytes, const std::string& what, TXmlPartReader& reader,
                           const std::atomic<bool>* cancel = nullptr, bool budgetSpent = false);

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
