// The Russian lines for the archiver's failures that can end a run. The
// archiver's own texts are for its programmers (English, with the native
// number in five digits); a person sees what failed, the system's reason
// when there is one, and the archiver's number in parentheses.
#pragma once

#include <string>

namespace book {

// The line for archiver failure nativeError on file (UTF-8; empty when the
// failure names no file): the Russian text, then ": " and the system's
// reason when systemError (an errno value) is not 0, then the archiver's
// number, e.g. «ошибка записи в архив "M/Book.jar": на диске нет места
// (ошибка архиватора 34)».
std::string ArchiverFailureLine(int nativeError, int systemError, const std::string& file);

}  // namespace book
