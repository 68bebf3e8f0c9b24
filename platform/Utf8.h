// UTF-8 as the whole system reads and writes it: one decoder, one encoder,
// and the character counts that texts for the user are cut by.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// One character read from UTF-8.
struct TUtf8Char {
  char32_t Code = 0;
  // Its bytes; 0 when no well-formed character starts there.
  size_t Length = 0;
  // Length is 0 only because the text ends inside a sequence whose bytes so
  // far are right (a text cut short).
  bool Truncated = false;
};

// The character at text[at] (at < text.size()). Strict: an overlong form, a
// surrogate, a value past U+10FFFF, a stray continuation byte and a lead
// byte without its continuation bytes are no character. Inline: the book's
// text passes through here character by character.
inline TUtf8Char DecodeUtf8(std::string_view text, size_t at) {
  const auto lead = static_cast<uint8_t>(text[at]);
  if (lead < 0x80) return {lead, 1, false};
  size_t length = 0;
  char32_t code = 0;
  // The second byte's range shuts out the overlong forms, the surrogates
  // and what lies past U+10FFFF.
  uint8_t low = 0x80, high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, code = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, code = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, code = lead & 0x07;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return {};
  }
  for (size_t k = 1; k < length; ++k) {
    if (at + k >= text.size()) return {0, 0, true};
    const auto next = static_cast<uint8_t>(text[at + k]);
    if (next < low || next > high) return {};
    code = code << 6 | (next & 0x3F);
    low = 0x80, high = 0xBF;
  }
  return {code, length, false};
}

// The bytes the character at text[at] takes when a pattern's '?' stands for
// it: a well-formed sequence's length, else 1 (a byte on its own).
inline size_t Utf8CharLength(std::string_view text, size_t at) {
  const size_t length = DecodeUtf8(text, at).Length;
  return length == 0 ? 1 : length;
}

// The bytes UTF-8 writes code in (a scalar value, at most U+10FFFF).
constexpr size_t Utf8Length(char32_t code) {
  return code < 0x80 ? 1 : code < 0x800 ? 2 : code < 0x10000 ? 3 : 4;
}
// Writes the Utf8Length(code) bytes of code at out; returns the end.
char* PutUtf8(char* out, char32_t code);
void AppendUtf8(std::string& out, char32_t code);

// Texts for the user are counted and cut as a terminal counts them: every
// byte that is no continuation byte starts a character.
constexpr bool IsUtf8Continuation(char byte) { return (static_cast<uint8_t>(byte) & 0xC0) == 0x80; }
size_t Utf8Chars(std::string_view text);
// The first count characters of text (all of it when it has fewer).
std::string_view FirstUtf8Chars(std::string_view text, size_t count);
// text less its last count characters.
std::string_view DropLastUtf8Chars(std::string_view text, size_t count);

}  // namespace platform
