#include "app/core/MidletName.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using book::TNameSpelling;

TEST(MidletNameTest, ProposedFromTheFileNameInBothSpellings) {
  const struct {
    const char* Path;
    const char* Classic;
    const char* Readable;
  } cases[] = {
      {"Война и мир.txt", "VojnaIMir", "VoynaIMir"},
      {"Щит и меч.txt", "WitIMeq", "ShchitIMech"},
      {"Малая.txt", "Malaa", "Malaya"},
      {"Большая.txt", "Boljwaa", "Bolshaya"},
      {"Щука.txt", "Wuka", "Shchuka"},
      {"Чай.txt", "Qaj", "Chay"},
      {"Щука и ёж.txt", "WukaIEh", "ShchukaIYozh"},
      {"Хижина в Цхинвали.txt", "XihinaVCxinvali", "KhizhinaVTskhinvali"},
      {"Юла, ящик, ёлка.txt", "UlaAwikElka", "YulaYashchikYolka"},
      {"my book.txt", "mybook", "myBook"},  // classic: a Latin letter after a blank stays small
      {"andreev-1907-iuda_iskariot.txt", "andreev1907iudaiskariot", "andreev1907IudaIskariot"},
      {"Иуда-искариот Андреева.txt", "IudaiskariotAndreeva", "IudaIskariotAndreeva"},
      {"Книга 2 часть.txt", "Kniga2Qastj", "Kniga2Chast"},  // the capital waits for the next Cyrillic letter
      {"Ёлка.txt", "Elka", "Yolka"},
      {"Щука ёж Ъ.txt", "WukaEhJ", "ShchukaYozh"},  // ъ and ь are dropped and take no capital
      {"подъезд ьёж.txt", "podjezdJeh", "podezdYozh"},
      {"ЩИТ ЧАЙ.txt", "WITQAJ", "SHCHITCHAY"},  // a capital among capitals is spelt in capitals
      {"ЩукА.txt", "WukA", "ShchukA"},
      {"Книга (2-е изд.) — том 1.txt", "Kniga2EIzdTom1", "Kniga2EIzdTom1"},  // all but letters and digits dropped
      {"café au lait.txt", "cafaulait", "cafAuLait"},  // a letter beyond cp1251 too
      {"Ґава Їжак Єва Ўсё і.txt", "avaHakVaSe", "GavaYizhakYevaUsyoI"},  // classic: not in its table
      {"abc", "", ""},
      {".txt", "", ""},
      {"Книга", "K", "K"},  // no extension: four characters go all the same
      {"/home/reader/Мои книги/Война и мир.txt", "VojnaIMir", "VoynaIMir"},
      {"Articles/Об Эхе.fb2", "ObExe", "ObEkhe"},
      {"Съешь ещё.txt", "SjewjEwe", "SeshEshchyo"},
      {"Я-Ю_Ь.txt", "AUJ", "YaYu"},
      {"Book:1*2?\"<>|.txt", "Book12", "Book12"},
      {"  Два  пробела.txt", "DvaProbela", "DvaProbela"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(book::MidletNameFromPath(c.Path, TNameSpelling::nsClassic), c.Classic) << c.Path;
    EXPECT_EQ(book::MidletNameFromPath(c.Path, TNameSpelling::nsReadable), c.Readable) << c.Path;
  }
}

// These are 32 letters; Ё is among the words below. In the readable capitals the final Я gives Ya
// because no capital follows it, while Ю just before it gives YU.
TEST(MidletNameTest, EveryCyrillicLetterHasItsLatinSpelling) {
  const std::string capitals = "АБВГДЕЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯ";
  const std::string smalls = "абвгдежзийклмнопрстуфхцчшщъыьэюя";
  EXPECT_EQ(book::MidletNameFromPath(capitals + ".txt", TNameSpelling::nsClassic),
            "ABVGDEHZIJKLMNOPRSTUFXCQWWJYJEUA");
  EXPECT_EQ(book::MidletNameFromPath(smalls + ".txt", TNameSpelling::nsClassic),
            "abvgdehzijklmnoprstufxcqwwjyjeua");
  EXPECT_EQ(book::MidletNameFromPath(capitals + ".txt", TNameSpelling::nsReadable),
            "ABVGDEZHZIYKLMNOPRSTUFKHTSCHSHSHCHYEYUYa");
  EXPECT_EQ(book::MidletNameFromPath(smalls + ".txt", TNameSpelling::nsReadable),
            "abvgdezhziyklmnoprstufkhtschshshchyeyuya");
  // Each capital alone, as it begins a word.
  const struct {
    const char* Word;
    const char* Readable;
  } words[] = {{"Жук", "Zhuk"}, {"Хор", "Khor"}, {"Цех", "Tsekh"}, {"Шар", "Shar"},
               {"Юг", "Yug"},   {"Ёж", "Yozh"}, {"Ям", "Yam"},    {"Ый", "Yy"}};
  for (const auto& w : words) {
    EXPECT_EQ(book::MidletNameFromPath(std::string(w.Word) + ".txt", TNameSpelling::nsReadable), w.Readable)
        << w.Word;
  }
}

TEST(MidletNameTest, ExactRunsProposeTheClassicSpelling) {
  EXPECT_EQ(book::NameSpellingFor(true), TNameSpelling::nsClassic);
  EXPECT_EQ(book::NameSpellingFor(false), TNameSpelling::nsReadable);
}

TEST(MidletNameTest, NamesThatBreakFilesOrTheManifestAreRefused) {
  const struct {
    std::string Name;
    bool Refused;
  } cases[] = {
      {"VojnaIMir", false},
      {"Book 2", false},
      {"Ёlka", false},
      {"Книга", false},
      {"a%NAMEb", false},
      {"CONSOLE", false},
      {"COM0", false},
      {"COM10", false},
      {"LPT", false},
      {"my.con", false},
      {"Book ", true},
      {"Book.", true},
      {"a:b", true},
      {"a*b", true},
      {"a?b", true},
      {"a\"b", true},
      {"a<b", true},
      {"a>b", true},
      {"a|b", true},
      {"CON", true},
      {"con", true},
      {"Prn.jar", true},
      {"aux.txt.bak", true},
      {"NUL", true},
      {"COM1", true},
      {"com9", true},
      {"LPT1", true},
      {"Lpt9.x", true},
      {"COM\xC2\xB9", true},       // COM¹
      {"lpt\xC2\xB3.jar", true},   // lpt³
      {"COM\xC2\xB4", false},      // an acute accent, no digit
      {"CONIN$", true},
      {"conout$.txt", true},
      {"NUL .txt", true},
      {"CONIN", false},
      {"", true},
      {".", true},
      {"..", true},
      {"...", true},
      {".hidden", false},
      {"../Book", true},
      {"Midlets/Book", true},
      {"a\\b", true},
      {"Book\r\nMIDlet-Vendor: X", true},
      {"tab\there", true},
      {std::string("nul\0l", 5), true},
      {"del\x7F", true},
      {"c1\xC2\x98", true},
      {"Book, Other.png, Other", true},
      {" Book", true},
      {"bad\xFF", true},
      {"cut\xD0", true},
      {"overlong\xC0\xAF", true},
  };
  for (const auto& c : cases) {
    const std::string problem = book::MidletNameProblem(c.Name);
    EXPECT_EQ(!problem.empty(), c.Refused) << '"' << c.Name << "\": " << problem;
  }
}

TEST(MidletNameTest, ANameBeyondAsciiGetsAWarning) {
  EXPECT_EQ(book::MidletNameWarning("VojnaIMir"), "");
  EXPECT_EQ(book::MidletNameWarning("Book 2-e"), "");
  for (const char* name : {"Книга", "Ёlka", "café"}) {
    const std::string warning = book::MidletNameWarning(name);
    // Searching backwards from position 0 can match only at the start, so this tests the prefix.
    EXPECT_EQ(warning.rfind("Предупреждение: ", 0), 0u) << name;
    EXPECT_NE(warning.find(name), std::string::npos) << name;
  }
}

}  // namespace

