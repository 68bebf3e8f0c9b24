/*
 * Reads a ZIP file held in memory from its end backwards and judges it strictly, without using the
 * archiver's code. The directory reader finds the end record, settles where the central directory
 * lies and fills the archive's entries; the data reader then needs that result, for the same file,
 * to locate one entry's bytes, which are expanded and checksummed in separate steps. Problems in
 * the file come back as text or false, so the caller decides whether they are a finding; only Fail
 * ends the process.
 */
#include "fuzz/ZipCheck.h"

#include <zlib.h>

#include <cstdio>
#include <cstdlib>

namespace fuzzcheck {
namespace {

// The readers take little-endian values and check no bounds: the caller must first make sure that
// all the bytes lie inside the file. Bytes 34 12 give 0x1234.
uint16_t U16(const std::vector<uint8_t>& b, uint64_t at) {
  return static_cast<uint16_t>(b[at] | b[at + 1] << 8);
}
uint32_t U32(const std::vector<uint8_t>& b, uint64_t at) {
  return U16(b, at) | static_cast<uint32_t>(U16(b, at + 2)) << 16;
}
uint64_t U64(const std::vector<uint8_t>& b, uint64_t at) {
  return U32(b, at) | static_cast<uint64_t>(U32(b, at + 4)) << 32;
}

// As read by U32, so the bytes in the file run the other way: 0x06054B50 is stored as 50 4B 05 06,
// beginning with "PK".
constexpr uint32_t kEndSig = 0x06054B50;
constexpr uint32_t kCentralSig = 0x02014B50;
constexpr uint32_t kLocalSig = 0x04034B50;
constexpr uint32_t kZip64EndSig = 0x06064B50;
constexpr uint32_t kZip64LocatorSig = 0x07064B50;

// Takes the Zip64 values of the marked fields from an extra field block.
std::string ApplyZip64(const std::vector<uint8_t>& b, uint64_t extra, uint64_t extraEnd,
                       TCheckedEntry& e, bool sizeMarked, bool compMarked, bool offsetMarked) {
  // Steps from field to field by the stated size. Fewer than four bytes at the end cannot hold a
  // field header and are passed over.
  while (extra + 4 <= extraEnd) {
    const uint16_t id = U16(b, extra);
    const uint16_t size = U16(b, extra + 2);
    if (extra + 4 + size > extraEnd) return "extra field runs past its record";
    if (id == 1) {
      uint64_t at = extra + 4;
      const uint64_t end = at + size;
      // The Zip64 field holds values only for the marked fields, in a fixed order: uncompressed
      // size, compressed size, offset. An unmarked one must not advance the position: if only the
      // offset is marked, it is the first eight bytes.
      auto take = [&](bool marked, uint64_t& value) -> bool {
        if (!marked) return true;
        if (at + 8 > end) return false;
        value = U64(b, at);
        at += 8;
        return true;
      };
      if (!take(sizeMarked, e.UncompressedSize) || !take(compMarked, e.CompressedSize) ||
          !take(offsetMarked, e.LocalHeaderOffset))
        return "Zip64 field lacks a marked value";
      return {};
    }
    extra += 4 + size;
  }
  if (sizeMarked || compMarked || offsetMarked) return "marked sizes without a Zip64 field";
  return {};
}

}  // namespace

std::string ReadCentralDirectory(const std::vector<uint8_t>& file, TCheckedArchive& archive) {
  archive = {};
  const uint64_t size = file.size();
  if (size < 22) return "shorter than an end record";
  // The last end record whose comment reaches the end of the file.
  int64_t end = -1;
  // Goes back no further than a 16-bit comment length allows. The length must also fit exactly,
  // which rules out a chance signature: in a 100-byte file without a comment the record is at 78,
  // and 100 - 78 - 22 is 0. The position is signed so that the loop can end below zero.
  for (int64_t p = static_cast<int64_t>(size) - 22; p >= 0 && size - p <= 22 + 65535; --p) {
    if (U32(file, p) == kEndSig && U16(file, p + 20) == size - p - 22) {
      end = p;
      break;
    }
  }
  if (end < 0) return "no end record reaching the end of the file";
  archive.Comment.assign(file.begin() + end + 22, file.end());

  uint64_t count = U16(file, end + 10);
  uint64_t dirSize = U32(file, end + 12);
  uint64_t dirStart = U32(file, end + 16);
  if (U16(file, end + 8) != count) return "entries on this disk differ from the total";
  uint64_t dirEnd = static_cast<uint64_t>(end);
  // The 20-byte locator stands directly before the end record and gives the offset of the Zip64
  // end record. Only fields holding the marker are replaced, but the directory must now end at the
  // Zip64 record in either case.
  if (end >= 20 && U32(file, end - 20) == kZip64LocatorSig) {
    const uint64_t z = U64(file, end - 20 + 8);
    if (z + 56 > static_cast<uint64_t>(end) - 20 || U32(file, z) != kZip64EndSig)
      return "Zip64 locator without its end record";
    if (count == 0xFFFF) count = U64(file, z + 32);
    if (dirSize == 0xFFFFFFFF) dirSize = U64(file, z + 40);
    if (dirStart == 0xFFFFFFFF) dirStart = U64(file, z + 48);
    dirEnd = z;
  }
  // The order is tested first so that the subtraction cannot wrap. A directory from 1000 to 1120
  // must state a size of exactly 120; a gap or an overlap is refused.
  if (dirStart > dirEnd || dirEnd - dirStart != dirSize)
    return "directory offset and size do not meet the end records";
  archive.DirectoryStart = dirStart;

  uint64_t at = dirStart;
  // The count comes from the file and may be huge, so nothing is reserved for it; a false count
  // ends at the first record that does not fit.
  for (uint64_t i = 0; i < count; ++i) {
    if (at + 46 > dirEnd) return "central record " + std::to_string(i) + " cut off";
    if (U32(file, at) != kCentralSig) return "central record " + std::to_string(i) + " without signature";
    TCheckedEntry e;
    e.Flags = U16(file, at + 8);
    e.Method = U16(file, at + 10);
    e.Crc32 = U32(file, at + 16);
    e.CompressedSize = U32(file, at + 20);
    e.UncompressedSize = U32(file, at + 24);
    const uint64_t nameLen = U16(file, at + 28), extraLen = U16(file, at + 30),
                   commentLen = U16(file, at + 32);
    e.LocalHeaderOffset = U32(file, at + 42);
    const uint64_t next = at + 46 + nameLen + extraLen + commentLen;
    if (next > dirEnd) return "central record " + std::to_string(i) + " runs past the directory";
    e.Name.assign(file.begin() + at + 46, file.begin() + at + 46 + nameLen);
    // The markers are evaluated before the call, since ApplyZip64 overwrites the same fields of
    // the entry.
    const std::string zip64 =
        ApplyZip64(file, at + 46 + nameLen, at + 46 + nameLen + extraLen, e,
                   e.UncompressedSize == 0xFFFFFFFF, e.CompressedSize == 0xFFFFFFFF,
                   e.LocalHeaderOffset == 0xFFFFFFFF);
    if (!zip64.empty()) return "central record " + std::to_string(i) + ": " + zip64;
    archive.Entries.push_back(std::move(e));
    at = next;
  }
  // Catches a count that is too low, which would otherwise hide the remaining records.
  if (at != dirEnd) return "bytes left between the last central record and the end records";
  return {};
}

std::string ReadEntryData(const std::vector<uint8_t>& file, const TCheckedArchive& archive,
                          const TCheckedEntry& entry, std::vector<uint8_t>& data) {
  const uint64_t at = entry.LocalHeaderOffset;
  const uint64_t limit = archive.DirectoryStart;
  if (at + 30 > limit) return "local header not in front of the directory";
  if (U32(file, at) != kLocalSig) return "no local header signature at the entry's offset";
  const uint64_t nameLen = U16(file, at + 26), extraLen = U16(file, at + 28);
  if (at + 30 + nameLen + extraLen > limit) return "local name or extra field runs into the directory";
  // Only the name is compared with the local header. Its sizes and CRC are not read, as they may
  // be zero when a data descriptor follows the data; the central values count.
  if (std::string(file.begin() + at + 30, file.begin() + at + 30 + nameLen) != entry.Name)
    return "local name differs from the central name";
  const uint64_t start = at + 30 + nameLen + extraLen;
  // The check above keeps start within the limit, so this form cannot wrap, while adding a 64-bit
  // size to start could.
  if (entry.CompressedSize > limit - start) return "entry data runs into the directory";
  data.assign(file.begin() + start, file.begin() + start + entry.CompressedSize);
  return {};
}

bool ExpandEntry(const std::vector<uint8_t>& data, uint16_t method, uint64_t expectedSize,
                 std::vector<uint8_t>& out) {
  if (method == 0) {
    out = data;
    return data.size() == expectedSize;
  }
  if (method != 8) return false;
  out.assign(expectedSize + 1, 0);  // one spare byte shows data that is too long
  z_stream z{};
  // Negative window bits select raw Deflate, as ZIP stores it, without the zlib header and
  // checksum.
  if (inflateInit2(&z, -MAX_WBITS) != Z_OK) return false;
  z.next_in = const_cast<Bytef*>(data.data());
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  // One call is enough because all input and the whole output buffer are at hand. With 100 bytes
  // expected and 150 in the stream, it stops at 101 without reaching the stream's end, and the
  // result is false.
  const int rc = inflate(&z, Z_FINISH);
  const uint64_t produced = z.total_out;
  inflateEnd(&z);
  out.resize(produced);
  return rc == Z_STREAM_END && produced == expectedSize;
}

uint32_t Crc32Of(const std::vector<uint8_t>& bytes) {
  return static_cast<uint32_t>(crc32(0, bytes.data(), static_cast<uInt>(bytes.size())));
}

void Note(const std::string& outcome) {
  static const bool verbose = std::getenv("ZANDORA_FUZZ_VERBOSE") != nullptr;
  if (verbose) std::fprintf(stderr, "outcome: %s\n", outcome.c_str());
}

bool Known(const std::string& tag) {
  // Commas around both the list and the tag make only whole names match: "central" is not found in
  // ",central-signature,". The variable is read once per process.
  static const std::string known = [] {
    const char* list = std::getenv("ZANDORA_FUZZ_KNOWN");
    return "," + std::string(list ? list : "") + ",";
  }();
  return known.find("," + tag + ",") != std::string::npos;
}

// Aborting, unlike throwing, cannot be caught by a target's own handlers, and callers rely on it
// not returning.
void Fail(const std::string& what) {
  std::fprintf(stderr, "PROPERTY BROKEN: %s\n", what.c_str());
  std::abort();
}

}  // namespace fuzzcheck
