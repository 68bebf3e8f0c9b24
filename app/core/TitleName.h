// The name rule as the run of TBookSettings asks it; the rule itself lives
// in request/NameRule.cpp.
#pragma once

#include <string>
#include <vector>

#include "app/core/run/BookSettings.h"
#include "app/input/BookInput.h"

namespace book {

// TitleMidletName (request/RunRequest.h), for the callers of before.
std::string MidletNameFromTitle(const std::string& title, const std::vector<std::string>& authors);

// The midlet's name once the book is read: its title's (by SettleName)
// when the settings ask for it (NameFromTitle) and the book names itself,
// else bookName as given, whose problem found before the book was read
// (givenProblem) now counts; then the front end's NameTaken is asked.
// Returns the problem that fails the run, empty for none; bookName is the
// name settled.
std::string SettleMidletName(const TBookSettings& settings, const bookinput::TBookInput& input, std::string& bookName,
                             const std::string& givenProblem);

}  // namespace book
