// The size limit of a volume's .jar: how it is written on the command line,
// and the choices the window offers.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace book {

// Bytes of a size written as digits with an optional K or M (×1024 and
// ×1024², either letter case): "65536", "64K", "1M". nullopt for anything
// else, or a value that does not fit in 32 bits (a .jad holds the size of
// a .jar in 32 bits). "0" is 0: no limit.
std::optional<uint64_t> ParseJarSize(std::string_view text);

// A thread count written as a decimal number from 0 (every core) to 1024.
std::optional<int> ParseThreadCount(std::string_view text);

}  // namespace book
