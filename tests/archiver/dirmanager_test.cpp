// Reading and writing the directory of archives made by other tools, damaged
// and hostile archives, prefixes, Zip64 end records.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "archiver/ZipConst.h"
#include "archiver/ZipDirManager.h"
#include "archiver/ZipExcept.h"
#include "archiver/ZipRecords.h"
#include "platform/Stream.h"
#include "tests/support/TestSupport.h"

namespace archiver {
namespace {

using Bytes = std::vector<uint8_t>;
using testsupport::ShellQuote;

testsupport::CommandResult Sh(const std::string& command) { return testsupport::Run(command); }

// Stands in for the component that owns the manager and answers its questions from plain fields.
// The defaults describe a single-volume archive with OEM names that may be opened damaged. Current
// and Last start at -1, so a test can tell that SetVolumeNumbers was called.
struct TestOwner : IZipDirOwner {
  bool Oem = true;
  bool Damaged = true;
  bool Multi = false;
  int Volume = 0;
  std::string Name = "ZipF";
  std::string Stub;
  int Current = -1, Last = -1;

  bool OEMFileNames() const override { return Oem; }
  bool OpenDamaged() const override { return Damaged; }
  int VolumeNumber() const override { return Volume; }
  std::string ComponentName() const override { return Name; }
  bool IsMultiVolume() const override { return Multi; }
  std::string SFXStub() const override { return Stub; }
  void SetVolumeNumbers(int current, int last) override { Current = current, Last = last; }
};

// An archive in memory with its manager.
struct Archive {
  // The manager is given the stream and the owner held here, so both are declared before it:
  // members are destroyed in reverse order, and the manager goes first. False is passed for a
  // stream that already has contents. Tests that build an archive from nothing pass true, and give
  // WriteDirectory the same flag as the constructor.
  explicit Archive(Bytes bytes, TestOwner owner = {}) : Stream(std::move(bytes)), Owner(std::move(owner)) {
    Manager = std::make_unique<TZipDirManager>(Stream, Owner, false);
  }
  platform::TMemoryStream Stream;
  TestOwner Owner;
  std::unique_ptr<TZipDirManager> Manager;

  TZipDirArray& Dir() { return Manager->CurrentDir(); }
  std::vector<std::string> Names() {
    std::vector<std::string> names;
    for (int i = 0; i < Dir().Count(); ++i) names.push_back(Dir().ItemPtr(i).Name);
    return names;
  }
};

// With damaged opens refused, an inconsistent directory raises its error instead of leading to a
// rebuild, so tests can see which check failed.
TestOwner Strict() {
  TestOwner owner;
  owner.Damaged = false;
  return owner;
}

// Native error of what the action raised; -1 for none, -2 for a stream error.
int Outcome(const std::function<void()>& action) {
  try {
    action();
  } catch (const EZipException& e) {
    return e.NativeError();
  } catch (const platform::EStreamError&) {
    return -2;
  }
  return -1;
}

Bytes Cat(const Bytes& a, const Bytes& b) {
  Bytes out = a;
  out.insert(out.end(), b.begin(), b.end());
  return out;
}
Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

size_t EndRecordAt(const Bytes& b, size_t commentLength = 0) { return b.size() - EndRecordSize - commentLength; }
// Position of central record i, walking from the directory offset.
size_t CentralAt(const Bytes& b, int i, size_t commentLength = 0) {
  const TEndRecord end = TEndRecord::Unpack(&b[EndRecordAt(b, commentLength)]);
  size_t at = end.DirectoryOffset;
  for (int k = 0; k < i; ++k) at += 46 + GetLE16(&b[at + 28]) + GetLE16(&b[at + 30]) + GetLE16(&b[at + 32]);
  return at;
}

// Archives made once by other tools for the whole suite.
class DirManager : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = std::make_unique<testsupport::TempDir>();
    const std::string d = dir_->Path();
    // The file is 2000 + 4 = 2004 bytes long; the Zip64 test relies on that number. The repeated
    // letter makes it compress well.
    testsupport::WriteFile(d + "/src/a.txt", std::string(2000, 'a') + "tail");
    testsupport::WriteFile(d + "/src/sub/b.txt", "bee");
    testsupport::WriteFile(d + "/src/sub/empty.txt", "");
    // The prefix tests expect exactly these 1000 bytes in front of the entries.
    testsupport::WriteFile(d + "/stub.bin", std::string(1000, 'S'));
    const std::string src = ShellQuote(d + "/src");
    // Changing into the source directory first keeps the stored names relative, such as sub/b.txt.
    ASSERT_EQ(Sh("cd " + src + " && zip -q -r ../info.zip a.txt sub").ExitCode, 0);
    // The -fz option makes zip write Zip64 records although the files are tiny, so the Zip64 paths
    // can be tested without gigabytes of data.
    ASSERT_EQ(Sh("cd " + src + " && zip -q -fz ../info64.zip a.txt sub/b.txt").ExitCode, 0);
    ASSERT_EQ(Sh("cd " + src + " && jar cf ../tool.jar a.txt sub").ExitCode, 0);
    // Stub in front with the offsets adjusted by Info-ZIP itself.
    ASSERT_EQ(Sh("cd " + ShellQuote(d) + " && cat stub.bin info.zip > counted.zip && zip -q -A counted.zip").ExitCode, 0);
    // The raw string hands the backslashes to Python untouched, so Python and not the C++ compiler
    // turns \x05 and the like into bytes. Each archive made here isolates one property: comments,
    // forced Zip64, signatures inside a comment, no entries, empty names, OEM bytes, or an extra
    // field with a false length.
    const char* script = R"PY(
import sys, zipfile
d = sys.argv[1]
with zipfile.ZipFile(d + '/py.zip', 'w') as z:
    z.comment = b'archive note'
    z.writestr('Stored.txt', b'plain bytes', compress_type=zipfile.ZIP_STORED)
    i = zipfile.ZipInfo('dir/Deflated.txt'); i.comment = b'entry note'; i.compress_type = zipfile.ZIP_DEFLATED
    z.writestr(i, b'x' * 500)
    z.writestr(zipfile.ZipInfo('folder/'), b'')
with zipfile.ZipFile(d + '/py64.zip', 'w', allowZip64=True) as z:
    with z.open('forced.txt', 'w', force_zip64=True) as f: f.write(b'y' * 300)
    z.writestr('small.txt', b'z')
with zipfile.ZipFile(d + '/sig.zip', 'w') as z:
    z.writestr('a.txt', b'a')
    z.comment = b'look: PK\x05\x06 here, and PK\x05\x06\x00\x00 again'
with zipfile.ZipFile(d + '/empty.zip', 'w') as z: pass
with zipfile.ZipFile(d + '/noname_first.zip', 'w') as z:
    z.writestr(zipfile.ZipInfo(''), b'1'); z.writestr('b.txt', b'2')
with zipfile.ZipFile(d + '/noname_last.zip', 'w') as z:
    z.writestr('a.txt', b'1'); z.writestr(zipfile.ZipInfo(''), b'2')
# A cp866 name (the OEM code page) stored without the UTF-8 flag.
# zipfile would flag it as UTF-8, so an ASCII stand-in of the same length
# is swapped for the OEM bytes afterwards, in both headers.
with zipfile.ZipFile(d + '/oem.zip', 'w') as z:
    z.writestr('QQQQQ/Data1.txt', b'text')
data = open(d + '/oem.zip', 'rb').read().replace(b'QQQQQ', bytes([0x83, 0xAB, 0xA0, 0xA2, 0xA0]))
open(d + '/oem.zip', 'wb').write(data)
with zipfile.ZipFile(d + '/extra.zip', 'w') as z:
    i = zipfile.ZipInfo('ex.bin'); i.extra = b'\xfe\xca\x64\x00abcd' + b'\x0d\xd0\x01\x00Z'
    z.writestr(i, b'q')
)PY";
    const auto r = testsupport::RunPython(script, {d});
    ASSERT_EQ(r.ExitCode, 0) << r.Output;
  }
  static void TearDownTestSuite() { dir_.reset(); }

  static Bytes Fixture(const std::string& name) { return testsupport::ReadFileBytes(dir_->Path() + "/" + name); }
  static std::string PathOf(const std::string& name) { return dir_->Path() + "/" + name; }
  // The names as an independent reader sees them, one per output line and in directory order, to
  // compare with what the manager read.
  static std::vector<std::string> PythonNames(const std::string& path) {
    const auto r = testsupport::RunPython("import sys,zipfile\nfor n in zipfile.ZipFile(sys.argv[1]).namelist(): print(n)",
                                          {path});
    EXPECT_EQ(r.ExitCode, 0) << r.Output;
    std::vector<std::string> names;
    std::istringstream lines(r.Output);
    for (std::string line; std::getline(lines, line);) names.push_back(line);
    return names;
  }

  // Every central record as zipfile sees it, extra fields sorted by id.
  static std::string CentralRecords(const std::string& path) {
    // Sorting makes the comparison independent of field order, because the manager writes the
    // Zip64 field first wherever the other tool had put it. The loop stops when fewer than the 4
    // bytes of an id and a size are left.
    const char* script = R"PY(
import sys, struct, zipfile
for i in zipfile.ZipFile(sys.argv[1]).infolist():
    fields, x = [], i.extra
    while len(x) >= 4:
        tag, size = struct.unpack('<HH', x[:4]); fields.append((tag, x[4:4 + size].hex())); x = x[4 + size:]
    print(i.filename, i.create_version, i.create_system, i.extract_version, i.flag_bits, i.compress_type,
          i.date_time, i.CRC, i.compress_size, i.file_size, i.header_offset, i.internal_attr, i.external_attr,
          i.comment, sorted(fields))
)PY";
    const auto r = testsupport::RunPython(script, {path});
    EXPECT_EQ(r.ExitCode, 0) << r.Output;
    return r.Output;
  }

  // Held by pointer so that the directory exists from the suite's set-up to its tear-down, not
  // from program start to exit.
  static std::unique_ptr<testsupport::TempDir> dir_;
};
std::unique_ptr<testsupport::TempDir> DirManager::dir_;

