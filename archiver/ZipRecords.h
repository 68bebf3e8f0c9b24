// The on-disk records of a ZIP archive as named fields, with explicit
// little-endian packing into and out of their fixed-size byte images.
// Nothing here relies on the compiler's struct layout.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/LittleEndian.h"

namespace platform {
class TStream;
}

namespace archiver {

inline constexpr uint32_t LocalFileHeaderSignature = 0x04034B50;
inline constexpr uint32_t CentralFileHeaderSignature = 0x02014B50;
inline constexpr uint32_t DataDescriptorSignature = 0x08074B50;
inline constexpr uint32_t Zip64EndRecordSignature = 0x06064B50;
inline constexpr uint32_t Zip64LocatorSignature = 0x07064B50;
inline constexpr uint32_t EndRecordSignature = 0x06054B50;

inline constexpr size_t LocalFileHeaderSize = 30;
inline constexpr size_t CentralFileHeaderSize = 46;
inline constexpr size_t DataDescriptorSize = 16;
inline constexpr size_t Zip64EndRecordSize = 56;
inline constexpr size_t Zip64LocatorSize = 20;
inline constexpr size_t EndRecordSize = 22;

// Markers of a value held in the Zip64 extended information field.
inline constexpr uint32_t Zip64Marker32 = 0xFFFFFFFF;
inline constexpr uint16_t Zip64Marker16 = 0xFFFF;
inline constexpr uint16_t Zip64ExtraFieldId = 0x0001;
// Size of the local form of the Zip64 field (header + two 8-byte sizes).
inline constexpr size_t LocalZip64FieldSize = 20;

// Version-needed values this archiver writes.
inline constexpr uint16_t VersionOemNames = 20;     // OEMFileNames on
inline constexpr uint16_t VersionAnsiNames = 0x0B14;  // OEMFileNames off
inline constexpr uint16_t VersionZip64 = 45;

// General-purpose flag bits.
inline constexpr uint16_t FlagEncrypted = 0x0001;
inline constexpr uint16_t FlagDirectory = 0x0002;  // as this archiver marks folders
inline constexpr uint16_t FlagDataDescriptor = 0x0008;
inline constexpr uint16_t FlagUtf8Names = 0x0800;  // set only where a replacement keeps a UTF-8 name

inline constexpr uint16_t MethodStored = 0;
inline constexpr uint16_t MethodDeflated = 8;

using platform::GetLE16;
using platform::GetLE32;
using platform::GetLE64;
using platform::PutLE16;
using platform::PutLE32;
using platform::PutLE64;

// Local file header (30 bytes; then name, extra field, data).
struct TLocalFileHeader {
  uint32_t Signature = LocalFileHeaderSignature;
  uint16_t VersionNeeded = 0;
  uint16_t Flags = 0;
  uint16_t Method = 0;
  uint16_t ModTime = 0;
  uint16_t ModDate = 0;
  uint32_t Crc32 = 0;
  uint32_t CompressedSize = 0;
  uint32_t UncompressedSize = 0;
  uint16_t NameLength = 0;
  uint16_t ExtraLength = 0;

  using Image = std::array<uint8_t, LocalFileHeaderSize>;
  Image Pack() const;
  // REQUIRES: image points at LocalFileHeaderSize bytes.
  static TLocalFileHeader Unpack(const uint8_t* image);
};

// Central directory file header (46 bytes; then name, extra field, comment).
// TDirItem starts with these fields.
struct TCentralFileHeader {
  uint32_t Signature = 0;
  uint16_t VersionMadeBy = 0;
  uint16_t VersionNeeded = 0;
  uint16_t Flags = 0;
  uint16_t Method = 0;
  uint16_t ModTime = 0;
  uint16_t ModDate = 0;
  uint32_t Crc32 = 0;
  uint32_t CompressedSize = 0;
  uint32_t UncompressedSize = 0;
  uint16_t NameLength = 0;
  uint16_t ExtraLength = 0;
  uint16_t CommentLength = 0;
  uint16_t DiskNumberStart = 0;
  uint16_t InternalAttributes = 0;
  uint32_t ExternalAttributes = 0;
  uint32_t LocalHeaderOffset = 0;

  using Image = std::array<uint8_t, CentralFileHeaderSize>;
  Image PackHeader() const;
  // Fills the seventeen fields from a 46-byte image (signature not checked).
  // REQUIRES: image points at CentralFileHeaderSize bytes.
  void UnpackHeader(const uint8_t* image);
};

// Data descriptor (16 bytes, with its signature).
struct TDataDescriptor {
  uint32_t Signature = DataDescriptorSignature;
  uint32_t Crc32 = 0;
  uint32_t CompressedSize = 0;
  uint32_t UncompressedSize = 0;

  using Image = std::array<uint8_t, DataDescriptorSize>;
  Image Pack() const;
  static TDataDescriptor Unpack(const uint8_t* image);
};

// Zip64 end of central directory record (56 bytes).
struct TZip64EndRecord {
  uint32_t Signature = Zip64EndRecordSignature;
  uint64_t RecordSize = 44;  // size of the rest of the record
  uint16_t VersionMadeBy = VersionZip64;
  uint16_t VersionNeeded = VersionZip64;
  uint32_t DiskNumber = 0;
  uint32_t StartDiskNumber = 0;
  uint64_t EntriesOnDisk = 0;
  uint64_t TotalEntries = 0;
  uint64_t DirectorySize = 0;
  uint64_t DirectoryOffset = 0;

  using Image = std::array<uint8_t, Zip64EndRecordSize>;
  Image Pack() const;
  static TZip64EndRecord Unpack(const uint8_t* image);
};

// Zip64 end of central directory locator (20 bytes).
struct TZip64Locator {
  uint32_t Signature = Zip64LocatorSignature;
  uint32_t EndRecordDisk = 0;
  uint64_t EndRecordOffset = 0;
  uint32_t TotalDisks = 1;

  using Image = std::array<uint8_t, Zip64LocatorSize>;
  Image Pack() const;
  static TZip64Locator Unpack(const uint8_t* image);
};

// End of central directory record (22 bytes; then the archive comment).
struct TEndRecord {
  uint32_t Signature = EndRecordSignature;
  uint16_t DiskNumber = 0;
  uint16_t StartDiskNumber = 0;
  uint16_t EntriesOnDisk = 0;
  uint16_t TotalEntries = 0;
  uint32_t DirectorySize = 0;
  uint32_t DirectoryOffset = 0;
  uint16_t CommentLength = 0;

  using Image = std::array<uint8_t, EndRecordSize>;
  Image Pack() const;
  static TEndRecord Unpack(const uint8_t* image);
};

// The local form of the Zip64 field: id 1, size 16, uncompressed size,
// compressed size (20 bytes).
std::array<uint8_t, LocalZip64FieldSize> PackLocalZip64Field(uint64_t uncompressedSize,
                                                            uint64_t compressedSize);

// Writes count bytes to stream with one Write; raises the failed-write
// archiver error (native error 46, with componentName) when fewer were taken.
void WriteRecordBytes(platform::TStream& stream, const void* data, size_t count,
                      std::string_view componentName);

// Packs a record and writes its fixed part with one write (error 46 as above).
template <typename TRecord>
void WriteRecord(platform::TStream& stream, const TRecord& record, std::string_view componentName) {
  const auto image = record.Pack();
  WriteRecordBytes(stream, image.data(), image.size(), componentName);
}

}  // namespace archiver
