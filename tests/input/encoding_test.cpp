#include "app/input/Encoding.h"

#include <gtest/gtest.h>

#include <span>
#include <string>
#include <vector>

#include "app/input/BookInput.h"
#include "app/input/Cp1251.h"
#include "tests/input/InputTestSupport.h"

namespace {

using testsupport::ShellQuote;

std::span<const uint8_t> Bytes(const std::string& s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

std::string TextOf(const bookinput::TBookInput& book) { return std::string(book.Text.begin(), book.Text.end()); }

bookinput::TBookInput ConvertText(const std::string& bytes, const std::string& encoding = "auto") {
  bookinput::TInputSettings settings;
  settings.Encoding = encoding;
  return bookinput::ConvertBook(Bytes(bytes), "book.txt", settings);
}

// The sample book, turned into another encoding by iconv, gives the pages
// of the cp1251 book byte for byte. Code pages that lack some of the
// book's characters (« » — in KOI8-R, say) are compared with the book
// brought back from them by iconv.
TEST(EncodingTest, TheSampleBookInEveryEncodingGivesTheSamePages) {
  const inputtest::TConverted original = inputtest::Convert(inputtest::SampleBook());
  ASSERT_EQ(original.Status, book::TRunStatus::rsDone) << original.Log.Joined();
  ASSERT_GT(inputtest::Pages(original).size(), 2u);

  struct TCase {
    const char* Iconv;   // target of iconv
    const char* Prefix;  // bytes put before iconv's output (a mark iconv does not write)
    const char* Shown;   // what the log names
    bool Lossy;          // the code page lacks characters of the book
  };
  const TCase cases[] = {
      {"UTF-8", "", "UTF-8", false},          {"UTF-8", "\xEF\xBB\xBF", "UTF-8", false},
      {"UTF-16", "", "UTF-16LE", false},      {"UTF-16BE", "", "UTF-16BE", false},
      {"UTF-16LE", "", "UTF-16LE", false},    {"UTF-32", "", "UTF-32LE", false},
      {"UTF-32BE", "", "UTF-32BE", false},    {"KOI8-R", "", "KOI8-R", true},
      {"CP866", "", "cp866", true},           {"ISO-8859-5", "", "ISO-8859-5", true},
      {"MACCYRILLIC", "", "MacCyrillic", true},
  };
  testsupport::TempDir dir;
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.Iconv) + (c.Prefix[0] ? " with a mark" : ""));
    const std::string file = dir / (std::string(c.Iconv) + (c.Prefix[0] ? "-bom" : "") + ".txt");
    testsupport::WriteFile(file, std::string(c.Prefix));
    const testsupport::CommandResult made = testsupport::Run(
        "iconv -f CP1251 -t " + std::string(c.Iconv) + (c.Lossy ? "//TRANSLIT " : " ") +
        ShellQuote(inputtest::SampleBook()) + " >> " + ShellQuote(file));
    ASSERT_EQ(made.ExitCode, 0) << made.Output;

    const inputtest::TConverted converted = inputtest::Convert(file, {}, "Book", false);
    ASSERT_EQ(converted.Status, book::TRunStatus::rsDone) << converted.Log.Joined();
    EXPECT_NE(converted.Log.Joined().find(std::string("кодировка: ") + c.Shown + "\n"), std::string::npos)
        << converted.Log.Joined();
    if (!c.Lossy) {
      EXPECT_TRUE(converted.Entries == original.Entries);  // pages, indexes, name file, manifest
      continue;
    }
    const std::string back = dir / (std::string(c.Iconv) + "-back.txt");
    ASSERT_EQ(testsupport::Run("iconv -f " + std::string(c.Iconv) + " -t CP1251 " + ShellQuote(file) + " > " +
                               ShellQuote(back)).ExitCode, 0);
    const inputtest::TConverted reference = inputtest::Convert(back, {}, "Book", false);
    ASSERT_EQ(reference.Status, book::TRunStatus::rsDone);
    EXPECT_TRUE(converted.Entries == reference.Entries);
  }
}

