// The file stream over the system's calls: the loops, the test hooks and
// the messages are the same on every system.

#include <cerrno>
#include <cstdio>

#include "platform/FaultInjection.h"
#include "platform/FileSystem.h"
#include "platform/Stream.h"
#include "platform/SystemInternal.h"

namespace platform {

namespace {

// Kept per thread, across all of its streams. WriteThrough sets it on a short write and a later
// full write leaves it alone, so an earlier failure stays readable until ClearLastWriteFailure.
thread_local int lastWriteFailure = 0;

}  // namespace

int SeekWhence(TSeekOrigin origin) {
  switch (origin) {
    case TSeekOrigin::soBeginning: return SEEK_SET;
    case TSeekOrigin::soCurrent: return SEEK_CUR;
    case TSeekOrigin::soEnd: return SEEK_END;
  }
  return SEEK_SET;
}

TFileStream::TFileStream(const std::string& path, TFileMode mode) : path_(path) {
  int error = 0;
  bool busy = false;
  fd_ = SystemOpenStream(path, mode, error, busy);
  if (fd_ >= 0) return;
  const bool create = mode == TFileMode::fmCreate;
  const std::string text = (create ? "Не удалось создать файл " : "Не удалось открыть файл ") + QuotedPath(path) +
                           ": " + (busy ? std::string("файл занят другим процессом") : SystemReason(error));
  if (create) throw EFCreateError(text);
  throw EFOpenError(text);
}

TFileStream::~TFileStream() {
  // An exception leaving a destructor would end the program, so a failed drain is swallowed here.
  // A caller that must know whether its bytes arrived has to call Flush before the stream goes.
  try {
    Drain();
  } catch (const EStreamError&) {
    // As the close itself: whoever needed the bytes drained them first.
  }
  int ignored = 0;
  if (fd_ >= 0) SystemClose(fd_, ignored);  // closing releases the lock
}

size_t TFileStream::Read(void* buffer, size_t count) {
  // The descriptor still stands where the gathered bytes begin; reading before they are written
  // would take bytes from the wrong place.
  Drain();
  auto* out = static_cast<char*>(buffer);
  size_t done = 0;
  lastError_ = 0;
  if (!fault::Allow(fault::TOperation::foRead)) {
    lastError_ = EIO;
    return 0;
  }
  // One system read may give less than asked, so the loop goes on until count is reached, the file
  // ends (0) or an error comes (negative). The bytes read before an error still count.
  while (done < count) {
    const int64_t n = SystemRead(fd_, out + done, count - done, lastError_);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  pos_ += static_cast<int64_t>(done);
  return done;
}

size_t TFileStream::Write(const void* buffer, size_t count) {
  const auto* in = static_cast<const char*>(buffer);
  // Only writes smaller than the limit are gathered; a limit of 0 gathers none. With a limit of
  // 4096, 4000 gathered bytes and 4000 more make 8000, which go out together. A failure of that
  // drain comes as EWriteError, not as a short count.
  if (count < gatherLimit_) {
    lastError_ = 0;
    gathered_.insert(gathered_.end(), in, in + count);
    pos_ += static_cast<int64_t>(count);
    if (gathered_.size() >= gatherLimit_) Drain();
    return count;
  }
  // Earlier gathered bytes must reach the file before this larger block, or the order would be
  // reversed.
  Drain();
  return WriteThrough(in, count);
}

size_t TFileStream::WriteThrough(const char* in, size_t count) {
  size_t done = 0;
  lastError_ = 0;
  const size_t allowed = fault::WriteAllowance(count);
  while (done < allowed) {
    const int64_t n = SystemWrite(fd_, in + done, allowed - done, lastError_);
    if (n < 0) break;
    done += static_cast<size_t>(n);
  }
  pos_ += static_cast<int64_t>(done);
  // Reached only when the test hook cut the allowance and all of it was written; a real error
  // keeps the system's own reason.
  if (allowed < count && done == allowed) {
    fault::AfterShortWrite();
    lastError_ = ENOSPC;
  }
  if (done < count) lastWriteFailure = lastError_;
  return done;
}

int64_t TFileStream::Seek(int64_t offset, TSeekOrigin origin) {
  int error = EIO;
  // The test hooks hear every seek asked for, made or not: the code above
  // must bear a failure wherever it seeks.
  const bool allowed = fault::Allow(fault::TOperation::foSeek);
  // A seek that leaves the position alone skips both the drain and the system call, so asking for
  // the current position does not break up gathering.
  const bool stays = (origin == TSeekOrigin::soCurrent && offset == 0) ||
                     (origin == TSeekOrigin::soBeginning && offset == pos_);
  if (!stays) Drain();
  const int64_t pos = !allowed ? -1 : stays ? pos_ : SystemSeek(fd_, offset, origin, error);
  if (pos < 0) throw EStreamError("Ошибка позиционирования в файле " + QuotedPath(path_) + ": " + SystemReason(error));
  pos_ = pos;
  return pos;
}

void TFileStream::SetSize(int64_t size) {
  Drain();
  int error = 0;
  if (!fault::Allow(fault::TOperation::foTruncate)) {
    error = EIO;
  } else if (size < 0) {
    error = EINVAL;
  } else {
    SystemResize(fd_, size, error);
  }
  if (error != 0)
    throw EStreamError("Не удалось изменить размер файла " + QuotedPath(path_) + ": " + SystemReason(error));
  // A position past the new end is pulled back to it: at 100, a cut to 40 moves it to 40. This is
  // a seek of its own, counted by the test hooks and able to throw.
  if (Position() > size) Seek(size, TSeekOrigin::soBeginning);
}

void TFileStream::Flush() {
  Drain();
  int error = 0;
  if (!SystemSync(fd_, error))
    throw EWriteError("Не удалось сбросить файл " + QuotedPath(path_) + " на диск: " + SystemReason(error));
}

void TFileStream::GatherWrites(size_t limit) {
  // Bytes gathered under the old limit go out first, so the new one starts with an empty buffer.
  Drain();
  gatherLimit_ = limit;
  gathered_.reserve(limit);
}

void TFileStream::Drain() {
  if (gathered_.empty()) return;
  std::vector<uint8_t> out;
  // The buffer is emptied before the write, so a drain that throws is not repeated by the next
  // call or by the destructor.
  out.swap(gathered_);
  gathered_.reserve(gatherLimit_);
  // The descriptor stands where the gathered bytes begin; pos_ counted them.
  pos_ -= static_cast<int64_t>(out.size());
  // WriteThrough adds back what it moves: with 10 bytes gathered from position 100, pos_ goes from
  // 110 to 100 and returns to 110, or to 104 if only 4 were written.
  if (WriteThrough(reinterpret_cast<const char*>(out.data()), out.size()) < out.size()) throw EWriteError(ShortMoveMessage(true));
}

std::string TFileStream::ShortMoveMessage(bool writing) const {
  std::string text = (writing ? "Ошибка записи в файл " : "Ошибка чтения файла ") + QuotedPath(path_) + ": ";
  if (lastError_ != 0) return text + SystemReason(lastError_);
  return text + (writing ? "записано меньше, чем нужно" : "неожиданный конец файла");
}

int LastWriteFailure() { return lastWriteFailure; }
void ClearLastWriteFailure() { lastWriteFailure = 0; }

}  // namespace platform
