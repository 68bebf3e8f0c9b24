// Books whose markup is odd or hostile: nothing of their text is dropped
// without a line that says so, and nothing is taken for text that is not.
#include "app/input/BookInput.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "app/input/InputCancel.h"
#include "app/input/Xhtml.h"
#include "app/input/Xml.h"
#include "platform/CodePage.h"
#include "tests/input/InputTestSupport.h"

namespace {

std::string Cp(const std::string& utf8) { return platform::Utf8ToAnsi(utf8); }

bookinput::TBookInput ConvertBytes(const std::string& bytes, const std::string& name,
                                   bookinput::TInputSettings settings = {}) {
  return bookinput::ConvertBook(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), name, settings);
}

std::string TextOf(const bookinput::TBookInput& book) { return std::string(book.Text.begin(), book.Text.end()); }

std::string Fb2(const std::string& body, const std::string& more = "") {
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<FictionBook xmlns=\"http://www.gribuser.ru/xml/fictionbook/2.0\">"
         "<description><title-info><book-title>Книга</book-title></title-info></description><body>" +
         body + "</body>" + more + "</FictionBook>\n";
}

// A paragraph beyond libxml2's own limit of 10 MB for one text was cut, and
// everything after it dropped.
TEST(MarkupTest, AParagraphOfAnyLengthIsKeptWhole) {
  std::string paragraph;
  while (paragraph.size() < (12u << 20)) paragraph += "слово ";
  const struct {
    const char* Name;
    std::string Bytes;
  } cases[] = {
      {"long.fb2", Fb2("<section><p>" + paragraph + "</p><p>Конец книги.</p></section>")},
      {"long.html", "<html><body><p>" + paragraph + "</p><p>Конец книги.</p></body></html>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const bookinput::TBookInput book = ConvertBytes(c.Bytes, c.Name);
    const std::string text = TextOf(book);
    EXPECT_GT(text.size(), paragraph.size() / 2);
    EXPECT_NE(text.find(Cp("Конец книги.")), std::string::npos);
    for (const std::string& line : book.LogLines) EXPECT_EQ(line.find("Предупреждение"), std::string::npos) << line;
  }
}

// Sections nested to the limit keep every paragraph; one level deeper and
// the book is refused with a line that says why, not read in part.
TEST(MarkupTest, NestingIsReadToTheLimitAndRefusedBeyondIt) {
  // FictionBook and body hold the sections; the paragraph is one deeper.
  const int deepest = bookinput::kMaxNesting - 3;
  for (const int depth : {1, 300, deepest, deepest + 1, 5000}) {
    SCOPED_TRACE(depth);
    std::string body;
    for (int i = 0; i < depth; ++i) body += "<section><p>Уровень " + std::to_string(i) + ".</p>";
    body += "<p>Самый глубокий абзац.</p>";
    for (int i = 0; i < depth; ++i) body += "</section>";
    body += "<section><p>После всего.</p></section>";
    if (depth <= deepest) {
      const std::string text = TextOf(ConvertBytes(Fb2(body), "deep.fb2"));
      EXPECT_NE(text.find(Cp("Самый глубокий абзац.")), std::string::npos);
      EXPECT_NE(text.find(Cp("Уровень " + std::to_string(depth - 1) + ".")), std::string::npos);
      EXPECT_NE(text.find(Cp("После всего.")), std::string::npos);
    } else {
      try {
        ConvertBytes(Fb2(body), "deep.fb2");
        ADD_FAILURE() << "read";
      } catch (const bookinput::EBookInputError& error) {
        EXPECT_STREQ(error.what(), "FB2: элементы вложены глубже 1000 уровней; такие файлы не читаются");
      }
    }
  }
}

// XHTML chapters use HTML's named entities without declaring them; each
// is read as the character it names, with or without a doctype.
TEST(MarkupTest, HtmlEntitiesInXhtmlAreTheirCharacters) {
  const std::string body = "<body><p>главы&nbsp;сноска &mdash; &laquo;да&raquo;&hellip; &amp; &#1105;</p></body></html>";
  const std::string expected = "  " + Cp("главы\u00A0сноска — «да»… & ё") + "\r\n";
  const std::string doctype =
      "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.1//EN\" \"http://www.w3.org/TR/xhtml11/DTD/xhtml11.dtd\">";
  for (const std::string& head : {std::string(), doctype}) {
    SCOPED_TRACE(head);
    const std::string xhtml = "<?xml version=\"1.0\" encoding=\"utf-8\"?>" + head +
                              "<html xmlns=\"http://www.w3.org/1999/xhtml\">" + body;
    bookinput::TParsedXml parsed =
        bookinput::ParseXml(std::span(reinterpret_cast<const uint8_t*>(xhtml.data()), xhtml.size()), "chapter.xhtml");
    EXPECT_EQ(parsed.Warning, "");
    bookinput::TTextWriter writer;
    bookinput::TXhtmlSink sink{writer, nullptr, {}};
    bookinput::WriteXhtml(parsed.Doc.get(), sink);
    EXPECT_EQ(writer.Text(), expected);
  }
}

// An HTML page with an internal subset: the subset is no text of the page.
TEST(MarkupTest, AnHtmlInternalSubsetIsIgnored) {
  const std::string page =
      "<!DOCTYPE html [\n<!ENTITY x \"икс\">\n<!ELEMENT p ANY>\n]>\n<html><head><meta charset=\"utf-8\"></head>"
      "<body><p>Текст страницы.</p></body></html>";
  const std::string text = TextOf(ConvertBytes(page, "page.html"));
  EXPECT_EQ(text, "  " + Cp("Текст страницы.") + "\r\n");
}

// Text where the format does not expect it is still the book's text.
TEST(MarkupTest, Fb2TextInUnexpectedPlacesIsKept) {
  const struct {
    const char* Where;
    std::string Body;
    std::string More;
    const char* Kept;
  } cases[] = {
      {"a date in a section", "<section><p>Абзац.</p><date>12 мая 1999</date></section>", "", "12 мая 1999"},
      {"a verse outside a poem", "<section><v>Одинокая строка</v></section>", "", "Одинокая строка"},
      {"a stanza outside a poem", "<section><stanza><v>Строфа сама</v></stanza></section>", "", "Строфа сама"},
      {"a paragraph in a poem", "<section><poem><stanza><v>Стих</v></stanza><p>Проза в стихах</p></poem></section>",
       "", "Проза в стихах"},
      {"an unknown element", "<section><aside><p>Сбоку</p></aside></section>", "", "Сбоку"},
      {"a subtitle in a note", "<section><p>Текст.</p></section>",
       "<body name=\"notes\"><section id=\"n1\"><title><p>1</p></title><p>Первое.</p>"
       "<subtitle>Подзаголовок примечания</subtitle><cite><p>Цитата в примечании</p></cite></section></body>",
       "Цитата в примечании"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Where);
    const std::string text = TextOf(ConvertBytes(Fb2(c.Body, c.More), "odd.fb2"));
    EXPECT_NE(text.find(Cp(c.Kept)), std::string::npos) << platform::AnsiToUtf8(text);
  }
}

// A picture skipped is told once, as skipped, not again as missing.
TEST(MarkupTest, ASkippedPictureIsToldOnce) {
  const std::string book = Fb2("<section><p>Текст.</p><image xlink:href=\"#bad\"/><image xlink:href=\"#none\"/></section>",
                               "<binary id=\"bad\" content-type=\"image/png\">!!! no base64 !!!</binary>");
  const std::string linked = std::string(book).replace(book.find("<FictionBook "), 13,
                                                       "<FictionBook xmlns:xlink=\"http://www.w3.org/1999/xlink\" ");
  const bookinput::TBookInput converted = ConvertBytes(linked, "pictures.fb2");
  EXPECT_EQ(converted.LogLines, (std::vector<std::string>{"формат: FB2, кодировка: UTF-8",
                                                          "Предупреждение: изображение «bad» пропущено: не base64.",
                                                          "Предупреждение: 1 ссылка на изображение без самих изображений."}));
}

// A text that came out largely as '?' ends with a warning; a forced
// encoding that explains it is named.
TEST(MarkupTest, ATextLargelyOfQuestionMarksIsWarnedOf) {
  const std::string cp1251 = Cp("Глава первая. Жил-был ветер, и дул он над долиной.\n");
  std::string chinese;
  for (int i = 0; i < 20; ++i) chinese += "中文字 ";
  const struct {
    const char* Case;
    std::string Bytes;
    const char* Encoding;
    const char* Warning;  // the start of the last log line; empty: no warning
  } cases[] = {
      {"cp1251 read as UTF-8", cp1251, "utf-8",
       // 38 letters, each an invalid byte in UTF-8, among 42 signs.
       "Предупреждение: 38 из 42 знаков текста заменены на «?» (больше 5%): кодировка «utf-8» задана в настройках и "
       "этой книге, похоже, не подходит; сама программа прочла бы её как cp1251."},
      {"a text cp1251 lacks", chinese + "\n", "auto", "Предупреждение: 60 из 60 знаков текста заменены на «?»"},
      {"one sign in a hundred", std::string(99, 'a') + "中\n", "auto", ""},
      {"cp1251 as it is", cp1251, "auto", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Case);
    bookinput::TInputSettings settings;
    settings.Encoding = c.Encoding;
    const bookinput::TBookInput book = ConvertBytes(c.Bytes, "book.txt", settings);
    const std::string last = book.LogLines.empty() ? "" : book.LogLines.back();
    if (*c.Warning) {
      EXPECT_EQ(last.rfind(c.Warning, 0), 0u) << last;
    } else {
      EXPECT_EQ(last.find("Предупреждение"), std::string::npos) << last;
    }
  }
}

// A set flag stops the stage at its next safe point, in every format; set
// midway, it stops a long book before its end.
TEST(MarkupTest, ACancelStopsTheStage) {
  std::atomic<bool> cancel{true};
  bookinput::TInputSettings settings;
  settings.Cancel = &cancel;
  for (const auto& [name, bytes] : std::vector<std::pair<std::string, std::string>>{
           {"book.txt", "Текст книги.\n"},
           {"book.fb2", Fb2("<section><p>Текст.</p></section>")},
           {"book.html", "<html><body><p>Текст.</p></body></html>"}}) {
    SCOPED_TRACE(name);
    EXPECT_THROW(ConvertBytes(bytes, name, settings), bookinput::EInputCancelled);
  }

  std::string body;
  while (body.size() < (96u << 20)) body += "<section><p>Абзац длинной книги, которую читать долго.</p></section>\n";
  const std::string book = Fb2(body);
  std::atomic<bool> later{false};
  settings.Cancel = &later;
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    later = true;
  });
  EXPECT_THROW(ConvertBytes(book, "long.fb2", settings), bookinput::EInputCancelled);
  stopper.join();

  // The run turns the stage's stop into its own: one line, nothing written.
  testsupport::TempDir dir;
  testsupport::WriteFile(dir / "long.fb2", book);
  std::atomic<bool> stop{false};
  book::TBookSettings run;
  run.Cancel = &stop;
  std::thread runStopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    stop = true;
  });
  const inputtest::TConverted converted = inputtest::Convert(dir / "long.fb2", run);
  runStopper.join();
  EXPECT_EQ(converted.Status, book::TRunStatus::rsCancelled);
  ASSERT_FALSE(converted.Log.Lines.empty());
  EXPECT_EQ(converted.Log.Lines.back(), "Отменено: мидлет «Book» не создан, прежние его файлы не тронуты.");
  EXPECT_FALSE(converted.MidletsWritten);
}

}  // namespace
