// The midlet name: the Latin name proposed from a book's file name, and the
// test that a name can name the midlet's files and stand in its manifest.
#pragma once

#include <string>
#include <string_view>

namespace book {

// 64 Latin letters for the cp1251 bytes 0xC0 (А) to 0xFF (я).
inline constexpr char LatinTable[] = "ABVGDEHZIJKLMNOPRSTUFXCQWWJYJEUAabvgdehzijklmnoprstufxcqwwjyjeua";

// The name proposed for the book at sourcePath (file-system bytes, UTF-8):
// the file name after the last '/', in cp1251, less its last four characters
// (an extension such as ".txt", present or not); blanks are dropped and make
// the next Cyrillic letter a capital; Cyrillic letters become Latin ones by
// LatinTable, Ё and ё become E and e; ASCII letters and digits stay; every
// other character is dropped. Plain ASCII; empty when the file name has four
// characters or fewer.
std::string MidletNameFromPath(std::string_view sourcePath);

// Why name (UTF-8) cannot be a midlet name, in Russian; empty when it can.
// Refused: an empty name, bytes that are not UTF-8, "." and "..", '/' and
// '\', control characters (they end manifest lines or are not allowed in a
// file name), ',' (it separates the fields of the manifest's MIDlet-1 line)
// and a leading blank (manifest readers drop it, so the descriptor's
// MIDlet-Jar-URL would no longer name the .jar); and what a FAT memory card
// or Windows cannot hold as a file name: the characters : * ? " < > |, a
// last character that is a dot or a blank, and the device names CON, PRN,
// AUX, NUL, COM1 to COM9, LPT1 to LPT9 (in any letter case, with or without
// an extension).
std::string MidletNameProblem(std::string_view name);

// A warning line for a name that is accepted but beyond ASCII (the label
// asks for Latin; the manifest carries it in UTF-8); empty for an ASCII name.
std::string MidletNameWarning(std::string_view name);

}  // namespace book