TEST_F(DirManager, ReadThenWriteReproducesArchivesOfOtherTools) {
  // The archive info64.zip is left out because its Zip64 end records are not written back when
  // plain ones suffice; it has its own test below.
  for (const std::string name : {"info.zip", "tool.jar", "py.zip", "py64.zip", "sig.zip", "oem.zip", "counted.zip"}) {
    SCOPED_TRACE(name);
    const Bytes original = Fixture(name);
    Archive a(original);
    a.Manager->ReadDirectory();
    EXPECT_FALSE(a.Manager->Rebuilt());
    // zipfile cannot read the comment holding the signature, nor the OEM name.
    if (name != "oem.zip" && name != "sig.zip") {
      EXPECT_EQ(a.Names(), PythonNames(PathOf(name)));
    }
    // Both were -1 before, so reading has reported the single volume to the owner as number 0.
    EXPECT_EQ(a.Owner.Current, 0);
    EXPECT_EQ(a.Owner.Last, 0);
    // The directory is written back over the old one in the same stream. Comparing whole files
    // catches a lost field, a changed order or a length that is off by one, and in counted.zip
    // also a touched stub.
    a.Manager->WriteDirectory(false);
    EXPECT_TRUE(a.Stream.Bytes() == original) << "the rewritten archive differs";
  }
}

TEST_F(DirManager, ReadsWhatEachToolStored) {
  Archive py(Fixture("py.zip"));
  py.Manager->ReadDirectory();
  ASSERT_EQ(py.Dir().Count(), 3);
  EXPECT_EQ(py.Manager->ZipComment(), "archive note");
  EXPECT_EQ(py.Dir().ItemPtr(1).Comment, "entry note");
  EXPECT_EQ(py.Dir().ItemPtr(0).Method, MethodStored);
  EXPECT_EQ(py.Dir().ItemPtr(1).Method, MethodDeflated);
  EXPECT_EQ(py.Manager->PrefixSize(), 0u);
  // Finding the entry in another case shows that reading fills the name index as well as the
  // items.
  int index = -1;
  EXPECT_TRUE(py.Dir().FindItem("DIR/deflated.TXT", index));
  EXPECT_EQ(index, 1);
  // A second reading starts from an empty directory and name index.
  py.Manager->ReadDirectory();
  EXPECT_FALSE(py.Manager->Rebuilt());
  EXPECT_EQ(py.Names(), (std::vector<std::string>{"Stored.txt", "dir/Deflated.txt", "folder/"}));
  EXPECT_TRUE(py.Dir().FindItem("folder/", index));
  EXPECT_EQ(index, 2);

  Archive jar(Fixture("tool.jar"));
  jar.Manager->ReadDirectory();
  // The jar tool marks its first entry with a field that has an id but no data. Such an empty
  // field has to survive reading, or the rewritten jar would lose its 4 header bytes.
  const TDirItem& meta = jar.Dir().ItemPtr(0);
  EXPECT_EQ(meta.Name, "META-INF/");
  ASSERT_EQ(meta.ExtraFields.size(), 1u);
  EXPECT_EQ(meta.ExtraFields[0].HeaderId, 0xCAFE);
  EXPECT_EQ(meta.ExtraFields[0].DataSize, 0);

  // The OEM name comes in as ANSI ("Глава/Data1.txt" in cp1251), or raw.
  Archive oem(Fixture("oem.zip"));
  // Conversion goes byte by byte from cp866 to cp1251: the first letter is 0x83 in the archive and
  // 0xC3 in the item. With Oem off the stored bytes are passed on as they are.
  oem.Manager->ReadDirectory();
  EXPECT_EQ(oem.Names(), std::vector<std::string>{"\xC3\xEB\xE0\xE2\xE0/Data1.txt"});
  TestOwner raw;
  raw.Oem = false;
  Archive ansi(Fixture("oem.zip"), raw);
  ansi.Manager->ReadDirectory();
  EXPECT_EQ(ansi.Names(), std::vector<std::string>{"\x83\xAB\xA0\xA2\xA0/Data1.txt"});
}

