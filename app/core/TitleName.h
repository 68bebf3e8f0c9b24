// The name rule as the run of TBookSettings asks it; the rule itself lives
// in request/NameRule.cpp.
#pragma once

#include <string>
#include <vector>

#include "app/core/BookRun.h"
#include "app/input/BookInput.h"

namespace book {

// TitleMidletName (request/RunRequest.h), for the callers of before.
std::string MidletNameFromTitle(const std::string& title, const std::vector<std::string>& authors);

// The midlet's name once the book is read. When the settings ask for a
// derived name (NameFromTitle), SettleName decides it (the title's, else
// the file name's with its real extension removed) and bookName, the front
// end's guess, gives way; else, or when SettleName finds none, bookName
// stands as given, with the problem found before the book was read
// (givenProblem). Then the front end's NameTaken is asked. Returns the
// problem that fails the run, empty for none; bookName is the name settled.
std::string SettleMidletName(const TBookSettings& settings, const bookinput::TBookInput& input, std::string& bookName,
                             const std::string& givenProblem);

}  // namespace book
