#include "platform/StopRequest.h"

#include <signal.h>

#include <csignal>
#include <cstdlib>

#include "platform/SystemInternal.h"

namespace platform {
namespace {

std::atomic<bool>* gCancel = nullptr;
volatile std::sig_atomic_t gNumber = 0;
static_assert(std::atomic<bool>::is_always_lock_free, "the flag is set from a signal handler");

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

// The three signals get their default action back, so that a second one
// ends the program at once.
extern "C" void OnStopSignal(int signal) {
  gNumber = signal;
  if (gCancel) gCancel->store(true, std::memory_order_relaxed);
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  for (int stop : kStopSignals) sigaction(stop, &fallback, nullptr);  // async-signal-safe
}

}  // namespace

void InstallStopHandlers(std::atomic<bool>& cancel) {
  gCancel = &cancel;
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigfillset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a blocking question on the terminal ends too
  for (int signal : kStopSignals) sigaction(signal, &action, nullptr);
}

void KillNow() {
  std::raise(SIGKILL);
  std::abort();  // not reached: SIGKILL cannot be caught
}

int StopRequestNumber() { return static_cast<int>(gNumber); }

}  // namespace platform
