/*
 * Small books are made while the tests run, mostly by Python scripts, and then given to the
 * reader. One group goes the whole way through Convert and looks at the status, the log, the
 * chapter list and the page text. Another calls ReadBook, ConvertBook, ResolveHref or the ZIP
 * classes directly, where the exact bytes or the kind of error matter. Expected text is written in
 * UTF-8, so it is converted first where it is compared with a book's raw Text. Refusals count only
 * as EBookInputError or as a failed run with its reason in the log.
 */
#include "app/input/Epub.h"

#include <gtest/gtest.h>

#include <span>
#include <string>
#include <vector>

#include "app/input/BookInput.h"
#include "app/input/ZipBook.h"
#include "platform/CodePage.h"
#include "tests/input/InputTestSupport.h"

namespace {

// Writes an EPUB with Python's zipfile: EPUB 3 with a navigation document
// or EPUB 2 with an NCX; a JPEG drawn with Pillow; extra members given as
// name=text arguments; an href that may be replaced.
const char kWriteEpub[] = R"PY(
import io, sys, zipfile
from PIL import Image
path, version, picture_href = sys.argv[1:4]
extra = [a.split('=', 1) for a in sys.argv[4:]]
img = Image.new('RGB', (120, 60), (10, 120, 10))
jpeg = io.BytesIO(); img.save(jpeg, 'JPEG')
container = '''<?xml version="1.0"?>
<container version="1.0" xmlns="urn:oasis:names:tc:opendocument:xmlns:container">
<rootfiles><rootfile full-path="OEBPS/content.opf" media-type="application/oebps-package+xml"/></rootfiles></container>'''
opf = '''<?xml version="1.0" encoding="utf-8"?>
<package xmlns="http://www.idpf.org/2007/opf" version="%s" unique-identifier="id">
<metadata xmlns:dc="http://purl.org/dc/elements/1.1/"><dc:title>Ветер в горах</dc:title>
<dc:creator>Иван Горный</dc:creator><dc:identifier id="id">x</dc:identifier></metadata>
<manifest>
<item id="nav" href="nav.xhtml" media-type="application/xhtml+xml" properties="nav"/>
<item id="ncx" href="toc.ncx" media-type="application/x-dtbncx+xml"/>
<item id="c1" href="text/one.xhtml" media-type="application/xhtml+xml"/>
<item id="c2" href="text/two%%20part.xhtml" media-type="application/xhtml+xml"/>
<item id="img" href="images/hill.jpg" media-type="image/jpeg"/>
</manifest>
<spine%s><itemref idref="c1"/><itemref idref="c2"/></spine></package>''' % (version, ' toc="ncx"' if version == '2.0' else '')
nav = '''<?xml version="1.0" encoding="utf-8"?>
<html xmlns="http://www.w3.org/1999/xhtml" xmlns:epub="http://www.idpf.org/2007/ops"><body>
<nav epub:type="toc"><ol><li><a href="text/one.xhtml">Глава первая</a></li>
<li><a href="text/two%20part.xhtml#start">Глава вторая</a></li></ol></nav></body></html>'''
ncx = '''<?xml version="1.0" encoding="utf-8"?>
<ncx xmlns="http://www.daisy.org/z3986/2005/ncx/" version="2005-1"><navMap>
<navPoint id="p1"><navLabel><text>Глава первая</text></navLabel><content src="text/one.xhtml"/></navPoint>
<navPoint id="p2"><navLabel><text>Глава вторая</text></navLabel><content src="text/two%20part.xhtml"/></navPoint>
</navMap></ncx>'''
one = '''<?xml version="1.0" encoding="utf-8"?>
<html xmlns="http://www.w3.org/1999/xhtml" xmlns:epub="http://www.idpf.org/2007/ops"><head><title>t</title></head><body>
<h1>Глава первая</h1><p>Горы стояли <i>тихо</i>.<a epub:type="noteref" href="#n1">1</a></p>
<p>Строка одна<br/>строка две</p><div><img src="%s" alt=""/></div>
<h2>Перевал</h2><p>За перевалом море.</p></body></html>''' % picture_href
two = '''<?xml version="1.0" encoding="utf-8"?>
<html xmlns="http://www.w3.org/1999/xhtml"><body><p id="start">Вторая глава без заголовка.</p></body></html>'''
with zipfile.ZipFile(path, 'w', zipfile.ZIP_DEFLATED) as z:
    z.writestr(zipfile.ZipInfo('mimetype'), 'application/epub+zip')
    z.writestr('META-INF/container.xml', container)
    z.writestr('OEBPS/content.opf', opf)
    z.writestr('OEBPS/nav.xhtml', nav)
    z.writestr('OEBPS/toc.ncx', ncx)
    z.writestr('OEBPS/text/one.xhtml', one)
    z.writestr('OEBPS/text/two part.xhtml', two)
    z.writestr('OEBPS/images/hill.jpg', jpeg.getvalue())
    for name, text in extra:
        z.writestr(name, text)
)PY";

