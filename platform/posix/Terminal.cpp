/*
 * Answers questions about the standard streams of a terminal and silences input echo for the
 * lifetime of a TEchoOff object.
 */
#include "platform/Terminal.h"

#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace platform {

bool InputIsTerminal() { return isatty(STDIN_FILENO) != 0; }
bool ErrorIsTerminal() { return isatty(STDERR_FILENO) != 0; }

int ErrorColumns() {
  winsize size{};
  if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 80;
}

bool ErrorReadsEscapes() { return true; }

bool ConsoleIsOwn() { return false; }

void WaitForKey() {}

struct TEchoOff::TSaved {
  termios Settings{};
};

TEchoOff::TEchoOff() {
  auto saved = std::make_unique<TSaved>();
  // Fails when standard input is no terminal; saved_ then stays empty and the destructor has
  // nothing to put back.
  if (tcgetattr(STDIN_FILENO, &saved->Settings) != 0) return;
  termios quiet = saved->Settings;
  quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
  saved_ = std::move(saved);
}

TEchoOff::~TEchoOff() {
  if (saved_) tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved_->Settings);
}

}  // namespace platform
