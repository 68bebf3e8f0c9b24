// The FB2 reader that reads a book in parts as it is parsed gives, for every
// book, what the reader of the whole tree gave: the same text, pictures and
// their names, title, authors, log lines, or the same refusal.
#include "app/input/Fb2.h"
#include "app/input/Fb2Cut.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/core/pack/ParallelFor.h"
#include "app/input/BookInput.h"
#include "app/input/Xml.h"
#include "tests/input/Fb2Tree.h"
#include "tests/input/SameReading.h"

namespace {

using testinput::ExpectSameOutcome;
using testinput::Repeated;
using testinput::TOutcome;

// A 3x2 PNG and a 2x2 GIF.
const char kPng[] = "iVBORw0KGgoAAAANSUhEUgAAAAMAAAACCAIAAAASFvFNAAAAFUlEQVR4nGM8ISfHwMDAwMDAxAADABMuAQhqwGVhAAAAAElFTkSuQmCC";
const char kGif[] = "R0lGODdhAgACAIEAABQe5gAAAAAAAAAAACwAAAAAAgACAAAIBgABCAQQEAA7";

// The prefix l is bound to the XLink namespace here because the links and pictures in the books
// below are written as l:href.
const char kHead[] =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
    "<FictionBook xmlns=\"http://www.gribuser.ru/xml/fictionbook/2.0\" xmlns:l=\"http://www.w3.org/1999/xlink\">";

// Made awkward on purpose for the readers of title and authors: a blank middle name, a second
// author with only a nickname, and a title broken over two lines. What is passed in more lands
// inside title-info, after the first book-title, which is how one case gets a cover page and
// another a second title.
std::string Description(const std::string& more = "") {
  return "<description><title-info><author><first-name>Анна</first-name><middle-name> </middle-name>"
         "<last-name>Ветрова</last-name></author><author><nickname>Ник</nickname></author>"
         "<book-title>Сказка\n о ветре</book-title>" + more + "</title-info></description>";
}

// Closes the root element, so it serves only books with a complete frame. The cases that are cut
// off, or that have another root or encoding, build their bytes from kHead or from nothing.
std::string Book(const std::string& inside) { return kHead + inside + "</FictionBook>\n"; }

// The content type always says image/png, even when the data is the GIF, so a book can disagree
// with itself about its pictures. The id goes in unescaped: "n&amp;1" has to be passed as markup,
// and an empty id is possible.
std::string Binary(const std::string& id, const std::string& base64) {
  return "<binary id=\"" + id + "\" content-type=\"image/png\">" + base64 + "</binary>";
}

// What a reader made of a book: every field, or the refusal.
template <typename TRead>
TOutcome Read(const std::string& bytes, TRead&& read) {
  // Starts out empty and is filled by the reader through a reference, so whatever the reader put
  // into Book before it refused stays there.
  TOutcome outcome;
  try {
    read(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), outcome.Book);
  } catch (const bookinput::EBookInputError& error) {
    // The prefix keeps Error from being empty even if the message is. Only EBookInputError is
    // taken as a refusal; any other exception goes on to GoogleTest and fails the test.
    outcome.Error = std::string("refused: ") + error.what();
  }
  return outcome;
}

// Reads the book four times: once as a whole tree, which sets what is expected, and three times in
// parts. Nothing about the right result is written down in the test, so a refusal by the tree
// reader makes the same refusal the expected outcome.
void ExpectSame(const std::string& label, const std::string& bytes) {
  const TOutcome tree = Read(bytes, [](auto span, auto& book) { fb2tree::ReadFb2Tree(span, book); });
  // In parts on one thread; the main body in pieces of every section and
  // of a few, side by side.
  const bookinput::TSpread spread = [](size_t count, const std::function<void(size_t)>& work) {
    // Runs the calls work(0) to work(count - 1) on up to 4 threads, so pieces may finish in any
    // order. The outcome must still follow the order of the book.
    book::ParallelFor(count, 4, work);
  };
  // 0 is not a piece size but picks the call without a spread. A piece size of 1 is smaller than
  // any section, which gives the most pieces and the most seams between them; 4000 lets short
  // sections share one.
  for (const size_t piece : {size_t{0}, size_t{1}, size_t{4000}}) {
    const TOutcome parts = Read(bytes, [&](auto span, auto& book) {
      if (piece == 0) {
        // Called with its default arguments, so this form also tests what a caller gets who asks
        // for nothing special.
        bookinput::ReadFb2(span, book);
      } else {
        bookinput::ReadFb2(span, book, nullptr, spread, piece);
      }
    });
    // Set after the reading, just before the comparison, so the label and piece size are printed
    // with each difference found below.
    SCOPED_TRACE(label + ", pieces of " + std::to_string(piece));
    ExpectSameOutcome(parts, tree);
  }
}