// Names that a memory card or Windows takes for one file share a key:
// Cyrillic and Latin letters in either case, and a letter written whole or
// as its base and a combining mark (NFD); other names do not.
TEST(MidletNameTest, NamesOneFileOnACardShareAKey) {
  const struct {
    std::string A, B;
    bool Same;
  } cases[] = {
      {"Tom.jar", "TOM.JAR", true},
      {"Том.jar", "ТОМ.jar", true},
      {"Ёлка.jad", "ёЛКА.jad", true},
      {"\xD0\x99\xD0\xBE\xD0\xB3.jar", "\xD0\x98\xCC\x86\xD0\xBE\xD0\xB3.jar", true},  // Йог, NFC and NFD
      {"\xD1\x91\xD0\xB6.jar", "\xD0\x95\xCC\x88\xD0\x96.jar", true},                  // ёж and ЁЖ in NFD
      {"Том.jar", "Том2.jar", false},
      {"Йог.jar", "Иог.jar", false},
      {"Tom.jar", "Tom.jad", false},
      {"\xE2\x84\xA2.jar", "\xE2\x84\xA2.jar", true},  // a sign cp1251 has (™)
      {"\xE2\x98\x83.jar", "\xE2\x98\x84.jar", false},  // two it lacks stay apart
  };
  for (const auto& c : cases) EXPECT_EQ(book::NameKey(c.A) == book::NameKey(c.B), c.Same) << c.A << " / " << c.B;
}
