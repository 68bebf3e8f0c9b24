#include "app/core/run/LogHeader.h"

#include "platform/Utf8.h"

namespace book {
namespace {

// The name less its extension: the part after its last dot when that is
// one to five Latin letters or digits, ".fb2.zip" as one.
std::string WithoutExtension(std::string_view fileName) {
  std::string name(fileName);
  auto lower = [](std::string s) {
    for (char& c : s) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    return s;
  };
  if (name.size() > 8 && lower(name.substr(name.size() - 8)) == ".fb2.zip") return name.substr(0, name.size() - 8);
  const size_t dot = name.find_last_of('.');
  if (dot == std::string::npos || dot == 0 || name.size() - dot - 1 > 5 || dot + 1 == name.size()) return name;
  for (size_t i = dot + 1; i < name.size(); ++i) {
    const char c = name[i];
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return name;
  }
  return name.substr(0, dot);
}

}  // namespace

std::string LogHeaderLine(std::string_view fileName, bool exact) {
  // The classic line keeps its straight quotes and its cut.
  if (exact) return "Генерация книги \"" + std::string(platform::DropLastUtf8Chars(fileName, 3)) + "\"";
  return "Генерация книги «" + WithoutExtension(fileName) + "»";
}

}  // namespace book