// Tests on the fixture get their books from Write, which runs the script above in this test's own
// folder. GoogleTest makes a new fixture object for each test, so two tests may use the same file
// names.
class EpubTest : public ::testing::Test {
 protected:
  // A skip in SetUp also keeps the test body from running, so the tests on this fixture need no
  // check for Pillow of their own.
  void SetUp() override {
    if (inputtest::ImagingPython().empty()) GTEST_SKIP() << "no Python with Pillow to draw the pictures";
  }
  // Makes one book and returns its path. Each string of extra is "member=text" and is split at its
  // first '=' only, so the XML after it may hold more of them. The default href climbs from
  // OEBPS/text to OEBPS/images, where the script puts the picture.
  std::string Write(const std::string& name, const std::string& version, const std::string& href = "../images/hill.jpg",
                    const std::vector<std::string>& extra = {}) {
    // The order must stay that of sys.argv[1:4] in the script: path, version, picture href.
    // Whatever follows is taken as extra members.
    std::vector<std::string> args{Dir / name, version, href};
    args.insert(args.end(), extra.begin(), extra.end());
    const testsupport::CommandResult made = inputtest::RunImaging(kWriteEpub, args);
    // EXPECT and not ASSERT, because ASSERT returns without a value and can stand only in a void
    // function. After a failed script the path is still returned, and the test goes on to fail at
    // its own checks as well.
    EXPECT_EQ(made.ExitCode, 0) << made.Output;
    return Dir / name;
  }
  testsupport::TempDir Dir;
};

TEST_F(EpubTest, TheSpineGivesChaptersFromTheTableOfContentsAndHeadings) {
  // Both archives hold the navigation document and the NCX. Only the version attribute and, for
  // 2.0, toc="ncx" on the spine differ, so the same chapters are expected from either.
  for (const char* version : {"3.0", "2.0"}) {
    SCOPED_TRACE(version);
    // Named .zip: the content says what it is.
    const inputtest::TConverted converted = inputtest::Convert(Write(std::string("book") + version + ".zip", version));
    ASSERT_EQ(converted.Status, book::TRunStatus::rsDone) << converted.Log.Joined();
    EXPECT_NE(converted.Log.Joined().find("формат: EPUB, кодировка: UTF-8, 1 изображение\n"), std::string::npos)
        << converted.Log.Joined();
    // The three names come from different places: "Глава первая" is both a heading and a contents
    // entry, "Перевал" is only an h2 inside the first document, and "Глава вторая" stands only in
    // the table of contents, since its document has no heading.
    EXPECT_EQ(inputtest::Chapters(converted), (std::vector<std::string>{"Глава первая", "Перевал", "Глава вторая"}));
    const std::string text = inputtest::PageText(converted);
    // rfind with position 0 can match only at the very start, so this asks whether the page text
    // begins with the string. The expected start shows the author and title lines, the note link
    // turned into [1], the br as a line break, and hill.jpg named as hill.png.
    EXPECT_EQ(text.rfind("Иван Горный\nВетер в горах\n\n\nГлава первая\n\n  Горы стояли тихо.[1]\n"
                         "  Строка одна\n  строка две\n[[hill.png]]\n", 0), 0u)
        << text;
    // Each chapter is set off by two empty lines and its name is followed by one. The name of the
    // last one is put into the text from the table of contents, above a paragraph that had no
    // heading.
    EXPECT_NE(text.find("\n\n\nПеревал\n\n  За перевалом море.\n\n\nГлава вторая\n\n  Вторая глава без заголовка.\n"),
              std::string::npos)
        << text;
    // The count is asserted first because at() throws on a missing name. The eight bytes compared
    // next are the PNG signature, which shows that the JPEG was really converted and not just
    // renamed.
    ASSERT_EQ(converted.Entries.count("hill.png"), 1u);
    EXPECT_EQ(converted.Entries.at("hill.png").substr(0, 8), "\x89PNG\r\n\x1a\n");
  }
}

