#include "platform/StopRequest.h"

#include "platform/win32/Windows.h"

#include <csignal>
#include <cstdlib>

#include "platform/SystemInternal.h"

namespace platform {
namespace {

std::atomic<bool>* gCancel = nullptr;
std::atomic<int> gNumber{0};

// The console's events, numbered as the POSIX signals they stand for, so
// that the exit code after a stop is the same on every system.
int NumberOf(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT: return SIGINT;
    case CTRL_CLOSE_EVENT: return 1;  // SIGHUP: the console went away
    default: return SIGTERM;          // logoff, shutdown
  }
}

// Runs on a thread of its own. The first event asks the run to stop; a
// second is left to the default handler, which ends the program at once.
// For a closed console Windows ends the process when this returns, so the
// handler waits a little for the run to clean up first.
BOOL WINAPI OnConsoleEvent(DWORD event) {
  int none = 0;
  if (!gNumber.compare_exchange_strong(none, NumberOf(event))) return FALSE;
  if (gCancel) gCancel->store(true);
  if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT) Sleep(4000);
  return TRUE;
}

}  // namespace

void InstallStopHandlers(std::atomic<bool>& cancel) {
  gCancel = &cancel;
  SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

void KillNow() {
  TerminateProcess(GetCurrentProcess(), 128 + 9);
  std::abort();  // not reached
}

int StopRequestNumber() { return gNumber.load(); }

}  // namespace platform
