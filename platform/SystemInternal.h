// What the platform's portable part and its per-system parts share, and no
// one else: not for use outside platform/.
#pragma once

#include <ctime>
#include <string>
#include <vector>

#include "platform/FileSystem.h"
#include "platform/Stream.h"

namespace platform {

// The moment in local time; false when the system cannot tell it.
bool LocalTime(std::time_t moment, std::tm& tm);
// A folder's listing in the order every system gives (ListedBefore).
std::vector<TSearchRec> SortedByName(std::vector<TSearchRec> result);
// A path as the messages show it: «path».
std::string QuotedPath(const std::string& path);
// Ends the process at once, as a kill from outside would: no handler, no
// clean-up (the test hooks' stand-in for a power cut).
[[noreturn]] void KillNow();


// The system's own calls on an open descriptor, one call each (an
// interrupted call is repeated) and without the test hooks: the portable
// file stream and TSystemFile above them ask the hooks once for each
// operation their callers see. A failure returns -1 or false with the
// reason, an errno value, in error.

// Opens path for a file stream, holding the lock mode asks for; fmCreate
// cuts a file that has bytes only once that lock is held. busy: another
// handle holds the file.
int SystemOpenStream(const std::string& path, TFileMode mode, int& error, bool& busy);
// Bytes read, 0 at the end.
int64_t SystemRead(int fd, void* buffer, size_t count, int& error);
// Bytes written, at least one: a write that moves nothing is a full disk.
int64_t SystemWrite(int fd, const void* buffer, size_t count, int& error);
// The C library's SEEK_SET, SEEK_CUR or SEEK_END for origin.
int SeekWhence(TSeekOrigin origin);
// The new position.
int64_t SystemSeek(int fd, int64_t offset, TSeekOrigin origin, int& error);
bool SystemResize(int fd, int64_t size, int& error);
bool SystemSync(int fd, int& error);
bool SystemClose(int fd, int& error);
// The steps of putting files in place, as RenameOver, RemoveFileIfAny and
// SyncPath describe them.
bool SystemRenameOver(std::string_view from, std::string_view to, int& error);
bool SystemRemoveFileIfAny(std::string_view path, int& error);
bool SystemSyncPath(std::string_view path, bool folder, int& error);

}  // namespace platform