TEST_F(EpubTest, DrmAndHrefsThatLeaveTheBookAreRefused) {
  // The books are written while this array is being built, before the loop starts. In the second
  // one the href is resolved from OEBPS/text: two steps up reach the root of the archive and the
  // third leaves it.
  const struct {
    std::string Path;
    const char* Says;
  } cases[] = {
      {Write("drm.epub", "3.0", "../images/hill.jpg",
             {"META-INF/encryption.xml=<encryption xmlns='urn:oasis:names:tc:opendocument:xmlns:container'>"
              "<EncryptedData xmlns='http://www.w3.org/2001/04/xmlenc#'><EncryptionMethod "
              "Algorithm='http://www.w3.org/2001/04/xmlenc#aes128-cbc'/></EncryptedData></encryption>"}),
       "DRM"},
      {Write("escape.epub", "3.0", "../../../etc/passwd"), "за пределы книги"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Path);
    const inputtest::TConverted converted = inputtest::Convert(c.Path);
    // A refusal must leave nothing half made: the run fails, no midlets are written, and the
    // reason is the last line of the log.
    EXPECT_EQ(converted.Status, book::TRunStatus::rsFailed);
    EXPECT_FALSE(converted.MidletsWritten);
    // Asserted because back() on an empty list is undefined behaviour.
    ASSERT_FALSE(converted.Log.Lines.empty());
    EXPECT_NE(converted.Log.Lines.back().find(c.Says), std::string::npos) << converted.Log.Lines.back();
  }
  // Font obfuscation hides no text: such a book is read.
  const inputtest::TConverted fonts = inputtest::Convert(Write(
      "fonts.epub", "3.0", "../images/hill.jpg",
      {"META-INF/encryption.xml=<encryption xmlns='urn:oasis:names:tc:opendocument:xmlns:container'>"
       "<EncryptedData xmlns='http://www.w3.org/2001/04/xmlenc#'><EncryptionMethod "
       "Algorithm='http://www.idpf.org/2008/embedding'/></EncryptedData></encryption>"}));
  // The encryption file of this book differs from the refused one only in its Algorithm, so the
  // presence of META-INF/encryption.xml alone must not be enough to refuse a book.
  EXPECT_EQ(fonts.Status, book::TRunStatus::rsDone) << fonts.Log.Joined();
}

TEST(EpubHrefTest, HrefsResolveWithinTheArchive) {
  // The href is taken from the folder of the first path, not from the path itself: OEBPS/text goes
  // up to OEBPS, %20 becomes a blank, and the fragment after '#' is dropped.
  EXPECT_EQ(bookinput::ResolveHref("OEBPS/text/one.xhtml", "../images/a%20b.jpg#x"), "OEBPS/images/a b.jpg");
  EXPECT_EQ(bookinput::ResolveHref("OEBPS/content.opf", "./text/one.xhtml"), "OEBPS/text/one.xhtml");
  // With nothing but a fragment, the result is the document that holds the link.
  EXPECT_EQ(bookinput::ResolveHref("one.xhtml", "#note"), "one.xhtml");
  // A link to the web gives an empty string and no exception, so a caller can pass over it, while
  // the paths below that leave the archive refuse the book.
  EXPECT_EQ(bookinput::ResolveHref("one.xhtml", "http://example.invalid/a.jpg"), "");
  // One step up from OEBPS is already the root, so the second one leaves the archive. A path that
  // starts with '/' is refused without any step up.
  EXPECT_THROW(bookinput::ResolveHref("OEBPS/one.xhtml", "../../x"), bookinput::EBookInputError);
  EXPECT_THROW(bookinput::ResolveHref("OEBPS/one.xhtml", "/etc/passwd"), bookinput::EBookInputError);
}

