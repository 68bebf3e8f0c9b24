/*
 * Does the low-level file work on Windows: opening, moving bytes, flushing, renaming and telling
 * what a path is. Where sharing or folder access matters, a file is opened as a Win32 handle and
 * then wrapped in a C runtime descriptor; otherwise the runtime opens it directly. Later calls
 * work on the descriptor and fetch the handle back when a Win32 call needs it. Once wrapped, the
 * handle belongs to the descriptor, and closing the descriptor closes both. Failures are reported
 * as errno values, with Win32 codes translated on the way.
 */
#include "platform/SystemFile.h"

#include "platform/win32/Windows.h"
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <random>
#include <thread>
#include <utility>

#include "platform/SystemInternal.h"
#include "platform/win32/Wide.h"

namespace platform {

using win32::LastErrno;
using win32::Wide;

TSystemFile TSystemFile::Open(std::string_view path, TFileOpen how, int& error) {
  TSystemFile file;
  const std::wstring name = Wide(path);
  // A folder opens only with backup semantics, and then only as a handle.
  if (how == TFileOpen::Read) {
    // Only reading may open a folder; for the other modes a folder's path goes on to _wopen, which
    // refuses it.
    const DWORD attributes = GetFileAttributesW(name.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      HANDLE folder = CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
      if (folder == INVALID_HANDLE_VALUE) {
        error = LastErrno();
        return file;
      }
      file.fd_ = _open_osfhandle(reinterpret_cast<intptr_t>(folder), _O_RDONLY);
      if (file.fd_ < 0) {
        error = errno;
        // The descriptor takes over the handle only on success, so here it must be closed by hand.
        CloseHandle(folder);
      }
      return file;
    }
  }
  // Binary always: text mode would end a file at byte 0x1A and turn "\n"
  // into "\r\n".
  int flags = _O_BINARY | _O_NOINHERIT;
  // WriteExisting has no _O_CREAT, so a missing file is an error instead of a new file. CreateNew
  // adds _O_EXCL, so an existing file is an error and keeps its contents.
  switch (how) {
    case TFileOpen::Read: flags |= _O_RDONLY; break;
    case TFileOpen::Write: flags |= _O_WRONLY | _O_CREAT | _O_TRUNC; break;
    case TFileOpen::WriteExisting: flags |= _O_WRONLY | _O_TRUNC; break;
    case TFileOpen::CreateNew: flags |= _O_WRONLY | _O_CREAT | _O_EXCL; break;
  }
  file.fd_ = _wopen(name.c_str(), flags, _S_IREAD | _S_IWRITE);
  if (file.fd_ < 0) {
    error = errno;
    return file;
  }
  // A console, a pipe or a device under a file's name is no file to read
  // or write.
  if (GetFileType(reinterpret_cast<HANDLE>(_get_osfhandle(file.fd_))) != FILE_TYPE_DISK) {
    _close(file.fd_);
    file.fd_ = -1;
    error = ENXIO;
  }
  return file;
}

// Asks the open handle rather than the path, so the answer holds for the opened file even if its
// name has since been given to another. A folder's size is reported as 0.
bool TSystemFile::Describe(uint64_t& size, bool& folder, int& error) const {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(reinterpret_cast<HANDLE>(_get_osfhandle(fd_)), &info)) {
    error = LastErrno();
    return false;
  }
  folder = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  size = folder ? 0 : (static_cast<uint64_t>(info.nFileSizeHigh) << 32 | info.nFileSizeLow);
  return true;
}

int SystemOpenStream(const std::string& path, TFileMode mode, int& error, bool& busy) {
  const bool create = mode == TFileMode::fmCreate;
  const std::wstring name = Wide(path);
  // Checked first, because CreateFileW without backup semantics refuses a folder with a plain
  // access error, which would hide the real reason.
  const DWORD attributes = GetFileAttributesW(name.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    error = EISDIR;
    return -1;
  }
  // "Others denied writing" is the share mode itself. fmCreate truncates
  // only once the file is held, so that creating over an archive another
  // handle is writing leaves that archive whole.
  const bool reading = mode == TFileMode::fmOpenRead;
  const DWORD access = reading ? GENERIC_READ : GENERIC_READ | GENERIC_WRITE;
  const DWORD share = reading ? FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE : FILE_SHARE_READ | FILE_SHARE_DELETE;
  HANDLE file = CreateFileW(name.c_str(), access, share, nullptr, create ? OPEN_ALWAYS : OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD code = GetLastError();
    // Only a writer is told that the file is busy; a reader that meets a sharing violation gets
    // the translated error code instead.
    busy = code == ERROR_SHARING_VIOLATION && !reading;
    error = busy ? EBUSY : win32::ErrnoOf(code);
    return -1;
  }
  if (GetFileType(file) != FILE_TYPE_DISK) {
    CloseHandle(file);
    error = ENXIO;
    return -1;
  }
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(file), (reading ? _O_RDONLY : _O_RDWR) | _O_BINARY);
  // Until the wrapping succeeds the handle is still ours to close; after it, _close on the
  // descriptor does that, and closing the handle as well would close it twice.
  if (fd < 0) {
    CloseHandle(file);
    error = EMFILE;
    return -1;
  }
  LARGE_INTEGER size{};
  // A file just made by OPEN_ALWAYS is empty and needs no truncation. An existing one is cut to 0
  // bytes here, with other writers already shut out by the share mode.
  if (create && GetFileSizeEx(file, &size) && size.QuadPart > 0 && _chsize_s(fd, 0) != 0) {
    error = errno;
    _close(fd);
    return -1;
  }
  return fd;
}

