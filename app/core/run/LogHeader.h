// The first line of a run's log, which names the book being converted.
#pragma once

#include <string>
#include <string_view>

namespace book {

// "Генерация книги "NAME"" for the book's file name. The classic line
// drops the name's last three characters, which fits ".txt" alone, and
// stays so under exact; otherwise NAME is the file name whole, less its
// extension (".fb2.zip" too); a name without one stays whole.
std::string LogHeaderLine(std::string_view fileName, bool exact);

}  // namespace book