TEST_F(DirManager, Zip64EndRecordsAreFollowedAndAFieldWithNothingToCarryIsDropped) {
  const Bytes original = Fixture("info64.zip");
  Archive a(original);
  a.Manager->ReadDirectory();
  EXPECT_TRUE(a.Manager->UsesZip64());
  ASSERT_EQ(a.Dir().Count(), 2);
  const TDirItem& first = a.Dir().ItemPtr(0);
  EXPECT_EQ(first.UncompressedSize, Zip64Marker32);
  EXPECT_TRUE(first.NeedsZip64);
  EXPECT_EQ(first.ActualUncompressedSize(), 2004u);

  // Rewritten without change: every central record is the same; the end
  // records are Zip64 only when they must be.
  const TZip64EndRecord z = a.Manager->Zip64EndRecord();
  a.Manager->WriteDirectory(false);
  const Bytes& out = a.Stream.Bytes();
  const size_t dirEnd = z.DirectoryOffset + z.DirectorySize;
  ASSERT_EQ(out.size(), dirEnd + EndRecordSize);
  // Entries untouched; the records hold the same fields, the Zip64 field now
  // first among the extra fields.
  EXPECT_TRUE(std::equal(out.begin(), out.begin() + static_cast<ptrdiff_t>(z.DirectoryOffset), original.begin()));
  const TEndRecord end = TEndRecord::Unpack(&out[dirEnd]);
  EXPECT_EQ(end.TotalEntries, 2);
  EXPECT_EQ(end.DirectoryOffset, z.DirectoryOffset);
  EXPECT_EQ(end.DirectorySize, z.DirectorySize);
  testsupport::TempDir tmp;
  testsupport::WriteFile(tmp / "out.zip", out);
  EXPECT_EQ(testsupport::CheckArchive(tmp / "out.zip"), "");
  EXPECT_EQ(CentralRecords(tmp / "out.zip"), CentralRecords(PathOf("info64.zip")));

  // The same archive with the true size in the 32-bit field: its Zip64 field
  // carries nothing and goes, and the extra length shrinks by its 12 bytes.
  Bytes patched = original;
  const size_t at = z.DirectoryOffset;
  ASSERT_EQ(GetLE32(&patched[at]), CentralFileHeaderSignature);
  PutLE32(&patched[at + 24], 2004);
  const uint16_t extraBefore = GetLE16(&patched[at + 30]);
  Archive b(patched);
  b.Manager->ReadDirectory();
  b.Manager->WriteDirectory(false);
  const Bytes& shrunk = b.Stream.Bytes();
  EXPECT_EQ(GetLE16(&shrunk[at + 30]), extraBefore - 12);
  EXPECT_EQ(shrunk.size(), out.size() - 12);
  testsupport::WriteFile(tmp / "shrunk.zip", shrunk);
  EXPECT_EQ(testsupport::CheckArchive(tmp / "shrunk.zip"), "");
}

TEST_F(DirManager, EndRecordScanAcceptsOnlyTheRecordThatReachesTheEnd) {
  Archive a(Fixture("sig.zip"));
  a.Manager->ReadDirectory();
  EXPECT_FALSE(a.Manager->Rebuilt());
  // The comment contains zero bytes, so its length has to come from the array size, less the
  // terminator. A string built from the pointer alone would end at the first zero.
  static const char comment[] = "look: PK\x05\x06 here, and PK\x05\x06\x00\x00 again";
  EXPECT_EQ(a.Manager->ZipComment(), std::string(comment, sizeof comment - 1));
  EXPECT_EQ(a.Names(), std::vector<std::string>{"a.txt"});

  // Bytes behind the comment: the record whose directory checks out is
  // taken, not one of the signatures in its comment.
  TEndRecord record;
  int64_t position = -1;
  Archive junk(Cat(Fixture("sig.zip"), Text("!")), Strict());
  EXPECT_TRUE(junk.Manager->FindEndRecord(record, position));
  // The expected position is worked out from the archive without the added byte, since that byte
  // lies behind the comment and moves nothing.
  EXPECT_EQ(position, static_cast<int64_t>(Fixture("sig.zip").size() - EndRecordSize - (sizeof comment - 1)));
  EXPECT_EQ(junk.Manager->ZipComment(), std::string(comment, sizeof comment - 1));
  // A signature with no directory in front of it is no end record.
  Archive fake(Cat(Text(std::string(100, 'x')), Cat(Text("PK\x05\x06"), Bytes(18, 1))), Strict());
  EXPECT_FALSE(fake.Manager->FindEndRecord(record, position));
  EXPECT_EQ(position, -1);
  EXPECT_FALSE(fake.Manager->HasEndRecord());
  // The same bytes that a strict reader refuses pass HasEndRecord when damaged opens are allowed:
  // a missing end record does not by itself rule out opening then.
  Archive lenient(Cat(Text(std::string(100, 'x')), Cat(Text("PK\x05\x06"), Bytes(18, 1))));
  EXPECT_TRUE(lenient.Manager->HasEndRecord());
  // Four bytes carry the signature but are shorter than an end record, so the search has to stop
  // before reading the rest of its fields.
  Archive tiny(Text("PK\x05\x06"));
  EXPECT_FALSE(tiny.Manager->FindEndRecord(record, position));
}