int64_t SystemRead(int fd, void* buffer, size_t count, int& error) {
  // The runtime returns an int, so one call moves at most INT_MAX bytes. A larger count gives a
  // short read, and the caller has to go on from there; 0 means the end of the file.
  const int n = _read(fd, buffer, count > INT_MAX ? INT_MAX : static_cast<unsigned>(count));
  if (n >= 0) return n;
  error = errno;
  return -1;
}

int64_t SystemWrite(int fd, const void* buffer, size_t count, int& error) {
  // Capped as in SystemRead, so fewer bytes than asked for may be written and the caller must send
  // the rest.
  const int n = _write(fd, buffer, count > INT_MAX ? INT_MAX : static_cast<unsigned>(count));
  if (n > 0) return n;
  // Nothing moved and nothing said why: the disk is taken to be full.
  error = n == 0 ? ENOSPC : errno;
  return -1;
}

int64_t SystemSeek(int fd, int64_t offset, TSeekOrigin origin, int& error) {
  // The 64-bit call is needed for positions past 2 GiB, which a 32-bit long cannot hold.
  const int64_t pos = _lseeki64(fd, offset, SeekWhence(origin));
  if (pos < 0) error = errno;
  return pos;
}

bool SystemResize(int fd, int64_t size, int& error) {
  if (_chsize_s(fd, size) == 0) return true;
  error = errno;
  return false;
}

bool SystemSync(int fd, int& error) {
  // Makes the system write out what it has cached for the file; the handle must have been opened
  // for writing.
  if (FlushFileBuffers(reinterpret_cast<HANDLE>(_get_osfhandle(fd)))) return true;
  error = LastErrno();
  return false;
}

bool SystemClose(int fd, int& error) {
  if (_close(fd) == 0) return true;
  error = errno;
  return false;
}

bool MakeFolder(std::string_view path, int& error) {
  if (CreateDirectoryW(Wide(path).c_str(), nullptr)) return true;
  error = LastErrno();
  return false;
}

// Makes a new folder by replacing the six X at the pattern's end with random letters:
// "work-XXXXXX" can become "work-a7Kq2Z", while "work-XXX" fails with EINVAL. The error value
// counts only when the result is empty, since a try that met a taken name may have set it before a
// later one succeeded.
std::string MakeUniqueFolder(std::string_view pattern, int& error) {
  static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  thread_local std::mt19937 random{std::random_device{}()};
  std::uniform_int_distribution<size_t> pick(0, sizeof kLetters - 2);
  std::string name(pattern);
  size_t xs = 0;
  while (xs < name.size() && xs < 6 && name[name.size() - 1 - xs] == 'X') ++xs;
  if (xs < 6) {
    error = EINVAL;
    return {};
  }
  for (int attempt = 0; attempt < 100; ++attempt) {
    for (size_t i = name.size() - 6; i < name.size(); ++i) name[i] = kLetters[pick(random)];
    if (MakeFolder(name, error)) return name;
    // Only a taken name is tried again. After 100 such tries the result is empty and error still
    // holds EEXIST.
    if (error != EEXIST) return {};
  }
  return {};
}

