/*
 * Parses two numeric settings, accepting a text only when std::from_chars uses up the whole of it.
 */
#include "app/core/VolumeLimit.h"

#include <charconv>
#include <limits>

namespace book {

std::optional<uint64_t> ParseJarSize(std::string_view text) {
  uint64_t unit = 1;
  if (!text.empty()) {
    const char last = text.back();
    if (last == 'K' || last == 'k') unit = 1024;
    if (last == 'M' || last == 'm') unit = 1024 * 1024;
    if (unit != 1) text.remove_suffix(1);
  }
  if (text.empty() || text.front() == '+' || text.front() == '-') return std::nullopt;
  uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  // Dividing the limit, not multiplying the value, keeps the test itself from overflowing: for M
  // the bound is 4294967295 / 1048576 = 4095, so "4095M" passes and "4096M" gives nullopt.
  if (value > std::numeric_limits<uint32_t>::max() / unit) return std::nullopt;
  return value * unit;
}

std::optional<int> ParseThreadCount(std::string_view text) {
  int value = 0;
  if (text.empty() || text.front() == '+' || text.front() == '-') return std::nullopt;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value > 1024) return std::nullopt;
  return value;
}

}  // namespace book