TEST_F(DirManager, DamagedArchivesAreRebuiltFromLocalHeaders) {
  const Bytes py = Fixture("py.zip");
  const size_t comment = 12;  // "archive note"
  Bytes allEntries = py;  // 0xFFFF entries without Zip64 records
  PutLE16(&allEntries[EndRecordAt(py, comment) + 8], 0xFFFF);
  PutLE16(&allEntries[EndRecordAt(py, comment) + 10], 0xFFFF);
  Bytes hugeCount = py;  // more entries than the bytes could hold
  PutLE16(&hugeCount[EndRecordAt(py, comment) + 10], 0xFFFE);
  Bytes hugeSize = py;  // a directory larger than everything in front of it
  PutLE32(&hugeSize[EndRecordAt(py, comment) + 12], 0x7FFFFFFF);
  Bytes longName = py;  // the last name runs past the end of the file
  PutLE16(&longName[CentralAt(py, 2, comment) + 28], 0xFFFF);
  Bytes longExtra = py;  // so does the last extra field
  PutLE16(&longExtra[CentralAt(py, 2, comment) + 30], 0xFFF0);
  Bytes longComment = py;
  PutLE16(&longComment[CentralAt(py, 1, comment) + 32], 0xFFFF);
  Bytes intoNext = py;  // the first extra length swallows the next record's signature
  PutLE16(&intoNext[CentralAt(py, 0, comment) + 30], 4);

  const struct {
    const char* What;
    Bytes Data;
    int StrictOutcome;  // what a strict reader raises (-2: the stream's read error)
  } cases[] = {
      {"no end record", Bytes(py.begin(), py.begin() + static_cast<ptrdiff_t>(EndRecordAt(py, comment))), 48},
      {"0xFFFF entries without Zip64", allEntries, -1},
      {"huge entry count", hugeCount, 57},
      {"huge directory size", hugeSize, 57},
      {"name past the end", longName, -2},
      {"extra field past the end", longExtra, -2},
      {"comment past the end", longComment, -2},
      {"a record that runs into the next one", intoNext, 57},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    Archive a(c.Data);
    ASSERT_EQ(Outcome([&] { a.Manager->ReadDirectory(); }), -1);
    EXPECT_TRUE(a.Manager->Rebuilt());
    // The rebuild knows only what the local headers hold.
    EXPECT_EQ(a.Names(), (std::vector<std::string>{"Stored.txt", "dir/Deflated.txt", "folder/"}));
    // Only an end record that was not found takes the archive comment along.
    EXPECT_EQ(a.Manager->ZipComment(), c.StrictOutcome == 48 ? "" : "archive note");
    EXPECT_EQ(a.Dir().ItemPtr(1).Comment, "");
    EXPECT_EQ(a.Dir().ItemPtr(1).Method, MethodDeflated);
    EXPECT_EQ(a.Dir().ItemPtr(1).ExternalAttributes, 0x20u);
    EXPECT_EQ(a.Dir().ItemPtr(2).ExternalAttributes, 0x10u);
    for (int i = 0; i < a.Dir().Count(); ++i) {
      const size_t offset = a.Dir().ItemPtr(i).LocalHeaderOffset;
      ASSERT_LE(offset + 4, c.Data.size());
      EXPECT_EQ(GetLE32(&c.Data[offset]), LocalFileHeaderSignature);
    }

    if (c.StrictOutcome == 48) {
      // Without an end record the component refuses the open itself.
      Archive strict(c.Data, Strict());
      EXPECT_FALSE(strict.Manager->HasEndRecord());
    } else if (c.StrictOutcome != -1) {
      Archive strict(c.Data, Strict());
      EXPECT_EQ(Outcome([&] { strict.Manager->ReadDirectory(); }), c.StrictOutcome);
    }
  }
}

TEST_F(DirManager, RebuildTakesSizesFromDataDescriptors) {
  // The jar tool writes sizes after the data; drop its end record.
  Bytes jar = Fixture("tool.jar");
  // Cuts off exactly the end record, which works because this jar has no archive comment. The
  // central records stay in the file but nothing points to them any more.
  jar.resize(jar.size() - EndRecordSize);
  Archive a(jar);
  a.Manager->ReadDirectory();
  ASSERT_TRUE(a.Manager->Rebuilt());
  // The same jar read through its directory serves as the reference, so sizes and checksums
  // recovered from the descriptors are compared with the values the tool itself recorded.
  Archive good(Fixture("tool.jar"));
  good.Manager->ReadDirectory();
  ASSERT_EQ(a.Dir().Count(), good.Dir().Count());
  for (int i = 0; i < good.Dir().Count(); ++i) {
    SCOPED_TRACE(good.Dir().ItemPtr(i).Name);
    EXPECT_EQ(a.Dir().ItemPtr(i).Name, good.Dir().ItemPtr(i).Name);
    EXPECT_EQ(a.Dir().ItemPtr(i).Crc32, good.Dir().ItemPtr(i).Crc32);
    EXPECT_EQ(a.Dir().ItemPtr(i).CompressedSize, good.Dir().ItemPtr(i).CompressedSize);
    EXPECT_EQ(a.Dir().ItemPtr(i).UncompressedSize, good.Dir().ItemPtr(i).UncompressedSize);
    EXPECT_EQ(a.Dir().ItemPtr(i).LocalHeaderOffset, good.Dir().ItemPtr(i).LocalHeaderOffset);
  }
}