// HTML books: the charset the page declares, or the one found as for text.
TEST(HtmlTest, PagesInTheirDeclaredOrFoundEncodingBecomeText) {
  testsupport::TempDir dir;
  // Holds what the reader has to deal with besides the charset: a line break inside a paragraph, a
  // no-break space entity, and a script whose text must not show. %META% marks the place for each
  // case's declaration.
  const std::string body =
      "<html><head><title>Книга</title>%META%</head><body><h1>Глава 1</h1><p>Первый абзац,\nв две строки.</p>"
      "<p>Второй&nbsp;абзац.</p><script>var x = 1;</script><h2>Глава 2</h2><p>Конец.</p></body></html>";
  // Iconv is the encoding the file is really written in. Where Meta is empty nothing in the page
  // names it, so the reader has to find it from the bytes; CP1251 and KOI8-R give the same
  // Cyrillic letters different codes.
  const struct {
    const char* Name;
    const char* Meta;
    const char* Iconv;
  } cases[] = {
      {"declared.html", "<meta http-equiv='Content-Type' content='text/html; charset=windows-1251'>", "CP1251"},
      {"utf8.htm", "<meta charset='utf-8'>", "UTF-8"},
      {"undeclared.html", "", "CP1251"},
      {"undeclared-koi8.html", "", "KOI8-R"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    std::string page = body;
    // The 6 is the length of "%META%". The replacement is done on a copy, so the next case finds
    // the placeholder again.
    page.replace(page.find("%META%"), 6, c.Meta);
    testsupport::WriteFile(dir / "utf8", page);
    // The page is written as UTF-8 first and recoded by iconv into the file the reader gets. An
    // ASSERT here keeps a failed conversion from looking like a fault in reading.
    ASSERT_EQ(testsupport::Run("iconv -f UTF-8 -t " + std::string(c.Iconv) + " " + testsupport::ShellQuote(dir / "utf8") +
                               " > " + testsupport::ShellQuote(dir / c.Name)).ExitCode, 0);
    const inputtest::TConverted converted = inputtest::Convert(dir / c.Name);
    ASSERT_EQ(converted.Status, book::TRunStatus::rsDone) << converted.Log.Joined();
    EXPECT_NE(converted.Log.Joined().find("формат: HTML"), std::string::npos) << converted.Log.Joined();
    // Only the h2 is listed as a chapter. The h1 that opens the page is not, though the next check
    // finds its line at the start of the text.
    EXPECT_EQ(inputtest::Chapters(converted), (std::vector<std::string>{"Глава 2"}));
    // The whole text is compared, so the title or script showing up would fail it too. The literal
    // is split before "2" because a hex escape takes in every hex digit that follows: \xA02 would
    // be read as one character.
    EXPECT_EQ(inputtest::PageText(converted),
              "Глава 1\n\n  Первый абзац, в две строки.\n  Второй\xC2\xA0" "абзац.\n\n\nГлава\xC2\xA0" "2\n\n  Конец.\n\n");  // the keyword's blank made no-break
  }
}

}  // namespace

