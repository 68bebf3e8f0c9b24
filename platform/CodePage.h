// Code-page services of the platform: cp1251 ("ANSI"), cp866 ("OEM") and
// UTF-8, and ANSI letter case. Every function works on bytes and never fails;
// a character that the target page lacks becomes '?'.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// CharToOemA stand-in: cp1251 -> cp866, one byte per byte (length kept).
std::string AnsiToOem(std::string_view ansi);
// OemToCharA stand-in: cp866 -> cp1251, one byte per byte (length kept).
std::string OemToAnsi(std::string_view oem);

// The character of one cp1251 byte: the page's one table, which every
// reader of cp1251 bytes takes its characters from. The unassigned 0x98
// gives U+0098.
char16_t AnsiChar(uint8_t byte);

// cp1251 -> UTF-8; lossless: the one unassigned byte 0x98 maps to U+0098,
// as Windows maps it, so every byte survives a round trip.
std::string AnsiToUtf8(std::string_view ansi);
// UTF-8 -> cp1251; characters cp1251 lacks and malformed sequences become '?'.
std::string Utf8ToAnsi(std::string_view utf8);

// ANSI case folding over the whole cp1251 table: ASCII, А-Я/а-я, Ё/ё and the
// other Cyrillic letters of the page (Ђ/ђ, Ѓ/ѓ, Є/є, Ї/ї, Ў/ў, ...).
uint8_t AnsiUpperChar(uint8_t c);
uint8_t AnsiLowerChar(uint8_t c);
std::string AnsiUpperCase(std::string_view s);
std::string AnsiLowerCase(std::string_view s);

// cp1251 is a single-byte page: no byte is ever a lead byte.
inline bool IsLeadByte(uint8_t) { return false; }

}  // namespace platform

namespace platform {

// Single-byte Cyrillic pages that a C library's converter may lack (the
// browser build's has neither MacCyrillic nor the name IBM866). A page is
// named as iconv names it, in any letter case: "MACCYRILLIC",
// "MAC-CYRILLIC", "X-MAC-CYRILLIC", "CP866", "IBM866", "866". Each table
// maps as the Linux C library does, so that a book reads the same there.
bool HasSingleBytePage(std::string_view name);
// The page's bytes as UTF-8; every byte has a character. False, and utf8
// untouched, for a page without a table here.
bool SingleBytePageToUtf8(std::string_view name, std::string_view bytes, std::string& utf8);

}  // namespace platform

namespace platform {

// The Unicode of the bytes 0x80..0xFF (128 entries) of a single-byte page
// the input stage reads: those of HasSingleBytePage, CP1251, KOI8-R and
// ISO-8859-5, named as iconv names them. An entry 0 is a byte the page
// lacks, as the Linux C library lacks it (cp1251's 0x98), so that a book
// reads alike with and without that library. Null for another page.
const char16_t* ReadingPageHighHalf(std::string_view name);

}  // namespace platform