// Books the tree reader read in every way it knows, the markup that the
// reading in parts has to get right above all: what the text depends on
// further on (pictures at the end, notes that tell a link, the main body's
// own title), containers and whole parts nested into each other, broken
// markup recovered with its line, and the budgets.
TEST(Fb2PartsTest, EveryBookReadsAsTheWholeTreeReadIt) {
  // Several books put these two after their bodies, so the text names a picture long before its
  // data is reached. A reader that goes from front to back has to keep such places open until
  // then.
  const std::string pictures = Binary("kite.png", kPng) + Binary("sky.gif", kGif);
  // The books about limits work only while their numbers stay on the right side of what the
  // readers allow. The deep one within the limit reaches 903 open elements (root, body, 400
  // sections, a paragraph, 500 emphasis), while the ones that are too deep open 1100 sections. If
  // a limit is changed, these counts have to be looked at again, or the case will quietly test
  // something else: both readers would still agree.
  const struct {
    const char* Label;
    // A std::string and not a C string, because the UTF-16 book has zero bytes in it, at which a C
    // string would end.
    std::string Bytes;
  } cases[] = {
      {"a full book",
       Book(Description("<coverpage><image l:href=\"#sky.gif\"/></coverpage>") +
            "<body><section><title><p>Часть первая</p></title>"
            " <epigraph><p>Ветер знает дорогу.</p><text-author>Пословица</text-author></epigraph>"
            " <section><title><p>Глава 1</p><p>Долина</p></title>"
            "  <p>Жил-был <emphasis>ветер</emphasis>.<a l:href=\"#n1\" type=\"note\">1</a></p>"
            "  <image l:href=\"#kite.png\"/>"
            "  <poem><title><p>Стих</p></title><epigraph><p>Эпиграф стиха</p></epigraph>"
            "   <stanza><v>Первая строка,</v><v>вторая <image l:href=\"#kite.png\"/>строка.</v></stanza>"
            "   <text-author>Автор</text-author><date>1999</date></poem>"
            "  <subtitle>* * *</subtitle><empty-line/><cite><p>Цитата</p><text-author>Кто-то</text-author></cite>"
            "  <table><tr><th>А</th><td>Б</td></tr><tr><td> В </td></tr></table>"
            "  <p>Конец главы.<a l:href=\"#n2\">*</a> и <a l:href=\"#other\">ссылка</a></p>"
            " </section><annotation><p>Аннотация</p></annotation>"
            " <section><title><p>Глава 2</p></title><section><title><p>Глава 2.1</p></title><p>Текст.</p></section></section>"
            "</section></body>"
            "<body name=\"notes\"><title><p>Примечания</p></title>"
            "<section id=\"n1\"><title><p>1</p></title><p>Первое.</p><p>Второй абзац.</p></section>"
            "<section id=\"n2\"><title><p>[2]</p></title><poem><stanza><v>Стих в примечании</v></stanza></poem>"
            "<empty-line/><subtitle>Под</subtitle><p>Ссылка на <a l:href=\"#n3\">третье</a>.</p></section>"
            "<section id=\"n3\"><p>Без заголовка.</p></section><section><title><p>4</p></title></section>"
            "<p>Не раздел.</p></body>"
            "<body name=\"comments\"><section id=\"c1\"><title><p>К1</p></title><p>Комментарий.</p></section></body>" +
            pictures)},
      {"the main body with its own title page",
       Book(Description() + "<body><title><p>Анна Ветрова</p><p>Сказка о ветре</p></title><section><p>Текст</p></section></body>")},
      {"a main body without elements", Book(Description() + "<body>только текст</body><body><title><p>Т</p></title></body>")},
      {"no main body", Book(Description() + "<body name=\"notes\"><section id=\"n\"><p>П</p></section></body>")},
      {"notes before the main body and a description after it",
       Book("<body name=\"notes\"><section id=\"n1\"><title><p>1</p></title><p>Сноска <a l:href=\"#n2\">2</a>.</p></section></body>"
            "<body><section><p>Ссылка<a l:href=\"#n1\">1</a> и <a l:href=\"#n2\">2</a>.</p></section></body>" +
            Description() + Description("<book-title>Второе</book-title>") +
            "<body name=\"notes\"><section id=\"n2\"><p>Вторая.</p></section></body>")},
      {"pictures of titles and subtitles wait for the next paragraph",
       Book(Description() + "<body><section><title><p>Глава <image l:href=\"#kite.png\"/></p></title>"
            "<subtitle>Под <image l:href=\"#sky.gif\"/></subtitle><text-author>А <image l:href=\"#kite.png\"/></text-author>"
            "<p>Ссылка <a l:href=\"#n1\">1</a><image l:href=\"#sky.gif\"/></p><p>Дальше</p>"
            "<table><tr><td><image l:href=\"#kite.png\"/></td></tr></table></section>"
            "<section><title><p>Конец <image l:href=\"#sky.gif\"/></p></title></section></body>"
            "<body name=\"notes\"><section id=\"n1\"><p>Н</p></section></body>" + pictures)},
      {"pictures missing, skipped, doubled, out of place",
       Book(Description("<coverpage><image l:href=\"#none\"/></coverpage>") +
            "<body><image l:href=\"#none\"/><image l:href=\"bad\"/><image l:href=\"#bad\"/><image/>"
            "<p><image l:href=\"#kite.png\"/>Текст</p><image l:href=\"#kite.png\"/><image l:href=\"#KITE.png\"/>"
            "<binary id=\"inner\">" + std::string(kPng) + "</binary><image l:href=\"#inner\"/></body>" +
            Binary("bad", "не base64") + Binary("kite.png", kPng) + Binary("kite.png", kGif) +
            Binary("KITE.png", kGif) + Binary("", kPng) + Binary("junk", "AAAA") +
            "<binary id=\"cdata\"><![CDATA[" + kPng + "]]></binary><image l:href=\"#cdata\"/>")},
      {"entities and character references",
       Book(Description() + "<body><p>&amp; &lt;b&gt; &#1041;&#x42f; &nbsp;&mdash;&laquo;да&raquo; &unknown;</p>"
            "<p><a l:href=\"#n&amp;1\">1</a><a l:href=\"#n&#49;\">x</a></p><title><p>&quot;Т&apos;</p></title></body>"
            "<body name=\"notes\"><section id=\"n&amp;1\"><p>А</p></section><section id=\"n1\"><p>Б</p></section></body>" +
            Binary("bad", "не base64"))},
      {"text in odd places",
       Book("текст до " + Description() + " между <stylesheet>css</stylesheet><body>в теле<section>в разделе"
            "<p>абзац <p>в абзаце</p> дальше</p><body>тело в теле</body><binary>двоичное</binary>"
            "<v>строка</v><unknown><p>внутри</p></unknown><p><![CDATA[<сырой> текст]]></p>"
            "<p>   </p><p>\t\n</p><title>   </title><epigraph/><poem/><section/></section></body>")},
      {"deep nesting within the limit",
       Book(Description() + "<body>" + Repeated("<section>", 400) + "<p>" + Repeated("<emphasis>", 500) + "глубоко" +
            Repeated("</emphasis>", 500) + "</p>" + Repeated("<cite>", 50) + "<p>ц</p>" + Repeated("</cite>", 50) +
            Repeated("</section>", 400) + "</body>")},
      {"many chapters",
       Book(Description() + "<body>" + Repeated("<section><title><p>Глава</p></title><p>Текст главы, строка.</p>"
                                                "<empty-line/><p>Ещё <strong>строка</strong>.</p></section>\n", 3000) + "</body>")},
      {"broken markup recovered",
       Book(Description() + "<body><section><p>а<emphasis>б</p><p>в</section><p>г</strong></p></body>" +
            Binary("bad", "не base64")) + "<p>после</p>"},
      {"a book cut off", std::string(kHead) + Description() + "<body><section><p>Начало<a l:href=\"#n\">1</a>"},
      {"a book cut off before its main body has an element", std::string(kHead) + Description() + "<body>текст"},
      {"a book cut off in its notes",
       std::string(kHead) + "<body><p>С <a l:href=\"#n\">1</a></p></body><body name=\"notes\"><section id=\"n\"><p>Н"},
      {"a cp1251 book",
       "<?xml version=\"1.0\" encoding=\"windows-1251\"?><FictionBook><body><p>\xCA\xED\xE8\xE3\xE0 \x98</p></body></FictionBook>"},
      {"a KOI8-R book", "<?xml version=\"1.0\" encoding=\"koi8-r\"?><FictionBook><body><p>\xEB\xCE\xC9\xC7\xC1</p></body></FictionBook>"},
      {"broken UTF-8", Book("<body><p>\xD0\xBA\xFF\xD0 \xD0\n\xBA \xE2\x82</p><p>€ ✓ 𝄞 é</p></body>")},
      {"an unknown encoding", "<?xml version=\"1.0\" encoding=\"no-such\"?><FictionBook><body><p>Т</p></body></FictionBook>"},
      {"a UTF-16 book",
       std::string("\xFF\xFE<\0F\0i\0c\0t\0i\0o\0n\0B\0o\0o\0k\0>\0<\0b\0o\0d\0y\0>\0<\0p\0>\0\x1a\x04\x3d\x04<\0/\0p\0>\0"
                   "<\0/\0b\0o\0d\0y\0>\0<\0/\0F\0i\0c\0t\0i\0o\0n\0B\0o\0o\0k\0>\0", 90)},
      {"another root", "<?xml version=\"1.0\"?><html><body><p>Т</p></body></html>"},
      {"a prefixed root", "<fb:FictionBook xmlns:fb=\"urn:x\"><fb:body><fb:p>Т</fb:p></fb:body></fb:FictionBook>"},
      {"no markup", "просто текст"},
      {"nothing but a declaration", "<?xml version=\"1.0\"?>"},
      {"an entity declared",
       "<?xml version=\"1.0\"?><!DOCTYPE FictionBook [<!ENTITY e \"x\">]><FictionBook><body><p>&e;</p></body></FictionBook>"},
      {"too deep", Book("<body>" + Repeated("<section>", 1100) + "<p>т</p>" + Repeated("</section>", 1100) + "</body>")},
      {"too deep after a huge binary in UTF-16 would be seen",
       Book("<body><p>т</p></body>" + Binary("big", Repeated("A", (16u << 20) + 8)))},
      {"a huge binary seen in the bytes",
       Book("<body><section><p>а</p></section><section><p>б</p></section></body>" +
            Binary("big", Repeated("A", (16u << 20) + 8192)))},
      {"too deep after a picture",
       Book("<body><p>т</p></body>" + pictures + "<body>" + Repeated("<section>", 1100) + Repeated("</section>", 1100) + "</body>")},
      {"too many attributes", Book("<body><p" + [] {
                                     std::string attributes;
                                     // Every attribute gets its own name, a0 to a299. A repeated
                                     // name is an error in XML by itself, and the book would then
                                     // be refused or repaired for that and not for the number of
                                     // attributes.
                                     for (int i = 0; i < 300; ++i) attributes += " a" + std::to_string(i) + "=\"v\"";
                                     return attributes;
                                   }() + ">т</p></body>")},
      {"pieces that lean on each other",
       Book(Description() + "<body xmlns:x=\"urn:x\"><title><p>Книга</p></title><epigraph><p>Э</p></epigraph>"
            "<section><p>Раз <a l:href=\"#n1\">1</a></p><title><p>Т <image l:href=\"#kite.png\"/></p></title></section>"
            "<p>между</p><!-- <section>не раздел</section> --><?pi <section>?>"
            "<section x:a=\"a>b\"><![CDATA[<section>]]><p>Два</p><section><p>вложенный</p></section></section>"
            "<section/><section><cite><p>Ц</p></cite></section>текст<image l:href=\"#sky.gif\"/></body>"
            "<body name=\"notes\"><section id=\"n1\"><p>Сноска</p></section></body>" + pictures)},
      {"a piece with broken markup",
       Book(Description() + "<body><section><p>а</p></section><section><p>б &unknown; в</p></section></body>")},
      {"a piece nested too deep",
       Book(Description() + "<body><section><p>а</p></section><section>" + Repeated("<section>", 1100) +
            Repeated("</section>", 1100) + "</section></body>")},
      {"a book of version 1.1",
       "<?xml version=\"1.1\" encoding=\"utf-8\"?><FictionBook><body><section><p>а</p></section>"
       "<section><p>б&#x85;</p></section></body></FictionBook>"},
      {"a book that has the mark of the pieces",
       Book(Description() + "<body><section><p>а</p></section><?zandora-fb2-pieces?><section><p>б</p></section></body>")},
      {"a main body with a name, then another",
       Book("<body name=\"main\"><section><p>а</p></section><section><p>б</p></section></body>")},
      {"too many elements", Book("<body>" + Repeated("<empty-line/>", 530000) + "</body>")},
  };
  // The label is the only thing that tells the books apart in a failure, so a new case needs one
  // of its own.
  for (const auto& c : cases) ExpectSame(c.Label, c.Bytes);
}

