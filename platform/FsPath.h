// std::filesystem paths from the program's UTF-8 and back. A path made from
// a narrow std::string is read in the ANSI code page on Windows (MinGW's C++
// library), which turns a Cyrillic name into another one; these go through
// char8_t, which every system reads as UTF-8.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace platform {

std::filesystem::path FsPath(std::string_view utf8);
std::string FsUtf8(const std::filesystem::path& path);

}  // namespace platform
