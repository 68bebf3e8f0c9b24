#include "app/core/MidletName.h"

#include <cstdint>

#include "platform/CodePage.h"

namespace book {
namespace {

// Decodes one UTF-8 character at text[at], advancing at; false for a
// malformed, overlong or surrogate sequence.
bool NextCodePoint(std::string_view text, size_t& at, char32_t& out) {
  const auto lead = static_cast<uint8_t>(text[at]);
  size_t extra = 0;
  char32_t value = 0;
  char32_t least = 0;
  if (lead < 0x80) {
    out = lead;
    ++at;
    return true;
  } else if ((lead & 0xE0) == 0xC0) {
    extra = 1, value = lead & 0x1F, least = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    extra = 2, value = lead & 0x0F, least = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    extra = 3, value = lead & 0x07, least = 0x10000;
  } else {
    return false;
  }
  if (at + extra >= text.size()) return false;  // cut short
  for (size_t k = 1; k <= extra; ++k) {
    const auto next = static_cast<uint8_t>(text[at + k]);
    if ((next & 0xC0) != 0x80) return false;
    value = (value << 6) | (next & 0x3F);
  }
  if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return false;
  at += extra + 1;
  out = value;
  return true;
}

bool IsControl(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

}  // namespace

std::string MidletNameFromPath(std::string_view sourcePath) {
  const std::string path = platform::Utf8ToAnsi(sourcePath);
  const size_t slash = path.find_last_of('/');
  const std::string_view fileName =
      slash == std::string::npos ? std::string_view(path) : std::string_view(path).substr(slash + 1);
  if (fileName.size() <= 4) return {};

  std::string result;
  bool capital = false;
  for (char c : fileName.substr(0, fileName.size() - 4)) {
    const auto byte = static_cast<uint8_t>(c);
    if (byte == ' ') {
      capital = true;
    } else if (byte < 0xC0) {
      result += c;
    } else {
      char latin = LatinTable[byte - 0xC0];
      if (capital && latin >= 'a') latin = static_cast<char>(latin - 0x20);
      result += latin;
      capital = false;
    }
  }
  return platform::AnsiToUtf8(result);
}

std::string MidletNameProblem(std::string_view name) {
  if (name.empty()) return "Имя мидлета не задано.";
  if (name == "." || name == "..") return "Имя мидлета не может быть \".\" или \"..\".";
  if (name.front() == ' ') return "Имя мидлета не может начинаться с пробела.";
  for (size_t at = 0; at < name.size();) {
    char32_t c = 0;
    if (!NextCodePoint(name, at, c)) return "Имя мидлета содержит байты, которые не являются текстом UTF-8.";
    if (c == '/' || c == '\\') return "Имя мидлета не может содержать \"/\" или \"\\\".";
    if (IsControl(c)) return "Имя мидлета не может содержать управляющие символы.";
    if (c == ',') return "Имя мидлета не может содержать запятую: она разделяет поля строки MIDlet-1.";
  }
  return {};
}

}  // namespace book
