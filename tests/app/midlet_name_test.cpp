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
      {"Ёлка.txt", "Ёlka"},                 // Ё lies outside the table and is kept
      {"abc", ""},
      {".txt", ""},
      {"Книга", "K"},                       // no extension: four characters go all the same
      {"/home/reader/Мои книги/Война и мир.txt", "VojnaIMir"},
      {"Articles/Об Эхе.fb2", "ObExe"},
      {"Съешь ещё.txt", "SjewjEwё"},
      {"Я-Ю_Ь.txt", "A-U_J"},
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
      {"a:b%NAME", false},
      {"Book ", false},
      {"", true},
      {".", true},
      {"..", true},
      {"...", false},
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

}  // namespace
