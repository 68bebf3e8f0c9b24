// A request from outside to stop the program: Ctrl-C, a termination request,
// the terminal or console going away.
#pragma once

#include <atomic>

namespace platform {

// From now on the first request sets cancel (the run stops at its next safe
// point and cleans up) and remembers its number; a second ends the program
// at once (the next run removes what that one left). A question waiting on
// the terminal is ended by the first. cancel must live as long as the
// program.
void InstallStopHandlers(std::atomic<bool>& cancel);

// The signal number of the first request (SIGINT 2 for Ctrl-C, SIGTERM 15,
// SIGHUP 1 for a closed terminal or console), 0 before any: the exit code
// after a stop is 128 plus it.
int StopRequestNumber();

}  // namespace platform