// A cp1251 book under default settings gives what exact mode gives, which
// is the classic output: every entry of the exact run byte for byte (files
// that other additions put beside them, such as the full chapter index,
// aside) and the classic log lines, but for the first, which names the
// book whole.
TEST(EncodingTest, ACp1251BookUnderDefaultsIsTheClassicOutput) {
  book::TBookSettings exact;
  exact.Exact = true;
  const inputtest::TConverted classic = inputtest::Convert(inputtest::SampleBook(), exact);
  const inputtest::TConverted fresh = inputtest::Convert(inputtest::SampleBook());
  ASSERT_EQ(classic.Status, book::TRunStatus::rsDone);
  ASSERT_EQ(fresh.Status, book::TRunStatus::rsDone);
  for (const auto& [name, data] : classic.Entries) {
    ASSERT_EQ(fresh.Entries.count(name), 1u) << name;
    EXPECT_TRUE(fresh.Entries.at(name) == data) << name;
  }
  EXPECT_TRUE(inputtest::Pages(fresh) == inputtest::Pages(classic));
  // The input stage adds no line for such a book; the classic lines are all
  // there, in order, among those that other additions write (without the
  // classic tab, which leaves ragged gaps).
  EXPECT_EQ(fresh.Log.Joined().find("кодировка"), std::string::npos) << fresh.Log.Joined();
  ASSERT_FALSE(classic.Log.Lines.empty());
  EXPECT_EQ(classic.Log.Lines[0], "Генерация книги \"Сказка о ветре.\"");
  EXPECT_EQ(fresh.Log.Lines.at(0), "Генерация книги «Сказка о ветре»");
  size_t at = 1;
  for (std::string line : std::span(classic.Log.Lines).subspan(1)) {
    if (const size_t tab = line.find('\t'); tab != std::string::npos) line.erase(tab, 1);
    while (at < fresh.Log.Lines.size() && fresh.Log.Lines[at] != line) ++at;
    EXPECT_LT(at, fresh.Log.Lines.size()) << "missing: " << line << "\nin:\n" << fresh.Log.Joined();
    ++at;
  }

  // Exact mode takes a UTF-8 book as the bytes it is, as the classic run did.
  testsupport::TempDir dir;
  testsupport::WriteFile(dir / "utf8.txt", std::string("Глава 1\nТекст.\n"));
  const inputtest::TConverted raw = inputtest::Convert(dir / "utf8.txt", exact);
  ASSERT_EQ(raw.Status, book::TRunStatus::rsDone);
  EXPECT_EQ(raw.Entries.at("Data1.txt"), std::string("Глава 1\rТекст.\r\r\x0F"));
}

TEST(EncodingTest, DetectionFollowsMarksThenUtf8ThenWideThenTheDetector) {
  struct TCase {
    std::string Bytes;
    const char* Shown;
  };
  const std::string koi8 = "\xf7\xcf\xca\xce\xc1 \xc9 \xcd\xc9\xd2. \xf7\xcf\xca\xce\xc1 \xc9 \xcd\xc9\xd2. "
                           "\xeb\xd2\xc1\xd3\xce\xc1\xd1 \xd4\xd2\xc1\xd7\xc1 \xc9 \xd3\xc9\xce\xc5\xc5 \xce\xc5\xc2\xcf.";
  const TCase cases[] = {
      {"\xEF\xBB\xBFplain", "UTF-8"},
      {std::string("\xFF\xFE\x00\x00", 4) + std::string("a\0\0\0", 4), "UTF-32LE"},
      {std::string("\xFF\xFE", 2) + std::string("a\0", 2), "UTF-16LE"},
      {std::string("\xFE\xFF", 2) + std::string("\0a", 2), "UTF-16BE"},
      {"Война и мир", "UTF-8"},
      {std::string("\x12\x04\x3E\x04 \0a\0", 8), "UTF-16LE"},  // "Во a" without a mark
      {std::string("\x04\x12\x04\x3E\0 \0a", 8), "UTF-16BE"},
      {"only ASCII\r\n", "cp1251"},
      {"\xC2\xEE\xE9\xED\xE0 \xE8 \xEC\xE8\xF0. \xCA\xF0\xE0\xF1\xED\xE0\xFF \xF2\xF0\xE0\xE2\xE0 \xE8 \xF1\xE8\xED\xE5\xE5 \xED\xE5\xE1\xEE.", "cp1251"},
      {koi8, "KOI8-R"},
      // The detector sees a sample from the first letter beyond ASCII on:
      // a long Latin preamble does not fill it, and a long book is judged
      // by its sample as by its whole.
      {std::string(300000, 'a') + "\n" + koi8, "KOI8-R"},
      {[&] { std::string s; while (s.size() < 800000) s += koi8 + "\r\n"; return s; }(), "KOI8-R"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Shown);
    EXPECT_EQ(bookinput::DetectEncoding(Bytes(c.Bytes)).Shown, c.Shown);
  }
}

