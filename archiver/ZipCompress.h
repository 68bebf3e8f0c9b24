// Entry compression: turns one source stream into the data of one ZIP entry
// (stored, or raw Deflate in chunks with a sync flush after each), writes it
// straight into the archive stream and works out the entry's CRC-32, sizes
// and final method. Also the CRC-32 of the ZIP format.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "archiver/ZipDirectory.h"
#include "archiver/ZipOptions.h"

namespace platform {
class TStream;
}

namespace archiver {

// Adds length bytes at buffer to the CRC register crc, which starts at
// 0xFFFFFFFF and is inverted once at the end ("123456789" gives 0xCBF43926).
// Does nothing for a null buffer or a length of 0 or below.
void Crc32Update(const void* buffer, int64_t length, uint32_t& crc);

// Input bytes per chunk for a zlib level (0..9).
size_t CompressChunkCapacity(int level);
// Output buffer for one deflate call over a chunk of chunkSize bytes: well
// above zlib's worst case for one call plus a sync flush.
size_t CompressOutputCapacity(size_t chunkSize);

// What CompressEntry needs from the archive component: its Zip64 mode and
// name, the commit's progress state, and the two progress events (the
// component's DoFileProgress and DoOverallProgress).
struct TCompressContext {
  TZip64Mode Zip64Mode = TZip64Mode::zmDisabled;
  std::string ComponentName;  // prefix of the EZipException messages
  bool ProgressOn = false;    // FProgressOn: report progress while compressing
  int DoneCount = 0;          // FDoneCount: pending items already written
  int PendingCount = 1;       // FPendingCount: pending items in the batch
  // fileName, progress (percent), operation, phase, cancel (in and out).
  std::function<void(const std::string&, double, TZipProcessOperation, TZipProgressPhase, bool&)>
      FileProgress;
  // progress (percent), operation, phase, cancel (in and out).
  std::function<void(double, TZipProcessOperation, TZipProgressPhase, bool&)> OverallProgress;
  bool Cancel = false;  // FCancel: set by a handler, read after each report
};

// Compresses source (from its start to its end; the size is asked anew at
// every test, so a file that changes meanwhile is noticed) into output at
// output's position. Reads item.CompressionMode (zlib level and chunk size),
// item.Method (0 stores, anything else deflates), item.SourceFileName and
// item.Operation (for the progress reports).
//
// Returns true when the whole source went into output: item's Crc32,
// CompressedSize and UncompressedSize are set, Method becomes 0 for an empty
// source, and NeedsZip64 with the 64-bit sizes is set for a size of
// 0xFFFFFFFF or more or under zmAlways (the 32-bit field then holds
// 0xFFFFFFFF). Returns false, the central header of item unchanged, when a
// progress handler set context.Cancel.
//
// Raises EZipException native error 34 (source size, bytes read) when a
// stored entry or the first or last chunk of a deflated one could not be
// read or written, ECompressionError for any other read or write cut short
// inside a deflated entry (and for zlib failures), EZipException 41 with the
// source file name when a size needs Zip64 under zmDisabled (after all data
// is written). On a raise item's central header is left as it was;
// NeedsZip64 and the 64-bit sizes may be set. Stream errors of the platform
// pass through. Memory: one input and one output buffer of at most a chunk's
// size each, whatever the size of the source.
bool CompressEntry(platform::TStream& source, platform::TStream& output, TDirItem& item,
                   TCompressContext& context);

// The size fields of a finished entry: sets image's CompressedSize,
// UncompressedSize (0xFFFFFFFF when the value is 0xFFFFFFFF or more or
// Zip64Mode is zmAlways, with item's NeedsZip64 and 64-bit size then set) and
// raises native error 41 with item.SourceFileName when Zip64 is needed under
// zmDisabled. Part of CompressEntry, open for the sizes no test can write.
void SetEntrySizes(TCentralFileHeader& image, TDirItem& item, uint64_t compressedSize,
                   uint64_t uncompressedSize, TZip64Mode zip64Mode, std::string_view componentName);

}  // namespace archiver
