#include "app/core/prepare/Hyphenate.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "app/core/TextBuffers.h"
#include "platform/CodePage.h"

namespace {

std::string Ansi(const std::string& utf8) { return platform::Utf8ToAnsi(utf8); }

std::span<const uint8_t> Bytes(const std::string& s) {
  return std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(s.data()), s.size());
}

// The cp1251 text in UTF-8 with each soft hyphen shown as «=».
std::string Shown(const std::string& ansi) {
  std::string out;
  for (const char c : ansi) {
    if (static_cast<uint8_t>(c) == book::kSoftHyphen) {
      out += platform::AnsiToUtf8(std::string(1, '='));
    } else {
      out += platform::AnsiToUtf8(std::string(1, c));
    }
  }
  return out;
}

std::string Hyphenated(const std::string& utf8word) {
  const std::string word = Ansi(utf8word);
  std::string out;
  size_t next = 0;
  const std::vector<size_t> points = book::HyphenPoints(Bytes(word));
  for (size_t k = 0; k < word.size(); ++k) {
    if (next < points.size() && points[next] == k) out += '=', ++next;
    out += word[k];
  }
  return platform::AnsiToUtf8(out);
}

// The rules' own examples, each rule in turn.
TEST(HyphenateTest, WordsBreakBetweenSyllablesByTheRules) {
  const struct {
    const char* Word;
    const char* Expected;
  } cases[] = {
      // A lone consonant between vowels starts the next syllable.
      {"корова", "ко=ро=ва"}, {"машина", "ма=ши=на"}, {"учитель", "учи=тель"}, {"встреча", "встре=ча"},
      // Of two consonants or more the first stays behind.
      {"карман", "кар=ман"}, {"сестра", "сес=тра"}, {"яблоко", "яб=ло=ко"}, {"тонна", "тон=на"},
      {"Россия", "Рос=сия"},
      // Two vowels meet.
      {"поэт", "по=эт"},
      // й, ь and ъ go with the letter before them.
      {"чайка", "чай=ка"}, {"зайчик", "зай=чик"}, {"война", "вой=на"}, {"район", "рай=он"},
      {"большой", "боль=шой"}, {"подъезд", "подъ=езд"}, {"объём", "объ=ём"},
      // No part of a single letter, none without a vowel.
      {"ёжик", "ёжик"}, {"оса", "оса"}, {"семья", "семья"}, {"класс", "класс"}, {"вдруг", "вдруг"},
      // Capitals follow the same rules; a word with other letters is left whole.
      {"МАШИНА", "МА=ШИ=НА"}, {"кофеmaker", "кофеmaker"},
  };
  for (const auto& c : cases) EXPECT_EQ(Hyphenated(c.Word), c.Expected) << c.Word;
}

// In a text: every word of a paragraph, each part of a compound alone;
// never a line that may be a chapter's title (the first, one after two
// empty lines, a bracket line, a keyword's line), an abbreviation, or a
// word beside digits, Latin letters or a soft hyphen of its own; the line
// ends stay as they are.
TEST(HyphenateTest, TextKeepsItsHeadingsAbbreviationsAndLineEnds) {
  const std::string text = Ansi(
      "Начало книги\r\n"
      "  Молоко и машина, СССР и Россия: кто-нибудь 3молоко молокоX мо\xC2\xADлоко.\r\n"
      "\r\n\r\n"
      "Заголовок длинный\r\n"
      "[[Картинка]]\r\n"
      "Глава вторая\r\n"
      "  Корова\r"
      "  Машина\n");
  const std::vector<uint8_t> out = book::HyphenateText(Bytes(text));
  EXPECT_EQ(Shown(std::string(out.begin(), out.end())),
            "Начало книги\r\n"
            "  Мо=ло=ко и ма=ши=на, СССР и Рос=сия: кто-ни=будь 3молоко молокоX мо=локо.\r\n"
            "\r\n\r\n"
            "Заголовок длинный\r\n"
            "[[Картинка]]\r\n"
            "Глава вторая\r\n"
            "  Ко=ро=ва\r"
            "  Ма=ши=на\n");
}

// Pieces hyphenated side by side join into what one pass writes: random
// texts of words, empty lines, title lines and every kind of line end, cut
// anywhere from every line to a few pieces.
TEST(HyphenateTest, PiecesOnThreadsGiveTheOnePassText) {
  const char* const parts[] = {"корова ", "машина", " ", "\t", "Глава ", "[[pic]]", "СССР ", "кто-нибудь ",
                               "молокоX ", "\r\n", "\r", "\n", "\r\n\r\n", "\n\r", "\r\r\n", "  "};
  std::mt19937 random(31);
  for (int round = 0; round < 200; ++round) {
    std::string utf8;
    const int count = static_cast<int>(random() % 300);
    for (int i = 0; i < count; ++i) utf8 += parts[random() % std::size(parts)];
    const std::string text = Ansi(utf8);
    const std::vector<uint8_t> one = book::HyphenateText(Bytes(text));
    for (const int threads : {2, 3, 8}) {
      for (const size_t piece : {size_t{1}, size_t{5}, size_t{40}, size_t{700}}) {
        ASSERT_EQ(book::HyphenateText(Bytes(text), nullptr, threads, piece), one)
            << "round " << round << ", " << threads << " threads, pieces of " << piece << ": " << utf8;
      }
    }
  }
}

// The run's buffer hyphenated: where its room holds the result (a markup
// book's buffer held the longer source), in place over the old text, with
// old bytes behind it; where it does not, in a new buffer. Either way the
// text up to its zero byte is the one-pass result, in pieces on threads.
TEST(HyphenateTest, TheRunsBufferGetsTheOnePassTextWithOrWithoutRoom) {
  std::string utf8;
  std::mt19937 random(7);
  const char* const words[] = {"корова ", "машина ", "молоко ", "Глава\r\n", "кто-нибудь ", "\r\n\r\n"};
  utf8 += "Заголовок\r\n";
  while (utf8.size() < 3 * book::kHyphenatePiece) utf8 += words[random() % std::size(words)];
  const std::string text = Ansi(utf8);
  const std::vector<uint8_t> one = book::HyphenateText(Bytes(text));
  ASSERT_GT(one.size(), text.size());
  for (const size_t room : {text.size() + 1, 3 * text.size() + book::kMinBufferSize}) {
    book::TTextBuffers buffers;
    buffers.TextBuf.reserve(room);
    buffers.TextBuf.assign(room, uint8_t{'x'});
    std::memcpy(buffers.TextBuf.data(), text.data(), text.size());
    buffers.TextBuf[text.size()] = 0;
    book::HyphenateBook(buffers, nullptr, 4);
    const std::vector<uint8_t>& out = buffers.TextBuf;
    ASSERT_GT(out.size(), one.size()) << "room " << room;
    EXPECT_GE(out.size(), book::kMinBufferSize);
    EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(one.size())), one)
        << "room " << room;
    EXPECT_EQ(out[one.size()], 0) << "room " << room;
  }
}

}  // namespace
