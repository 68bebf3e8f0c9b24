#include "app/input/Epub.h"

#include <algorithm>
#include <exception>
#include <functional>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

#include "app/input/BookPictures.h"
#include "app/input/InputCancel.h"
#include "app/input/Picture.h"
#include "app/input/TextPlan.h"
#include "app/input/TextWriter.h"
#include "app/input/Xhtml.h"
#include "app/input/Xml.h"
#include "app/input/ZipBook.h"

namespace bookinput {
namespace {

// Limits for members: a chapter, a picture, the whole book unpacked.
constexpr size_t kMaxMember = 32u << 20;
constexpr size_t kMaxUnpacked = 256u << 20;
// Text of a title page at most, in UTF-8 bytes: a few lines.
constexpr size_t kTitlePageText = 1000;
// Chapters read ahead of the one taken next at most, and the largest read
// so: what is in memory at once stays a few trees of ordinary chapters.
constexpr size_t kChaptersAhead = 64;
constexpr size_t kAsideChapter = size_t{1} << 20;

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

std::string Unescape(const std::string& href) {
  std::string out;
  for (size_t i = 0; i < href.size(); ++i) {
    auto hex = [](char c) { return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1; };
    if (href[i] == '%' && i + 2 < href.size() && hex(href[i + 1]) >= 0 && hex(href[i + 2]) >= 0) {
      out.push_back(static_cast<char>(hex(href[i + 1]) * 16 + hex(href[i + 2])));
      i += 2;
    } else {
      out.push_back(href[i]);
    }
  }
  return out;
}

class TEpubReader {
 public:
  TEpubReader(const TZipBook& zip, TBookInput& book, const std::atomic<bool>* cancel, const TSpread& spread)
      : Zip_(zip), Book_(book), Cancel_(cancel), Spread_(spread), Writer_(cancel), Pictures_(book, cancel) {}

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
    std::vector<std::string> chapters;
    for (const xmlNode* node = spine->children; node; node = node->next) {
      if (!Is(node, "itemref")) continue;
      const auto item = items.find(Attribute(node, "idref"));
      if (item == items.end() || item->second.Path.empty() || !done.insert(item->second.Path).second) continue;
      if (item->second.Type != "application/xhtml+xml" && item->second.Type != "text/html") continue;
      chapters.push_back(item->second.Path);
    }
    ReadChapters(chapters);
    Pictures_.Finish();
    Book_.Replaced += Writer_.Replaced();
    Book_.Text = Writer_.Write([](std::string_view name) { return std::string(name); });
  }

 private:
  std::optional<std::vector<uint8_t>> Member(const std::string& path) {
    std::optional<std::vector<uint8_t>> bytes;
    {
      const std::lock_guard<std::mutex> lock(ZipMutex_);
      bytes = Zip_.Read(path, kMaxMember);
    }
    if (bytes) Unpack(bytes->size());
    return bytes;
  }

