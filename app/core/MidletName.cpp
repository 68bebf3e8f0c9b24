#include "app/core/MidletName.h"

#include <cstdint>

#include "platform/CodePage.h"
#include "platform/Utf8.h"

namespace book {
namespace {

bool IsControl(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

bool IsAsciiLetterOrDigit(uint8_t c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

char AsciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 0x20) : c; }

// The names Windows (and so a FAT card in a Windows machine) keeps for its
// devices, whatever extension follows them.
bool IsDeviceName(std::string_view name) {
  std::string base(name.substr(0, name.find('.')));
  for (char& c : base) c = AsciiUpper(c);
  for (const char* device : {"CON", "PRN", "AUX", "NUL"}) {
    if (base == device) return true;
  }
  return base.size() == 4 && (base.rfind("COM", 0) == 0 || base.rfind("LPT", 0) == 0) && base[3] >= '1' &&
         base[3] <= '9';
}

// Ё and ё lie below the table's range; the classic proposal spells them E and e.
constexpr uint8_t kAnsiCapitalYo = 0xA8;
constexpr uint8_t kAnsiSmallYo = 0xB8;

// The readable spelling of а to я (cp1251 0xE0 to 0xFF), small; the capitals
// 0xC0 to 0xDF take the same.
constexpr std::string_view kReadableLetters[32] = {
    "a", "b", "v", "g",  "d",  "e",  "zh", "z",    "i", "y", "k", "l", "m",  "n",  "o",  "p",
    "r", "s", "t", "u",  "f",  "kh", "ts", "ch",   "sh", "shch", "", "y", "", "e", "yu", "ya"};

struct TReadableLetter {
  uint8_t Small, Capital;
  std::string_view Spelling;
};
// The letters of cp1251 outside А to я: ё, and the Ukrainian and Belarusian
// ones, which a Russian book quotes now and then.
constexpr TReadableLetter kReadableOthers[] = {
    {kAnsiSmallYo, kAnsiCapitalYo, "yo"}, {0xB3, 0xB2, "i"}, {0xBF, 0xAF, "yi"},
    {0xBA, 0xAA, "ye"},                   {0xA2, 0xA1, "u"}, {0xB4, 0xA5, "g"},
};

// A Cyrillic letter of cp1251: its spelling (small) and whether it is a
// capital; false for any other byte.
bool ReadableSpelling(uint8_t byte, std::string_view& spelling, bool& capital) {
  if (byte >= 0xC0) {
    capital = byte < 0xE0;
    spelling = kReadableLetters[(byte - 0xC0) % 32];
    return true;
  }
  for (const TReadableLetter& letter : kReadableOthers) {
    if (byte == letter.Small || byte == letter.Capital) {
      capital = byte == letter.Capital;
      spelling = letter.Spelling;
      return true;
    }
  }
  return false;
}

bool IsCapitalLetter(uint8_t byte) {
  std::string_view spelling;
  bool capital = false;
  return (byte >= 'A' && byte <= 'Z') || (ReadableSpelling(byte, spelling, capital) && capital);
}

// The name spelt from stem, cp1251 bytes.
std::string SpellAnsiStem(std::string_view stem, TNameSpelling spelling) {
  std::string result;
  bool capital = false;
  // The proposal is plain ASCII letters and digits, which every phone and
  // memory card can hold in a file name; other characters are dropped.
  for (size_t at = 0; at < stem.size(); ++at) {
    const char c = stem[at];
    const auto byte = static_cast<uint8_t>(c);
    std::string_view readable;
    bool isCapital = false;
    if (byte == ' ') {
      capital = true;
    } else if (spelling == TNameSpelling::nsReadable && ReadableSpelling(byte, readable, isCapital)) {
      // A dropped letter (ь, ъ) leaves a pending capital to the next one.
      if (readable.empty()) continue;
      std::string letters(readable);
      const bool nextIsCapital = at + 1 < stem.size() && IsCapitalLetter(static_cast<uint8_t>(stem[at + 1]));
      for (size_t k = 0; k < letters.size(); ++k) {
        const bool upper = k == 0 ? isCapital || capital : isCapital && nextIsCapital;
        if (upper) letters[k] = AsciiUpper(letters[k]);
      }
      result += letters;
      capital = false;
    } else if (spelling == TNameSpelling::nsClassic &&
               (byte >= 0xC0 || byte == kAnsiCapitalYo || byte == kAnsiSmallYo)) {
      char latin = byte == kAnsiCapitalYo ? 'E' : byte == kAnsiSmallYo ? 'e' : LatinTable[byte - 0xC0];
      if (capital && latin >= 'a') latin = static_cast<char>(latin - 0x20);
      result += latin;
      capital = false;
    } else if (IsAsciiLetterOrDigit(byte)) {
      result += c;
    }
  }
  return result;
}

}  // namespace

std::string MidletNameFromStem(std::string_view stem, TNameSpelling spelling) {
  return SpellAnsiStem(platform::Utf8ToAnsi(stem), spelling);
}

std::string MidletNameFromPath(std::string_view sourcePath, TNameSpelling spelling) {
  const std::string path = platform::Utf8ToAnsi(sourcePath);
  const size_t slash = path.find_last_of('/');
  const std::string_view fileName =
      slash == std::string::npos ? std::string_view(path) : std::string_view(path).substr(slash + 1);
  if (fileName.size() <= 4) return {};
  return SpellAnsiStem(fileName.substr(0, fileName.size() - 4), spelling);
}

std::string MidletNameProblem(std::string_view name) {
  if (name.empty()) return "Имя мидлета не задано.";
  if (name == "." || name == "..") return "Имя мидлета не может быть «.» или «..».";
  if (name.front() == ' ') return "Имя мидлета не может начинаться с пробела.";
  for (size_t at = 0; at < name.size();) {
    const platform::TUtf8Char read = platform::DecodeUtf8(name, at);
    if (read.Length == 0) return "Имя мидлета содержит байты, которые не являются текстом UTF-8.";
    const char32_t c = read.Code;
    at += read.Length;
    if (c == '/' || c == '\\') return "Имя мидлета не может содержать «/» или «\\».";
    if (IsControl(c)) return "Имя мидлета не может содержать управляющие символы.";
    if (c == ',') return "Имя мидлета не может содержать запятую: она разделяет поля строки MIDlet-1.";
    if (c < 0x80 && std::string_view(":*?\"<>|").find(static_cast<char>(c)) != std::string_view::npos) {
      return "Имя мидлета не может содержать знак «" + std::string(1, static_cast<char>(c)) +
             "»: такое имя файла не записать на карту памяти и в Windows.";
    }
  }
  if (name.back() == '.' || name.back() == ' ') {
    return "Имя мидлета не может кончаться точкой или пробелом: карта памяти и Windows их отбрасывают.";
  }
  if (IsDeviceName(name)) {
    return "Имя мидлета «" + std::string(name) + "» занято в Windows за устройством; выберите другое.";
  }
  return {};
}

std::string MidletNameWarning(std::string_view name) {
  for (const char c : name) {
    if (static_cast<unsigned char>(c) >= 0x80) {
      return "Предупреждение: имя мидлета «" + std::string(name) +
             "» не латинское; не каждый телефон покажет его и примет файлы с таким именем.";
    }
  }
  return {};
}

}  // namespace book
