/*
 * Converts small FB2 books and checks what comes out: the run's status, its log, the chapter list,
 * the text of the pages and the picture entry. The fixture draws one picture per suite and keeps
 * it as base64 text, which the tests put inside the books they write to a temporary folder. Its
 * tests are skipped when there is no Python with Pillow, while the base64 test stands outside the
 * fixture and runs regardless. The volume test drives the book builder itself, because it has to
 * look into the .jar files on disk.
 */
#include "app/input/Fb2.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "app/input/BookInput.h"
#include "tests/input/InputTestSupport.h"

namespace {

using testsupport::ShellQuote;

// A 600x300 RGBA picture, 16 bits a channel and interlaced: all that a
// MIDP 1.0 phone cannot read.
const char kDrawPicture[] = R"PY(
import base64, io, sys
from PIL import Image
img = Image.new('RGBA', (600, 300), (200, 30, 30, 255))
for x in range(0, 600, 7):
    for y in range(300):
        img.putpixel((x, y), (0, 0, 255, 128))
out = io.BytesIO()
img.save(out, 'PNG', interlace=1)
data = out.getvalue()
sys.stdout.write(base64.encodebytes(data).decode())
)PY";

// Writes the test's FB2 book into path in the given encoding (a Python
// codec name) and container ("fb2" or "zip").
const char kWriteBook[] = R"PY(
import sys, zipfile
path, encoding, container, picture = sys.argv[1:5]
xml_encoding = {'utf-8': 'utf-8', 'cp1251': 'windows-1251', 'utf-16': 'utf-16'}[encoding]
book = '''<?xml version="1.0" encoding="%s"?>
<FictionBook xmlns="http://www.gribuser.ru/xml/fictionbook/2.0" xmlns:l="http://www.w3.org/1999/xlink">
<description><title-info><author><first-name>Анна</first-name><last-name>Ветрова</last-name></author>
<book-title>Сказка о ветре</book-title></title-info></description>
<body>
<section><title><p>Часть первая</p></title>
 <epigraph><p>Ветер знает дорогу.</p><text-author>Пословица</text-author></epigraph>
 <section><title><p>Глава 1</p><p>Долина</p></title>
  <p>Жил-был <emphasis>ветер</emphasis>.<a l:href="#n1" type="note">1</a></p>
  <image l:href="#kite.png"/>
  <poem><stanza><v>Первая строка,</v><v>вторая строка.</v></stanza></poem>
  <subtitle>* * *</subtitle>
  <empty-line/>
  <p>Конец главы.<a l:href="#n1">*</a></p>
 </section>
 <section><title><p>Глава 2</p></title>
  <section><title><p>Глава 2.1</p></title><p>Вложенный текст.</p></section>
 </section>
</section>
</body>
<body name="notes"><section id="n1"><title><p>1</p></title><p>Примечание первое.</p></section></body>
<binary id="kite.png" content-type="image/png">%s</binary>
</FictionBook>
''' % (xml_encoding, picture)
data = book.encode(encoding)
if container == 'zip':
    with zipfile.ZipFile(path, 'w', zipfile.ZIP_DEFLATED) as z:
        z.writestr('skazka.fb2', data)
else:
    open(path, 'wb').write(data)
)PY";

// Dir is new for each test, so file names may repeat between tests; the picture is shared by the
// whole suite and must not be changed by a test.
class Fb2Test : public ::testing::Test {
 protected:
  // Runs once, before the suite's first test. Without Pillow it only returns, and SetUp then skips
  // each test; a failed assertion here would leave the picture text empty.
  static void SetUpTestSuite() {
    if (inputtest::ImagingPython().empty()) return;
    const testsupport::CommandResult drawn = inputtest::RunImaging(kDrawPicture, {});
    ASSERT_EQ(drawn.ExitCode, 0) << drawn.Output;
    // The script prints base64 broken into lines, and the text is kept as printed, so the books
    // carry line breaks inside their binary element as well.
    Picture() = drawn.Output;
  }
  // The string is made on the first call and returned by reference, which lets SetUpTestSuite fill
  // it by assignment and later tests read the same object.
  static std::string& Picture() {
    static std::string picture;
    return picture;
  }
  // A skip raised in SetUp keeps the test's body from running, so the bodies need no check of
  // their own for Python.
  void SetUp() override {
    if (inputtest::ImagingPython().empty()) GTEST_SKIP() << "no Python with Pillow to draw the pictures";
  }