// The quick verdict on the commonest letters answers only where the
// detector answers the same: the sample book in every single-byte code page
// (decided quickly in three of them), and samples too short or too unclear
// to tell, which it leaves to the detector.
TEST(EncodingTest, TheQuickVerdictAgreesWithTheDetectorOrStaysOut) {
  testsupport::TempDir dir;
  struct TCase {
    const char* Iconv;
    bool Quick;  // the quick verdict decides this one
  };
  const TCase cases[] = {{"CP1251", true}, {"KOI8-R", true}, {"CP866", true},
                         {"ISO-8859-5", false}, {"MACCYRILLIC", false}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Iconv);
    const std::string file = dir / (std::string(c.Iconv) + ".txt");
    ASSERT_EQ(testsupport::Run("iconv -f CP1251 -t " + std::string(c.Iconv) + "//TRANSLIT " +
                               ShellQuote(inputtest::SampleBook()) + " > " + ShellQuote(file)).ExitCode, 0);
    const std::string text = testsupport::ReadFileString(file);
    const bookinput::TTextEncoding detector = bookinput::DetectorVerdict(Bytes(text));
    const std::optional<bookinput::TTextEncoding> quick = bookinput::QuickSingleByteVerdict(Bytes(text));
    EXPECT_EQ(quick.has_value(), c.Quick);
    if (quick) {
      EXPECT_EQ(quick->IconvName, detector.IconvName);
    }
    EXPECT_EQ(bookinput::DetectEncoding(Bytes(text)).IconvName, detector.IconvName);
  }

  const std::string cp1251Sentence =
      "\xC2\xEE\xE9\xED\xE0 \xE8 \xEC\xE8\xF0. \xCA\xF0\xE0\xF1\xED\xE0\xFF \xF2\xF0\xE0\xE2\xE0 "
      "\xE8 \xF1\xE8\xED\xE5\xE5 \xED\xE5\xE1\xEE. ";
  std::string many;
  while (many.size() < 4000) many += cp1251Sentence;
  std::string shouting;  // the same letters, all in capitals: Я outnumbers я
  for (const char c : many) shouting += static_cast<char>(static_cast<uint8_t>(c) >= 0xE0 ? c - 0x20 : c);
  const std::string mixed = many.substr(0, 1200) + std::string(1200, '\xAE');  // cp1251's ® beside its letters
  const std::string unclear[] = {cp1251Sentence, shouting, mixed};
  for (const std::string& text : unclear) EXPECT_FALSE(bookinput::QuickSingleByteVerdict(Bytes(text)).has_value());
  ASSERT_TRUE(bookinput::QuickSingleByteVerdict(Bytes(many)).has_value());
  EXPECT_EQ(bookinput::QuickSingleByteVerdict(Bytes(many))->IconvName, "CP1251");
}

TEST(EncodingTest, NothingReadableAndBinaryFilesAreRefused) {
  struct TCase {
    std::string Bytes;
    const char* Says;
  };
  std::string controls(200, '\x01');
  controls += "text";
  const TCase cases[] = {
      {"", "нет текста"},
      {" \r\n\t\r\n   \n", "нет текста"},
      {std::string("MZ\x90\0\x03\0\0\0\x04\0\0\0\xFF\xFF\0\0", 16) + std::string(100, '\0'), "двоичный"},
      {std::string("text\0more text here, a good deal of it", 39), "двоичный"},
      {controls, "двоичный"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Says);
    try {
      ConvertText(c.Bytes);
      ADD_FAILURE() << "accepted";
    } catch (const bookinput::EBookInputError& error) {
      EXPECT_NE(std::string(error.what()).find(c.Says), std::string::npos) << error.what();
    }
  }
  EXPECT_THROW(ConvertText("text", "no-such-encoding"), bookinput::EBookInputError);
  EXPECT_THROW(ConvertText(std::string("a\0b", 3), "cp1251"), bookinput::EBookInputError);
}

