// Plain files and folders as the system keeps them, for the code above the
// platform that must know exactly why a step failed. Every failure is told
// as an errno value, on every system, so that SystemReason words it the same
// way everywhere; an interrupted call is repeated, never reported.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

enum class TFileOpen {
  Read,           // an existing file, for reading
  Write,          // created or truncated, for writing
  WriteExisting,  // an existing file, truncated, for writing
  CreateNew,      // a new file for writing; EEXIST when the name is taken
};

// One open file; closed when the object goes. Bytes move unchanged (no
// text mode) and sizes and offsets are 64-bit on every system.
class TSystemFile {
 public:
  TSystemFile() = default;
  ~TSystemFile();
  TSystemFile(TSystemFile&& other) noexcept;
  TSystemFile& operator=(TSystemFile&& other) noexcept;
  TSystemFile(const TSystemFile&) = delete;
  TSystemFile& operator=(const TSystemFile&) = delete;

  // An empty object and the reason in error when the file cannot be opened.
  // A folder opened for reading opens; IsFolder() tells.
  static TSystemFile Open(std::string_view path, TFileOpen how, int& error);

  bool IsOpen() const { return fd_ >= 0; }
  // Bytes read, 0 at the end, -1 with the reason in error.
  int64_t Read(void* buffer, size_t count, int& error);
  // Writes every byte, going on after a partial write; false with the
  // reason in error when not all of them reached the file (ENOSPC for a
  // write that moved nothing).
  bool WriteAll(const void* data, size_t size, int& error);
  // The size and kind of what is open; false with the reason in error.
  bool Describe(uint64_t& size, bool& folder, int& error) const;
  // The bytes written so far on disk; false with the reason in error.
  bool Sync(int& error);
  // Closes and tells whether closing failed: some file systems report a
  // full disk only here. The object is empty afterwards either way.
  bool Close(int& error);

 private:
  int fd_ = -1;
};

// Creates one folder; false with the reason in error (EEXIST when anything
// already has the name).
bool MakeFolder(std::string_view path, int& error);
// Creates a new folder named after pattern, whose trailing "XXXXXX" become a
// unique run of letters and digits; its path, or empty with the reason.
std::string MakeUniqueFolder(std::string_view pattern, int& error);
// TSystemFile's Read, WriteAll and Sync and the three steps below ask the
// test fault hooks (platform/FaultInjection.h) first: a read as foRead, a
// whole write as foWrite, a flush, a rename or a removal as foStep.

// Gives from the name to, replacing a file already named so in one step:
// at every moment the name to is either the old file or the new one.
bool RenameOver(std::string_view from, std::string_view to, int& error);
// Removes a file; true also when there was nothing by that name.
bool RemoveFileIfAny(std::string_view path, int& error);
// Puts a file's bytes, or a folder's list of names, on disk. An empty path
// is the current folder.
bool SyncPath(std::string_view path, bool folder, int& error);

enum class TEntryKind { Missing, File, Folder, Other };
// Whether the name path may be given to another file or removed in one
// step: nothing is there, or a regular file (not a link) that the system
// does not keep from changing (immutable or append-only), in a folder this
// process may write, on a file system that takes writes. false with the
// reason: ENXIO for anything but a regular file, EISDIR for a folder,
// EPERM, EACCES, EROFS.
bool CanReplace(std::string_view path, int& error);
// What a path leads to, links followed: Special is a FIFO, a device, a
// socket or a console, none of which is read or written as a file.
enum class TPathKind { Missing, File, Folder, Special };
TPathKind PathKind(std::string_view path);
// What the name itself is, a link not followed (a link is Other); size is
// set for a file.
TEntryKind EntryKind(std::string_view path, uint64_t* size = nullptr);

// Whether two existing paths lie on one file system (a folder linked
// elsewhere, or a mount, may not); true when the system cannot tell.
bool SameFileSystem(std::string_view a, std::string_view b);

// The bytes this process may still write on the file system holding folder
// (empty: the current folder); nullopt when the system cannot tell.
std::optional<uint64_t> FreeSpace(std::string_view folder);

// The processor cores this process may run on (its affinity or a
// container's share where the system keeps one), at least 1.
int UsableCores();

// How many bytes of small writes to one file are worth gathering into one
// system call (TFileStream::GatherWrites): 0 where a call is cheap. In the
// threaded browser build every file call of a thread but the one that
// holds the files is a round trip to that thread; elsewhere the calls for
// thousands of small entries add up too.
size_t WriteGathering();

// Calls forkedChild in the child of every later fork of this process (none
// where the system has no fork): threads other than the forking one are not
// in the child, and what waits on them there must know.
void OnForkChild(void (*forkedChild)());

// Closes a descriptor handed out by TReadOnlyFile::Release that its new
// owner refused.
void CloseDescriptor(int fd);

}  // namespace platform
