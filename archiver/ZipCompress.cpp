#include "archiver/ZipCompress.h"

#include <zlib.h>

#include <algorithm>
#include <limits>
#include <vector>

#include "archiver/ZipConst.h"
#include "archiver/ZipExcept.h"
#include "archiver/ZipZlib.h"
#include "platform/Stream.h"

namespace archiver {

namespace {

constexpr uint64_t kZip64Marker = 0xFFFFFFFF;

}  // namespace

void Crc32Update(const void* buffer, int64_t length, uint32_t& crc) {
  if (buffer == nullptr || length <= 0) return;
  // zlib's crc32 takes and gives the finished value, so the register is
  // inverted on the way in and out.
  auto* p = static_cast<const Bytef*>(buffer);
  uLong value = ~crc & 0xFFFFFFFFu;
  while (length > 0) {
    const auto n = static_cast<uInt>(std::min<int64_t>(length, std::numeric_limits<uInt>::max()));
    value = crc32(value, p, n);
    p += n;
    length -= n;
  }
  crc = ~static_cast<uint32_t>(value);
}

size_t CompressChunkCapacity(int level) {
  if (level >= 1 && level <= 3) return 524288;
  if (level >= 7) return 1572864;
  return 1048576;  // 0 and 4 to 6
}

size_t CompressOutputCapacity(size_t chunkSize) {
  const size_t raw = chunkSize + chunkSize / 10 + 12;
  return (raw + 255) / 256 * 256;
}

void SetEntrySizes(TCentralFileHeader& image, TDirItem& item, uint64_t compressedSize,
                   uint64_t uncompressedSize, TZip64Mode zip64Mode, std::string_view componentName) {
  const bool always = zip64Mode == TZip64Mode::zmAlways;
  if (compressedSize >= kZip64Marker || always) {
    item.NeedsZip64 = true;
    item.Zip64CompressedSize = compressedSize;
    image.CompressedSize = static_cast<uint32_t>(kZip64Marker);
  } else {
    image.CompressedSize = static_cast<uint32_t>(compressedSize);
  }
  if (uncompressedSize >= kZip64Marker || always) {
    item.NeedsZip64 = true;
    item.Zip64UncompressedSize = uncompressedSize;
    image.UncompressedSize = static_cast<uint32_t>(kZip64Marker);
  } else {
    image.UncompressedSize = static_cast<uint32_t>(uncompressedSize);
  }
  if (item.NeedsZip64 && zip64Mode == TZip64Mode::zmDisabled)
    RaiseZipError(ZipError::Zip64NeededAfterData, componentName, {item.SourceFileName});
}

bool CompressEntry(platform::TStream& source, platform::TStream& output, TDirItem& item,
                   TCompressContext& context) {
  TCentralFileHeader image = item;
  source.SetPosition(0);
  uint64_t bytesRead = 0;
  uint64_t bytesWritten = 0;
  uint32_t crc = 0xFFFFFFFF;
  const int level = item.CompressionMode;
  const bool stored = image.Method == MethodStored;
  const size_t capacity = CompressChunkCapacity(level);
  const auto operation = static_cast<TZipProcessOperation>(item.Operation);

  const auto sourceSize = [&source] { return static_cast<uint64_t>(std::max<int64_t>(source.Size(), 0)); };
  const uint64_t startSize = sourceSize();

  {
    std::vector<uint8_t> input(static_cast<size_t>(std::min<uint64_t>(startSize, capacity)));
    std::vector<uint8_t> deflated;
    // Opened for stored entries too, which never feed it.
    TDeflateStream zip(level);

    for (uint64_t size = sourceSize(); bytesRead < size; size = sourceSize()) {
      if (context.ProgressOn) {
        // A source that was empty when the loop started and grew since
        // counts as not begun rather than as a division by zero.
        const double done = startSize > 0 ? static_cast<double>(bytesRead) / startSize : 0.0;
        if (context.FileProgress)
          context.FileProgress(item.SourceFileName, done * 100, operation, TZipProgressPhase::ppProcess,
                               context.Cancel);
        if (context.Cancel) break;
        if (context.OverallProgress)
          context.OverallProgress((done + context.DoneCount) / std::max(context.PendingCount, 1) * 100,
                                  operation, TZipProgressPhase::ppProcess, context.Cancel);
        if (context.Cancel) break;
      }

      const auto chunk = static_cast<size_t>(std::min<uint64_t>(capacity, size - bytesRead));
      // Only a source that grew after its size was first taken needs more.
      if (input.size() < chunk) input.resize(chunk);
      if (source.Read(input.data(), chunk) < chunk) break;
      Crc32Update(input.data(), static_cast<int64_t>(chunk), crc);

      const uint8_t* data = input.data();
      size_t length = chunk;
      if (!stored) {
        deflated.resize(std::max(deflated.size(), CompressOutputCapacity(chunk)));
        const bool last = size - bytesRead == chunk;
        length = zip.Deflate(input.data(), chunk, deflated.data(), deflated.size(),
                             last ? TDeflateFlush::Finish : TDeflateFlush::SyncFlush);
        data = deflated.data();
      }
      bytesRead += chunk;
      if (output.Write(data, length) < length) {
        bytesRead -= chunk;
        break;
      }
      bytesWritten += length;
    }

    const int endResult = zip.End();
    // A deflated entry cut short between its first and its final chunk is
    // an unfinished stream. zlib's deflateEnd says so too; the rule is
    // spelled out here so that it does not rest on zlib's internal state.
    if (!context.Cancel && (endResult < 0 || (zip.Fed() && !zip.Finished()))) throw ECompressionError();
  }

  const uint64_t size = sourceSize();
  if (bytesRead != size) {
    if (context.Cancel) {
      static_cast<TCentralFileHeader&>(item) = image;
      return false;
    }
    RaiseZipError(ZipError::InvalidCompressedSize, context.ComponentName,
                  {static_cast<int64_t>(size), static_cast<int64_t>(bytesRead)});
  }

  SetEntrySizes(image, item, bytesWritten, size, context.Zip64Mode, context.ComponentName);
  image.Crc32 = ~crc;
  if (size == 0) image.Method = MethodStored;
  static_cast<TCentralFileHeader&>(item) = image;
  return true;
}

}  // namespace archiver
