#include "tests/input/EpubTree.h"

#include "app/input/Epub.h"

#include <map>
#include <set>
#include <vector>

#include "app/input/BookPictures.h"
#include "app/input/InputCancel.h"
#include "app/input/Picture.h"
#include "app/input/TextWriter.h"
#include "app/input/Xhtml.h"
#include "app/input/Xml.h"
#include "app/input/ZipBook.h"

namespace epubtree {
using namespace bookinput;
namespace {

// Limits for members: a chapter, a picture, the whole book unpacked.
constexpr size_t kMaxMember = 32u << 20;
constexpr size_t kMaxUnpacked = 256u << 20;
// Text of a title page at most, in UTF-8 bytes: a few lines.
constexpr size_t kTitlePageText = 1000;

// Font obfuscation is not DRM: the text stays readable.
bool OnlyFontObfuscation(const xmlNode* node) {
  for (const xmlNode* child = node ? node->children : nullptr; child; child = child->next) {
    if (Is(child, "EncryptionMethod")) {
      const std::string algorithm = Attribute(child, "Algorithm");
      if (algorithm != "http://www.idpf.org/2008/embedding" && algorithm != "http://ns.adobe.com/pdf/enc#RC") {
        return false;
      }
    }
    if (!OnlyFontObfuscation(child)) return false;
  }
  return true;
}

class TEpubReader {
 public:
  TEpubReader(const TZipBook& zip, TBookInput& book, const std::atomic<bool>* cancel)
      : Zip_(zip), Book_(book), Cancel_(cancel), Writer_(cancel), Pictures_(book, cancel) {}

