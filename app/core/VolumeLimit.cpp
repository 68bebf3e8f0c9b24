/*
 * Reads command-line texts into numbers, giving nullopt for text it refuses.
 */
#include "app/core/VolumeLimit.h"

#include <charconv>
#include <limits>

#include "app/core/request/RunRequest.h"

namespace book {

std::optional<uint64_t> ParseJarSize(std::string_view text) { return ParseJarSizeText(text).Bytes; }

std::optional<int> ParseThreadCount(std::string_view text) {
  int value = 0;
  // from_chars takes a minus itself, so "-0" would otherwise pass as 0.
  if (text.empty() || text.front() == '+' || text.front() == '-') return std::nullopt;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // "8x" stops before the end and is refused.
  if (error != std::errc() || end != text.data() + text.size() || value > 1024) return std::nullopt;
  return value;
}

}  // namespace book
