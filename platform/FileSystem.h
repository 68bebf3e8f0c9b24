// File services of the platform on POSIX: existence, attributes, times, folder
// listing by Windows wildcard rules, copies, the "FC" temporary file.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Attribute bits in the Windows numbering. On POSIX only faReadOnly,
// faHidden (name starts with '.'), faDirectory and faArchive ever occur.
constexpr uint32_t faReadOnly = 0x01;
constexpr uint32_t faHidden = 0x02;
constexpr uint32_t faSysFile = 0x04;
constexpr uint32_t faVolumeID = 0x08;
constexpr uint32_t faDirectory = 0x10;
constexpr uint32_t faArchive = 0x20;
constexpr uint32_t faNormal = 0x80;
constexpr uint32_t faCompressed = 0x800;
constexpr uint32_t faNotContentIndexed = 0x2000;
constexpr uint32_t faAnyFile = 0x3F;
constexpr uint32_t kInvalidAttributes = 0xFFFFFFFF;
// A listing of a folder's own files: every kind of file, no subfolder (0x2F).
constexpr uint32_t faFilesOnly = faAnyFile & ~faDirectory;
// Every bit a search may ask for (10431): what the archiver's folder search
// takes unless told otherwise.
constexpr uint32_t faAllAttributes = faAnyFile | faNormal | faCompressed | faNotContentIndexed;

// The system's reason for a failed file operation (an errno value), in
// Russian for the reasons a user can act on, else the system's own text
// with its number.
std::string SystemReason(int error);

bool FileExists(std::string_view path);       // a regular file (links followed)
bool DirectoryExists(std::string_view path);  // a folder (links followed)
// A folder this process may create files in (its rights and the file
// system's read-only state; a full disk is not seen here).
bool FolderWritable(std::string_view path);

// A folder is 0x10; a regular file 0x20, plus 0x01 when its owner may not
// write it, plus 0x02 when its name starts with '.'. kInvalidAttributes when
// nothing is there.
uint32_t FileGetAttr(std::string_view path);

std::optional<uint64_t> FileSize(std::string_view path);

// MS-DOS date-time (date in the high word, time in the low word) of a moment
// in local time; before 1980 gives 1980-01-01 00:00, after 2107 gives
// 2107-12-31 23:59:58.
uint32_t DateTimeToDosDateTime(std::time_t moment);
// The file's last-write time as a local MS-DOS date-time; nullopt when the
// file cannot be read.
std::optional<uint32_t> FileAge(std::string_view path);
uint32_t CurrentDosDateTime();

bool CreateDir(std::string_view path);  // true also when the folder exists
bool RemoveDir(std::string_view path);  // an empty folder only
bool DeleteFile(std::string_view path);
// Copies src over dst (dst created or truncated when overwrite is true;
// refused when it exists and overwrite is false). The copy keeps src's
// last-write time; a new dst gets the permissions of any new file, so that a
// copy of a read-only template can be written. Refused also when dst is
// read-only or is src itself (which truncation would destroy).
bool CopyFile(std::string_view src, std::string_view dst, bool overwrite);

// Windows wildcard test of a single name: '*' any run, '?' one character
// (one UTF-8 sequence, else one byte), ASCII letters in either case, and
// "*.*" matches every name; a pattern ending in ".*" also matches the name
// without the dot ("readme.*" matches "readme").
bool WildcardMatch(std::string_view name, std::string_view pattern);

struct TSearchRec {
  std::string Name;  // file name only, file-system bytes
  uint32_t Attr = 0;
  uint64_t Size = 0;
  uint32_t Time = 0;  // local MS-DOS date-time of the last write
};

// FindFirstFile/FindNextFile stand-in. pattern is a folder part plus a name
// pattern ("dir/*.txt"; no folder part lists the current folder). Entries
// whose attributes hold faHidden, faSysFile or faDirectory are returned only
// when includeAttr holds that bit too; everything else is returned. "." and
// ".." never are. The result is sorted by name after ASCII upper-casing.
std::vector<TSearchRec> ListFolder(std::string_view pattern, uint32_t includeAttr);
// The order of a listing, so that the same input gives the same archive on
// every system: by name after ASCII upper-casing, names equal apart from
// case by their bytes.
bool ListedBefore(std::string_view a, std::string_view b);

// The folder for temporary files: $TMPDIR when set and a folder, else /tmp;
// without a trailing '/'.
std::string SystemTempDir();
// Creates a new empty file whose name starts with prefix in dir (exclusively,
// never reusing a name; SystemTempDir() when dir is empty) and returns its
// full path; empty on failure. The name is prefix, six characters, ".tmp".
std::string CreateTempFile(std::string_view dir, std::string_view prefix);

// The folder of the running executable, with a trailing '/'.
std::string ProgramDir();

// An exclusive lock on a folder (POSIX: flock on it; Windows: a lock file in
// it that no one else may open), held while the object
// lives, so that two processes do not work in one folder at the same time.
// Busy() is true when another holder has it. A folder that cannot be opened,
// or a file system without locks, counts as free: the work then goes on
// unguarded rather than not at all.
class TFolderLock {
 public:
  explicit TFolderLock(std::string_view folder);
  ~TFolderLock();
  TFolderLock(const TFolderLock&) = delete;
  TFolderLock& operator=(const TFolderLock&) = delete;

  bool Busy() const { return busy_; }

 private:
  int fd_ = -1;              // POSIX: the folder, locked
  [[maybe_unused]] void* handle_ = nullptr;  // Windows: a lock file in the folder, held unshared
  bool busy_ = false;
};

}  // namespace platform
