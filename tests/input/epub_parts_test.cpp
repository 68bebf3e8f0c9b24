// The EPUB reader that reads its chapters side by side gives, for every
// book, what the reader of one chapter after another gave: the same text,
// pictures and their names, title, authors, log lines, or the same refusal.
#include "app/input/Epub.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "app/core/pack/ParallelFor.h"
#include "app/input/BookInput.h"
#include "app/input/ZipBook.h"
#include "tests/input/EpubTree.h"
#include "tests/input/SameReading.h"
#include "tests/support/TestSupport.h"

namespace {

using testinput::ExpectSameOutcome;
using testinput::Repeated;
using testinput::TOutcome;

// A 3x2 PNG and a 2x2 GIF, in base64.
const char kPng[] = "iVBORw0KGgoAAAANSUhEUgAAAAMAAAACCAIAAAASFvFNAAAAFUlEQVR4nGM8ISfHwMDAwMDAxAADABMuAQhqwGVhAAAAAElFTkSuQmCC";
const char kGif[] = "R0lGODdhAgACAIEAABQe5gAAAAAAAAAAACwAAAAAAgACAAAIBgABCAQQEAA7";

// Zips the files below a folder with Python's zipfile, each under its
// path there ("=" in a name stands for "/"); a file named *.b64 goes in
// decoded, without the suffix.
const char kZip[] = R"PY(
import base64, os, sys, zipfile
folder, path = sys.argv[1:3]
with zipfile.ZipFile(path, 'w', zipfile.ZIP_DEFLATED) as z:
    z.writestr(zipfile.ZipInfo('mimetype'), 'application/epub+zip')
    for name in sorted(os.listdir(folder)):
        data = open(os.path.join(folder, name), 'rb').read()
        member = name.replace('=', '/')
        if member.endswith('.b64'):
            member, data = member[:-4], base64.b64decode(data)
        z.writestr(member, data)
)PY";

using TMembers = std::map<std::string, std::string>;