namespace {

// An EPUB whose cover is named only by its package: EPUB 2 by
// <meta name="cover">, EPUB 3 by the cover-image property; with or without
// a cover page in the spine that shows it too.
const char kWriteCoveredEpub[] = R"PY(
import io, sys, zipfile
from PIL import Image
path, version, cover_page = sys.argv[1:4]
img = Image.new('RGB', (300, 400), (20, 20, 160))
jpeg = io.BytesIO(); img.save(jpeg, 'JPEG')
container = '''<?xml version="1.0"?>
<container version="1.0" xmlns="urn:oasis:names:tc:opendocument:xmlns:container">
<rootfiles><rootfile full-path="OPS/book.opf" media-type="application/oebps-package+xml"/></rootfiles></container>'''
meta = '<meta name="cover" content="cov"/>' if version == '2.0' else ''
props = ' properties="cover-image"' if version == '3.0' else ''
spine = '<itemref idref="page"/>' if cover_page == 'yes' else ''
opf = '''<?xml version="1.0" encoding="utf-8"?>
<package xmlns="http://www.idpf.org/2007/opf" version="%s" unique-identifier="id">
<metadata xmlns:dc="http://purl.org/dc/elements/1.1/"><dc:title>Обложка</dc:title>%s</metadata>
<manifest><item id="cov" href="img/cover.jpg" media-type="image/jpeg"%s/>
<item id="page" href="cover.xhtml" media-type="application/xhtml+xml"/>
<item id="c1" href="one.xhtml" media-type="application/xhtml+xml"/></manifest>
<spine>%s<itemref idref="c1"/></spine></package>''' % (version, meta, props, spine)
page = '''<?xml version="1.0" encoding="utf-8"?>
<html xmlns="http://www.w3.org/1999/xhtml"><body><div><img src="img/cover.jpg" alt=""/></div></body></html>'''
one = '''<?xml version="1.0" encoding="utf-8"?>
<html xmlns="http://www.w3.org/1999/xhtml"><body><p>Первая глава.</p></body></html>'''
with zipfile.ZipFile(path, 'w', zipfile.ZIP_DEFLATED) as z:
    z.writestr(zipfile.ZipInfo('mimetype'), 'application/epub+zip')
    z.writestr('META-INF/container.xml', container)
    z.writestr('OPS/book.opf', opf)
    z.writestr('OPS/cover.xhtml', page)
    z.writestr('OPS/one.xhtml', one)
    z.writestr('OPS/img/cover.jpg', jpeg.getvalue())
)PY";

// The cover opens the book, once, whether or not a page of the spine
// shows it as well.
TEST(EpubCoverTest, TheCoverIsTheFirstPictureAndComesOnce) {
  if (inputtest::ImagingPython().empty()) GTEST_SKIP() << "no Python with Pillow to draw the pictures";
  testsupport::TempDir dir;
  // Four books: each way of naming the cover, with and without a page that shows it. The same
  // result is expected of all four.
  for (const char* version : {"2.0", "3.0"}) {
    for (const char* coverPage : {"no", "yes"}) {
      SCOPED_TRACE(std::string(version) + " cover page: " + coverPage);
      const std::string path = dir / (std::string("cover") + version + coverPage + ".epub");
      const testsupport::CommandResult made = inputtest::RunImaging(kWriteCoveredEpub, {path, version, coverPage});
      ASSERT_EQ(made.ExitCode, 0) << made.Output;
      // ReadBook is called directly, since the checks below need the picture list and the raw text
      // before any pages are made of them.
      const bookinput::TBookInput book = bookinput::ReadBook(path, {});
      // Asserted before element 0 is used. A second picture here would mean that the cover page
      // had added the cover again.
      ASSERT_EQ(book.Pictures.size(), 1u);
      EXPECT_EQ(book.Pictures[0].Name, "cover.png");
      const std::string text(book.Text.begin(), book.Text.end());
      // Text has CRLF line ends and the platform's ANSI code page, so the expected string is
      // converted too. Comparing all of it also shows that a cover page leaves no second mark and
      // no extra empty lines.
      EXPECT_EQ(text, platform::Utf8ToAnsi("Обложка\r\n\r\n[[cover.png]]\r\n\r\n  Первая глава.\r\n")) << text;
    }
  }
}

}  // namespace

