// The terminal or console the program talks through, if any.
#pragma once

#include <memory>

namespace platform {

bool InputIsTerminal();
bool ErrorIsTerminal();
// The width of the terminal behind the error stream; 80 when it cannot be
// told.
int ErrorColumns();

// Whether the terminal behind standard error reads escape sequences (a
// POSIX terminal does); where not, what is drawn over itself is wiped with
// blanks.
bool ErrorReadsEscapes();

// Whether the console is the program's alone: Windows made it for this
// program when it was started from Explorer (a double-click, a book dropped
// onto it or onto its shortcut), and closes it the moment the program ends.
// Never on POSIX.
bool ConsoleIsOwn();
// Waits until a key is pressed on the console; at once when there is none.
void WaitForKey();

// Typed characters are not shown while the object lives (a password); a
// terminal that cannot be told so is left as it is.
class TEchoOff {
 public:
  TEchoOff();
  ~TEchoOff();
  TEchoOff(const TEchoOff&) = delete;
  TEchoOff& operator=(const TEchoOff&) = delete;

 private:
  struct TSaved;
  std::unique_ptr<TSaved> saved_;  // empty when nothing is to be restored
};

}  // namespace platform