TEST_F(DirManager, ErrorsThatEndTheOpen) {
  const Bytes py = Fixture("py.zip");
  const size_t endAt = EndRecordAt(py, 12);
  const Bytes front(py.begin(), py.begin() + static_cast<ptrdiff_t>(endAt));
  const Bytes endAndComment(py.begin() + static_cast<ptrdiff_t>(endAt), py.end());

  // A Zip64 locator in front of the end record that points nowhere.
  TZip64Locator locator;
  locator.EndRecordOffset = 3;
  const auto li = locator.Pack();
  const Bytes lostRecord = Cat(Cat(front, Bytes(li.begin(), li.end())), endAndComment);
  locator.EndRecordOffset = 0xFFFFFFFFFFFFull;
  const auto far = locator.Pack();
  const Bytes farRecord = Cat(Cat(front, Bytes(far.begin(), far.end())), endAndComment);

  // A Zip64 end record claiming four billion entries.
  const TEndRecord end = TEndRecord::Unpack(&py[endAt]);
  TZip64EndRecord z;
  z.TotalEntries = z.EntriesOnDisk = 0xFFFFFFF0u;
  z.DirectorySize = end.DirectorySize;
  z.DirectoryOffset = end.DirectoryOffset;
  TZip64Locator zl;
  zl.EndRecordOffset = endAt;
  const auto zi = z.Pack();
  const auto zli = zl.Pack();
  const Bytes hugeZip64 = Cat(Cat(Cat(front, Bytes(zi.begin(), zi.end())), Bytes(zli.begin(), zli.end())), endAndComment);

  Bytes sizes = py;  // compressed sizes that add up to more than the file
  PutLE32(&sizes[CentralAt(py, 1, 12) + 20], 0x00FFFFFF);

  TestOwner multi;
  multi.Multi = true;
  const struct {
    const char* What;
    Bytes Data;
    TestOwner Owner;
    int NativeError;
  } cases[] = {
      {"Zip64 locator without its record, strict", lostRecord, Strict(), 40},
      {"Zip64 locator beyond the file, strict", farRecord, Strict(), 40},
      {"four billion Zip64 entries, strict", hugeZip64, Strict(), 57},
      {"sizes beyond the file, strict", sizes, Strict(), 57},
      {"no local header anywhere", Text(std::string(300, 'x') + "PK\x03"), TestOwner{}, 35},
      {"nothing at all", Bytes{}, TestOwner{}, 35},
      {"rebuild of a spanned archive", Bytes(py.begin(), py.begin() + static_cast<ptrdiff_t>(endAt)), multi, 44},
  };
  for (const auto& c : cases) {
    Archive a(c.Data, c.Owner);
    EXPECT_EQ(Outcome([&] { a.Manager->ReadDirectory(); }), c.NativeError) << c.What;
  }

  // A lost Zip64 end record, and the four-billion count, under damaged opens
  // fall back to the rebuild, and compressed sizes are only summed by a
  // strict reader.
  for (const Bytes* zip64 : {&lostRecord, &farRecord}) {
    Archive rebuilt(*zip64);
    rebuilt.Manager->ReadDirectory();
    EXPECT_TRUE(rebuilt.Manager->Rebuilt());
    EXPECT_EQ(rebuilt.Dir().Count(), 3);
  }
  Archive lenient(hugeZip64);
  lenient.Manager->ReadDirectory();
  EXPECT_TRUE(lenient.Manager->Rebuilt());
  EXPECT_EQ(lenient.Dir().Count(), 3);
  Archive lax(sizes);
  lax.Manager->ReadDirectory();
  EXPECT_FALSE(lax.Manager->Rebuilt());
}

TEST_F(DirManager, EmptyNamesOpenNormally) {
  for (const char* name : {"noname_last.zip", "noname_first.zip"}) {
    SCOPED_TRACE(name);
    const bool last = std::string(name) == "noname_last.zip";
    // Strict and lenient owners have to agree: an empty name is not damage, so it must cause
    // neither an error nor a rebuild.
    for (TestOwner owner : {Strict(), TestOwner{}}) {
      Archive a(Fixture(name), owner);
      a.Manager->ReadDirectory();
      EXPECT_FALSE(a.Manager->Rebuilt());
      EXPECT_EQ(a.Names(), last ? (std::vector<std::string>{"a.txt", ""}) : (std::vector<std::string>{"", "b.txt"}));
      int index = -1;
      EXPECT_TRUE(a.Dir().FindItem("", index));
      EXPECT_EQ(index, last ? 1 : 0);
      // The archive with the empty name last has no b.txt, so the lookup is required to succeed
      // for the other one alone.
      EXPECT_TRUE(a.Dir().FindItem("B.txt", index) || last);
    }
  }
}

TEST_F(DirManager, ExtraFieldsAreCutToTheirAreaAndKept) {
  // The first field claims 100 bytes of an area of 13: it is cut to the 9
  // that remain, the second field's bytes included, and nothing beyond.
  Archive a(Fixture("extra.zip"), Strict());
  a.Manager->ReadDirectory();
  ASSERT_FALSE(a.Manager->Rebuilt());
  const TDirItem& item = a.Dir().ItemPtr(0);
  ASSERT_EQ(item.ExtraLength, 13);
  ASSERT_EQ(item.ExtraFields.size(), 1u);
  EXPECT_EQ(item.ExtraFields[0].HeaderId, 0xCAFE);
  EXPECT_EQ(item.ExtraFields[0].DataSize, 9);
  // The data contains a zero byte, so the expected string is given its length of 9: four letters
  // and the five bytes of the second field.
  EXPECT_EQ(std::string(item.ExtraFields[0].Data.begin(), item.ExtraFields[0].Data.end()),
            std::string("abcd\x0d\xd0\x01\x00Z", 9));
}

TEST_F(DirManager, PrefixInFrontOfTheEntries) {
  const Bytes stub = Fixture("stub.bin");
  const Bytes py = Fixture("py.zip");

  Archive bare(Fixture("empty.zip"));
  bare.Manager->ReadDirectory();
  EXPECT_EQ(bare.Dir().Count(), 0);
  EXPECT_EQ(bare.Manager->PrefixSize(), 0u);
  EXPECT_EQ(Fixture("empty.zip").size(), EndRecordSize);
  Archive stubbed(Cat(stub, Fixture("empty.zip")));
  stubbed.Manager->ReadDirectory();
  EXPECT_EQ(stubbed.Dir().Count(), 0);
  EXPECT_EQ(stubbed.Manager->PrefixSize(), 1000u);

  // Offsets that do not count the stub are moved up by it.
  const Bytes uncounted = Cat(stub, py);
  Archive moved(uncounted, Strict());
  moved.Manager->ReadDirectory();
  EXPECT_FALSE(moved.Manager->Rebuilt());
  EXPECT_EQ(moved.Manager->PrefixSize(), 1000u);
  Archive plain(py);
  plain.Manager->ReadDirectory();
  ASSERT_EQ(moved.Dir().Count(), 3);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(moved.Dir().ItemPtr(i).LocalHeaderOffset, plain.Dir().ItemPtr(i).LocalHeaderOffset + 1000);
    EXPECT_EQ(GetLE32(&uncounted[moved.Dir().ItemPtr(i).LocalHeaderOffset]), LocalFileHeaderSignature);
  }

  // Offsets that count it (adjusted by Info-ZIP) stay.
  Archive counted(Fixture("counted.zip"), Strict());
  counted.Manager->ReadDirectory();
  EXPECT_EQ(counted.Manager->PrefixSize(), 1000u);
  Archive info(Fixture("info.zip"));
  info.Manager->ReadDirectory();
  for (int i = 0; i < info.Dir().Count(); ++i)
    EXPECT_EQ(counted.Dir().ItemPtr(i).LocalHeaderOffset, info.Dir().ItemPtr(i).LocalHeaderOffset + 1000);
}

