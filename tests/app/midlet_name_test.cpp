#include "app/core/MidletName.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(MidletNameTest, ProposedFromTheFileName) {
  const struct {
    const char* Path;
    const char* Expected;
  } cases[] = {
      {"Война и мир.txt", "VojnaIMir"},
      {"Щит и меч.txt", "WitIMeq"},
      {"my book.txt", "mybook"},            // a Latin letter after a blank stays small
      {"Книга 2 часть.txt", "Kniga2Qastj"},  // the capital waits for the next Cyrillic letter
      {"Ёлка.txt", "Elka"},                 // Ё and ё are spelt E and e
      {"Щука ёж Ъ.txt", "WukaEhJ"},         // ё takes the capital and ends it, as a letter of the table does
      {"Книга (2-е изд.) — том 1.txt", "Kniga2EIzdTom1"},  // all but letters and digits dropped
      {"café au lait.txt", "cafaulait"},     // a letter beyond cp1251 too
      {"abc", ""},
      {".txt", ""},
      {"Книга", "K"},                       // no extension: four characters go all the same
      {"/home/reader/Мои книги/Война и мир.txt", "VojnaIMir"},
      {"Articles/Об Эхе.fb2", "ObExe"},
      {"Съешь ещё.txt", "SjewjEwe"},
      {"Я-Ю_Ь.txt", "AUJ"},
      {"Book:1*2?\"<>|.txt", "Book12"},
      {"  Два  пробела.txt", "DvaProbela"},
  };
  for (const auto& c : cases) EXPECT_EQ(book::MidletNameFromPath(c.Path), c.Expected) << c.Path;
}

TEST(MidletNameTest, EveryCyrillicLetterHasItsLatinLetter) {
  const std::string capitals = "АБВГДЕЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯ";
  const std::string smalls = "абвгдежзийклмнопрстуфхцчшщъыьэюя";
  EXPECT_EQ(book::MidletNameFromPath(capitals + ".txt"), "ABVGDEHZIJKLMNOPRSTUFXCQWWJYJEUA");
  EXPECT_EQ(book::MidletNameFromPath(smalls + ".txt"), "abvgdehzijklmnoprstufxcqwwjyjeua");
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
    EXPECT_EQ(warning.rfind("Предупреждение: ", 0), 0u) << name;
    EXPECT_NE(warning.find(name), std::string::npos) << name;
  }
}

}  // namespace
