// The validate stage of a run: what is checked before anything is read or
// written, the name, the book's file, the pictures, then the output.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/core/pack/Midlet.h"
#include "app/core/run/BookSettings.h"
#include "app/core/run/RunEvents.h"

namespace book {

struct TCheckedBook {
  std::string BookName;     // the name's first 80 characters
  std::string NameProblem;  // of a name the book's title may still replace: counts once it is settled
  std::vector<std::pair<TWarningKind, std::string>> Warnings;
  bool Started = true;                // false: nothing to begin (no name, no file): rsNotStarted
  std::optional<TRunError> Refusal;   // set: the run fails with it (once begun, when Started)
};

// The checks that need neither the book's content nor the output.
TCheckedBook CheckBook(const TBookSettings& settings);

// Where the volumes go, checked before a long book is read and paged: the
// template is a sound one, Midlets/ is made (or there) and is no folder the
// run must not write into. Throws EMidletError, ERunFault.
TMidletPaths PrepareOutput(const TBookSettings& settings);

}  // namespace book