  void Read() {
    if (Zip_.Has("META-INF/encryption.xml")) {
      const auto bytes = Member("META-INF/encryption.xml");
      TParsedXml encryption = ParseXml(*bytes, "META-INF/encryption.xml", Cancel_);
      if (!OnlyFontObfuscation(xmlDocGetRootElement(encryption.Doc.get()))) {
        throw EBookInputError("книга EPUB зашифрована (DRM, META-INF/encryption.xml); такие книги не читаются");
      }
    }
    const auto container = Member("META-INF/container.xml");
    if (!container) throw EBookInputError("в книге EPUB нет META-INF/container.xml");
    TParsedXml containerXml = ParseXml(*container, "META-INF/container.xml", Cancel_);
    std::string opfPath;
    Find(xmlDocGetRootElement(containerXml.Doc.get()), "rootfile", [&](const xmlNode* node) {
      if (opfPath.empty()) opfPath = Attribute(node, "full-path");
    });
    if (opfPath.empty()) throw EBookInputError("в META-INF/container.xml книги EPUB не указан пакет (OPF)");
    opfPath = ResolveHref("", opfPath);
    const auto opf = Member(opfPath);
    if (!opf) throw EBookInputError("в книге EPUB нет пакета «" + opfPath + "»");
    TParsedXml package = ParseXml(*opf, opfPath, Cancel_);
    if (!package.Warning.empty()) Book_.LogLines.push_back(package.Warning);
    const xmlNode* root = xmlDocGetRootElement(package.Doc.get());

    const xmlNode* metadata = Child(root, "metadata");
    Book_.Title = FoldSpaces(TextOf(Child(metadata, "title")));
    for (const xmlNode* node = metadata ? metadata->children : nullptr; node; node = node->next) {
      if (Is(node, "creator")) {
        const std::string role = Attribute(node, "role");
        if (role.empty() || role == "aut") Book_.Authors.push_back(FoldSpaces(TextOf(node)));
      }
    }

    struct TItem {
      std::string Path, Type, Properties;
    };
    std::map<std::string, TItem> items;
    std::string navPath;
    for (const xmlNode* node = Child(root, "manifest") ? Child(root, "manifest")->children : nullptr; node; node = node->next) {
      if (!Is(node, "item")) continue;
      TItem item{ResolveHref(opfPath, Attribute(node, "href")), Attribute(node, "media-type"), Attribute(node, "properties")};
      if (item.Properties.find("nav") != std::string::npos) navPath = item.Path;
      if (HasWord(item.Properties, "cover-image") && item.Type.starts_with("image/")) CoverPath_ = item.Path;
      items[Attribute(node, "id")] = item;
    }
    // EPUB 2 names its cover in the metadata: <meta name="cover" content="id"/>.
    for (const xmlNode* node = metadata ? metadata->children : nullptr; node && CoverPath_.empty(); node = node->next) {
      if (!Is(node, "meta") || Attribute(node, "name") != "cover") continue;
      const auto cover = items.find(Attribute(node, "content"));
      if (cover != items.end() && cover->second.Type.starts_with("image/")) CoverPath_ = cover->second.Path;
    }
    const xmlNode* spine = Child(root, "spine");
    if (!spine) throw EBookInputError("в пакете книги EPUB нет spine (порядка глав)");
    if (const std::string toc = Attribute(spine, "toc"); !toc.empty() && items.count(toc)) {
      ReadNcx(items[toc].Path);
    }
    if (Titles_.empty() && !navPath.empty()) ReadNav(navPath);

    // A book that opens with its own title page shows that one; the
    // metadata's lines would say the same twice.
    std::string first;
    for (const xmlNode* node = spine->children; node && first.empty(); node = node->next) {
      const auto item = Is(node, "itemref") ? items.find(Attribute(node, "idref")) : items.end();
      if (item != items.end() && (item->second.Type == "application/xhtml+xml" || item->second.Type == "text/html")) {
        first = item->second.Path;
      }
    }
    TitlePage_ = !first.empty() && IsTitlePage(first) ? first : "";
    if (TitlePage_.empty()) {
      Writer_.Line(Joined(Book_.Authors));
      Writer_.Line(Book_.Title);
    }
    Writer_.Blank();
    // The cover opens the book, as it opens an FB2; a cover page in the
    // spine would show it a second time.
    if (!CoverPath_.empty()) {
      if (const std::string cover = PictureAt(CoverPath_); !cover.empty()) {
        Writer_.Picture(cover);
        Writer_.Blank();
      }
    }
    std::set<std::string> done;
    for (const xmlNode* node = spine->children; node; node = node->next) {
      if (!Is(node, "itemref")) continue;
      const auto item = items.find(Attribute(node, "idref"));
      if (item == items.end() || item->second.Path.empty() || !done.insert(item->second.Path).second) continue;
      if (item->second.Type != "application/xhtml+xml" && item->second.Type != "text/html") continue;
      Chapter(item->second.Path);
    }
    Pictures_.Finish();
    Book_.Replaced += Writer_.Replaced();
    Book_.Text.assign(Writer_.Text().begin(), Writer_.Text().end());
  }

 private:
  std::optional<std::vector<uint8_t>> Member(const std::string& path) {
    auto bytes = Zip_.Read(path, kMaxMember);
    if (bytes) {
      Unpacked_ += bytes->size();
      if (Unpacked_ > kMaxUnpacked) {
        throw EBookInputError("книга EPUB распаковывается больше чем в " + std::to_string(kMaxUnpacked) + " байт");
      }
    }
    return bytes;
  }

  static std::string Joined(const std::vector<std::string>& parts) {
    std::string out;
    for (const std::string& part : parts) out += (out.empty() ? "" : ", ") + part;
    return out;
  }

  template <class F>
  static void Find(const xmlNode* node, std::string_view name, F&& found, int depth = 0) {
    for (const xmlNode* child = node ? node->children : nullptr; child && depth < 100; child = child->next) {
      if (Is(child, name)) found(child);
      Find(child, name, found, depth + 1);
    }
  }

  void NoteTitle(const std::string& from, const std::string& href, const std::string& label) {
    if (href.empty() || label.empty()) return;
    const std::string path = ResolveHref(from, href);
    if (!path.empty() && !Titles_.count(path)) Titles_[path] = label;
  }

