/*
 * Converts ZIP records between structs with named fields and the byte images an archive holds.
 * Each field is put at or read from an explicit offset, so the compiler's padding of the structs
 * never reaches the archive, and a record's packing and unpacking must keep the same offsets.
 * Unpacking compares no signature and checks no length: the caller must supply the whole fixed
 * part and judge the values. Names, extra fields and comments that follow a record are not handled
 * here, only their lengths.
 */
#include "archiver/ZipRecords.h"

#include "archiver/ZipConst.h"
#include "archiver/ZipExcept.h"
#include "platform/Stream.h"

namespace archiver {

// The fields leave no gap: the last starts at 28 and takes two bytes, which makes 30.
TLocalFileHeader::Image TLocalFileHeader::Pack() const {
  Image b{};
  PutU32(&b[0], Signature);
  PutU16(&b[4], VersionNeeded);
  PutU16(&b[6], Flags);
  PutU16(&b[8], Method);
  PutU16(&b[10], ModTime);
  PutU16(&b[12], ModDate);
  PutU32(&b[14], Crc32);
  PutU32(&b[18], CompressedSize);
  PutU32(&b[22], UncompressedSize);
  PutU16(&b[26], NameLength);
  PutU16(&b[28], ExtraLength);
  return b;
}

// Reads 30 bytes from b, whatever signature they begin with.
TLocalFileHeader TLocalFileHeader::Unpack(const uint8_t* b) {
  TLocalFileHeader h;
  h.Signature = GetU32(b);
  h.VersionNeeded = GetU16(b + 4);
  h.Flags = GetU16(b + 6);
  h.Method = GetU16(b + 8);
  h.ModTime = GetU16(b + 10);
  h.ModDate = GetU16(b + 12);
  h.Crc32 = GetU32(b + 14);
  h.CompressedSize = GetU32(b + 18);
  h.UncompressedSize = GetU32(b + 22);
  h.NameLength = GetU16(b + 26);
  h.ExtraLength = GetU16(b + 28);
  return h;
}

// VersionMadeBy, absent from the local header, moves the fields shared with it two bytes on: Crc32
// is at 16 here, at 14 there.
TCentralFileHeader::Image TCentralFileHeader::PackHeader() const {
  Image b{};
  PutU32(&b[0], Signature);
  PutU16(&b[4], VersionMadeBy);
  PutU16(&b[6], VersionNeeded);
  PutU16(&b[8], Flags);
  PutU16(&b[10], Method);
  PutU16(&b[12], ModTime);
  PutU16(&b[14], ModDate);
  PutU32(&b[16], Crc32);
  PutU32(&b[20], CompressedSize);
  PutU32(&b[24], UncompressedSize);
  PutU16(&b[28], NameLength);
  PutU16(&b[30], ExtraLength);
  PutU16(&b[32], CommentLength);
  PutU16(&b[34], DiskNumberStart);
  PutU16(&b[36], InternalAttributes);
  PutU32(&b[38], ExternalAttributes);
  PutU32(&b[42], LocalHeaderOffset);
  return b;
}

// Fills the object in place, so a TDirItem read through this base keeps its other members.
void TCentralFileHeader::UnpackHeader(const uint8_t* b) {
  Signature = GetU32(b);
  VersionMadeBy = GetU16(b + 4);
  VersionNeeded = GetU16(b + 6);
  Flags = GetU16(b + 8);
  Method = GetU16(b + 10);
  ModTime = GetU16(b + 12);
  ModDate = GetU16(b + 14);
  Crc32 = GetU32(b + 16);
  CompressedSize = GetU32(b + 20);
  UncompressedSize = GetU32(b + 24);
  NameLength = GetU16(b + 28);
  ExtraLength = GetU16(b + 30);
  CommentLength = GetU16(b + 32);
  DiskNumberStart = GetU16(b + 34);
  InternalAttributes = GetU16(b + 36);
  ExternalAttributes = GetU32(b + 38);
  LocalHeaderOffset = GetU32(b + 42);
}

TDataDescriptor::Image TDataDescriptor::Pack() const {
  Image b{};
  PutU32(&b[0], Signature);
  PutU32(&b[4], Crc32);
  PutU32(&b[8], CompressedSize);
  PutU32(&b[12], UncompressedSize);
  return b;
}

// Expects the signature to be present. The format lets a descriptor omit it, and every field would
// then be read four bytes too far on.
TDataDescriptor TDataDescriptor::Unpack(const uint8_t* b) {
  TDataDescriptor d;
  d.Signature = GetU32(b);
  d.Crc32 = GetU32(b + 4);
  d.CompressedSize = GetU32(b + 8);
  d.UncompressedSize = GetU32(b + 12);
  return d;
}

// RecordSize is written as given, not computed. The format leaves the first 12 bytes out of it, so
// these 56 bytes count as 44.
TZip64EndRecord::Image TZip64EndRecord::Pack() const {
  Image b{};
  PutU32(&b[0], Signature);
  PutU64(&b[4], RecordSize);
  PutU16(&b[12], VersionMadeBy);
  PutU16(&b[14], VersionNeeded);
  PutU32(&b[16], DiskNumber);
  PutU32(&b[20], StartDiskNumber);
  PutU64(&b[24], EntriesOnDisk);
  PutU64(&b[32], TotalEntries);
  PutU64(&b[40], DirectorySize);
  PutU64(&b[48], DirectoryOffset);
  return b;
}

TZip64EndRecord TZip64EndRecord::Unpack(const uint8_t* b) {
  TZip64EndRecord r;
  r.Signature = GetU32(b);
  r.RecordSize = GetU64(b + 4);
  r.VersionMadeBy = GetU16(b + 12);
  r.VersionNeeded = GetU16(b + 14);
  r.DiskNumber = GetU32(b + 16);
  r.StartDiskNumber = GetU32(b + 20);
  r.EntriesOnDisk = GetU64(b + 24);
  r.TotalEntries = GetU64(b + 32);
  r.DirectorySize = GetU64(b + 40);
  r.DirectoryOffset = GetU64(b + 48);
  return r;
}

TZip64Locator::Image TZip64Locator::Pack() const {
  Image b{};
  PutU32(&b[0], Signature);
  PutU32(&b[4], EndRecordDisk);
  PutU64(&b[8], EndRecordOffset);
  PutU32(&b[16], TotalDisks);
  return b;
}

TZip64Locator TZip64Locator::Unpack(const uint8_t* b) {
  TZip64Locator l;
  l.Signature = GetU32(b);
  l.EndRecordDisk = GetU32(b + 4);
  l.EndRecordOffset = GetU64(b + 8);
  l.TotalDisks = GetU32(b + 16);
  return l;
}

// Nothing is clamped here: for values that only the Zip64 record can hold, the caller must already
// have set the format's all-ones markers.
TEndRecord::Image TEndRecord::Pack() const {
  Image b{};
  PutU32(&b[0], Signature);
  PutU16(&b[4], DiskNumber);
  PutU16(&b[6], StartDiskNumber);
  PutU16(&b[8], EntriesOnDisk);
  PutU16(&b[10], TotalEntries);
  PutU32(&b[12], DirectorySize);
  PutU32(&b[16], DirectoryOffset);
  PutU16(&b[20], CommentLength);
  return b;
}

TEndRecord TEndRecord::Unpack(const uint8_t* b) {
  TEndRecord r;
  r.Signature = GetU32(b);
  r.DiskNumber = GetU16(b + 4);
  r.StartDiskNumber = GetU16(b + 6);
  r.EntriesOnDisk = GetU16(b + 8);
  r.TotalEntries = GetU16(b + 10);
  r.DirectorySize = GetU32(b + 12);
  r.DirectoryOffset = GetU32(b + 16);
  r.CommentLength = GetU16(b + 20);
  return r;
}

// The uncompressed size comes first, the reverse of the order in the headers.
std::array<uint8_t, LocalZip64FieldSize> PackLocalZip64Field(uint64_t uncompressedSize,
                                                            uint64_t compressedSize) {
  std::array<uint8_t, LocalZip64FieldSize> b{};
  PutU16(&b[0], Zip64ExtraFieldId);
  // Counts the two 8-byte sizes only, not the four bytes of id and length before them.
  PutU16(&b[2], 16);
  PutU64(&b[4], uncompressedSize);
  PutU64(&b[12], compressedSize);
  return b;
}

void WriteRecordBytes(platform::TStream& stream, const void* data, size_t count,
                      std::string_view componentName) {
  // With nothing to write, data is not touched and may be null.
  if (count == 0) return;
  // A short write raises, but the bytes already accepted stay in the stream.
  if (stream.Write(data, count) != count) RaiseZipError(ZipError::WriteFailed, componentName);
}

}  // namespace archiver
