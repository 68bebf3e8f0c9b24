// Faults on purpose, for tests: the k-th read, write, seek or truncation of
// the file streams fails, or a write takes fewer bytes than asked (a full
// disk), or the process is killed there. Nothing is armed unless a test or a
// test helper arms it; then the streams ask before each operation.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform::fault {

// foStep: one system call of putting a finished set of files in place (a
// rename, a deletion, a flush), which the caller asks about with Allow.
enum class TOperation { foRead, foWrite, foSeek, foTruncate, foStep };

enum class TAction {
  faFail,        // the operation fails (a write moves no byte)
  faShortWrite,  // a write moves half its bytes and reports the disk full
  faKill,        // SIGKILL before the operation
  faKillInWrite, // a write moves half its bytes, then SIGKILL
};

// Arms one fault at the k-th operation (1-based) of its kind, counted over
// every file stream from this call on; it strikes once. Resets the counts.
// error: the errno value a failed operation reports (0: EIO).
void Arm(TOperation operation, uint64_t k, TAction action, int error = 0);
// Disarms; the counts go on.
void Disarm();
// Operations of a kind since the last Arm or ResetCounts.
uint64_t Count(TOperation operation);
void ResetCounts();
// Whether the armed fault has struck since it was armed.
bool Struck();

// The hooks of the streams. Allow: false when this operation must fail,
// with Reason() as its errno value.
bool Allow(TOperation operation);
int Reason();
// How many of count bytes a write may move.
size_t WriteAllowance(size_t count);
// Called after a write that moved fewer bytes than asked.
void AfterShortWrite();

}  // namespace platform::fault