  void Unpack(size_t bytes) {
    Unpacked_ += bytes;
    if (Unpacked_ > kMaxUnpacked) {
      throw EBookInputError("книга EPUB распаковывается больше чем в " + std::to_string(kMaxUnpacked) + " байт");
    }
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

  // A chapter read away from the book's order, on a thread of its own:
  // unpacked, parsed and planned with every picture taken to be there,
  // the pictures it names noted in order. Nothing of the book is touched.
  struct TChapterRead {
    bool Aside = false;  // read here; else it is read in order as it was
    bool Missing = false;
    size_t Bytes = 0;
    std::exception_ptr Failure;  // of the parse or the walk
    std::optional<TParsedXml> Doc;
    std::string Warning;
    TTextPlan Plan;
    std::vector<std::string> Sources;
  };

  void ReadAside(const std::string& path, TChapterRead& read) {
    try {
      // A chapter larger than this, or one that cannot be unpacked, is read
      // in order as it always was, with the book's own limits and lines.
      // The archive gives its stored bytes under the lock, a short copy;
      // they are unpacked here, beside the others.
      std::optional<std::vector<uint8_t>> bytes;
      try {
        std::optional<TStoredMember> stored;
        {
          const std::lock_guard<std::mutex> lock(ZipMutex_);
          stored = Zip_.ReadStored(path, kAsideChapter);
        }
        if (stored) bytes = Unstore(*stored, path);
      } catch (const EBookInputError&) {
        return;
      }
      read.Aside = true;
      if (!bytes) {
        read.Missing = true;
        return;
      }
      read.Bytes = bytes->size();
      try {
        CheckInputCancel(Cancel_);
        read.Doc.emplace(ParseXml(*bytes, path, Cancel_));
        read.Warning = read.Doc->Warning;
        std::vector<std::string>& sources = read.Sources;
        Write(path, *read.Doc, read.Plan, [&sources](const std::string& source) {
          sources.push_back(source);
          return std::to_string(sources.size() - 1);
        });
        // The tree stays only for a chapter that may have to be planned
        // again, once its pictures are known.
        if (sources.empty()) read.Doc.reset();
      } catch (...) {
        read.Failure = std::current_exception();
      }
    } catch (...) {
      read.Aside = false;  // no archive of its own: read in order
    }
  }

  // Chapters read side by side in a window that slides: each is taken in
  // the book's order as soon as it and those before it are read, and none
  // is begun more than the window ahead of the one to be taken next, so
  // what is in memory at once stays bounded. Piece 0 takes the chapters;
  // while the next one is still being read, it reads one ahead itself, and
  // one nobody has begun it reads at once, so the book is read whatever
  // threads the pieces get.
  void ReadChapters(const std::vector<std::string>& chapters) {
    const size_t count = chapters.size();
    if (count == 0) return;
    std::vector<std::unique_ptr<TChapterRead>> reads(count);
    std::vector<char> begun(count, 0), ready(count, 0);
    std::mutex mutex;
    std::condition_variable changed;
    size_t taken = 0;
    bool stop = false;
    // The first chapter not yet begun, at or after from; count when none.
    auto unbegun = [&](size_t from) {
      while (from < count && begun[from]) ++from;
      return from;
    };
    // Reads chapter i with the lock released, and says it is ready; one
    // that could not even be begun aside stays empty, read in order.
    auto read = [&](size_t i, std::unique_lock<std::mutex>& lock) {
      begun[i] = 1;
      lock.unlock();
      std::unique_ptr<TChapterRead> chapter;
      try {
        chapter = std::make_unique<TChapterRead>();
        ReadAside(chapters[i], *chapter);
      } catch (...) {
        chapter.reset();
      }
      lock.lock();
      reads[i] = std::move(chapter);
      ready[i] = 1;
      changed.notify_all();
    };
    auto take = [&] {
      try {
        std::unique_lock<std::mutex> lock(mutex);
        while (taken < count) {
          if (!ready[taken]) {
            const size_t ahead = unbegun(taken);
            if (ahead < std::min(count, taken + kChaptersAhead)) {
              read(ahead, lock);
            } else {
              changed.wait(lock);
            }
            continue;
          }
          std::unique_ptr<TChapterRead> chapter = std::move(reads[taken]);
          lock.unlock();
          if (chapter) {
            TakeChapter(chapters[taken], *chapter);
          } else {
            Chapter(chapters[taken]);
          }
          chapter.reset();
          lock.lock();
          ++taken;
          changed.notify_all();
        }
      } catch (...) {
        const std::lock_guard<std::mutex> lock(mutex);
        stop = true;
        changed.notify_all();
        throw;
      }
    };
    Spread(Spread_, count + 1, [&](size_t piece) {
      if (piece == 0) {
        take();
        return;
      }
      const size_t i = piece - 1;
      std::unique_lock<std::mutex> lock(mutex);
      changed.wait(lock, [&] { return stop || begun[i] || i < taken + kChaptersAhead; });
      if (!stop && !begun[i]) read(i, lock);
    });
  }

  // A chapter read aside, taken into the book where the chapter stands:
  // its size counted, its warning and its pictures' lines in their places.
  void TakeChapter(const std::string& path, TChapterRead& read) {
    if (!read.Aside) {
      Chapter(path);
      return;
    }
    if (read.Missing) {
      Book_.LogLines.push_back("Предупреждение: в книге EPUB нет главы «" + path + "».");
      return;
    }
    Unpack(read.Bytes);
    CheckInputCancel(Cancel_);
    if (read.Failure) std::rethrow_exception(read.Failure);
    if (!read.Warning.empty()) Book_.LogLines.push_back(read.Warning);
    std::vector<std::string> names;
    for (const std::string& source : read.Sources) names.push_back(Picture(path, source));
    if (std::find(names.begin(), names.end(), std::string()) != names.end()) {
      // A picture that is not there joins the text around it: planned
      // again with the answers known.
      read.Plan = TTextPlan(Cancel_);
      size_t next = 0;
      Write(path, *read.Doc, read.Plan, [&](const std::string&) { return names[next++]; });
    } else {
      read.Plan.NameImages([&](std::string_view token) { return names[std::stoul(std::string(token))]; });
    }
    read.Doc.reset();
    Writer_.Append(std::move(read.Plan));
  }

  // A chapter's text: its title from the table of contents, then the
  // document's.
  void Write(const std::string& path, const TParsedXml& doc, TTextPlan& plan,
             std::function<std::string(const std::string&)> picture) const {
    TXhtmlSink sink{plan, std::move(picture), {}};
    sink.TitlePage = path == TitlePage_;
    if (const auto title = Titles_.find(path); title != Titles_.end() && !sink.TitlePage) {
      plan.Heading(title->second);
      sink.WrittenTitle = title->second;
    }
    WriteXhtml(doc.Doc.get(), sink);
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
    Write(path, doc, Writer_, [&](const std::string& source) { return Picture(path, source); });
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
  const TSpread& Spread_;
  TTextPlan Writer_;
  TBookPictures Pictures_;
  std::string CoverPath_;
  std::string TitlePage_;  // the spine's first document when it is the book's title page
  std::map<std::string, std::string> Titles_;    // chapter file -> title
  std::map<std::string, std::string> PictureNames_;  // image path -> file name ("" when skipped)
  size_t Unpacked_ = 0;
  // The archive reads one member at a time.
  std::mutex ZipMutex_;
};

}  // namespace

std::string ResolveHref(const std::string& base, const std::string& href) {
  std::string path = href.substr(0, href.find('#'));
  if (path.empty()) return base;
  // An address with a scheme (http:, data:, file:) is not in the archive.
  const size_t colon = path.find(':');
  if (colon != std::string::npos && path.find('/') > colon) return "";
  path = Unescape(path);
  if (path.starts_with("/")) throw EBookInputError("ссылка «" + href + "» в книге EPUB ведёт за пределы книги");
  std::vector<std::string> parts;
  const size_t slash = base.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "" : base.substr(0, slash);
  const std::string joined = folder.empty() ? path : folder + "/" + path;
  size_t at = 0;
  while (at <= joined.size()) {
    size_t end = joined.find('/', at);
    if (end == std::string::npos) end = joined.size();
    const std::string part = joined.substr(at, end - at);
    if (part == "..") {
      if (parts.empty()) throw EBookInputError("ссылка «" + href + "» в книге EPUB ведёт за пределы книги");
      parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    at = end + 1;
  }
  std::string out;
  for (const std::string& part : parts) out += (out.empty() ? "" : "/") + part;
  return out;
}

bool IsEpub(const TZipBook& zip) {
  if (zip.Has("mimetype")) {
    const auto type = zip.Read("mimetype", 256);
    if (type && std::string(type->begin(), type->end()).starts_with("application/epub+zip")) return true;
  }
  return zip.Has("META-INF/container.xml");
}

void ReadEpub(const TZipBook& zip, TBookInput& book, const std::atomic<bool>* cancel, const TSpread& spread) {
  TEpubReader(zip, book, cancel, spread).Read();
}

}  // namespace bookinput
