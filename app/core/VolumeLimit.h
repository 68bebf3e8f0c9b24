// The size limit of a volume's .jar: how it is written on the command line,
// and the choices the window offers.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace book {

// The bytes of ParseJarSizeText (request/RunRequest.h): "65536", "64K",
// "1 М", "0" and «нет» for no limit; nullopt for what it refuses.
std::optional<uint64_t> ParseJarSize(std::string_view text);

// A thread count written as a decimal number from 0 (every core) to 1024.
std::optional<int> ParseThreadCount(std::string_view text);

}  // namespace book
