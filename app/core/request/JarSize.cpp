// The one grammar of a .jar size limit, for the window and the command line.
#include <cstdint>
#include <limits>

#include "app/core/request/RunRequest.h"
#include "platform/CodePage.h"

namespace book {
namespace {

constexpr uint64_t kKibi = 1024;
constexpr uint64_t kMebi = 1024 * 1024;
// A .jad holds MIDlet-Jar-Size in 32 bits.
constexpr uint64_t kLargest = std::numeric_limits<uint32_t>::max();

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

// The unit at the end of text, removed from it; 1 for none.
uint64_t TakeUnit(std::string_view& text) {
  struct TUnit {
    // A string rather than a char, because the Cyrillic letters take two bytes in UTF-8; the
    // suffix is cut by this length.
    std::string_view Letter;
    uint64_t Bytes;
  };
  static constexpr TUnit kUnits[] = {{"K", kKibi}, {"k", kKibi}, {"К", kKibi}, {"к", kKibi},
                                     {"M", kMebi}, {"m", kMebi}, {"М", kMebi}, {"м", kMebi}};
  for (const TUnit& unit : kUnits) {
    // The strict comparison leaves a lone "K" in place, so ParseJarSizeText then refuses it as a
    // non-digit.
    if (text.size() > unit.Letter.size() && text.ends_with(unit.Letter)) {
      text.remove_suffix(unit.Letter.size());
      return unit.Bytes;
    }
  }
  return 1;
}

TJarSizeParse Refused(std::string_view text) {
  return {std::nullopt, "размер .jar «" + std::string(text) +
                            "» не понят: нужно число байт, можно с K или M (килобайты и мегабайты), "
                            "0 или «нет» — без предела"};
}

}  // namespace

TJarSizeParse ParseJarSizeText(std::string_view text) {
  std::string_view rest = Trimmed(text);
  // Compared in cp1251 with case folded, so "НЕТ" also gives 0, which means no limit.
  if (platform::AnsiLowerCase(platform::Utf8ToAnsi(rest)) == platform::Utf8ToAnsi("нет")) return {uint64_t{0}, {}};
  const uint64_t unit = TakeUnit(rest);
  while (!rest.empty() && IsBlank(rest.back())) rest.remove_suffix(1);
  // Reached by empty or all-blank input; the message quotes the text as typed, before trimming.
  if (rest.empty()) return Refused(text);
  for (const char c : rest) {
    if (c < '0' || c > '9') return Refused(text);
  }
  uint64_t value = 0;
  for (const char c : rest) {
    value = value * 10 + static_cast<uint64_t>(c - '0');
    // Since unit is at least 1, a value past kLargest also fails the check after the loop.
    if (value > kLargest) break;  // too large already; keeps the sum from wrapping
  }
  // Dividing the limit avoids multiplying first: for M the quotient is 4095, so "4095M" passes and
  // "4096M" is refused.
  if (value > kLargest / unit) {
    return {std::nullopt, "размер .jar «" + std::string(text) +
                              "» слишком велик: .jad хранит размер в 32 битах, предел — 4294967295 байт (4 ГБ без байта)"};
  }
  return {value * unit, {}};
}

std::string JarSizeText(uint64_t bytes) {
  // Tested first, since 0 divides evenly by kMebi and would come out as "0M".
  if (bytes == 0) return "нет";
  // The larger unit is tried first and only exact multiples are shortened: 1048576 gives "1M",
  // 1572864 gives "1536K", 1500 stays "1500".
  if (bytes % kMebi == 0) return std::to_string(bytes / kMebi) + "M";
  if (bytes % kKibi == 0) return std::to_string(bytes / kKibi) + "K";
  return std::to_string(bytes);
}

}  // namespace book