TEST_F(DirManager, CopyStubThenEmptyDirectory) {
  TestOwner owner;
  owner.Stub = PathOf("stub.bin");
  platform::TMemoryStream stream;
  // The constructor itself copies the stub into the empty stream and reports the volume number, so
  // the prefix size is known before anything is written by WriteDirectory.
  TZipDirManager m(stream, owner, true);
  EXPECT_EQ(owner.Current, 0);
  EXPECT_EQ(m.PrefixSize(), 1000u);
  m.WriteDirectory(true);
  // The stub's 1000 bytes and a 22-byte end record. Its directory offset is 1000 and not 0, so the
  // stub is counted in the archive's own offsets.
  ASSERT_EQ(stream.Bytes().size(), 1022u);
  const TEndRecord end = TEndRecord::Unpack(&stream.Bytes()[1000]);
  EXPECT_EQ(end.DirectoryOffset, 1000u);
  EXPECT_EQ(end.TotalEntries, 0);
  testsupport::TempDir tmp;
  testsupport::WriteFile(tmp / "sfx.zip", stream.Bytes());
  EXPECT_TRUE(PythonNames(tmp / "sfx.zip").empty());
  Archive back(stream.Bytes());
  back.Manager->ReadDirectory();
  EXPECT_EQ(back.Manager->PrefixSize(), 1000u);
}