// A refused book stops the run before anything is written.
TEST(EncodingTest, ARefusedBookWritesNothingAndIsNoSuccess) {
  testsupport::TempDir dir;
  testsupport::WriteFile(dir / "blank.txt", std::string("   \r\n\r\n"));
  const inputtest::TConverted converted = inputtest::Convert(dir / "blank.txt");
  EXPECT_EQ(converted.Status, book::TRunStatus::rsFailed);
  EXPECT_FALSE(converted.MidletsWritten);
  ASSERT_EQ(converted.Log.Lines.size(), 1u);
  EXPECT_EQ(converted.Log.Lines[0].rfind("Ошибка: в файле нет текста", 0), 0u) << converted.Log.Lines[0];
}

TEST(EncodingTest, WhatCp1251LacksIsWrittenNearOrCountedAsQuestionMarks) {
  struct TCase {
    const char* Utf8;
    const char* Cp1251;
    size_t Replaced;
  };
  const TCase cases[] = {
      {"«Ёлка» — 5 №… „да“", "\xAB\xA8\xEB\xEA\xE0\xBB \x97 5 \xB9\x85 \x84\xE4\xE0\x93", 0},
      {"café Łódź", "cafe Lodz", 0},
      {"за\xCC\x81мок", "\xE7\xE0\xEC\xEE\xEA", 0},          // a stress mark
      {"a\xE2\x80\x89" "b\xE2\x80\x8B", "a b", 0},               // thin and zero-width spaces
      {"中文 ok", "?? ok", 2},
      {"bad \xFF byte", "bad ? byte", 1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Utf8);
    bookinput::TCp1251Encoder encoder;
    EXPECT_EQ(encoder.Encode(c.Utf8), c.Cp1251);
    EXPECT_EQ(encoder.Replaced(), c.Replaced);
  }
  // The first MiB decides the encoding; a broken byte past it is counted,
  // not lost in silence.
  std::string longer;
  while (longer.size() < (1u << 20)) longer += "Глава и текст.\n";
  const bookinput::TBookInput broken = ConvertText(longer + "\xFF\n");
  EXPECT_EQ(broken.Encoding, "UTF-8");
  EXPECT_EQ(broken.Replaced, 1u);

  const bookinput::TBookInput book = ConvertText("Глава 中 一 二\n");
  EXPECT_EQ(book.Replaced, 3u);
  ASSERT_EQ(book.LogLines.size(), 2u);
  EXPECT_EQ(book.LogLines[0], "кодировка: UTF-8, 3 знака заменены на «?»");
  // Three of eight signs: too many for a Russian book read right.
  EXPECT_EQ(book.LogLines[1].rfind("Предупреждение: 3 из 8 знаков текста заменены на «?»", 0), 0u) << book.LogLines[1];
  EXPECT_EQ(TextOf(book), "\xC3\xEB\xE0\xE2\xE0 ? ? ?\n");
}

// A code page the user names wins over detection.
TEST(EncodingTest, ANamedEncodingIsTaken) {
  const std::string koi8 = "\xf7\xcf\xca\xce\xc1\n";  // "Война" in KOI8-R
  EXPECT_EQ(TextOf(ConvertText(koi8, "koi8-r")), "\xC2\xEE\xE9\xED\xE0\n");
  EXPECT_EQ(TextOf(ConvertText(koi8, "cp1251")), koi8);
  const std::string utf16 = std::string("\x12\x04\x3E\x04\n\0", 6);
  EXPECT_EQ(TextOf(ConvertText(utf16, "utf-16")), "\xC2\xEE\n");
}

}  // namespace
