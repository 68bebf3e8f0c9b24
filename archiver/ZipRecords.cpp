/*
 * Converts ZIP record structs to fixed-size little-endian byte images and back, and writes
 * finished images to a stream. Each pack function puts its fields at fixed offsets that cover the
 * image without gaps, and the matching unpack function reads the same offsets, so a layout change
 * must be made in both. Unpacking checks neither signature nor length: the caller supplies a full
 * image and judges the values. Names, extra data and comments that follow a record are handled
 * separately, with only their lengths carried here.
 */
#include "archiver/ZipRecords.h"

#include "archiver/ZipConst.h"
#include "archiver/ZipExcept.h"
#include "platform/Stream.h"

namespace archiver {

TLocalFileHeader::Image TLocalFileHeader::Pack() const {
  Image b{};
  // Low byte first: the default signature 0x04034B50 becomes the bytes 50 4B 03 04, which begin
  // with "PK".
  PutLE32(&b[0], Signature);
  PutLE16(&b[4], VersionNeeded);
  PutLE16(&b[6], Flags);
  PutLE16(&b[8], Method);
  PutLE16(&b[10], ModTime);
  PutLE16(&b[12], ModDate);
  PutLE32(&b[14], Crc32);
  PutLE32(&b[18], CompressedSize);
  PutLE32(&b[22], UncompressedSize);
  PutLE16(&b[26], NameLength);
  PutLE16(&b[28], ExtraLength);
  return b;
}

TLocalFileHeader TLocalFileHeader::Unpack(const uint8_t* b) {
  TLocalFileHeader h;
  h.Signature = GetLE32(b);
  h.VersionNeeded = GetLE16(b + 4);
  h.Flags = GetLE16(b + 6);
  h.Method = GetLE16(b + 8);
  h.ModTime = GetLE16(b + 10);
  h.ModDate = GetLE16(b + 12);
  h.Crc32 = GetLE32(b + 14);
  h.CompressedSize = GetLE32(b + 18);
  h.UncompressedSize = GetLE32(b + 22);
  h.NameLength = GetLE16(b + 26);
  h.ExtraLength = GetLE16(b + 28);
  return h;
}

// Unlike the other records, this one has no Pack, the method WriteRecord calls, so its image has
// to reach WriteRecordBytes by another route.
TCentralFileHeader::Image TCentralFileHeader::PackHeader() const {
  Image b{};
  // The signature defaults to 0 in this struct, unlike in the others, so it must be set before
  // packing.
  PutLE32(&b[0], Signature);
  PutLE16(&b[4], VersionMadeBy);
  PutLE16(&b[6], VersionNeeded);
  PutLE16(&b[8], Flags);
  PutLE16(&b[10], Method);
  PutLE16(&b[12], ModTime);
  PutLE16(&b[14], ModDate);
  PutLE32(&b[16], Crc32);
  PutLE32(&b[20], CompressedSize);
  PutLE32(&b[24], UncompressedSize);
  PutLE16(&b[28], NameLength);
  PutLE16(&b[30], ExtraLength);
  PutLE16(&b[32], CommentLength);
  PutLE16(&b[34], DiskNumberStart);
  PutLE16(&b[36], InternalAttributes);
  PutLE32(&b[38], ExternalAttributes);
  PutLE32(&b[42], LocalHeaderOffset);
  return b;
}

// Fills the existing object instead of returning a new one, so a type that begins with these
// fields can be loaded in place.
void TCentralFileHeader::UnpackHeader(const uint8_t* b) {
  Signature = GetLE32(b);
  VersionMadeBy = GetLE16(b + 4);
  VersionNeeded = GetLE16(b + 6);
  Flags = GetLE16(b + 8);
  Method = GetLE16(b + 10);
  ModTime = GetLE16(b + 12);
  ModDate = GetLE16(b + 14);
  Crc32 = GetLE32(b + 16);
  CompressedSize = GetLE32(b + 20);
  UncompressedSize = GetLE32(b + 24);
  NameLength = GetLE16(b + 28);
  ExtraLength = GetLE16(b + 30);
  CommentLength = GetLE16(b + 32);
  DiskNumberStart = GetLE16(b + 34);
  InternalAttributes = GetLE16(b + 36);
  ExternalAttributes = GetLE32(b + 38);
  LocalHeaderOffset = GetLE32(b + 42);
}

TDataDescriptor::Image TDataDescriptor::Pack() const {
  Image b{};
  PutLE32(&b[0], Signature);
  PutLE32(&b[4], Crc32);
  PutLE32(&b[8], CompressedSize);
  PutLE32(&b[12], UncompressedSize);
  return b;
}

// Expects the form that starts with a signature; in a descriptor without one, every field would be
// read four bytes too far on.
TDataDescriptor TDataDescriptor::Unpack(const uint8_t* b) {
  TDataDescriptor d;
  d.Signature = GetLE32(b);
  d.Crc32 = GetLE32(b + 4);
  d.CompressedSize = GetLE32(b + 8);
  d.UncompressedSize = GetLE32(b + 12);
  return d;
}

TZip64EndRecord::Image TZip64EndRecord::Pack() const {
  Image b{};
  PutLE32(&b[0], Signature);
  // Counts the bytes after this field: the 56-byte record less the 4-byte signature and this
  // 8-byte size gives the default 44.
  PutLE64(&b[4], RecordSize);
  PutLE16(&b[12], VersionMadeBy);
  PutLE16(&b[14], VersionNeeded);
  PutLE32(&b[16], DiskNumber);
  PutLE32(&b[20], StartDiskNumber);
  PutLE64(&b[24], EntriesOnDisk);
  PutLE64(&b[32], TotalEntries);
  PutLE64(&b[40], DirectorySize);
  PutLE64(&b[48], DirectoryOffset);
  return b;
}

TZip64EndRecord TZip64EndRecord::Unpack(const uint8_t* b) {
  TZip64EndRecord r;
  r.Signature = GetLE32(b);
  r.RecordSize = GetLE64(b + 4);
  r.VersionMadeBy = GetLE16(b + 12);
  r.VersionNeeded = GetLE16(b + 14);
  r.DiskNumber = GetLE32(b + 16);
  r.StartDiskNumber = GetLE32(b + 20);
  r.EntriesOnDisk = GetLE64(b + 24);
  r.TotalEntries = GetLE64(b + 32);
  r.DirectorySize = GetLE64(b + 40);
  r.DirectoryOffset = GetLE64(b + 48);
  return r;
}

TZip64Locator::Image TZip64Locator::Pack() const {
  Image b{};
  PutLE32(&b[0], Signature);
  PutLE32(&b[4], EndRecordDisk);
  PutLE64(&b[8], EndRecordOffset);
  PutLE32(&b[16], TotalDisks);
  return b;
}

TZip64Locator TZip64Locator::Unpack(const uint8_t* b) {
  TZip64Locator l;
  l.Signature = GetLE32(b);
  l.EndRecordDisk = GetLE32(b + 4);
  l.EndRecordOffset = GetLE64(b + 8);
  l.TotalDisks = GetLE32(b + 16);
  return l;
}

TEndRecord::Image TEndRecord::Pack() const {
  Image b{};
  PutLE32(&b[0], Signature);
  PutLE16(&b[4], DiskNumber);
  PutLE16(&b[6], StartDiskNumber);
  PutLE16(&b[8], EntriesOnDisk);
  PutLE16(&b[10], TotalEntries);
  PutLE32(&b[12], DirectorySize);
  PutLE32(&b[16], DirectoryOffset);
  PutLE16(&b[20], CommentLength);
  return b;
}

// The 0xFFFF and 0xFFFFFFFF Zip64 markers come through as plain numbers, so the caller must
// compare the counts, size and offset with them before use.
TEndRecord TEndRecord::Unpack(const uint8_t* b) {
  TEndRecord r;
  r.Signature = GetLE32(b);
  r.DiskNumber = GetLE16(b + 4);
  r.StartDiskNumber = GetLE16(b + 6);
  r.EntriesOnDisk = GetLE16(b + 8);
  r.TotalEntries = GetLE16(b + 10);
  r.DirectorySize = GetLE32(b + 12);
  r.DirectoryOffset = GetLE32(b + 16);
  r.CommentLength = GetLE16(b + 20);
  return r;
}

std::array<uint8_t, LocalZip64FieldSize> PackLocalZip64Field(uint64_t uncompressedSize,
                                                            uint64_t compressedSize) {
  std::array<uint8_t, LocalZip64FieldSize> b{};
  PutLE16(&b[0], Zip64ExtraFieldId);
  // The length leaves out the 4-byte id and length header: two 8-byte sizes make 16, and the whole
  // field 20.
  PutLE16(&b[2], 16);
  // The uncompressed size goes first here, the reverse of the order in the file headers.
  PutLE64(&b[4], uncompressedSize);
  PutLE64(&b[12], compressedSize);
  return b;
}

void WriteRecordBytes(platform::TStream& stream, const void* data, size_t count,
                      std::string_view componentName) {
  // An empty write returns before the stream or data is touched, so data may be null when count is
  // 0.
  if (count == 0) return;
  // A short write is not retried, and the bytes already taken are not rolled back here.
  if (stream.Write(data, count) != count) RaiseZipError(ZipError::WriteFailed, componentName);
}

}  // namespace archiver
