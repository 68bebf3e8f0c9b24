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
// the next Cyrillic letter a capital; Cyrillic letters become Latin ones;
// every other character stays. Returned in UTF-8 (Ё stays Ё); empty when the
// file name has four characters or fewer.
std::string MidletNameFromPath(std::string_view sourcePath);

// Why name (UTF-8) cannot be a midlet name, in Russian; empty when it can.
// Refused: an empty name, bytes that are not UTF-8, "." and "..", '/' and
// '\', control characters (they end manifest lines or are not allowed in a
// file name), ',' (it separates the fields of the manifest's MIDlet-1 line)
// and a leading blank (manifest readers drop it, so the descriptor's
// MIDlet-Jar-URL would no longer name the .jar).
std::string MidletNameProblem(std::string_view name);

}  // namespace book