// A book whose first document is its title page (author, title, kind of
// book as headings, as many are made): its lines are shown once, as lines,
// without the metadata's lines before them, and none is a chapter.
TEST(EpubTitlePageTest, ATitlePageIsShownOnceAndGivesNoChapters) {
  testsupport::TempDir dir;
  const std::string path = dir / "title.epub";
  // No picture is drawn here, so plain Python is enough and Pillow is not needed. The title page
  // repeats the creator and title of the metadata word for word as its first two headings.
  const testsupport::CommandResult made = testsupport::RunPython(R"PY(
import sys, zipfile
page = lambda body: ('<?xml version="1.0" encoding="utf-8"?><html xmlns="http://www.w3.org/1999/xhtml">'
                     '<head><title>Ветер в горах</title></head><body>%s</body></html>' % body)
with zipfile.ZipFile(sys.argv[1], 'w') as z:
    z.writestr('mimetype', 'application/epub+zip')
    z.writestr('META-INF/container.xml', '<container xmlns="urn:oasis:names:tc:opendocument:xmlns:container">'
               '<rootfiles><rootfile full-path="content.opf"/></rootfiles></container>')
    z.writestr('content.opf', '<package xmlns="http://www.idpf.org/2007/opf" version="2.0">'
               '<metadata xmlns:dc="http://purl.org/dc/elements/1.1/"><dc:title>Ветер в горах</dc:title>'
               '<dc:creator>Иван Горный</dc:creator></metadata><manifest>'
               '<item id="t" href="title.xhtml" media-type="application/xhtml+xml"/>'
               '<item id="c" href="one.xhtml" media-type="application/xhtml+xml"/></manifest>'
               '<spine><itemref idref="t"/><itemref idref="c"/></spine></package>')
    z.writestr('title.xhtml', page('<h1>Иван Горный</h1><h2>Ветер в горах</h2><h3>Повесть</h3><p>Москва, 2020</p>'))
    z.writestr('one.xhtml', page('<h1>Глава первая</h1><p>Горы стояли тихо.</p><h2>Перевал</h2><p>Море.</p>'))
)PY", {path});
  ASSERT_EQ(made.ExitCode, 0) << made.Output;
  const inputtest::TConverted converted = inputtest::Convert(path);
  ASSERT_EQ(converted.Status, book::TRunStatus::rsDone) << converted.Log.Joined();
  // The h1, h2 and h3 of the title page are missing here, while the same kinds of heading in the
  // next document give chapters.
  EXPECT_EQ(inputtest::Chapters(converted), (std::vector<std::string>{"Глава первая", "Перевал"}));
  const std::string text = inputtest::PageText(converted);
  // "Повесть" must be the third line. If the lines of the metadata came before those of the page,
  // the author's name would stand there a second time.
  EXPECT_EQ(text.rfind("Иван Горный\nВетер в горах\nПовесть\n  Москва, 2020\n\n\nГлава первая\n\n  Горы стояли тихо.\n", 0),
            0u)
      << text;
}

// A zipped book whose directory names more members than any book has is
// refused before libzip reads that directory (one call that no stop
// request reaches); a book with a few is read as ever. The archives come
// from Python's zipfile.
TEST(ZipBookTest, AnArchiveOfTooManyMembersIsRefusedBeforeItsDirectoryIsRead) {
  testsupport::TempDir dir;
  const std::string fb2 =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?><FictionBook><body><section><p>Текст.</p></section></body></FictionBook>";
  testsupport::WriteFile(dir / "book.fb2", fb2);
  // book.fb2 counts as a member too, so the archives have 11 and 50001 members. The second is the
  // first count above the limit of 50000.
  for (const int empties : {10, 50000}) {
    SCOPED_TRACE(empties);
    const std::string zip = dir / ("book" + std::to_string(empties) + ".fb2.zip");
    // The script stands in single quotes for the shell, so it may use double quotes but no single
    // ones. The \n and the leading blanks are Python's own line ends and indents.
    const testsupport::CommandResult made = testsupport::Run(
        "python3 -c 'import sys, zipfile\n"
        "with zipfile.ZipFile(sys.argv[1], \"w\") as z:\n"
        "    z.write(sys.argv[2], \"book.fb2\")\n"
        "    for i in range(int(sys.argv[3])): z.writestr(\"e%d\" % i, b\"\")' " +
        testsupport::ShellQuote(zip) + " " + testsupport::ShellQuote(dir / "book.fb2") + " " + std::to_string(empties));
    ASSERT_EQ(made.ExitCode, 0) << made.Output;
    const std::string bytes = testsupport::ReadFileString(zip);
    // The span only points into bytes, which therefore has to live as long as the span is used.
    const std::span<const uint8_t> span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    if (empties == 10) {
      const bookinput::TBookInput book = bookinput::ConvertBook(span, "book.fb2.zip", {});
      EXPECT_NE(std::string(book.Text.begin(), book.Text.end()).find(platform::Utf8ToAnsi("Текст.")), std::string::npos);
      continue;
    }
    // Written out in place of EXPECT_THROW because the message is checked as well. If nothing is
    // thrown, ADD_FAILURE reports it; an exception of another type leaves the test body, and
    // GoogleTest counts that as a failure.
    try {
      bookinput::ConvertBook(span, "book.fb2.zip", {});
      ADD_FAILURE() << "read";
    } catch (const bookinput::EBookInputError& error) {
      EXPECT_STREQ(error.what(), "в ZIP-архиве книги 50001 файлов, больше 50000; такие архивы не читаются");
    }
  }
}

