// What the platform's portable part and its per-system parts share, and no
// one else: not for use outside platform/.
#pragma once

#include <ctime>
#include <string>
#include <vector>

#include "platform/FileSystem.h"

namespace platform {

// The moment in local time; false when the system cannot tell it.
bool LocalTime(std::time_t moment, std::tm& tm);
// A folder's listing in the order every system gives (ListedBefore).
std::vector<TSearchRec> SortedByName(std::vector<TSearchRec> result);
// A path as the messages show it: «path».
std::string QuotedPath(const std::string& path);
// Remembers the reason of a file stream's short write for LastWriteFailure.
void NoteWriteFailure(int error);
// Ends the process at once, as a kill from outside would: no handler, no
// clean-up (the test hooks' stand-in for a power cut).
[[noreturn]] void KillNow();

}  // namespace platform