bool SystemRenameOver(std::string_view from, std::string_view to, int& error) {
  // MOVEFILE_WRITE_THROUGH: the call returns only once the new name is on
  // disk, which the journalled put-in-place relies on.
  if (MoveFileExW(Wide(from).c_str(), Wide(to).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    return true;
  error = LastErrno();
  return false;
}

bool SystemRemoveFileIfAny(std::string_view path, int& error) {
  if (DeleteFileW(Wide(path).c_str())) return true;
  const DWORD code = GetLastError();
  // The aim is that the file be gone, so a missing file, or a missing folder on the way to it, is
  // a success.
  if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return true;
  error = win32::ErrnoOf(code);
  return false;
}

bool SystemSyncPath(std::string_view path, bool folder, int& error) {
  // Windows keeps a folder's names with the metadata it writes through
  // itself; a folder has nothing to flush from here.
  if (folder) {
    // Only the folder's presence is tested, with an empty path standing for the current folder.
    const DWORD attributes = GetFileAttributesW(Wide(path.empty() ? std::string_view(".") : path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
      error = LastErrno();
      return false;
    }
    return true;
  }
  // Write access is asked for because FlushFileBuffers refuses a handle without it. Full sharing
  // lets the file open beside other handles that allow writing.
  HANDLE file = CreateFileW(Wide(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    error = LastErrno();
    return false;
  }
  const bool synced = FlushFileBuffers(file) != 0;
  // The error must be taken before CloseHandle, which may change the last error code.
  if (!synced) error = LastErrno();
  CloseHandle(file);
  return synced;
}

bool CanReplace(std::string_view path, int& error) {
  const DWORD attributes = GetFileAttributesW(Wide(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return true;  // nothing there, or nothing to tell
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    error = EISDIR;
    return false;
  }
  // Links and junctions are reparse points. One that leads to a folder also has the folder bit and
  // has already been answered with EISDIR above.
  if ((attributes & (FILE_ATTRIBUTE_DEVICE | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
    error = ENXIO;
    return false;
  }
  // A read-only file is not replaced by a rename over it.
  if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) {
    error = EACCES;
    return false;
  }
  return true;
}

TPathKind PathKind(std::string_view path) {
  const std::wstring name = Wide(path);
  const DWORD attributes = GetFileAttributesW(name.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return TPathKind::Folder;
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DEVICE) != 0) return TPathKind::Special;
  // Device names (CON, NUL) and pipes open without attributes of their own:
  // the handle's type tells.
  HANDLE handle = CreateFileW(name.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  // If the path cannot be opened, the attributes decide: with none it is missing, and with some it
  // exists but is barred to us, so it counts as a file.
  if (handle == INVALID_HANDLE_VALUE) return attributes == INVALID_FILE_ATTRIBUTES ? TPathKind::Missing : TPathKind::File;
  const DWORD type = GetFileType(handle);
  CloseHandle(handle);
  return type == FILE_TYPE_DISK ? TPathKind::File : TPathKind::Special;
}

TEntryKind EntryKind(std::string_view path, uint64_t* size) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExW(Wide(path).c_str(), GetFileExInfoStandard, &data)) return TEntryKind::Missing;
  // Tested before the folder bit, so that a link to a folder is reported as Other and not entered
  // as a folder. The size is written only for a plain file.
  if ((data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return TEntryKind::Other;
  if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return TEntryKind::Folder;
  if (size) *size = static_cast<uint64_t>(data.nFileSizeHigh) << 32 | data.nFileSizeLow;
  return TEntryKind::File;
}

bool SameFileSystem(std::string_view a, std::string_view b) {
  const auto serial = [](std::string_view path) -> std::optional<DWORD> {
    wchar_t volume[MAX_PATH + 1] = {};
    DWORD number = 0;
    // The first call finds the root of the volume that holds the path, and the second reads that
    // volume's serial number.
    if (!GetVolumePathNameW(Wide(path).c_str(), volume, MAX_PATH) ||
        !GetVolumeInformationW(volume, nullptr, 0, &number, nullptr, nullptr, nullptr, 0))
      return std::nullopt;
    return number;
  };
  const std::optional<DWORD> first = serial(a), second = serial(b);
  // When either volume cannot be told, the two count as the same; only two known and different
  // numbers give false.
  return !first || !second || *first == *second;
}

std::optional<uint64_t> FreeSpace(std::string_view folder) {
  ULARGE_INTEGER available{};
  // Takes the bytes available to the calling user, which a quota can make smaller than the disk's
  // free space.
  if (!GetDiskFreeSpaceExW(Wide(folder.empty() ? std::string_view(".") : folder).c_str(), &available, nullptr, nullptr))
    return std::nullopt;
  return static_cast<uint64_t>(available.QuadPart);
}

int UsableCores() {
  DWORD_PTR process = 0, system = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0) {
    int count = 0;
    // Each round clears the lowest set bit, so the rounds count the allowed cores: 1011 becomes
    // 1010, 1000 and 0, which makes 3.
    for (DWORD_PTR bits = process; bits != 0; bits &= bits - 1) ++count;
    return count;
  }
  const unsigned cores = std::thread::hardware_concurrency();
  // The library may return 0 when it cannot tell; the caller still gets at least one core.
  return cores == 0 ? 1 : static_cast<int>(cores);
}

size_t WriteGathering() { return 0; }

// Windows has no fork, so there is no child process in which the function could run.
void OnForkChild(void (*)()) {}

void CloseDescriptor(int fd) {
  if (fd >= 0) _close(fd);
}

}  // namespace platform
