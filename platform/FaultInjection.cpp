/*
 * Counts stream operations by kind and makes one chosen operation fail, fall short or kill the
 * process. Arm stores the fault in shared atomics; Allow and WriteAllowance both go through
 * Strikes, which counts the call and compares it with the armed one. WriteAllowance only names the
 * reduced size, so the writer must move those bytes and then call AfterShortWrite.
 */
#include "platform/FaultInjection.h"

#include "platform/SystemInternal.h"

#include <atomic>
#include <cerrno>

namespace platform::fault {

namespace {

std::atomic<bool> armed{false};
std::atomic<bool> struck{false};
std::atomic<int> armedOperation{0};
std::atomic<uint64_t> armedAt{0};
std::atomic<int> armedAction{0};
std::atomic<int> armedError{0};
// Indexed by TOperation's value, so a new operation needs another slot.
std::atomic<uint64_t> counts[5];

// Counts the operation; true when the armed fault strikes it.
bool Strikes(TOperation operation) {
  // Counting goes on while nothing is armed. The first operation gets 1, so k = 0 does not strike.
  const uint64_t n = ++counts[static_cast<int>(operation)];
  if (!armed.load(std::memory_order_relaxed) || armedOperation != static_cast<int>(operation) || n != armedAt)
    return false;
  armed = false;
  struck = true;
  if (static_cast<TAction>(armedAction.load()) == TAction::faKill) KillNow();
  return true;
}

}  // namespace

void Arm(TOperation operation, uint64_t k, TAction action, int error) {
  ResetCounts();
  armedError = error;
  struck = false;
  armedOperation = static_cast<int>(operation);
  armedAt = k;
  armedAction = static_cast<int>(action);
  armed = true;
}

void Disarm() { armed = false; }

uint64_t Count(TOperation operation) { return counts[static_cast<int>(operation)]; }

void ResetCounts() {
  for (auto& count : counts) count = 0;
}

bool Struck() { return struck; }

bool Allow(TOperation operation) { return !Strikes(operation); }

int Reason() {
  const int error = armedError;
  return error != 0 ? error : EIO;
}

size_t WriteAllowance(size_t count) {
  if (!Strikes(TOperation::foWrite)) return count;
  // A short write of 7 bytes is allowed 3.
  return static_cast<TAction>(armedAction.load()) == TAction::faFail ? 0 : count / 2;
}

void AfterShortWrite() {
  if (struck && static_cast<TAction>(armedAction.load()) == TAction::faKillInWrite) KillNow();
}

}  // namespace platform::fault