// Where a book is cut: at its main body's top-level sections only, past
// comments, CDATA, instructions and quoted '>'; and a book written in any
// other way is not cut at all.
TEST(Fb2PartsTest, TheMainBodyIsCutAtItsTopLevelSectionsOnly) {
  // The declaration in capitals, a line end after it and an attribute on the root are all things
  // that must not keep a book from being cut.
  const std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<FictionBook xmlns=\"urn:fb\">";
  // Five false starts are hidden among the three real ones: a section nested in the first, one
  // each in a comment, a CDATA block and an instruction, and the '>' inside the quotes, which does
  // not end its tag. The second real section closes itself, so it must not be taken as open when
  // the third begins.
  const std::string body = "<body><title><p>Т</p></title><section id=\"a\"><section><p>в</p></section></section>"
                           "<!-- <section> --><![CDATA[<section>]]><?pi <section>?>"
                           "<section x=\"a>b\"/><p>между</p>\n<section><p>с</p></section></body>";
  // The notes have a section as well. It lies after the end of the main body and must not turn up
  // in the list.
  const std::string book = head + "<description/>" + body + "<body name=\"notes\"><section/></body></FictionBook>";
  const std::optional<bookinput::TFb2Cut> cut = bookinput::FindFb2Cut(book);
  // Asserted, since every check after it looks inside the optional.
  ASSERT_TRUE(cut);
  // The tags are kept as they were written, attributes included. The XML declaration before the
  // root is not part of RootTag.
  EXPECT_EQ(cut->RootTag, "<FictionBook xmlns=\"urn:fb\">");
  EXPECT_EQ(cut->BodyTag, "<body>");
  std::vector<std::string> starts;
  // Sections holds byte offsets into the book. Twelve bytes are just enough to tell the starts
  // apart: the nested section would show as a second "<section><p>", and the one in the comment as
  // "<section> --".
  for (const size_t at : cut->Sections) starts.push_back(book.substr(at, 12));
  EXPECT_EQ(starts, (std::vector<std::string>{"<section id=", "<section x=\"", "<section><p>"}));
  // The cut range starts at the first section, so the body's title stays in front of it.
  EXPECT_EQ(cut->Begin, cut->Sections.front());
  // End is the offset of the closing tag itself and so lies one past the last byte of the range.
  // Whatever stands between the sections, such as the loose paragraph, belongs to the range.
  EXPECT_EQ(book.substr(cut->End, 7), "</body>");
  // XML without a declaration is UTF-8 by default, so its absence is no reason to leave a book
  // whole.
  EXPECT_TRUE(bookinput::FindFb2Cut("<FictionBook>" + body + "</FictionBook>")) << "no declaration";

  // Two plain sections that could be cut in an ordinary book. In the cases that use them, it is
  // therefore the frame around them that decides, not the sections.
  const std::string sections = "<section><p>а</p></section><section><p>б</p></section>";
  // Each of these differs from a book that can be cut in one respect. The windows-1251 case holds
  // the same UTF-8 bytes as the others, so the declared name alone is enough. In the last case the
  // closing tag only begins like that of the body: names have to be compared whole, or </bodyx>
  // would pass for </body>.
  const struct {
    const char* Label;
    std::string Bytes;
  } whole[] = {
      {"another encoding", "<?xml version=\"1.0\" encoding=\"windows-1251\"?><FictionBook><body>" + sections + "</body></FictionBook>"},
      {"XML 1.1", "<?xml version=\"1.1\"?><FictionBook><body>" + sections + "</body></FictionBook>"},
      {"a doctype", head + "<!DOCTYPE FictionBook><body>" + sections + "</body></FictionBook>"},
      {"a byte order mark", "\xEF\xBB\xBF<FictionBook><body>" + sections + "</body></FictionBook>"},
      {"another root", "<?xml version=\"1.0\"?><fb:FictionBook xmlns:fb=\"urn:fb\"><body>" + sections + "</body></fb:FictionBook>"},
      {"a named first body", head + "<body name=\"notes\">" + sections + "</body></FictionBook>"},
      {"an entity in the body's tag", head + "<body x=\"&amp;\">" + sections + "</body></FictionBook>"},
      {"the mark", head + "<body>" + sections + "<?zandora-fb2-pieces?></body></FictionBook>"},
      {"no section", head + "<body><p>а</p></body></FictionBook>"},
      {"cut off", head + "<body>" + sections},
      {"a body closed by another tag", head + "<body>" + sections + "</bodyx></FictionBook>"},
  };
  // No cut is a normal answer and not an error, so an empty optional is expected here and no
  // exception. EXPECT lets the loop go on, and the label says which book was cut against the rule.
  for (const auto& c : whole) EXPECT_FALSE(bookinput::FindFb2Cut(c.Bytes)) << c.Label;
}

}  // namespace
