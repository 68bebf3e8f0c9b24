/*
 * Encodes code points as UTF-8 and counts or cuts text by its characters. The cutting functions
 * return views into the caller's text, so that text must outlive them.
 */
#include "platform/Utf8.h"

namespace platform {

// Checks neither the room nor the code: the caller provides up to four bytes. 0x416 takes two,
// 0xC0 | 0x10 and 0x80 | 0x16, that is D0 96.
char* PutUtf8(char* out, char32_t code) {
  if (code < 0x80) {
    *out++ = static_cast<char>(code);
  } else if (code < 0x800) {
    *out++ = static_cast<char>(0xC0 | (code >> 6));
    *out++ = static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    *out++ = static_cast<char>(0xE0 | (code >> 12));
    *out++ = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    *out++ = static_cast<char>(0x80 | (code & 0x3F));
  } else {
    *out++ = static_cast<char>(0xF0 | (code >> 18));
    *out++ = static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    *out++ = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    *out++ = static_cast<char>(0x80 | (code & 0x3F));
  }
  return out;
}

void AppendUtf8(std::string& out, char32_t code) {
  char bytes[4];
  out.append(bytes, static_cast<size_t>(PutUtf8(bytes, code) - bytes));
}

size_t Utf8Chars(std::string_view text) {
  size_t count = 0;
  for (char byte : text) count += IsUtf8Continuation(byte) ? 0 : 1;
  return count;
}

std::string_view FirstUtf8Chars(std::string_view text, size_t count) {
  size_t at = 0;
  for (size_t seen = 0; at < text.size(); ++at) {
    // Stops at the start of character count + 1, so the last kept character keeps its continuation
    // bytes.
    if (!IsUtf8Continuation(text[at]) && seen++ == count) break;
  }
  return text.substr(0, at);
}

std::string_view DropLastUtf8Chars(std::string_view text, size_t count) {
  size_t end = text.size();
  for (size_t dropped = 0; end > 0 && dropped < count; ++dropped) {
    // Steps back to the byte that starts the character; a count past the beginning leaves an empty
    // view.
    do --end;
    while (end > 0 && IsUtf8Continuation(text[end]));
  }
  return text.substr(0, end);
}

}  // namespace platform
