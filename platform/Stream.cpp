/*
 * Builds the checked and whole-stream operations of TStream on its virtual Read, Write and Seek,
 * and implements those calls for a stream held in a byte vector. CopyFrom moves data through
 * ReadBuffer and WriteBuffer, so a short move on either side ends the copy with an exception. The
 * memory stream's position may lie past its data, and its methods allow for that.
 */
#include "platform/Stream.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

#include "platform/FileSystem.h"
#include "platform/FaultInjection.h"
#include "platform/SystemInternal.h"

namespace platform {

namespace {

constexpr size_t kCopyBlock = 1 << 16;

}  // namespace

// ---- TStream ----

int64_t TStream::Size() {
  // Measured by seeking to the end, so the old position has to be saved and restored.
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
  // Never empty when count is above 0, so each pass makes progress: 100000 bytes go as 65536 and
  // then 34464.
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

std::string QuotedPath(const std::string& path) { return "«" + path + "»"; }

// ---- TMemoryStream ----

size_t TMemoryStream::Read(void* buffer, size_t count) {
  // Past the end, the subtraction below would wrap to a huge size.
  if (pos_ >= static_cast<int64_t>(data_.size())) return 0;
  size_t n = std::min(count, data_.size() - static_cast<size_t>(pos_));
  std::memcpy(buffer, data_.data() + pos_, n);
  pos_ += static_cast<int64_t>(n);
  return n;
}

size_t TMemoryStream::Write(const void* buffer, size_t count) {
  if (count == 0) return 0;
  size_t end = static_cast<size_t>(pos_) + count;
  // Growing also zeroes any gap: with 3 bytes held and position 5, writing 2 bytes makes the size
  // 7 and leaves bytes 3 and 4 zero.
  if (end > data_.size()) data_.resize(end);
  std::memcpy(data_.data() + pos_, buffer, count);
  pos_ = static_cast<int64_t>(end);
  return count;
}

int64_t TMemoryStream::Seek(int64_t offset, TSeekOrigin origin) {
  int64_t from = origin == TSeekOrigin::soBeginning ? 0
                 : origin == TSeekOrigin::soCurrent ? pos_
                                                    : static_cast<int64_t>(data_.size());
  // Checked before adding, since signed overflow is undefined; on a throw pos_ is unchanged.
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
