// Byte images of the ZIP records: packing, parsing records written by other
// tools, and the failed-write error.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "archiver/ZipConst.h"
#include "archiver/ZipExcept.h"
#include "archiver/ZipRecords.h"
#include "platform/Stream.h"
#include "tests/support/TestSupport.h"

namespace archiver {
namespace {

using testsupport::ShellQuote;
const auto Sh = [](const std::string& command) { return testsupport::Run(command); };


// Spaces are dropped before the digits are paired, so an image can be grouped by record field:
// "0200 0800" gives 02 00 08 00. An odd digit at the end is left out without an error.
std::vector<uint8_t> Hex(const std::string& text) {
  std::vector<uint8_t> out;
  std::string digits;
  for (char c : text)
    if (c != ' ') digits += c;
  for (size_t i = 0; i + 1 < digits.size(); i += 2) out.push_back(uint8_t(std::stoi(digits.substr(i, 2), nullptr, 16)));
  return out;
}

// Copies whatever range a Pack method returns into a vector, so that it compares directly with
// what Hex gives.
template <typename Image>
std::vector<uint8_t> Bytes(const Image& image) {
  return std::vector<uint8_t>(image.begin(), image.end());
}

// The signature is never set here, so 504B0304 in the image also checks the default of a new
// header. Most values have unequal bytes, so a swapped order shows: 0x11223344 must come out as
// 44332211.
TEST(ZipRecords, LocalHeaderImageIsLittleEndianFieldByField) {
  TLocalFileHeader h;
  h.VersionNeeded = 20;
  h.Flags = 0x0002;
  h.Method = 8;
  h.ModTime = 0x6D2E;
  h.ModDate = 0x5A96;
  h.Crc32 = 0x11223344;
  h.CompressedSize = 0x01020304;
  h.UncompressedSize = 0xFFFFFFFF;
  h.NameLength = 9;
  h.ExtraLength = 20;
  const auto expected = Hex("504B0304 1400 0200 0800 2E6D 965A 44332211 04030201 FFFFFFFF 0900 1400");
  EXPECT_EQ(Bytes(h.Pack()), expected);
  // Going through Unpack and Pack again checks the reading side without naming each field: one
  // read from the wrong place would change the image.
  EXPECT_EQ(Bytes(TLocalFileHeader::Unpack(expected.data()).Pack()), expected);
}

TEST(ZipRecords, CentralHeaderImageIsLittleEndianFieldByField) {
  TCentralFileHeader h;
  // Here the signature is assigned by the test, so its default is not what is checked.
  h.Signature = CentralFileHeaderSignature;
  h.VersionMadeBy = 0x031E;
  h.VersionNeeded = 0x0B14;
  h.Flags = 1;
  h.Method = 0;
  h.ModTime = 0x0102;
  h.ModDate = 0x0304;
  h.Crc32 = 0xA1B2C3D4;
  h.CompressedSize = 7;
  h.UncompressedSize = 8;
  // The three lengths are plain numbers in this test. No name, extra field or comment follows, as
  // PackHeader gives the fixed part alone.
  h.NameLength = 0x0105;
  h.ExtraLength = 0x0206;
  h.CommentLength = 0x0307;
  h.DiskNumberStart = 0xFFFF;
  h.InternalAttributes = 1;
  h.ExternalAttributes = 0x81A40020;
  h.LocalHeaderOffset = 0xDEADBEEF;
  const auto expected = Hex(
      "504B0102 1E03 140B 0100 0000 0201 0403 D4C3B2A1 07000000 08000000 0501 0602 0703 FFFF 0100 2000A481 "
      "EFBEADDE");
  // UnpackHeader gets a bare pointer and no length, so a mistyped, shorter image has to stop the
  // test before it is read.
  ASSERT_EQ(expected.size(), CentralFileHeaderSize);
  EXPECT_EQ(Bytes(h.PackHeader()), expected);
  TCentralFileHeader back;
  back.UnpackHeader(expected.data());
  EXPECT_EQ(Bytes(back.PackHeader()), expected);
}

TEST(ZipRecords, EndRecordsAndDescriptorImages) {
  TEndRecord end;
  // All-ones values are the ZIP64 markers for "look in the other record". Pack has to write them
  // as they are.
  end.EntriesOnDisk = 0xFFFF;
  end.TotalEntries = 0xFFFF;
  end.DirectorySize = 0x00030201;
  end.DirectoryOffset = 0xFFFFFFFF;
  end.CommentLength = 3;
  EXPECT_EQ(Bytes(end.Pack()), Hex("504B0506 0000 0000 FFFF FFFF 01020300 FFFFFFFF 0300"));

  TZip64EndRecord z;
  z.DiskNumber = 2;
  z.StartDiskNumber = 1;
  z.EntriesOnDisk = 0x10000;
  z.TotalEntries = 0x10001;
  z.DirectorySize = 0x0102030405ULL;
  z.DirectoryOffset = 0x1122334455667788ULL;
  // The record size and the two version fields are not set above and come from the defaults. 2C is
  // 44: the 56 bytes of the record without its 4-byte signature and the 8-byte size field itself.
  const auto zImage = Hex(
      "504B0606 2C00000000000000 2D00 2D00 02000000 01000000 0000010000000000 0100010000000000 "
      "0504030201000000 8877665544332211");
  EXPECT_EQ(Bytes(z.Pack()), zImage);
  EXPECT_EQ(Bytes(TZip64EndRecord::Unpack(zImage.data()).Pack()), zImage);

  TZip64Locator l;
  l.EndRecordOffset = 0x100000000ULL;
  l.TotalDisks = 1;
  const auto lImage = Hex("504B0607 00000000 0000000001000000 01000000");
  EXPECT_EQ(Bytes(l.Pack()), lImage);
  EXPECT_EQ(TZip64Locator::Unpack(lImage.data()).EndRecordOffset, 0x100000000ULL);

  TDataDescriptor d;
  d.Crc32 = 0xCAFEBABE;
  d.CompressedSize = 5;
  d.UncompressedSize = 6;
  EXPECT_EQ(Bytes(d.Pack()), Hex("504B0708 BEBAFECA 05000000 06000000"));

  // Tag 1, length 16, then both values as 8 bytes in the order of the arguments. The 3 is written
  // in full although it would fit in 32 bits.
  EXPECT_EQ(Bytes(PackLocalZip64Field(0x1'0000'0000ULL, 3)), Hex("0100 1000 0000000001000000 0300000000000000"));
}

// What Python's zipfile reports about each entry: name, header offset, CRC,
// sizes, method, version needed, external attributes, flags, DOS date-time.
std::vector<std::map<std::string, uint64_t>> PythonEntries(const std::string& path) {
  // Prints one line of plain numbers for each entry, with the length of the name in place of the
  // name, so a space in a name can't break the parsing. The date goes into the high 16 bits and
  // the time into the low ones, in steps of two seconds: 2024-03-05 10:20:30 gives 0x5865528F.
  const char* script =
      "import sys,zipfile\n"
      "for i in zipfile.ZipFile(sys.argv[1]).infolist():\n"
      "  y,mo,d,h,mi,s=i.date_time\n"
      "  dt=((y-1980)<<25)|(mo<<21)|(d<<16)|(h<<11)|(mi<<5)|(s//2)\n"
      "  print(i.header_offset,i.CRC,i.compress_size,i.file_size,i.compress_type,i.extract_version,"
      "i.external_attr,i.flag_bits,dt,len(i.filename.encode('cp437' if not i.flag_bits&0x800 else 'utf-8')))\n";
  const auto r = testsupport::RunPython(script, {path});
  // An ASSERT needs a function returning void, so a failed script is recorded here and the
  // function goes on to parse what it got.
  EXPECT_EQ(r.ExitCode, 0) << r.Output;
  std::vector<std::map<std::string, uint64_t>> out;
  std::istringstream lines(r.Output);
  std::string line;
  // The order must be that of the print call in the script, since the values are matched to the
  // keys by position alone.
  const char* keys[] = {"offset", "crc", "csize", "usize", "method", "version", "attr", "flags", "dostime", "namelen"};
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::map<std::string, uint64_t> entry;
    for (const char* k : keys) fields >> entry[k];
    out.push_back(entry);
  }
  return out;
}

TEST(ZipRecords, ParsesHeadersWrittenByOtherTools) {
  testsupport::TempDir dir;
  // One file that deflates well and one that is empty, in a subfolder, so that sizes of zero are
  // parsed too.
  testsupport::WriteFile(dir / "src/a.txt", std::string(3000, 'a') + "end");
  testsupport::WriteFile(dir / "src/sub/b.txt", "");
  const std::string zipPath = dir / "info.zip";
  const std::string jarPath = dir / "tool.jar";
  ASSERT_EQ(Sh("cd " + ShellQuote(dir / "src") + " && zip -q -r " + ShellQuote(zipPath) + " a.txt sub").ExitCode, 0);
  ASSERT_EQ(Sh("cd " + ShellQuote(dir / "src") + " && jar cf " + ShellQuote(jarPath) + " a.txt sub").ExitCode, 0);

  for (const std::string& path : {zipPath, jarPath}) {
    SCOPED_TRACE(path);
    const auto bytes = testsupport::ReadFileBytes(path);
    const auto entries = PythonEntries(path);
    ASSERT_FALSE(entries.empty());

    // End record: the last 22 bytes (neither tool writes an archive comment).
    ASSERT_GE(bytes.size(), EndRecordSize);
    const TEndRecord end = TEndRecord::Unpack(&bytes[bytes.size() - EndRecordSize]);
    EXPECT_EQ(end.Signature, EndRecordSignature);
    EXPECT_EQ(end.TotalEntries, entries.size());
    EXPECT_EQ(end.EntriesOnDisk, entries.size());
    // Nothing may lie between the directory and the end record.
    EXPECT_EQ(end.DirectoryOffset + end.DirectorySize, bytes.size() - EndRecordSize);

    // Walks the directory in step with Python's list, which has the entries in directory order.
    size_t at = end.DirectoryOffset;
    for (const auto& e : entries) {
      ASSERT_LE(at + CentralFileHeaderSize, bytes.size());
      TCentralFileHeader c;
      c.UnpackHeader(&bytes[at]);
      EXPECT_EQ(c.Signature, CentralFileHeaderSignature);
      EXPECT_EQ(c.LocalHeaderOffset, e.at("offset"));
      EXPECT_EQ(c.Crc32, e.at("crc"));
      EXPECT_EQ(c.CompressedSize, e.at("csize"));
      EXPECT_EQ(c.UncompressedSize, e.at("usize"));
      EXPECT_EQ(c.Method, e.at("method"));
      EXPECT_EQ(c.VersionNeeded, e.at("version"));
      EXPECT_EQ(c.ExternalAttributes, e.at("attr"));
      EXPECT_EQ(c.Flags, e.at("flags"));
      // Joins the two fields as the script does, date high and time low.
      EXPECT_EQ((uint32_t(c.ModDate) << 16) | c.ModTime, e.at("dostime"));
      EXPECT_EQ(c.NameLength, e.at("namelen"));

      const TLocalFileHeader l = TLocalFileHeader::Unpack(&bytes[c.LocalHeaderOffset]);
      EXPECT_EQ(l.Signature, LocalFileHeaderSignature);
      EXPECT_EQ(l.NameLength, c.NameLength);
      EXPECT_EQ(l.Method, c.Method);
      // With this flag the CRC and sizes are checked in the descriptor instead of the local
      // header. Its place is found with the local header's own name and extra lengths, as the
      // extra field may differ from the central one, and with the central compressed size.
      if (l.Flags & FlagDataDescriptor) {
        // The jar tool puts sizes behind the data, with a signature.
        const size_t d = c.LocalHeaderOffset + LocalFileHeaderSize + l.NameLength + l.ExtraLength + c.CompressedSize;
        ASSERT_LE(d + DataDescriptorSize, bytes.size());
        const TDataDescriptor desc = TDataDescriptor::Unpack(&bytes[d]);
        EXPECT_EQ(desc.Signature, DataDescriptorSignature);
        EXPECT_EQ(desc.Crc32, c.Crc32);
        EXPECT_EQ(desc.CompressedSize, c.CompressedSize);
        EXPECT_EQ(desc.UncompressedSize, c.UncompressedSize);
      } else {
        EXPECT_EQ(l.Crc32, c.Crc32);
        EXPECT_EQ(l.CompressedSize, c.CompressedSize);
      }
      at += CentralFileHeaderSize + c.NameLength + c.ExtraLength + c.CommentLength;
    }
    // Ending exactly here shows that the three variable lengths were right for every entry.
    EXPECT_EQ(at, end.DirectoryOffset + end.DirectorySize);
  }
}

TEST(ZipRecords, ParsesZip64EndRecordsOfInfoZip) {
  testsupport::TempDir dir;
  testsupport::WriteFile(dir / "a.txt", "hello\n");
  const std::string path = dir / "z64.zip";
  // The -fz switch forces ZIP64 records, so a tiny archive is enough to test them.
  ASSERT_EQ(Sh("cd " + ShellQuote(dir.Path()) + " && zip -q -fz z64.zip a.txt").ExitCode, 0);
  const auto bytes = testsupport::ReadFileBytes(path);
  ASSERT_GE(bytes.size(), EndRecordSize + Zip64LocatorSize + Zip64EndRecordSize);
  // The records are found backwards from the end of the file: end record, locator before it, ZIP64
  // end record before that.
  const size_t endAt = bytes.size() - EndRecordSize;
  const TZip64Locator locator = TZip64Locator::Unpack(&bytes[endAt - Zip64LocatorSize]);
  ASSERT_EQ(locator.Signature, Zip64LocatorSignature);
  EXPECT_EQ(locator.TotalDisks, 1u);
  ASSERT_EQ(locator.EndRecordOffset, endAt - Zip64LocatorSize - Zip64EndRecordSize);
  const TZip64EndRecord z = TZip64EndRecord::Unpack(&bytes[locator.EndRecordOffset]);
  EXPECT_EQ(z.Signature, Zip64EndRecordSignature);
  EXPECT_EQ(z.RecordSize, 44u);
  EXPECT_EQ(z.TotalEntries, 1u);
  EXPECT_EQ(z.DirectoryOffset + z.DirectorySize, locator.EndRecordOffset);
  // The 64-bit offset must lead to a real central header, not merely add up with the size.
  EXPECT_EQ(GetLE32(&bytes[z.DirectoryOffset]), CentralFileHeaderSignature);
}

// A stream that takes at most `budget` bytes and logs the size of every write.
class LimitedStream : public platform::TMemoryStream {
 public:
  explicit LimitedStream(size_t budget) : budget_(budget) {}
  size_t Write(const void* buffer, size_t count) override {
    // Logs the size asked for, before the budget cuts it: with a budget of 21, a write of 22 is
    // logged as 22 and stores 21 bytes.
    writes.push_back(count);
    const size_t n = std::min(count, budget_);
    budget_ -= n;
    return platform::TMemoryStream::Write(buffer, n);
  }
  std::vector<size_t> writes;

 private:
  size_t budget_;
};

TEST(ZipRecords, RecordIsWrittenWithOneWriteOrRaisesTheWriteError) {
  LimitedStream roomy(1000);
  WriteRecord(roomy, TLocalFileHeader{}, "ZipF");
  WriteRecord(roomy, TEndRecord{}, "ZipF");
  // Exactly two sizes in the log mean that each record went out in a single write.
  EXPECT_EQ(roomy.writes, (std::vector<size_t>{LocalFileHeaderSize, EndRecordSize}));
  EXPECT_EQ(roomy.Bytes().size(), LocalFileHeaderSize + EndRecordSize);

  // One byte less than the 22 of an end record, so the only write comes up short.
  LimitedStream tight(21);
  try {
    WriteRecord(tight, TEndRecord{}, "ZipF");
    FAIL() << "a short write went unnoticed";
  } catch (const EZipException& e) {
    EXPECT_EQ(e.NativeError(), ZipError::WriteFailed);
    // The message starts with the name handed to WriteRecord and ends with the native error padded
    // to five digits.
    EXPECT_STREQ(e.what(), "ZipF: Write to stream error - Native error: 00046");
  }
}

}  // namespace
}  // namespace archiver
