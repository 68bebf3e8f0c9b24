// The midlet name a book that names itself proposes: its title, or else
// its first author, made Latin as a file name would be.
#pragma once

#include <string>
#include <vector>

#include "app/core/BookRun.h"
#include "app/input/BookInput.h"

namespace book {

// Only Latin letters and digits stay, at most 40 of them, so that the
// name is one a midlet may bear; empty when nothing is left.
std::string MidletNameFromTitle(const std::string& title, const std::vector<std::string>& authors);

// The midlet's name once the book is read: its title's when the settings
// ask for it (NameFromTitle) and the book names itself, else bookName as
// given, whose problem found before the book was read (givenProblem) now
// counts; then the front end's NameTaken is asked. Returns the problem that
// fails the run, empty for none; bookName is the name settled.
std::string SettleMidletName(const TBookSettings& settings, const bookinput::TBookInput& input, std::string& bookName,
                             const std::string& givenProblem);

}  // namespace book
