/*
 * Turns errno values into text for the user, packs moments into MS-DOS date-times, and decides
 * which names a wildcard takes and how a listing is ordered. WildcardMatch puts its special cases
 * around GlobMatch, and SortedByName takes its order from ListedBefore. Matching and ordering both
 * fold letters through AsciiUpper, so letters outside ASCII differ by case. No state is kept
 * between calls.
 */
#include "platform/FileSystem.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cstdlib>
#include <memory>

#include "platform/Path.h"
#include "platform/SystemInternal.h"
#include "platform/Utf8.h"

namespace platform {

std::string SystemReason(int error) {
  switch (error) {
    case ENOSPC: return "на диске нет места";
#ifdef EDQUOT
    case EDQUOT: return "исчерпана дисковая квота";
#endif
    case EACCES:
    case EPERM: return "доступ запрещён";
    case EROFS: return "диск доступен только для чтения";
    case EISDIR: return "это папка, а не файл";
    case ENOENT: return "нет такого файла или папки";
    case ENOTDIR: return "часть пути не является папкой";
    case ENAMETOOLONG: return "слишком длинное имя";
    case EIO: return "ошибка ввода-вывода";
    case EFBIG: return "файл слишком велик";
    case EMFILE:
    case ENFILE: return "открыто слишком много файлов";
    case EBUSY: return "файл занят";
#ifdef ETXTBSY
    case ETXTBSY: return "файл занят";
#endif
    case ENOMEM: return "недостаточно памяти";
    case ENXIO: return "это не обычный файл (именованный канал, устройство или сокет)";
    default: return std::string(std::strerror(error)) + " (код " + std::to_string(error) + ")";
  }
}

namespace {

char AsciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 0x20) : c; }

// On a mismatch the latest '*' takes one more byte and matching resumes just after it. For "abcbd"
// and "a*bd", the star first takes nothing, "b" fits but "d" meets "c"; the star then grows to "b"
// and to "bc", after which "bd" fits.
bool GlobMatch(std::string_view name, std::string_view pattern) {
  // Iterative matching with one backtrack point for the latest '*': enough
  // for '*' and '?' and linear in practice.
  size_t n = 0, p = 0;
  size_t starP = std::string_view::npos, starN = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      starP = p++;
      starN = n;
    } else if (p < pattern.size() && pattern[p] == '?') {
      ++p;
      n += Utf8CharLength(name, n);  // file-system names are UTF-8
    } else if (p < pattern.size() && AsciiUpper(pattern[p]) == AsciiUpper(name[n])) {
      ++p;
      ++n;
    } else if (starP != std::string_view::npos) {
      p = starP + 1;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // The name is used up here, so whatever is left of the pattern may only be stars.
  return p == pattern.size();
}

}  // namespace

// The year from 1980 takes 7 bits, month 4, day 5; hour 5, minute 6 and half-seconds 5. 2024-03-05
// 14:30:07 gives date 0x5865 and time 0x73C3, together 0x586573C3; the odd second is lost and
// reads back as 06.
uint32_t DateTimeToDosDateTime(std::time_t moment) {
  constexpr uint32_t kEarliest = (((1980 - 1980) << 9 | 1 << 5 | 1) << 16);
  constexpr uint32_t kLatest = (((2107 - 1980) << 9 | 12 << 5 | 31) << 16) | (23 << 11 | 59 << 5 | 29);
  std::tm tm{};
  // Without a local time there is no year to test, so the sign of the moment picks the bound.
  if (!LocalTime(moment, tm)) return moment < 0 ? kEarliest : kLatest;
  int year = tm.tm_year + 1900;
  if (year < 1980) return kEarliest;
  if (year > 2107) return kLatest;
  // A leap second (tm_sec 60) would overflow the 5-bit field.
  int seconds = std::min(tm.tm_sec, 59);
  uint32_t date = static_cast<uint32_t>((year - 1980) << 9 | (tm.tm_mon + 1) << 5 | tm.tm_mday);
  uint32_t time = static_cast<uint32_t>(tm.tm_hour << 11 | tm.tm_min << 5 | seconds / 2);
  return date << 16 | time;
}

uint32_t CurrentDosDateTime() { return DateTimeToDosDateTime(std::time(nullptr)); }

bool WildcardMatch(std::string_view name, std::string_view pattern) {
  if (pattern == "*.*" || GlobMatch(name, pattern)) return true;
  // "name.*" also takes "name" without an extension.
  if (pattern.size() >= 2 && pattern.substr(pattern.size() - 2) == ".*")
    return GlobMatch(name, pattern.substr(0, pattern.size() - 2));
  return false;
}

// A strict order, as std::sort requires: equal names give false both ways. "a.txt" and "A.txt" tie
// after folding and in length, so the bytes decide and "A.txt" comes first.
bool ListedBefore(std::string_view a, std::string_view b) {
  const size_t common = std::min(a.size(), b.size());
  for (size_t i = 0; i < common; ++i) {
    // Compared as unsigned, so that the bytes of UTF-8 letters, 0x80 and up, come after ASCII
    // whether or not char is signed.
    const auto upperA = static_cast<uint8_t>(AsciiUpper(a[i]));
    const auto upperB = static_cast<uint8_t>(AsciiUpper(b[i]));
    if (upperA != upperB) return upperA < upperB;
  }
  if (a.size() != b.size()) return a.size() < b.size();
  return a < b;
}

std::vector<TSearchRec> SortedByName(std::vector<TSearchRec> result) {
  std::sort(result.begin(), result.end(),
            [](const TSearchRec& a, const TSearchRec& b) { return ListedBefore(a.Name, b.Name); });
  return result;
}

}  // namespace platform
