// The midlet name: the Latin name proposed from a book's file name, and the
// test that a name can name the midlet's files and stand in its manifest.
#pragma once

#include <string>
#include <string_view>

namespace book {

// 64 Latin letters for the cp1251 bytes 0xC0 (А) to 0xFF (я).
inline constexpr char LatinTable[] = "ABVGDEHZIJKLMNOPRSTUFXCQWWJYJEUAabvgdehzijklmnoprstufxcqwwjyjeua";

// How the Cyrillic letters of a proposed name are spelt.
enum class TNameSpelling {
  nsClassic,   // one Latin letter for each, by LatinTable: what exact runs propose
  nsReadable,  // as Russians spell their words in Latin letters: я ya, ж zh, щ shch, ь dropped
};

// The spelling a run proposes names in: classic in exact mode, else readable.
constexpr TNameSpelling NameSpellingFor(bool exact) {
  return exact ? TNameSpelling::nsClassic : TNameSpelling::nsReadable;
}

// The name proposed for the book at sourcePath (file-system bytes, UTF-8):
// the file name after the last '/', in cp1251, less its last four characters
// (an extension such as ".txt", present or not); blanks are dropped and make
// the next Cyrillic letter a capital; ASCII letters and digits stay; every
// other character is dropped. Plain ASCII; empty when the file name has four
// characters or fewer.
// Classic: each Cyrillic letter becomes its letter of LatinTable, Ё and ё
// become E and e (Малая gives Malaa).
// Readable: a hyphen or an underscore parts words as a blank does, and a
// Latin letter that begins a word is a capital too
// (andreev-1907-iuda-iskariot gives andreev1907IudaIskariot); а-я and ё as ya, yu, yo, zh, kh, ts, ch, sh, shch, y for й and ы,
// ь and ъ dropped (Малая gives Malaya, Щука Shchuka); the Ukrainian and
// Belarusian letters of cp1251 too (і i, ї yi, є ye, ў u, ґ g). A capital
// spelt with several letters is written Sh, or SH when the next letter is a
// capital too (ЩИТ gives SHCHIT).
std::string MidletNameFromPath(std::string_view sourcePath, TNameSpelling spelling);

// The same spelling of a stem already cut from its file name (UTF-8): no
// folders are looked for and nothing is cut from its end.
std::string MidletNameFromStem(std::string_view stem, TNameSpelling spelling);

// A file name (UTF-8) in ASCII for a midlet's entry: the Cyrillic letters
// spelt as the readable proposal spells them (Змей.png gives Zmey.png, ь
// and ъ dropped), ASCII kept as it stands, and every other character '_'.
std::string LatinFileName(std::string_view name);

// Why name (UTF-8) cannot be a midlet name, in Russian; empty when it can.
// Refused: an empty name, bytes that are not UTF-8, "." and "..", '/' and
// '\', control characters (they end manifest lines or are not allowed in a
// file name), ',' (it separates the fields of the manifest's MIDlet-1 line)
// and a leading blank (manifest readers drop it, so the descriptor's
// MIDlet-Jar-URL would no longer name the .jar); and what a FAT memory card
// or Windows cannot hold as a file name: the characters : * ? " < > |, a
// last character that is a dot or a blank, and the device names CON, PRN,
// AUX, NUL, CONIN$, CONOUT$, COM1 to COM9, COM¹ to COM³, LPT1 to LPT9,
// LPT¹ to LPT³ (in any letter case, alone or before an extension, blanks
// between them included).
std::string MidletNameProblem(std::string_view name);

// A key under which two file names (UTF-8) that a memory card or Windows
// takes for one are equal: letters in either case (Том, ТОМ), and a letter
// written whole or decomposed (NFD: Й as И and U+0306, Ё as Е and U+0308).
// Letters of code page 1251 are folded by its table; any other character is
// kept as it is.
std::string NameKey(std::string_view name);

// A warning line for a name that is accepted but beyond ASCII (the label
// asks for Latin; the manifest carries it in UTF-8); empty for an ASCII name.
std::string MidletNameWarning(std::string_view name);

}  // namespace book
