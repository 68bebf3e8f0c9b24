/*
 * Implements a file stream on a C descriptor laid over a Windows handle. The constructor opens the
 * handle with the wanted sharing, hands it to fd_ and throws on failure, so a constructed stream
 * has an open file. Read and Write return the count moved and leave the cause of a failure in
 * lastError_, while Seek, SetSize and Flush throw. Reads, writes, seeks and size changes first ask
 * the fault hooks, which can make them fail as if the system had.
 */
#include "platform/Stream.h"

#include "platform/win32/Windows.h"
#include <fcntl.h>
#include <io.h>

#include <cerrno>
#include <climits>

#include "platform/FaultInjection.h"
#include "platform/FileSystem.h"
#include "platform/SystemInternal.h"
#include "platform/win32/Wide.h"

namespace platform {
namespace {

int Whence(TSeekOrigin origin) {
  switch (origin) {
    case TSeekOrigin::soBeginning: return SEEK_SET;
    case TSeekOrigin::soCurrent: return SEEK_CUR;
    case TSeekOrigin::soEnd: return SEEK_END;
  }
  return SEEK_SET;
}

}  // namespace

TFileStream::TFileStream(const std::string& path, TFileMode mode) : path_(path) {
  const bool create = mode == TFileMode::fmCreate;
  auto fail = [&](int error, const std::string& reason) {
    // The destructor does not run when the constructor throws, so the descriptor is closed here;
    // that closes the handle under it too.
    if (fd_ >= 0) _close(fd_);
    fd_ = -1;
    std::string text = (create ? "Не удалось создать файл " : "Не удалось открыть файл ") + QuotedPath(path) + ": " +
                       (reason.empty() ? SystemReason(error) : reason);
    if (create) throw EFCreateError(text);
    throw EFOpenError(text);
  };
  const std::wstring name = win32::Wide(path);
  const DWORD attributes = GetFileAttributesW(name.c_str());
  // CreateFileW would report a folder as access denied; testing first gives the real reason.
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) fail(EISDIR, "");

  // "Others denied writing" is the share mode itself. fmCreate truncates
  // only once the file is held, so that creating over an archive another
  // handle is writing leaves that archive whole.
  const bool reading = mode == TFileMode::fmOpenRead;
  const DWORD access = reading ? GENERIC_READ : GENERIC_READ | GENERIC_WRITE;
  // A reader lets writers in; a writer lets readers in but no second writer.
  const DWORD share = reading ? FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE : FILE_SHARE_READ | FILE_SHARE_DELETE;
  HANDLE file = CreateFileW(name.c_str(), access, share, nullptr, create ? OPEN_ALWAYS : OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD code = GetLastError();
    if (code == ERROR_SHARING_VIOLATION && !reading) fail(EBUSY, "файл занят другим процессом");
    fail(win32::ErrnoOf(code), "");
  }
  fd_ = _open_osfhandle(reinterpret_cast<intptr_t>(file), (reading ? _O_RDONLY : _O_RDWR) | _O_BINARY);
  if (fd_ < 0) {
    // The descriptor did not take the handle over, so the handle is closed separately.
    CloseHandle(file);
    fail(EMFILE, "");
  }
  LARGE_INTEGER size{};
  if (create && GetFileSizeEx(file, &size) && size.QuadPart > 0 && _chsize_s(fd_, 0) != 0) fail(errno, "");
}

TFileStream::~TFileStream() {
  if (fd_ >= 0) _close(fd_);
}

size_t TFileStream::Read(void* buffer, size_t count) {
  auto* out = static_cast<char*>(buffer);
  size_t done = 0;
  lastError_ = 0;
  if (!fault::Allow(fault::TOperation::foRead)) {
    lastError_ = EIO;
    return 0;
  }
  while (done < count) {
    // _read takes an unsigned count but returns an int, so one call asks for at most INT_MAX bytes
    // and larger requests go round the loop.
    const size_t left = count - done;
    const int n = _read(fd_, out + done, static_cast<unsigned>(left > INT_MAX ? INT_MAX : left));
    if (n < 0) {
      lastError_ = errno;
      break;
    }
    // End of file: the count is short and lastError_ stays 0.
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  return done;
}

size_t TFileStream::Write(const void* buffer, size_t count) {
  const auto* in = static_cast<const char*>(buffer);
  size_t done = 0;
  lastError_ = 0;
  const size_t allowed = fault::WriteAllowance(count);
  while (done < allowed) {
    const size_t left = allowed - done;
    const int n = _write(fd_, in + done, static_cast<unsigned>(left > INT_MAX ? INT_MAX : left));
    if (n < 0) {
      lastError_ = errno;
      break;
    }
    if (n == 0) {
      lastError_ = ENOSPC;
      break;
    }
    done += static_cast<size_t>(n);
  }
  // The hook cut the write short: with count 100 and allowed 60, 60 bytes go out, then ENOSPC is
  // set and 60 returned.
  if (allowed < count && done == allowed) {
    fault::AfterShortWrite();
    lastError_ = ENOSPC;
  }
  if (done < count) NoteWriteFailure(lastError_);
  return done;
}

int64_t TFileStream::Seek(int64_t offset, TSeekOrigin origin) {
  if (!fault::Allow(fault::TOperation::foSeek))
    throw EStreamError("Ошибка позиционирования в файле " + QuotedPath(path_) + ": " + SystemReason(EIO));
  const int64_t pos = _lseeki64(fd_, offset, Whence(origin));
  if (pos < 0) throw EStreamError("Ошибка позиционирования в файле " + QuotedPath(path_) + ": " + SystemReason(errno));
  return pos;
}

void TFileStream::SetSize(int64_t size) {
  if (!fault::Allow(fault::TOperation::foTruncate))
    throw EStreamError("Не удалось изменить размер файла " + QuotedPath(path_) + ": " + SystemReason(EIO));
  if (size < 0 || _chsize_s(fd_, size) != 0)
    throw EStreamError("Не удалось изменить размер файла " + QuotedPath(path_) + ": " +
                       SystemReason(size < 0 ? EINVAL : errno));
  // Cutting a file does not move the position. At 70 in a file cut to 40 it goes back to 40, so
  // that the next write leaves no gap.
  if (Position() > size) Seek(size, TSeekOrigin::soBeginning);
}

void TFileStream::Flush() {
  if (!FlushFileBuffers(reinterpret_cast<HANDLE>(_get_osfhandle(fd_))))
    throw EWriteError("Не удалось сбросить файл " + QuotedPath(path_) + " на диск: " + SystemReason(win32::LastErrno()));
}

}  // namespace platform
