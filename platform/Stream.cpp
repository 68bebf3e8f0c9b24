#include "platform/Stream.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

#include "platform/FileSystem.h"
#include "platform/FaultInjection.h"

namespace platform {

namespace {

constexpr size_t kCopyBlock = 1 << 16;

std::string Quoted(const std::string& path) { return "«" + path + "»"; }

std::string SystemText(int error) { return SystemReason(error); }

thread_local int lastWriteFailure = 0;

int Whence(TSeekOrigin origin) {
  switch (origin) {
    case TSeekOrigin::soBeginning: return SEEK_SET;
    case TSeekOrigin::soCurrent: return SEEK_CUR;
    case TSeekOrigin::soEnd: return SEEK_END;
  }
  return SEEK_SET;
}

}  // namespace

// ---- TStream ----

int64_t TStream::Size() {
  int64_t pos = Position();
  int64_t end = Seek(0, TSeekOrigin::soEnd);
  Seek(pos, TSeekOrigin::soBeginning);
  return end;
}

void TStream::ReadBuffer(void* buffer, size_t count) {
  if (count != 0 && Read(buffer, count) != count) throw EReadError(ShortMoveMessage(false));
}

void TStream::WriteBuffer(const void* buffer, size_t count) {
  if (count != 0 && Write(buffer, count) != count) throw EWriteError(ShortMoveMessage(true));
}

std::string TStream::ShortMoveMessage(bool writing) const {
  return writing ? "Ошибка записи в поток" : "Ошибка чтения потока";
}

int64_t TStream::CopyFrom(TStream& source, int64_t count) {
  if (count == 0) {
    source.SetPosition(0);
    count = source.Size();
  }
  if (count < 0) throw EReadError(ShortMoveMessage(false));
  std::vector<uint8_t> buffer(static_cast<size_t>(std::min<int64_t>(count, kCopyBlock)));
  int64_t left = count;
  while (left > 0) {
    size_t block = static_cast<size_t>(std::min<int64_t>(left, static_cast<int64_t>(buffer.size())));
    source.ReadBuffer(buffer.data(), block);
    WriteBuffer(buffer.data(), block);
    left -= static_cast<int64_t>(block);
  }
  return count;
}

// ---- TFileStream ----

TFileStream::TFileStream(const std::string& path, TFileMode mode) : path_(path) {
  const bool create = mode == TFileMode::fmCreate;
  auto fail = [&](int error, const std::string& reason) {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    std::string text = (create ? "Не удалось создать файл " : "Не удалось открыть файл ") + Quoted(path) + ": " +
                       (reason.empty() ? SystemText(error) : reason);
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
  if (S_ISDIR(st.st_mode)) fail(EISDIR, "");

  if (mode != TFileMode::fmOpenRead) {
    int rc;
    do {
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
      lastError_ = ENOSPC;
      break;
    }
    done += static_cast<size_t>(n);
  }
  if (allowed < count && done == allowed) {
    fault::AfterShortWrite();
    lastError_ = ENOSPC;
  }
  if (done < count) lastWriteFailure = lastError_;
  return done;
}

int64_t TFileStream::Seek(int64_t offset, TSeekOrigin origin) {
  if (!fault::Allow(fault::TOperation::foSeek))
    throw EStreamError("Ошибка позиционирования в файле " + Quoted(path_) + ": " + SystemText(EIO));
  off_t pos = lseek(fd_, static_cast<off_t>(offset), Whence(origin));
  if (pos < 0) throw EStreamError("Ошибка позиционирования в файле " + Quoted(path_) + ": " + SystemText(errno));
  return pos;
}

void TFileStream::SetSize(int64_t size) {
  if (!fault::Allow(fault::TOperation::foTruncate))
    throw EStreamError("Не удалось изменить размер файла " + Quoted(path_) + ": " + SystemText(EIO));
  if (size < 0 || ftruncate(fd_, static_cast<off_t>(size)) != 0)
    throw EStreamError("Не удалось изменить размер файла " + Quoted(path_) + ": " +
                       SystemText(size < 0 ? EINVAL : errno));
  if (Position() > size) Seek(size, TSeekOrigin::soBeginning);
}

void TFileStream::Flush() {
  if (fsync(fd_) != 0) throw EWriteError("Не удалось сбросить файл " + Quoted(path_) + " на диск: " + SystemText(errno));
}

std::string TFileStream::ShortMoveMessage(bool writing) const {
  std::string text = (writing ? "Ошибка записи в файл " : "Ошибка чтения файла ") + Quoted(path_) + ": ";
  if (lastError_ != 0) return text + SystemText(lastError_);
  return text + (writing ? "записано меньше, чем нужно" : "неожиданный конец файла");
}

int LastWriteFailure() { return lastWriteFailure; }
void ClearLastWriteFailure() { lastWriteFailure = 0; }

// ---- TMemoryStream ----

size_t TMemoryStream::Read(void* buffer, size_t count) {
  if (pos_ >= static_cast<int64_t>(data_.size())) return 0;
  size_t n = std::min(count, data_.size() - static_cast<size_t>(pos_));
  std::memcpy(buffer, data_.data() + pos_, n);
  pos_ += static_cast<int64_t>(n);
  return n;
}

size_t TMemoryStream::Write(const void* buffer, size_t count) {
  if (count == 0) return 0;
  size_t end = static_cast<size_t>(pos_) + count;
  if (end > data_.size()) data_.resize(end);
  std::memcpy(data_.data() + pos_, buffer, count);
  pos_ = static_cast<int64_t>(end);
  return count;
}

int64_t TMemoryStream::Seek(int64_t offset, TSeekOrigin origin) {
  int64_t from = origin == TSeekOrigin::soBeginning ? 0
                 : origin == TSeekOrigin::soCurrent ? pos_
                                                    : static_cast<int64_t>(data_.size());
  if ((offset < 0 && from + offset < 0) ||
      (offset > 0 && from > std::numeric_limits<int64_t>::max() - offset))
    throw EStreamError("Ошибка позиционирования в потоке");
  pos_ = from + offset;
  return pos_;
}

void TMemoryStream::SetSize(int64_t size) {
  if (size < 0) throw EStreamError("Не удалось изменить размер потока");
  data_.resize(static_cast<size_t>(size));
  if (pos_ > size) pos_ = size;
}

}  // namespace platform
