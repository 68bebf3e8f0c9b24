#include "platform/Terminal.h"

#include "platform/win32/Windows.h"

namespace platform {
namespace {

bool IsConsole(DWORD which) {
  DWORD mode = 0;
  // GetConsoleMode fails on a file or pipe, so a redirected stream gives false.
  return GetConsoleMode(GetStdHandle(which), &mode) != 0;
}

}  // namespace

bool InputIsTerminal() { return IsConsole(STD_INPUT_HANDLE); }
bool ErrorIsTerminal() { return IsConsole(STD_ERROR_HANDLE); }

int ErrorColumns() {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (GetConsoleScreenBufferInfo(GetStdHandle(STD_ERROR_HANDLE), &info)) {
    // Both edges are inclusive: 0 to 119 is 120 columns.
    const int columns = info.srWindow.Right - info.srWindow.Left + 1;
    if (columns > 0) return columns;
  }
  return 80;
}

// The console's virtual-terminal mode would read them, but wine's console
// says it switched the mode on and still puts the escapes into its cells,
// and older consoles have no such mode: the progress line takes the plain
// form everywhere on Windows.
bool ErrorReadsEscapes() { return false; }

bool ConsoleIsOwn() {
  // A console opened from a command prompt lists the prompt too.
  DWORD processes[2] = {};
  return GetConsoleProcessList(processes, 2) == 1;
}

void WaitForKey() {
  HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  DWORD mode = 0;
  if (!GetConsoleMode(input, &mode)) return;
  // Keys pressed during the run do not count.
  FlushConsoleInputBuffer(input);
  for (;;) {
    INPUT_RECORD record{};
    DWORD read = 0;
    if (!ReadConsoleInputW(input, &record, 1, &read) || read == 0) return;
    if (record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown) return;
  }
}

struct TEchoOff::TSaved {
  DWORD Mode = 0;
};

TEchoOff::TEchoOff() {
  auto saved = std::make_unique<TSaved>();
  HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  // saved_ stays empty here, so the destructor leaves the mode alone.
  if (!GetConsoleMode(input, &saved->Mode)) return;
  SetConsoleMode(input, saved->Mode & ~static_cast<DWORD>(ENABLE_ECHO_INPUT));
  saved_ = std::move(saved);
}

TEchoOff::~TEchoOff() {
  if (saved_) SetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), saved_->Mode);
}

}  // namespace platform
