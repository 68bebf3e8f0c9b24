// The terminal or console the program talks through, if any.
#pragma once

#include <memory>

namespace platform {

bool InputIsTerminal();
bool ErrorIsTerminal();
// The width of the terminal behind the error stream; 80 when it cannot be
// told.
int ErrorColumns();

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