// A member's stored bytes, unpacked away from the archive, are what the
// archive itself gives; a member whose bytes do not agree with what its
// entry claims is refused, never handed on short, long or changed; one
// that claims more than the limit is not copied at all.
TEST(ZipBookTest, StoredMembersUnpackAsTheArchiveReadsThemOrAreRefused) {
  testsupport::TempDir dir;
  const testsupport::CommandResult made = testsupport::RunPython(R"PY(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], 'w') as z:
    z.writestr('empty', b'', compress_type=zipfile.ZIP_DEFLATED)
    z.writestr('deflated', 'Глава, абзац за абзацем. ' * 4000, compress_type=zipfile.ZIP_DEFLATED)
    z.writestr('stored', 'Глава как есть.', compress_type=zipfile.ZIP_STORED)
    z.writestr('bzip2', 'другое сжатие ' * 100, compress_type=zipfile.ZIP_BZIP2)
)PY", {dir / "book.zip"});
  ASSERT_EQ(made.ExitCode, 0) << made.Output;
  const std::string bytes = testsupport::ReadFileString(dir / "book.zip");
  // bytes is declared before zip and so is destroyed after it, which keeps the span valid for as
  // long as the archive object exists.
  const bookinput::TZipBook zip(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
  // A name that is not in the archive gives an empty result, while a member that is there but
  // cannot be taken throws.
  EXPECT_FALSE(zip.ReadStored("none", 1 << 20));
  EXPECT_THROW(zip.ReadStored("bzip2", 1 << 20), bookinput::EBookInputError);
  // The limit is held against the unpacked size: the repeated phrase is 44 bytes in UTF-8, so the
  // member claims 176000 of them.
  EXPECT_THROW(zip.ReadStored("deflated", 1000), bookinput::EBookInputError);
  for (const char* name : {"empty", "deflated", "stored"}) {
    SCOPED_TRACE(name);
    const auto stored = zip.ReadStored(name, 1 << 20);
    ASSERT_TRUE(stored);
    // Read serves as the reference: the two steps, ReadStored and then Unstore, must give the same
    // bytes as the single call.
    EXPECT_EQ(bookinput::Unstore(*stored, name), *zip.Read(name, 1 << 20));
    // An empty member has no content to damage, and no size below zero that it could claim.
    if (stored->Size == 0) continue;
    // Damaged in every way a stream can disagree with its entry.
    bookinput::TStoredMember changed = *stored, shorter = *stored, longer = *stored, claimsLess = *stored;
    // Flips one bit and leaves the length as it was. For the member kept uncompressed the size
    // still agrees, so only a check of the content can notice it.
    changed.Bytes[changed.Bytes.size() / 2] ^= 0x20;
    shorter.Bytes.pop_back();
    longer.Bytes.push_back(0);
    --claimsLess.Size;
    bookinput::TStoredMember claimsHuge = *stored;
    // Far more than memory can hold. The refusal has to come as EBookInputError, so a failed
    // allocation of that size would not pass.
    claimsHuge.Size = uint64_t{1} << 62;
    // The copy with a byte too many is left out of this list because what is expected of it
    // depends on how the member was packed.
    for (const auto* damaged : {&changed, &shorter, &claimsLess, &claimsHuge}) {
      EXPECT_THROW(bookinput::Unstore(*damaged, name), bookinput::EBookInputError);
    }
    // Bytes after a finished stream are not a part of it; a stored member
    // has no end of its own.
    if (stored->Deflated) {
      EXPECT_EQ(bookinput::Unstore(longer, name), *zip.Read(name, 1 << 20));
    } else {
      EXPECT_THROW(bookinput::Unstore(longer, name), bookinput::EBookInputError);
    }
  }
}
