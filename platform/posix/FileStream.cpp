/*
 * Implements the file stream on a POSIX descriptor that the object owns until it is destroyed.
 * Read and Write repeat partial and interrupted calls until the count is met or they cannot go on,
 * and leave the reason in lastError_, from which the error text of ReadBuffer and WriteBuffer is
 * made. The fault hooks are asked before reading, writing, seeking and resizing, and a refusal is
 * reported like a system error.
 */
#include "platform/Stream.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>

#include "platform/FaultInjection.h"
#include "platform/FileSystem.h"
#include "platform/SystemInternal.h"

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
  // Always throws. The destructor does not run for an object whose constructor throws, so the
  // descriptor must be closed here. The error comes by value, so close cannot change it before the
  // text is made.
  auto fail = [&](int error, const std::string& reason) {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    std::string text = (create ? "Не удалось создать файл " : "Не удалось открыть файл ") + QuotedPath(path) + ": " +
                       (reason.empty() ? SystemReason(error) : reason);
    if (create) throw EFCreateError(text);
    throw EFOpenError(text);
  };

  // fmCreate truncates only after the lock is held, so that creating over an
  // archive that another handle is writing leaves that archive whole.
  int flags = O_CLOEXEC | (mode == TFileMode::fmOpenRead ? O_RDONLY : O_RDWR) | (create ? O_CREAT : 0);
  fd_ = open(path.c_str(), flags, 0666);
  if (fd_ < 0) fail(errno, "");

  struct stat st;
  if (fstat(fd_, &st) != 0) fail(errno, "");
  // A folder opens without error for reading only, so it has to be refused here.
  if (S_ISDIR(st.st_mode)) fail(EISDIR, "");

  if (mode != TFileMode::fmOpenRead) {
    int rc;
    do {
      // The lock belongs to this opening of the file, not to the process, so a second locking
      // stream is refused even within the same program. It binds only those who also call flock.
      rc = flock(fd_, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
      if (errno == EWOULDBLOCK) fail(errno, "файл занят другим процессом");
      fail(errno, "");
    }
  }
  // Only a file with bytes is cut: on some file systems a truncation marks
  // the file so that closing it forces its data to disk, which would make
  // every fresh small file (a page that lives a moment) wait for the disk.
  if (create && st.st_size > 0 && ftruncate(fd_, 0) != 0) fail(errno, "");
}

TFileStream::~TFileStream() {
  if (fd_ >= 0) close(fd_);  // closing releases the lock
}

size_t TFileStream::Read(void* buffer, size_t count) {
  auto* out = static_cast<char*>(buffer);
  size_t done = 0;
  // Stays 0 when the loop stops at the end of the file, which is how ShortMoveMessage tells that
  // from a failure.
  lastError_ = 0;
  if (!fault::Allow(fault::TOperation::foRead)) {
    lastError_ = EIO;
    return 0;
  }
  while (done < count) {
    ssize_t n = read(fd_, out + done, count - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      lastError_ = errno;
      break;
    }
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
    ssize_t n = write(fd_, in + done, allowed - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      lastError_ = errno;
      break;
    }
    if (n == 0) {
      // A write that moves nothing and reports no error could repeat for ever, so it is taken as a
      // full disk.
      lastError_ = ENOSPC;
      break;
    }
    done += static_cast<size_t>(n);
  }
  // The hook's limit was reached: with 100 bytes asked and 40 allowed, 40 reach the file, the
  // reason becomes ENOSPC and 40 is returned.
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
  off_t pos = lseek(fd_, static_cast<off_t>(offset), Whence(origin));
  if (pos < 0) throw EStreamError("Ошибка позиционирования в файле " + QuotedPath(path_) + ": " + SystemReason(errno));
  return pos;
}

void TFileStream::SetSize(int64_t size) {
  if (!fault::Allow(fault::TOperation::foTruncate))
    throw EStreamError("Не удалось изменить размер файла " + QuotedPath(path_) + ": " + SystemReason(EIO));
  if (size < 0 || ftruncate(fd_, static_cast<off_t>(size)) != 0)
    throw EStreamError("Не удалось изменить размер файла " + QuotedPath(path_) + ": " +
                       SystemReason(size < 0 ? EINVAL : errno));
  // ftruncate leaves the position alone: after a cut to 40 bytes, a position of 100 is moved to
  // 40.
  if (Position() > size) Seek(size, TSeekOrigin::soBeginning);
}

void TFileStream::Flush() {
  if (fsync(fd_) != 0) throw EWriteError("Не удалось сбросить файл " + QuotedPath(path_) + " на диск: " + SystemReason(errno));
}

}  // namespace platform
