/*
 * Opens, reads, writes, flushes and closes files through C runtime descriptors, and handles paths
 * through the wide Win32 calls. Names come in as UTF-8 and pass through Wide first. Functions that
 * take error leave an errno value there on failure: errno itself after a runtime call, LastErrno
 * after a Win32 one. An open file is one descriptor in fd_; Describe and Sync borrow the handle
 * beneath it, which the descriptor owns.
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

#include "platform/win32/Wide.h"

namespace platform {

using win32::LastErrno;
using win32::Wide;

TSystemFile TSystemFile::Open(std::string_view path, TFileOpen how, int& error) {
  TSystemFile file;
  const std::wstring name = Wide(path);
  // A folder opens only with backup semantics, and then only as a handle.
  if (how == TFileOpen::Read) {
    const DWORD attributes = GetFileAttributesW(name.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      HANDLE folder = CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
      if (folder == INVALID_HANDLE_VALUE) {
        error = LastErrno();
        return file;
      }
      file.fd_ = _open_osfhandle(reinterpret_cast<intptr_t>(folder), _O_RDONLY);
      // Once the hand-over succeeds, _close on the descriptor ends the handle too; only a failed
      // one leaves the folder handle to be closed here.
      if (file.fd_ < 0) {
        error = errno;
        CloseHandle(folder);
      }
      return file;
    }
  }
  // Binary always: text mode would end a file at byte 0x1A and turn "\n"
  // into "\r\n".
  int flags = _O_BINARY | _O_NOINHERIT;
  // Read and WriteExisting fail on a missing file, Write makes one or empties the old, and
  // CreateNew fails with EEXIST when the name is there.
  switch (how) {
    case TFileOpen::Read: flags |= _O_RDONLY; break;
    case TFileOpen::Write: flags |= _O_WRONLY | _O_CREAT | _O_TRUNC; break;
    case TFileOpen::WriteExisting: flags |= _O_WRONLY | _O_TRUNC; break;
    case TFileOpen::CreateNew: flags |= _O_WRONLY | _O_CREAT | _O_EXCL; break;
  }
  file.fd_ = _wopen(name.c_str(), flags, _S_IREAD | _S_IWRITE);
  if (file.fd_ < 0) error = errno;
  return file;
}

int64_t TSystemFile::Read(void* buffer, size_t count, int& error) {
  // _read takes at most INT_MAX bytes a call, so a request for 3 GiB asks for 2147483647. A caller
  // must go on until it gets 0, the end of the file.
  const unsigned chunk = count > INT_MAX ? INT_MAX : static_cast<unsigned>(count);
  const int n = _read(fd_, buffer, chunk);
  if (n >= 0) return n;
  error = errno;
  return -1;
}

int64_t TSystemFile::Write(const void* buffer, size_t count, int& error) {
  const unsigned chunk = count > INT_MAX ? INT_MAX : static_cast<unsigned>(count);
  const int n = _write(fd_, buffer, chunk);
  if (n > 0) return n;
  // A write that takes nothing counts as a full disk, so a loop over the remaining bytes either
  // moves on or gets an error.
  error = n == 0 ? ENOSPC : errno;
  return -1;
}

bool TSystemFile::Describe(uint64_t& size, bool& folder, int& error) const {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(reinterpret_cast<HANDLE>(_get_osfhandle(fd_)), &info)) {
    error = LastErrno();
    return false;
  }
  folder = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  // The cast comes before the shift because a DWORD has only 32 bits: high 1 and low 5 give
  // 4294967301.
  size = folder ? 0 : (static_cast<uint64_t>(info.nFileSizeHigh) << 32 | info.nFileSizeLow);
  return true;
}

bool TSystemFile::Sync(int& error) {
  if (FlushFileBuffers(reinterpret_cast<HANDLE>(_get_osfhandle(fd_)))) return true;
  error = LastErrno();
  return false;
}

bool TSystemFile::Close(int& error) {
  if (fd_ < 0) return true;
  // fd_ becomes -1 before the result is known: a failed close is not tried again on a number that
  // may by then belong to another file.
  if (_close(std::exchange(fd_, -1)) == 0) return true;
  error = errno;
  return false;
}

bool MakeFolder(std::string_view path, int& error) {
  if (CreateDirectoryW(Wide(path).c_str(), nullptr)) return true;
  error = LastErrno();
  return false;
}

std::string MakeUniqueFolder(std::string_view pattern, int& error) {
  static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  thread_local std::mt19937 random{std::random_device{}()};
  // sizeof counts the closing zero too, 63 for 62 letters, and the bounds are inclusive, so the
  // last index is 61.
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
    // Only a taken name is worth another draw. Creating the folder is itself the test, so two
    // processes cannot both get one name; after 100 clashes the result is empty and error still
    // holds EEXIST.
    if (error != EEXIST) return {};
  }
  return {};
}

bool RenameOver(std::string_view from, std::string_view to, int& error) {
  // MOVEFILE_WRITE_THROUGH: the call returns only once the new name is on
  // disk, which the journalled put-in-place relies on.
  if (MoveFileExW(Wide(from).c_str(), Wide(to).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    return true;
  error = LastErrno();
  return false;
}

bool RemoveFileIfAny(std::string_view path, int& error) {
  if (DeleteFileW(Wide(path).c_str())) return true;
  const DWORD code = GetLastError();
  // Checked as Win32 codes, since ErrnoOf also turns a bad drive or network path into ENOENT, and
  // those stay failures.
  if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return true;
  error = win32::ErrnoOf(code);
  return false;
}

bool SyncPath(std::string_view path, bool folder, int& error) {
  // Windows keeps a folder's names with the metadata it writes through
  // itself; a folder has nothing to flush from here.
  if (folder) {
    const DWORD attributes = GetFileAttributesW(Wide(path.empty() ? std::string_view(".") : path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
      error = LastErrno();
      return false;
    }
    return true;
  }
  HANDLE file = CreateFileW(Wide(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    error = LastErrno();
    return false;
  }
  const bool synced = FlushFileBuffers(file) != 0;
  // Read before CloseHandle, which may change the last error.
  if (!synced) error = LastErrno();
  CloseHandle(file);
  return synced;
}

TEntryKind EntryKind(std::string_view path, uint64_t* size) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExW(Wide(path).c_str(), GetFileExInfoStandard, &data)) return TEntryKind::Missing;
  // Comes before the folder test: a link to a folder carries both attributes and would pass for a
  // Folder.
  if ((data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return TEntryKind::Other;
  if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return TEntryKind::Folder;
  if (size) *size = static_cast<uint64_t>(data.nFileSizeHigh) << 32 | data.nFileSizeLow;
  return TEntryKind::File;
}

std::optional<uint64_t> FreeSpace(std::string_view folder) {
  ULARGE_INTEGER available{};
  if (!GetDiskFreeSpaceExW(Wide(folder.empty() ? std::string_view(".") : folder).c_str(), &available, nullptr, nullptr))
    return std::nullopt;
  return static_cast<uint64_t>(available.QuadPart);
}

int UsableCores() {
  DWORD_PTR process = 0, system = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0) {
    int count = 0;
    // Each step clears the lowest set bit: 1011, 1010, 1000, 0 counts three cores.
    for (DWORD_PTR bits = process; bits != 0; bits &= bits - 1) ++count;
    return count;
  }
  const unsigned cores = std::thread::hardware_concurrency();
  return cores == 0 ? 1 : static_cast<int>(cores);
}

void OnForkChild(void (*)()) {}

void CloseDescriptor(int fd) {
  if (fd >= 0) _close(fd);
}

}  // namespace platform
