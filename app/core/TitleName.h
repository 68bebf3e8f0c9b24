// The midlet name a book that names itself proposes: its title, or else
// its first author, made Latin as a file name would be.
#pragma once

#include <string>
#include <vector>

namespace book {

// Only Latin letters and digits stay, at most 40 of them, so that the
// name is one a midlet may bear; empty when nothing is left.
std::string MidletNameFromTitle(const std::string& title, const std::vector<std::string>& authors);

}  // namespace book