  // The order of the arguments is the one the script unpacks. An encoding missing from the
  // script's table ends it with an error, which shows up as the exit code.
  std::string WriteBook(const std::string& name, const std::string& encoding, const std::string& container) {
    const std::string path = Dir / name;
    const testsupport::CommandResult made =
        testsupport::RunPython(kWriteBook, {path, encoding, container, Picture()});
    // EXPECT and not ASSERT: a fatal assertion returns without a value, which a function returning
    // a string cannot do.
    EXPECT_EQ(made.ExitCode, 0) << made.Output;
    return path;
  }

  testsupport::TempDir Dir;
};

TEST_F(Fb2Test, SectionsPoemsNotesAndPicturesBecomeTheBooksPages) {
  // One book in three encodings, zipped, and under a name with no extension, where the name gives
  // no hint of the format. The results must not differ between the cases.
  const struct {
    const char* Name;
    const char* Encoding;
    const char* Container;
  } cases[] = {
      {"book.fb2", "utf-8", "fb2"},
      {"book1251.fb2", "cp1251", "fb2"},
      {"book16.fb2", "utf-16", "fb2"},
      {"book.fb2.zip", "utf-8", "zip"},
      {"book-without-extension", "utf-8", "fb2"},
  };
  // The pages of the first case, against which those of the later cases are compared.
  std::map<std::string, std::string> firstPages;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const inputtest::TConverted converted = inputtest::Convert(WriteBook(c.Name, c.Encoding, c.Container));
    ASSERT_EQ(converted.Status, book::TRunStatus::rsDone) << converted.Log.Joined();
    EXPECT_NE(converted.Log.Joined().find("формат: FB2, кодировка: "), std::string::npos) << converted.Log.Joined();
    EXPECT_NE(converted.Log.Joined().find(", 1 изображение\n"), std::string::npos) << converted.Log.Joined();
    // The two paragraphs of one title are joined by a full stop and a blank, nested sections stand
    // in the same flat list as their parents, and the untitled notes body gets a heading of its
    // own.
    EXPECT_EQ(inputtest::Chapters(converted),
              (std::vector<std::string>{"Часть первая", "Глава 1. Долина", "Глава 2", "Глава 2.1", "Примечания"}));
    const std::string text = inputtest::PageText(converted);
    // Searching backwards from position 0 can match only at the very start, so this asks whether
    // the text begins with the author and the title.
    EXPECT_EQ(text.rfind("Анна Ветрова\nСказка о ветре\n", 0), 0u) << text;
    // A note link keeps its own text in brackets, so links reading 1 and * to the same note give
    // [1] and [*]. The note itself is marked by its title, [1]. The empty-line element after the
    // subtitle adds no second blank line to the one already there.
    for (const char* expected :
         {"\n  Ветер знает дорогу.\nПословица\n", "\n  Жил-был ветер.[1]\n", "\n[[kite.png]]\n[[kite.png]]1\n",
          "\n  Первая строка,\n  вторая строка.\n\n* * *\n\n  Конец главы.[*]\n", "\n  Вложенный текст.\n",
          "\n\n\nПримечания\n\n  [1] Примечание первое.\n"}) {
      EXPECT_NE(text.find(expected), std::string::npos) << "missing: " << expected << "\nin:\n" << text;
    }
    // Headings only where the book has them: two empty lines nowhere else.
    size_t runs = 0;
    // Stepping by three counts runs without overlap: three line ends are one run, and four are
    // still one. The five expected are the five headings of the chapter list.
    for (size_t at = text.find("\n\n\n"); at != std::string::npos; at = text.find("\n\n\n", at + 3)) ++runs;
    EXPECT_EQ(runs, 5u) << text;
    // Byte for byte the same pages are expected whatever the encoding or container; the first case
    // is compared with itself.
    if (firstPages.empty()) firstPages = inputtest::Pages(converted);
    EXPECT_TRUE(inputtest::Pages(converted) == firstPages);

    // Must hold before the at() below, which throws when the entry is missing.
    ASSERT_EQ(converted.Entries.count("kite.png"), 1u);
    testsupport::WriteFile(Dir / "kite.png", converted.Entries.at("kite.png"));
    // Pillow reads the stored picture back. The scale is 240/600 = 0.4, so output column 1 covers
    // source columns 2.5 to 5, which lie between the half-transparent blue columns 0 and 7; that
    // is why the pixel is plain red.
    const testsupport::CommandResult seen = inputtest::RunImaging(
        "import sys\nfrom PIL import Image\nimg = Image.open(sys.argv[1])\n"
        "print(img.format, img.mode, img.size, img.info.get('interlace', 0), img.getpixel((1, 1)))",
        {Dir / "kite.png"});
    // Scaled to 240 wide, RGB of 8 bits, no interlace; red laid on nothing.
    EXPECT_EQ(seen.Output, "PNG RGB (240, 120) 0 (200, 30, 30)\n");
  }
}

