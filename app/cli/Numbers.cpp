/*
 * Turns option text into a number within given bounds, or nullopt, and throws nothing.
 */
#include "app/cli/Serve.h"

namespace cli {

std::optional<unsigned> ParseBoundedNumber(std::string_view text, unsigned most, unsigned least) {
  // Nine digits reach at most 999999999, so value cannot overflow 32 bits.
  if (text.empty() || text.size() > 9) return std::nullopt;
  unsigned value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  if (value < least || value > most) return std::nullopt;
  return value;
}

}  // namespace cli