std::string Zipped(const TMembers& members) {
  testsupport::TempDir dir;
  const std::string folder = dir / "members";
  std::filesystem::create_directories(folder);
  for (const auto& [name, bytes] : members) {
    std::string file = name;
    for (char& c : file) c = c == '/' ? '=' : c;
    std::ofstream(folder + "/" + file, std::ios::binary) << bytes;
  }
  const testsupport::CommandResult made = testsupport::RunPython(kZip, {folder, dir / "book.epub"});
  EXPECT_EQ(made.ExitCode, 0) << made.Output;
  std::ifstream in(dir / "book.epub", std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

const char kContainer[] =
    "<?xml version=\"1.0\"?><container version=\"1.0\" xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\">"
    "<rootfiles><rootfile full-path=\"OEBPS/content.opf\" media-type=\"application/oebps-package+xml\"/></rootfiles>"
    "</container>";

// A package of the chapters c0, c1, ... (OEBPS/cN.xhtml), with a table of
// contents naming each, and the pictures the manifest lists.
std::string Package(size_t chapters, const std::string& more = "", const std::string& spine = "") {
  std::string manifest = "<item id=\"ncx\" href=\"toc.ncx\" media-type=\"application/x-dtbncx+xml\"/>";
  std::string order;
  for (size_t i = 0; i < chapters; ++i) {
    const std::string n = std::to_string(i);
    manifest += "<item id=\"c" + n + "\" href=\"c" + n + ".xhtml\" media-type=\"application/xhtml+xml\"/>";
    order += "<itemref idref=\"c" + n + "\"/>";
  }
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?><package xmlns=\"http://www.idpf.org/2007/opf\" version=\"2.0\">"
         "<metadata xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:title>Ветер в горах</dc:title>"
         "<dc:creator>Иван Горный</dc:creator><meta name=\"cover\" content=\"cover\"/></metadata><manifest>" +
         manifest + more + "</manifest><spine toc=\"ncx\">" + (spine.empty() ? order : spine) + "</spine></package>";
}

std::string Ncx(size_t chapters) {
  std::string points;
  for (size_t i = 0; i < chapters; i += 2) {
    const std::string n = std::to_string(i);
    points += "<navPoint><navLabel><text>Глава " + n + "</text></navLabel><content src=\"c" + n + ".xhtml\"/></navPoint>";
  }
  return "<?xml version=\"1.0\"?><ncx xmlns=\"http://www.daisy.org/z3986/2005/ncx/\"><navMap>" + points + "</navMap></ncx>";
}

std::string Chapter(const std::string& body) {
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?><html xmlns=\"http://www.w3.org/1999/xhtml\"><head><title>т</title>"
         "</head><body>" + body + "</body></html>";
}

// The book of chapters bodies: container, package, table of contents,
// pictures p.png, q.gif and the cover, and more members.
std::string Epub(const std::vector<std::string>& bodies, const TMembers& more = {}, const std::string& manifest = "") {
  TMembers members{{"META-INF/container.xml", kContainer},
                   {"OEBPS/content.opf",
                    Package(bodies.size(),
                            "<item id=\"cover\" href=\"img/cover.png\" media-type=\"image/png\"/>"
                            "<item id=\"p\" href=\"img/p.png\" media-type=\"image/png\"/>" + manifest)},
                   {"OEBPS/toc.ncx", Ncx(bodies.size())},
                   {"OEBPS/img/p.png.b64", kPng},
                   {"OEBPS/img/q.gif.b64", kGif},
                   {"OEBPS/img/cover.png.b64", kPng},
                   {"OEBPS/img/bad.png", "не картинка"}};
  for (size_t i = 0; i < bodies.size(); ++i) members["OEBPS/c" + std::to_string(i) + ".xhtml"] = Chapter(bodies[i]);
  for (const auto& [name, bytes] : more) members[name] = bytes;
  return Zipped(members);
}

template <typename TRead>
TOutcome Read(const std::string& bytes, TRead&& read) {
  TOutcome outcome;
  try {
    const bookinput::TZipBook zip(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
    read(zip, outcome.Book);
  } catch (const bookinput::EBookInputError& error) {
    outcome.Error = std::string("refused: ") + error.what();
  }
  return outcome;
}

void ExpectSame(const std::string& label, const std::string& bytes) {
  SCOPED_TRACE(label);
  const TOutcome tree = Read(bytes, [](const auto& zip, auto& book) { epubtree::ReadEpubTree(zip, book); });
  for (const int threads : {1, 4}) {
    const bookinput::TSpread spread = [threads](size_t count, const std::function<void(size_t)>& work) {
      book::ParallelFor(count, threads, work);
    };
    const TOutcome aside = Read(bytes, [&](const auto& zip, auto& book) { bookinput::ReadEpub(zip, book, nullptr, spread); });
    SCOPED_TRACE(threads);
    ExpectSameOutcome(aside, tree);
  }
}

// Books whose chapters depend on each other through what they share: the
// pictures (named in the order they are first seen, each decoded once, the
// cover and the missing ones left out with the text around them joined),
// the empty lines between chapters, the limits counted in the book's order,
// and chapters too large or too broken to be read aside.
TEST(EpubPartsTest, EveryBookReadsAsChapterAfterChapterReadIt) {
  if (testsupport::Python().empty()) GTEST_SKIP() << "no Python to zip the books";
  std::vector<std::string> many;
  for (int i = 0; i < 70; ++i) {
    many.push_back(i % 3 == 0 ? "<h2>Глава " + std::to_string(i) + "</h2><p>Текст <img src=\"img/p.png\"/> дальше</p>"
                              : "<p>Абзац " + std::to_string(i) + "</p><img src=\"img/q.gif\"/><p></p>");
  }
  const struct {
    const char* Label;
    std::string Bytes;
  } cases[] = {
      {"pictures shared, missing, broken, the cover, out of the book",
       Epub({"<h1>Глава 0</h1><p>Раз <img src=\"img/q.gif\"/> два</p><p>а<img src=\"img/none.png\"/>б</p>",
             "<p>Обложка <img src=\"img/cover.png\"/> тут &unknown;</p><p><img src=\"img/bad.png\"/>в<img src=\"http://x/y.png\"/>г</p>",
             "<h2>Глава 2</h2><p><img src=\"img/p.png\"/><img src=\"img/q.gif\"/></p><h3>Глава 2</h3>",
             "<div><img src=\"img/p.png\"/></div><p>конец</p>"})},
      {"more chapters than are read ahead", Epub(many)},
      {"a refusal with chapters waiting behind it", Epub(many, {{"OEBPS/c2.xhtml",
       "<?xml version=\"1.0\"?><!DOCTYPE html [<!ENTITY e \"x\">]><html><body><p>&e;</p></body></html>"}})},
      {"empty, missing and doubled chapters",
       Epub({"", "<p> </p>", "<h1>Т</h1>"}, {},
            "<item id=\"gone\" href=\"gone.xhtml\" media-type=\"application/xhtml+xml\"/>"),
       },
      {"broken markup in a chapter", Epub({"<p>а<b>б</p><p>в", "<p>г &nbsp; &mdash; &unknown; д</p>"})},
      {"a chapter refused for its entities", Epub({"<p>а</p>", "<p>б</p>"}, {{"OEBPS/c1.xhtml",
       "<?xml version=\"1.0\"?><!DOCTYPE html [<!ENTITY e \"x\">]><html><body><p>&e;</p></body></html>"}})},
      {"a chapter nested too deep",
       Epub({"<p>а</p>", Repeated("<div>", 1100) + "т" + Repeated("</div>", 1100)})},
      {"a chapter larger than is read aside",
       Epub({"<p>а <img src=\"img/p.png\"/></p>", Repeated("<p>Длинная глава, абзац за абзацем.</p>\n", 40000),
             "<p>в <img src=\"img/q.gif\"/></p>"})},
      {"a picture leading out of the book", Epub({"<p>а</p>", "<p><img src=\"../../../x.png\"/></p>", "<p>в</p>"})},
      {"not a chapter", Epub({"<p>а</p>"}, {{"OEBPS/c0.xhtml", "просто текст"}})},
  };
  for (const auto& c : cases) ExpectSame(c.Label, c.Bytes);
}

}  // namespace