// Refusals must come with a reason in the log's last line and without midlets; markup that is
// merely damaged must still give a book.
TEST_F(Fb2Test, HostileAndBrokenBooksAreRefusedOrRecovered) {
  std::string laughs = "<?xml version=\"1.0\"?>\n<!DOCTYPE lolz [\n<!ENTITY lol \"lol\">\n";
  for (int i = 1; i <= 9; ++i) {
    laughs += "<!ENTITY lol" + std::to_string(i) + " \"";
    // The first level repeats the unnumbered lol, and each later one repeats the level before it
    // ten times. Level 1 stands for 10 copies, level 2 for 100, level 9 for 10^9, from a file of
    // about a hundred references.
    for (int k = 0; k < 10; ++k) laughs += i == 1 ? "&lol;" : "&lol" + std::to_string(i - 1) + ";";
    laughs += "\">\n";
  }
  laughs += "]>\n<FictionBook><body><section><p>&lol9;</p></section></body></FictionBook>\n";
  const std::string xxe =
      "<?xml version=\"1.0\"?>\n<!DOCTYPE x [<!ENTITY e SYSTEM \"file:///etc/passwd\">]>\n"
      "<FictionBook><body><section><p>&e;</p></section></body></FictionBook>\n";
  std::string huge = "<?xml version=\"1.0\"?>\n<FictionBook><body><section><p>Текст</p></section></body>"
                     "<binary id=\"a\" content-type=\"image/png\">";
  // 104857600 letters A: a valid base64 character, and a count divisible by four, so the text is
  // well formed and would decode to 75 MiB.
  huge.append(100u << 20, 'A');
  huge += "</binary></FictionBook>\n";

  const struct {
    const char* Name;
    // References, so that the table does not copy the 100 MiB string; the strings above must
    // outlive the table.
    const std::string& Bytes;
    const char* Says;
  } cases[] = {
      {"laughs.fb2", laughs, "сущности"},
      {"xxe.fb2", xxe, "сущности"},
      {"huge.fb2", huge, "base64"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    testsupport::WriteFile(Dir / c.Name, c.Bytes);
    // A steady clock, so that a change of the system time during the run cannot upset the limit.
    const auto started = std::chrono::steady_clock::now();
    const inputtest::TConverted converted = inputtest::Convert(Dir / c.Name);
    EXPECT_EQ(converted.Status, book::TRunStatus::rsFailed);
    EXPECT_FALSE(converted.MidletsWritten);
    // Calling back() on an empty vector is undefined, so the test has to stop here if nothing was
    // logged.
    ASSERT_FALSE(converted.Log.Lines.empty());
    EXPECT_NE(converted.Log.Lines.back().find(c.Says), std::string::npos) << converted.Log.Lines.back();
    // Refused at the declarations, not after expanding them: far below the
    // time an expansion of 10^9 characters would take.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
  }

  // A ZIP bomb: a zipped "FB2" of 100 MiB of blanks stops at the limit.
  const testsupport::CommandResult bomb = testsupport::RunPython(
      "import sys, zipfile\n"
      "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:\n"
      "    with z.open('bomb.fb2', 'w', force_zip64=True) as f:\n"
      "        for i in range(100): f.write(b' ' * (1 << 20))\n",
      {Dir / "bomb.fb2.zip"});
  // Checked first, so that a failure to build the archive is not taken for a refusal of the book.
  ASSERT_EQ(bomb.ExitCode, 0) << bomb.Output;
  const inputtest::TConverted bombed = inputtest::Convert(Dir / "bomb.fb2.zip");
  EXPECT_EQ(bombed.Status, book::TRunStatus::rsFailed);
  ASSERT_FALSE(bombed.Log.Lines.empty());
  EXPECT_NE(bombed.Log.Lines.back().find("bomb.fb2"), std::string::npos) << bombed.Log.Lines.back();

  // Unclosed markup is read as far as it goes, with a warning that says where.
  testsupport::WriteFile(Dir / "broken.fb2",
                         std::string("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<FictionBook><body><section>"
                                     "<p>Текст <emphasis>один</p><p>два</p></section></body>\n"));
  const inputtest::TConverted broken = inputtest::Convert(Dir / "broken.fb2");
  ASSERT_EQ(broken.Status, book::TRunStatus::rsDone) << broken.Log.Joined();
  EXPECT_NE(broken.Log.Joined().find("Предупреждение: FB2 с ошибками разметки, строка "), std::string::npos)
      << broken.Log.Joined();
  // The unclosed emphasis must not cost its own words: the text before and inside it stays one
  // line.
  EXPECT_NE(inputtest::PageText(broken).find("Текст один"), std::string::npos);

  // A FictionBook with no text in it is refused as an empty book.
  testsupport::WriteFile(Dir / "empty.fb2", std::string("<?xml version=\"1.0\"?><FictionBook><body/></FictionBook>"));
  const inputtest::TConverted empty = inputtest::Convert(Dir / "empty.fb2");
  EXPECT_EQ(empty.Status, book::TRunStatus::rsFailed);
  EXPECT_NE(empty.Log.Joined().find("нет текста"), std::string::npos);
}

// The title once: a main body that opens with its own title page shows that
// one alone; a book without one opens with the description's authors and title.
TEST_F(Fb2Test, TheBooksTitleShowsOnce) {
  // Leaves the FictionBook element open; each case adds its body and the closing tag.
  const std::string head = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<FictionBook><description><title-info>"
                           "<author><first-name>Анна</first-name><last-name>Ветрова</last-name></author>"
                           "<book-title>Сказка о ветре</book-title></title-info></description>";
  const struct {
    const char* Body;
    // The literals are split after \xA0 because a hex escape takes in all hex digits that follow,
    // the digit 1 included. C2 A0 is the no-break space in UTF-8.
    const char* Opening;
  } cases[] = {
      {"<body><title><p>Анна Ветрова</p><p>Сказка о ветре</p></title><section><title><p>Глава 1</p></title>"
       "<p>Текст.</p></section></body>",
       "Анна Ветрова. Сказка о ветре\n\n\nГлава\xC2\xA0" "1\n"},  // the keyword's blank made no-break
      {"<body><section><title><p>Глава 1</p></title><p>Текст.</p></section></body>",
       "Анна Ветрова\nСказка о ветре\n\n\nГлава\xC2\xA0" "1\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Body);
    testsupport::WriteFile(Dir / "titled.fb2", head + c.Body + "</FictionBook>");
    const inputtest::TConverted converted = inputtest::Convert(Dir / "titled.fb2");
    ASSERT_EQ(converted.Status, book::TRunStatus::rsDone) << converted.Log.Joined();
    const std::string text = inputtest::PageText(converted);
    size_t titles = 0;
    for (size_t at = text.find("Сказка о ветре"); at != std::string::npos; at = text.find("Сказка о ветре", at + 1)) ++titles;
    EXPECT_EQ(titles, 1u) << text;
    EXPECT_NE(text.find(c.Opening), std::string::npos) << text;
  }
}

// The book's pictures go into every volume, as the picture folder's do,
// whether volumes are cut by pages or by the size of their .jar.
TEST_F(Fb2Test, EveryVolumeCarriesTheBooksPictures) {
  std::string book = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<FictionBook xmlns:l=\"http://www.w3.org/1999/xlink\">"
                     "<body><section><title><p>Глава 1</p></title><image l:href=\"#kite.png\"/>";
  for (int i = 0; i < 400; ++i) book += "<p>Абзац номер " + std::to_string(i) + ", довольно длинный, чтобы страниц стало много.</p>";
  book += "</section></body><binary id=\"kite.png\" content-type=\"image/png\">" + Picture() + "</binary></FictionBook>";
  testsupport::WriteFile(Dir / "long.fb2", book);
  // Each pass sets just one of the two limits, so each way of cutting is tried alone.
  for (const bool bySize : {false, true}) {
    SCOPED_TRACE(bySize ? "volumes by size" : "volumes by pages");
    // A new folder for each pass; otherwise volumes left by the first could be counted in the
    // second.
    testsupport::TempDir work;
    book::TBookSettings settings;
    settings.SourcePath = Dir / "long.fb2";
    settings.BookName = "Long";
    settings.WorkDir = work.Path();
    settings.TemplatePath = inputtest::SharedTemplate();
    if (bySize) settings.MaxJarSize = 2600;
    else settings.PageLimit = 1;
    inputtest::TLinesLog log;
    book::TBookBuilder builder;
    ASSERT_EQ(builder.ConvertBook(settings, log), book::TRunStatus::rsDone) << log.Joined();
    int volumes = 0;
    // The first volume bears the plain name and the next ones a number from 2. The search stops at
    // the first gap and looks at three volumes at most.
    for (const std::string name : {"Long", "Long2", "Long3"}) {
      const std::string jar = work / ("Midlets/" + name + ".jar");
      if (!std::filesystem::exists(jar)) break;
      ++volumes;
      bool found = false;
      for (const testsupport::ZipEntry& entry : testsupport::ReadArchiveWithPython(jar)) found |= entry.Name == "kite.png";
      EXPECT_TRUE(found) << name;
    }
    // Without a second volume the loop above would have proved nothing about volumes.
    EXPECT_GE(volumes, 2) << log.Joined();
  }
}

TEST(Base64Test, DecodesFb2BinariesAndRefusesOtherText) {
  // SGVs gives Hel and bG8= gives lo; the line ends, within the text and after it, are passed
  // over.
  EXPECT_EQ(bookinput::DecodeBase64("SGVs\nbG8=\r\n"), (std::vector<uint8_t>{'H', 'e', 'l', 'l', 'o'}));
  // Empty text is a success with no bytes, distinct from the nullopt of a refusal.
  EXPECT_EQ(bookinput::DecodeBase64(""), std::vector<uint8_t>{});
  EXPECT_EQ(bookinput::DecodeBase64("SGVsbG8*"), std::nullopt);
  // Padding may only end the text; here data follows it.
  EXPECT_EQ(bookinput::DecodeBase64("SGV=sbG8"), std::nullopt);
  // One character carries 6 bits, too few for a byte.
  EXPECT_EQ(bookinput::DecodeBase64("S"), std::nullopt);
}

}  // namespace