TEST(DirManagerWrite, EmptyDirectoryIsTheBareEndRecord) {
  TestOwner owner;
  platform::TMemoryStream stream;
  TZipDirManager m(stream, owner, true);
  m.WriteDirectory(true);
  // The signature is followed by 18 zero bytes: disk numbers, counts, size, offset and comment
  // length are all zero for an empty archive without a prefix.
  const Bytes expected = {0x50, 0x4B, 0x05, 0x06, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(stream.Bytes(), expected);
}

TEST(DirManagerWrite, NamesAreStoredInOemAndLongNamesHaveNoLimit) {
  TestOwner owner;
  platform::TMemoryStream stream;
  TZipDirManager m(stream, owner, true);
  TZipDirArray& dir = m.CurrentDir();
  const std::string longName = std::string(5000, 'n') + "/\xC3\xEB\xE0\xE2\xE0.txt";  // ".../Глава.txt"
  for (const std::string& name : {std::string("\xC3\xEB\xE0\xE2\xE0/Data1.txt"), longName}) {
    const int i = dir.Count();
    dir.SetCount(i + 1);
    dir.ItemPtr(i).Signature = CentralFileHeaderSignature;
    dir.SetItemName(i, name);
  }
  m.WriteDirectory(true);
  const Bytes& out = stream.Bytes();
  EXPECT_EQ(GetLE16(&out[28]), 15);
  EXPECT_EQ(std::string(out.begin() + 46, out.begin() + 61), "\x83\xAB\xA0\xA2\xA0/Data1.txt");

  platform::TMemoryStream copy(out);
  TZipDirManager back(copy, owner, false);
  back.ReadDirectory();
  ASSERT_EQ(back.CurrentDir().Count(), 2);
  EXPECT_EQ(back.CurrentDir().ItemPtr(0).Name, "\xC3\xEB\xE0\xE2\xE0/Data1.txt");
  EXPECT_EQ(back.CurrentDir().ItemPtr(1).Name, longName);
}

// A last name that ends in the Zip64 locator's signature and sixteen more
// bytes puts them where a locator stands: every reader would take the
// archive for a Zip64 one and look for an end record that is not there
// (Python's zipfile refuses it). Such a directory gets real Zip64 records;
// one without that name again has none, and says so.
TEST(DirManagerWrite, ANameThatSpellsAZip64LocatorGetsRealZip64Records) {
  TestOwner owner;
  platform::TMemoryStream stream;
  TZipDirManager m(stream, owner, true);
  TZipDirArray& dir = m.CurrentDir();
  dir.SetCount(1);
  dir.ItemPtr(0).Signature = CentralFileHeaderSignature;
  dir.SetItemName(0, std::string("name PK\x06\x07", 9) + std::string(16, '\x01'));
  m.WriteDirectory(true);
  EXPECT_TRUE(m.UsesZip64());
  const Bytes image = stream.Bytes();

  platform::TMemoryStream copy(image);
  TZipDirManager back(copy, owner, false);
  back.ReadDirectory();
  EXPECT_TRUE(back.UsesZip64());
  ASSERT_EQ(back.CurrentDir().Count(), 1);
  EXPECT_EQ(back.CurrentDir().ItemPtr(0).Name, dir.ItemPtr(0).Name);
  testsupport::TempDir folder;
  testsupport::WriteFile(folder / "locator.zip", image);
  const testsupport::CommandResult python = testsupport::Run(
      "python3 -c 'import sys, zipfile; print(len(zipfile.ZipFile(sys.argv[1]).infolist()))' " +
      ShellQuote(folder / "locator.zip"));
  EXPECT_EQ(python.ExitCode, 0) << python.Output;
  EXPECT_EQ(python.Output, "1\n");

  // The same manager writing a directory without such a name.
  dir.SetItemName(0, "plain.txt");
  stream.SetSize(0);
  m.WriteDirectory(true);
  EXPECT_FALSE(m.UsesZip64());
}

TEST(DirManagerWrite, Zip64FieldIsRegeneratedForMarkedValuesOnly) {
  TestOwner owner;
  platform::TMemoryStream stream;
  TZipDirManager m(stream, owner, true);
  TZipDirArray& dir = m.CurrentDir();
  dir.SetCount(1);
  TDirItem& item = dir.ItemPtr(0);
  item.Signature = CentralFileHeaderSignature;
  item.UncompressedSize = Zip64Marker32;
  item.Zip64UncompressedSize = 0x1'2345'6789ULL;
  item.CompressedSize = 10;
  item.LocalHeaderOffset = Zip64Marker32;
  item.Zip64LocalHeaderOffset = 0x2'0000'0000ULL;
  item.DiskNumberStart = Zip64Marker16;
  item.Zip64DiskNumberStart = 7;
  item.ExtraFields.push_back({Zip64ExtraFieldId, 3, {1, 2, 3}});  // stale, never written
  item.ExtraFields.push_back({0x5455, 1, {9}});
  dir.SetItemName(0, "big");
  m.WriteDirectory(true);
  const Bytes& out = stream.Bytes();
  EXPECT_EQ(GetLE16(&out[30]), 4 + 20 + 5);
  const size_t x = 46 + 3;
  EXPECT_EQ(GetLE16(&out[x]), 1);
  EXPECT_EQ(GetLE16(&out[x + 2]), 20);
  EXPECT_EQ(GetLE64(&out[x + 4]), 0x1'2345'6789ULL);
  EXPECT_EQ(GetLE64(&out[x + 12]), 0x2'0000'0000ULL);
  EXPECT_EQ(GetLE32(&out[x + 20]), 7u);
  EXPECT_EQ(GetLE16(&out[x + 24]), 0x5455);

  platform::TMemoryStream copy(out);
  TZipDirManager back(copy, owner, false);
  back.ReadDirectory();
  const TDirItem& read = back.CurrentDir().ItemPtr(0);
  EXPECT_EQ(read.ActualUncompressedSize(), 0x1'2345'6789ULL);
  EXPECT_EQ(read.ActualCompressedSize(), 10u);
  EXPECT_EQ(read.ActualLocalHeaderOffset(), 0x2'0000'0000ULL);
  EXPECT_EQ(read.ActualDiskNumberStart(), 7u);
}

TEST(DirManagerWrite, SixtyFiveThousandFiveHundredThirtyFiveEntriesGetZip64EndRecords) {
  TestOwner owner;
  platform::TMemoryStream stream;
  TZipDirManager m(stream, owner, true);
  TZipDirArray& dir = m.CurrentDir();
  // This count still fits into 16 bits, but 0xFFFF is also the marker for "see the Zip64 record",
  // so it is the smallest count that needs the larger records.
  const int count = 65535;
  dir.SetCount(count);
  // Names are given from position 0 upwards because the index refuses a position whose
  // predecessors it does not hold yet.
  for (int i = 0; i < count; ++i) {
    dir.ItemPtr(i).Signature = CentralFileHeaderSignature;
    dir.SetItemName(i, std::to_string(i));
  }
  m.WriteDirectory(true);
  const Bytes& out = stream.Bytes();
  const size_t endAt = out.size() - EndRecordSize;
  const TEndRecord end = TEndRecord::Unpack(&out[endAt]);
  EXPECT_EQ(end.EntriesOnDisk, 0xFFFF);
  EXPECT_EQ(end.TotalEntries, 0xFFFF);
  // The locator has to stand directly in front of the end record, since that is where a reader
  // looks for it, and the Zip64 end record directly in front of the locator.
  const TZip64Locator locator = TZip64Locator::Unpack(&out[endAt - Zip64LocatorSize]);
  ASSERT_EQ(locator.Signature, Zip64LocatorSignature);
  EXPECT_EQ(locator.TotalDisks, 1u);
  ASSERT_EQ(locator.EndRecordOffset, endAt - Zip64LocatorSize - Zip64EndRecordSize);
  const TZip64EndRecord z = TZip64EndRecord::Unpack(&out[locator.EndRecordOffset]);
  EXPECT_EQ(z.Signature, Zip64EndRecordSignature);
  EXPECT_EQ(z.TotalEntries, 65535u);
  EXPECT_EQ(z.DirectoryOffset, 0u);
  // The directory starts at 0, so its size equals the position where the Zip64 record follows it.
  EXPECT_EQ(z.DirectorySize, locator.EndRecordOffset);

  platform::TMemoryStream copy(out);
  TZipDirManager back(copy, owner, false);
  back.ReadDirectory();
  EXPECT_TRUE(back.UsesZip64());
  EXPECT_FALSE(back.Rebuilt());
  ASSERT_EQ(back.CurrentDir().Count(), count);
  int index = -1;
  EXPECT_TRUE(back.CurrentDir().FindItem("65534", index));
  EXPECT_EQ(index, 65534);
}

// A memory stream that records every read as (position, count).
class RecordingStream : public platform::TMemoryStream {
 public:
  using platform::TMemoryStream::TMemoryStream;
  // The position is noted before the call, because the base class moves it. Total adds the bytes
  // asked for, not those delivered, so reads running past the end count in full.
  size_t Read(void* buffer, size_t count) override {
    Reads.emplace_back(Position(), count);
    Total += count;
    return platform::TMemoryStream::Read(buffer, count);
  }
  std::vector<std::pair<int64_t, size_t>> Reads;
  uint64_t Total = 0;
};

// A local header with a one-byte name and no data.
Bytes LocalHeader(uint16_t flags, char name) {
  // The result is 31 bytes: 30 fixed ones and the name. The sizes stay at the header's initial
  // values, so a search for the next header can start right behind it.
  TLocalFileHeader h;
  h.VersionNeeded = 20;
  h.Flags = flags;
  h.NameLength = 1;
  const auto image = h.Pack();
  Bytes out(image.begin(), image.end());
  out.push_back(static_cast<uint8_t>(name));
  return out;
}

TEST(DirManagerSearch, EndRecordInOneReadAndSignaturesAcrossWindowBoundaries) {
  TestOwner owner;
  // The end record is looked for in one read of the last 65,600 bytes.
  {
    TEndRecord end;
    const auto image = end.Pack();
    // The file has 200022 bytes, so the single read starts at 134422. A window of 65600 covers the
    // 22-byte record together with the longest possible comment of 65535 bytes, 65557 in all.
    RecordingStream stream(Cat(Bytes(200000, 0), Bytes(image.begin(), image.end())));
    TZipDirManager m(stream, owner, false);
    TEndRecord found;
    int64_t position = -1;
    ASSERT_TRUE(m.FindEndRecord(found, position));
    EXPECT_EQ(position, 200000);
    ASSERT_EQ(stream.Reads.size(), 1u);
    EXPECT_EQ(stream.Reads[0], std::make_pair(int64_t{200022 - 65600}, size_t{65600}));
  }
  // A local header whose signature straddles the end of the first 65,535-byte
  // window is found by the second window, which starts 4 bytes before.
  {
    // The signature takes the bytes 65533 to 65536, while the first window ends with byte 65534
    // and holds just its first half. Starting the next window at 65535 - 4 = 65531 brings the
    // whole signature into view.
    RecordingStream stream(Cat(Cat(Bytes(65533, 0), LocalHeader(0, 'a')), Bytes(100, 0)));
    TZipDirManager m(stream, owner, false);
    m.ReadDirectory();
    ASSERT_TRUE(m.Rebuilt());
    ASSERT_EQ(m.CurrentDir().Count(), 1);
    EXPECT_EQ(m.CurrentDir().ItemPtr(0).LocalHeaderOffset, 65533u);
    EXPECT_EQ(m.CurrentDir().ItemPtr(0).Name, "a");
    // The search for an end record has added its own reads to the list, so the first window of the
    // rebuild is looked up by position and length. Both ASSERTs guard the step to the entry after
    // it.
    const auto first = std::find(stream.Reads.begin(), stream.Reads.end(), std::make_pair(int64_t{0}, size_t{65535}));
    ASSERT_NE(first, stream.Reads.end());
    ASSERT_NE(first + 1, stream.Reads.end());
    EXPECT_EQ((first + 1)->first, 65531);
  }
}

TEST(DirManagerSearch, HeadersWithoutTheirDescriptorsCostOnePassOverTheFile) {
  // Many headers announce a data descriptor that never comes; each search
  // for it would run to the end of the file. The answers stay the same, but
  // the file is not read once per header.
  Bytes data;
  for (int i = 0; i < 400; ++i) {
    const Bytes h = LocalHeader(FlagDataDescriptor, static_cast<char>('a' + i % 26));
    data.insert(data.end(), h.begin(), h.end());
  }
  data.resize(data.size() + 4'000'000, 0);
  // The last header has its descriptor; every header before it finds that one.
  TDataDescriptor descriptor;
  descriptor.Crc32 = 0xDEC0DE;
  descriptor.CompressedSize = 7;
  descriptor.UncompressedSize = 9;
  const auto d = descriptor.Pack();
  data.insert(data.end(), d.begin(), d.end());
  // Taken now because the buffer is moved into the stream below. The limit at the end comes to
  // about 38 million bytes; with 400 separate searches through some 4 million bytes the total
  // would be about 1.6 billion.
  const size_t fileSize = data.size();

  TestOwner owner;
  RecordingStream stream(std::move(data));
  TZipDirManager m(stream, owner, false);
  m.ReadDirectory();
  ASSERT_TRUE(m.Rebuilt());
  ASSERT_EQ(m.CurrentDir().Count(), 400);
  // The first and the last header get the same values although nearly 12,400 bytes of headers lie
  // between them, so remembering the descriptor's position does not change the result for either.
  for (int i : {0, 399}) {
    EXPECT_EQ(m.CurrentDir().ItemPtr(i).Crc32, 0xDEC0DEu) << i;
    EXPECT_EQ(m.CurrentDir().ItemPtr(i).UncompressedSize, 9u) << i;
  }
  // Each header search reads one window; the descriptor is searched once.
  EXPECT_LT(stream.Total, 400 * 65535 + 3 * fileSize);
}

// A stream that takes at most `budget` bytes in all.
class LimitedStream : public platform::TMemoryStream {
 public:
  // Behaves like a full disk: once the budget is used up, Write stores what still fits and returns
  // the smaller count without raising anything. The manager has to notice the short count itself.
  explicit LimitedStream(size_t budget) : budget_(budget) {}
  size_t Write(const void* buffer, size_t count) override {
    const size_t n = std::min(count, budget_);
    budget_ -= n;
    return platform::TMemoryStream::Write(buffer, n);
  }

 private:
  size_t budget_;
};

TEST(DirManagerWrite, WritesThatCannotBeCompletedRaiseTheWriteError) {
  for (size_t budget : {size_t{0}, size_t{10}, size_t{46}, size_t{50}, size_t{60}}) {
    TestOwner owner;
    LimitedStream stream(budget);
    TZipDirManager m(stream, owner, true);
    m.CurrentDir().SetCount(1);
    m.CurrentDir().SetItemName(0, "name.txt");
    try {
      m.WriteDirectory(true);
      FAIL() << "budget " << budget;
    } catch (const EZipException& e) {
      EXPECT_STREQ(e.what(), "ZipF: Write to stream error - Native error: 00046");
    }
  }
  // A directory of many entries is written in pieces: a piece cut short
  // after the first one fails the same way.
  for (size_t budget : {size_t{262144}, size_t{300000}}) {
    TestOwner owner;
    LimitedStream stream(budget);
    TZipDirManager m(stream, owner, true);
    m.CurrentDir().SetCount(7000);
    for (int i = 0; i < 7000; ++i) m.CurrentDir().SetItemName(i, "entry" + std::to_string(i));
    EXPECT_EQ(Outcome([&] { m.WriteDirectory(true); }), 46) << "budget " << budget;
  }
  // A name too long for its 16-bit length is refused before anything is cut.
  TestOwner owner;
  platform::TMemoryStream stream(Bytes(100, 'k'));
  TZipDirManager m(stream, owner, false);
  m.CurrentDir().SetCount(1);
  m.CurrentDir().SetItemName(0, std::string(70000, 'n'));
  EXPECT_EQ(Outcome([&] { m.WriteDirectory(false); }), 46);
  EXPECT_EQ(stream.Bytes(), Bytes(100, 'k'));
}

TEST_F(DirManager, TruncatedAndMutatedArchivesNeverCrash) {
  // Every outcome must be a directory, an archiver error or a stream error.
  auto tryRead = [](const Bytes& data, const TestOwner& owner) {
    Archive a(data, owner);
    const int outcome = Outcome([&] { a.Manager->ReadDirectory(); });
    // Other exception types, such as a failed allocation caused by a huge length, are not caught
    // by Outcome and fail the test. Code 44 is missing from the list because these owners are
    // single-volume.
    const std::vector<int> allowed = {-1, -2, 35, 40, 57, 59};
    EXPECT_NE(std::find(allowed.begin(), allowed.end(), outcome), allowed.end()) << outcome;
    if (outcome == -1) {
      // A name cannot be longer than the archive it was read from, so a larger size would mean
      // that a false length had been believed.
      for (int i = 0; i < a.Dir().Count(); ++i) EXPECT_LE(a.Dir().ItemPtr(i).Name.size(), data.size());
    }
  };
  for (const std::string name : {"py.zip", "info64.zip", "tool.jar"}) {
    const Bytes original = Fixture(name);
    // Each shorter length is tried, from nothing up to one byte less than the whole, so a cut
    // falls at least once inside each field of each record.
    for (size_t n = 0; n < original.size(); ++n) {
      const Bytes cut(original.begin(), original.begin() + static_cast<ptrdiff_t>(n));
      tryRead(cut, TestOwner{});
      tryRead(cut, Strict());
    }
    // A fixed seed gives the same sequence on each run, so a failure can be repeated.
    std::mt19937 random(12345);
    for (int round = 0; round < 1500; ++round) {
      Bytes mutated = original;
      // Mostly the directory and end records, where the lengths live.
      const size_t tailStart = mutated.size() > 200 ? mutated.size() - 200 : 0;
      for (int k = 0; k < 3; ++k) {
        const size_t at = tailStart + random() % (mutated.size() - tailStart);
        // About one change in four writes 0xFF, which turns lengths into very large values and
        // helps to form Zip64 markers more often than evenly spread bytes would.
        mutated[at] = static_cast<uint8_t>(random() % 4 == 0 ? 0xFF : random());
      }
      // Odd rounds allow the rebuild and even rounds are strict, so both ways of handling a bad
      // directory get half of the mutations.
      tryRead(mutated, round % 2 ? TestOwner{} : Strict());
    }
  }
}

}  // namespace
}  // namespace archiver
