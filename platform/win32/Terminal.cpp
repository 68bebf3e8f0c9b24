#include "platform/Terminal.h"

#include "platform/win32/Windows.h"

#include <cstdlib>

namespace platform {
namespace {

bool IsConsole(DWORD which) {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(which), &mode) != 0;
}

}  // namespace

bool InputIsTerminal() { return IsConsole(STD_INPUT_HANDLE); }
bool ErrorIsTerminal() { return IsConsole(STD_ERROR_HANDLE); }

int ErrorColumns() {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (GetConsoleScreenBufferInfo(GetStdHandle(STD_ERROR_HANDLE), &info)) {
    const int columns = info.srWindow.Right - info.srWindow.Left + 1;
    if (columns > 0) return columns;
  }
  return 80;
}

namespace {

DWORD gErrorMode = 0;
bool gErrorModeChanged = false;

void RestoreErrorMode() {
  if (gErrorModeChanged) SetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), gErrorMode);
}

}  // namespace

bool ErrorReadsEscapes() {
  HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
  DWORD mode = 0;
  if (!GetConsoleMode(error, &mode)) return false;
  if ((mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0) return true;
  // Consoles before Windows 10 refuse the mode.
  if (!SetConsoleMode(error, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING)) return false;
  if (!gErrorModeChanged) {
    gErrorMode = mode;
    gErrorModeChanged = true;
    std::atexit(RestoreErrorMode);
  }
  return true;
}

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
  if (!GetConsoleMode(input, &saved->Mode)) return;
  SetConsoleMode(input, saved->Mode & ~static_cast<DWORD>(ENABLE_ECHO_INPUT));
  saved_ = std::move(saved);
}

TEchoOff::~TEchoOff() {
  if (saved_) SetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), saved_->Mode);
}

}  // namespace platform
