/*
 * Opens a regular file for reading and loads it whole. Open records the size and ReadAll fills a
 * buffer of just that size, so bytes added later are not returned and a file that shrank gives
 * nothing.
 */
#include "platform/ReadOnlyFile.h"

#include "platform/win32/Windows.h"
#include <fcntl.h>
#include <io.h>

#include <climits>
#include <utility>

#include "platform/win32/Wide.h"

namespace platform {

TReadOnlyFile TReadOnlyFile::Open(std::string_view path) {
  TReadOnlyFile file;
  // FILE_FLAG_OPEN_REPARSE_POINT: a link is opened as itself and refused
  // below, never followed.
  HANDLE handle = CreateFileW(win32::Wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return file;
  BY_HANDLE_FILE_INFORMATION info{};
  // These tests ask the open handle, not the path, so a file put in its place later cannot change
  // the answer.
  const bool regular = GetFileInformationByHandle(handle, &info) && GetFileType(handle) == FILE_TYPE_DISK &&
                       (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0;
  if (!regular) {
    CloseHandle(handle);
    return file;
  }
  // On success the descriptor owns the handle, and closing it closes both.
  file.fd_ = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDONLY | _O_BINARY);
  if (file.fd_ < 0) {
    CloseHandle(handle);
    return file;
  }
  file.size_ = static_cast<uint64_t>(info.nFileSizeHigh) << 32 | info.nFileSizeLow;
  return file;
}

std::optional<std::string> TReadOnlyFile::ReadAll(uint64_t limit) const {
  // The limit is checked before the buffer is allocated.
  if (fd_ < 0 || size_ > limit) return std::nullopt;
  std::string bytes(static_cast<size_t>(size_), '\0');
  // _read moves the descriptor's position, so each ReadAll first goes back to 0. Calls on one
  // object must not overlap, as they share that position.
  if (_lseeki64(fd_, 0, SEEK_SET) != 0) return std::nullopt;
  size_t done = 0;
  while (done < bytes.size()) {
    const size_t left = bytes.size() - done;
    const int got = _read(fd_, bytes.data() + done, static_cast<unsigned>(left > INT_MAX ? INT_MAX : left));
    if (got <= 0) return std::nullopt;  // shorter than it was when opened
    done += static_cast<size_t>(got);
  }
  return bytes;
}

}  // namespace platform