  void ReadNcx(const std::string& path) {
    const auto bytes = Member(path);
    if (!bytes) return;
    TParsedXml ncx = ParseXml(*bytes, path, Cancel_);
    Find(xmlDocGetRootElement(ncx.Doc.get()), "navPoint", [&](const xmlNode* point) {
      NoteTitle(path, Attribute(Child(point, "content"), "src"), FoldSpaces(TextOf(Child(point, "navLabel"))));
    });
  }

  void ReadNav(const std::string& path) {
    const auto bytes = Member(path);
    if (!bytes) return;
    TParsedXml nav = ParseXml(*bytes, path, Cancel_);
    Find(xmlDocGetRootElement(nav.Doc.get()), "nav", [&](const xmlNode* node) {
      if (Attribute(node, "type") != "toc") return;
      Find(node, "a", [&](const xmlNode* a) { NoteTitle(path, Attribute(a, "href"), FoldSpaces(TextOf(a))); });
    });
  }

  void Chapter(const std::string& path) {
    const auto bytes = Member(path);
    if (!bytes) {
      Book_.LogLines.push_back("Предупреждение: в книге EPUB нет главы «" + path + "».");
      return;
    }
    CheckInputCancel(Cancel_);
    TParsedXml doc = ParseXml(*bytes, path, Cancel_);
    if (!doc.Warning.empty()) Book_.LogLines.push_back(doc.Warning);
    TXhtmlSink sink{Writer_, [&](const std::string& source) { return Picture(path, source); }, {}};
    sink.TitlePage = path == TitlePage_;
    if (const auto title = Titles_.find(path); title != Titles_.end() && !sink.TitlePage) {
      Writer_.Heading(title->second);
      sink.WrittenTitle = title->second;
    }
    WriteXhtml(doc.Doc.get(), sink);
  }

  // Whether the document is a title page: short, and saying the book's title.
  bool IsTitlePage(const std::string& path) {
    if (Book_.Title.empty()) return false;
    const auto bytes = Member(path);
    if (!bytes) return false;
    TParsedXml doc = ParseXml(*bytes, path, Cancel_);
    const xmlNode* root = xmlDocGetRootElement(doc.Doc.get());
    const xmlNode* body = Child(root, "body");
    const std::string text = FoldSpaces(TextOf(body ? body : root));
    return text.size() <= kTitlePageText && text.find(Book_.Title) != std::string::npos;
  }

  std::string Picture(const std::string& from, const std::string& source) {
    const std::string path = ResolveHref(from, source);
    if (path.empty() || path == CoverPath_) return "";
    return PictureAt(path);
  }

  static bool HasWord(const std::string& words, std::string_view word) {
    for (size_t at = words.find(word); at != std::string::npos; at = words.find(word, at + 1)) {
      const size_t end = at + word.size();
      if ((at == 0 || words[at - 1] == ' ') && (end == words.size() || words[end] == ' ')) return true;
    }
    return false;
  }

  // The picture at a path of the archive: its file name, empty when it was
  // skipped; each path is decoded once.
  std::string PictureAt(const std::string& path) {
    if (const auto known = PictureNames_.find(path); known != PictureNames_.end()) return known->second;
    std::string& name = PictureNames_[path];
    const auto bytes = Member(path);
    if (!bytes) {
      Book_.LogLines.push_back("Предупреждение: в книге EPUB нет изображения «" + path + "».");
      return name;
    }
    name = Pictures_.Add(path, *bytes);
    return name;
  }

  const TZipBook& Zip_;
  TBookInput& Book_;
  const std::atomic<bool>* Cancel_;
  TTextWriter Writer_;
  TBookPictures Pictures_;
  std::string CoverPath_;
  std::string TitlePage_;  // the spine's first document when it is the book's title page
  std::map<std::string, std::string> Titles_;    // chapter file -> title
  std::map<std::string, std::string> PictureNames_;  // image path -> file name ("" when skipped)
  size_t Unpacked_ = 0;
};

}  // namespace

void ReadEpubTree(const TZipBook& zip, TBookInput& book, const std::atomic<bool>* cancel) {
  TEpubReader(zip, book, cancel).Read();
}

}  // namespace epubtree
