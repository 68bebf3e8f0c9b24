// The update commit: what new entries look like in the file (checked against
// Python's zlib and zipfile, unzip and jar), pure appends without a tail
// file, rewrites behind a replaced entry, and every way a batch can fail or
// be cancelled, after which the file must be what it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <stdexcept>

#include "archiver/ZipArchiver.h"
#include "archiver/ZipCommitJournal.h"
#include "archiver/ZipExcept.h"
#include "archiver/ZipZlib.h"
#include "platform/CodePage.h"
#include "platform/FileSystem.h"
#include "platform/Prompt.h"
#include "tests/support/TestSupport.h"

namespace archiver {
namespace {

namespace fs = std::filesystem;
using testsupport::ReadFileBytes;
using testsupport::ShellQuote;
using testsupport::TempDir;
using testsupport::WriteFile;
using Bytes = std::vector<uint8_t>;

// Opens the component's directory to the tests, which record pending items
// the way adding files does.
class TTestArchiver : public TZipArchiver {
 public:
  // The component's name opens its error texts: the abort and retry tests expect messages that
  // start with "ZipF: ".
  TTestArchiver() { SetName("ZipF"); }
  using TZipBaseArchiver::CurrentDir;

  // Counts the calls and then passes them on, so the real flush still happens and the flush test
  // can compare numbers.
  int Flushes = 0;
  void FlushArchive() override {
    ++Flushes;
    TZipArchiver::FlushArchive();
  }

  using TZipBaseArchiver::FMethod;
  using TZipBaseArchiver::RollbackDir;

  // Records source under storedName (cp1251): replaces an entry of that
  // name in place, else appends.
  void AddPending(const std::string& storedName, const std::string& source) {
    // Does what adding a file does up to the point of writing: the directory gets a pending item,
    // and the file is untouched until EndUpdate commits. A replaced entry keeps its index, so its
    // place in the directory order stays the same; a new one goes to the end.
    TZipDirArray& dir = CurrentDir();
    int index = -1;
    const bool replace = dir.FindItem(storedName, index);
    if (!replace) {
      dir.SetCount(dir.Count() + 1);
      index = dir.Count() - 1;
    }
    // Taken only after SetCount has made room, because for a new name the slot does not exist
    // before that.
    TDirItem& item = dir.ItemPtr(index);
    item.Pending = true;
    item.SourceFileName = source;
    item.CompressionMode = CompressionMode();
    // Assigns the base part of the item alone. It wipes the header values of an entry being
    // replaced, while Pending, SourceFileName and CompressionMode, set just above, survive. Header
    // fields must therefore be filled in after this line.
    static_cast<TCentralFileHeader&>(item) = TCentralFileHeader{};
    item.Signature = CentralFileHeaderSignature;
    item.Method = FMethod;
    item.VersionNeeded = item.VersionMadeBy = 20;
    // A source that does not exist still gets a time here, so recording it does not fail; the
    // missing file shows up in EndUpdate, where the failure tests want it. The low 16 bits hold
    // the DOS time, the high 16 bits the date.
    const uint32_t time = platform::FileAge(source).value_or(platform::CurrentDosDateTime());
    item.ModTime = static_cast<uint16_t>(time);
    item.ModDate = static_cast<uint16_t>(time >> 16);
    // Not the checksum of the source, which has not been read yet. The commit puts the real one in
    // the file, and the byte-for-byte test compares it with Python's crc32.
    item.Crc32 = 0xFFFFFFFF;
    const uint32_t attr = platform::FileGetAttr(source);
    // 0x20 is the archive attribute of an ordinary file, used when the source cannot be asked for
    // its own.
    item.ExternalAttributes = attr == platform::kInvalidAttributes ? 0x20 : attr;
    item.Operation = replace ? opReplace : opAdd;
    dir.SetItemName(index, storedName);
    item.NameLength = static_cast<uint16_t>(storedName.size());
  }

  // Records a folder entry without looking for an existing one of that name, so adding the same
  // folder twice gives two items. Method, sizes and checksum keep their initial values, and the
  // written record is expected to show zeros for them.
  void AddFolder(const std::string& storedName) {
    TZipDirArray& dir = CurrentDir();
    dir.SetCount(dir.Count() + 1);
    const int index = dir.Count() - 1;
    TDirItem& item = dir.ItemPtr(index);
    item.Pending = true;
    // No test creates this folder. The commit is expected to write the entry all the same, as a
    // folder has no data to read.
    item.SourceFileName = "/some/folder/";
    item.Signature = CentralFileHeaderSignature;
    item.VersionNeeded = item.VersionMadeBy = 20;
    // Carried unchanged into the file: the test expects a 2 in the flags of both the local and the
    // central record.
    item.Flags = 2;
    const uint32_t now = platform::CurrentDosDateTime();
    item.ModTime = static_cast<uint16_t>(now);
    item.ModDate = static_cast<uint16_t>(now >> 16);
    // 0x10 is the DOS directory attribute.
    item.ExternalAttributes = 0x10;
    item.Operation = opAdd;
    dir.SetItemName(index, storedName);
    item.NameLength = static_cast<uint16_t>(storedName.size());
  }
};

// Little-endian read, low byte first: 50 4B gives 0x4B50. The at() calls throw when an offset lies
// outside the buffer, so a damaged file fails the test and does not read stray memory.
uint16_t U16(const Bytes& b, size_t at) { return uint16_t(b.at(at) | (b.at(at + 1) << 8)); }
// The low half comes first: 50 4B 03 04 gives 0x04034B50, the signature of a local header.
uint32_t U32(const Bytes& b, size_t at) { return uint32_t(U16(b, at)) | (uint32_t(U16(b, at + 2)) << 16); }

// One local record as it lies in the file (no data descriptors).
struct TRecord {
  // Counted from the start of the file, which is how the central directory states it too.
  size_t Offset = 0;
  uint16_t Version = 0, Flags = 0, Method = 0, ExtraLength = 0;
  uint32_t Crc = 0, CompressedSize = 0, UncompressedSize = 0;
  std::string Name;
  Bytes Data;
  Bytes Whole;  // header to the end of the data
};

// The local records from the start of the file up to the first thing that
// is not one; *end receives where that is.
std::vector<TRecord> LocalRecords(const Bytes& file, size_t* end = nullptr) {
  // Walks from header to header using the sizes stored in them. Entries with a data descriptor
  // have no usable sizes there, so this fits only archives written without them. A gap or leftover
  // bytes between two entries end the walk early, which the tests notice through the count or
  // through *end.
  std::vector<TRecord> records;
  size_t at = 0;
  while (at + 30 <= file.size() && U32(file, at) == 0x04034B50) {
    TRecord r;
    r.Offset = at;
    r.Version = U16(file, at + 4);
    r.Flags = U16(file, at + 6);
    r.Method = U16(file, at + 8);
    r.Crc = U32(file, at + 14);
    r.CompressedSize = U32(file, at + 18);
    r.UncompressedSize = U32(file, at + 22);
    const size_t nameLength = U16(file, at + 26);
    r.ExtraLength = U16(file, at + 28);
    // All ones in the size field means that the size is in the Zip64 extra field, taken to be the
    // first one. Behind the name come 2 bytes of id, 2 of length and 8 of uncompressed size, so
    // the compressed size starts 12 bytes in. The low 32 bits are enough for files of this size.
    size_t dataSize = r.CompressedSize == 0xFFFFFFFF ? static_cast<size_t>(U32(file, at + 30 + nameLength + 12))
                                                     : r.CompressedSize;
    // With a 5-byte name and no extra field the data of a record at 0 starts at 30 + 5 + 0 = 35.
    const size_t dataStart = at + 30 + nameLength + r.ExtraLength;
    // Must come before the copies below, which would otherwise run iterators past the end of the
    // buffer.
    if (dataStart + dataSize > file.size()) throw std::runtime_error("record runs past the file");
    r.Name.assign(file.begin() + long(at + 30), file.begin() + long(at + 30 + nameLength));
    r.Data.assign(file.begin() + long(dataStart), file.begin() + long(dataStart + dataSize));
    // Header, name, extra field and data in one piece, so a copied entry can be compared to the
    // last byte with what it was.
    r.Whole.assign(file.begin() + long(at), file.begin() + long(dataStart + dataSize));
    records.push_back(std::move(r));
    at = dataStart + dataSize;
  }
  // Equal to the directory offset when nothing lies between the last entry and the directory.
  if (end) *end = at;
  return records;
}

// Offset of the central directory as the end record (no comment) says.
size_t DirectoryOffset(const Bytes& file) { return U32(file, file.size() - 22 + 16); }

// The script is quoted here but args is not: it goes to the shell as given, so callers must quote
// each path themselves.
std::string RunPython(const std::string& script, const std::string& args) {
  auto result = testsupport::Run(ShellQuote(testsupport::Python()) + " -c " + ShellQuote(script) + " " + args);
  // A Python exception, a failed assert in a fixture script included, ends with a nonzero exit
  // code and so stops the test here.
  if (result.ExitCode != 0) throw std::runtime_error("python: " + result.Output);
  return result.Output;
}

// Deterministic text-like bytes that deflate to something of substance.
std::string SampleText(size_t size, uint32_t seed) {
  // The same size and seed give the same text, so tests call this again for the expected content
  // and need not keep a copy.
  static const char* const words[] = {"book ", "page ", "chapter ", "the ", "of ", "Zandora ",
                                      "line\r\n", "and ", "phone ", "reader "};
  std::string text;
  text.reserve(size + 16);
  uint32_t x = seed;
  // A linear congruential generator on unsigned 32-bit arithmetic, which wraps in a defined way
  // and gives the same sequence on every platform. The upper 16 bits are used because the low bits
  // of such a generator repeat after short periods.
  auto next = [&x] { return (x = x * 1103515245u + 12345u) >> 16; };
  while (text.size() < size) {
    text += words[next() % 10];
    // Runs of letters between the words keep deflate's match search short.
    for (uint32_t n = 10 + next() % 30; n > 0; --n) text += static_cast<char>('a' + next() % 26);
  }
  // The last word and run usually go past the requested size. The cut makes it exact, which the
  // chunk-boundary rows depend on.
  text.resize(size);
  return text;
}

// An archive made by Info-ZIP's zip from files written for it, in order.
std::string MakeInfoZip(const TempDir& dir, const std::string& name,
                        const std::vector<std::pair<std::string, std::string>>& files) {
  // A source folder for each archive name, so files of one fixture cannot get into another within
  // the same test.
  const std::string src = dir / ("src-" + name);
  std::string list;
  for (const auto& [file, content] : files) {
    WriteFile(src + "/" + file, content);
    // The order on the command line becomes the order of the entries, and the tests address
    // entries by that position.
    list += " " + ShellQuote(file);
  }
  const std::string path = dir / name;
  // The change of folder lets zip store bare names like a.txt. It also means that path has to be
  // absolute, or the archive would end up inside the source folder.
  auto result = testsupport::Run("cd " + ShellQuote(src) + " && zip -q " + ShellQuote(path) + list);
  if (result.ExitCode != 0) throw std::runtime_error("zip: " + result.Output);
  return path;
}

// Names of commit tail files in folder.
std::vector<std::string> TailFiles(const std::string& folder) {
  std::vector<std::string> names;
  // Throws if the folder does not exist, so SetUp creates it before a test can get here.
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    // A match at position 0 only, which is a test for the prefix.
    if (name.rfind("FC", 0) == 0) names.push_back(name);
  }
  return names;
}

// Returns the first entry of that name. With duplicate names the later ones cannot be reached this
// way, and a test that has them must go by index.
std::string DataOf(const std::vector<testsupport::ZipEntry>& entries, const std::string& name) {
  for (const auto& e : entries)
    if (e.Name == name) return std::string(e.Data.begin(), e.Data.end());
  throw std::runtime_error("no entry " + name);
}

// Keeps order and duplicates, so one comparison checks the number of entries, their names and
// their sequence.
std::vector<std::string> NamesOf(const std::vector<testsupport::ZipEntry>& entries) {
  std::vector<std::string> names;
  for (const auto& e : entries) names.push_back(e.Name);
  return names;
}

// A folder for the commit's tail files, and the archive fixture's folder.
class CommitTest : public ::testing::Test {
 protected:
  // A folder apart from the archives and sources, so whatever turns up in it comes from a commit.
  void SetUp() override {
    temp_ = dir_ / "tmp";
    fs::create_directories(temp_);
  }
  // Opens path with TempDir set to the test's folder.
  void Open(TTestArchiver& zip, const std::string& path) {
    // The folder is set before opening, so it is in place for the first commit. The path need not
    // exist: several tests start a new archive this way.
    zip.SetFileName(path);
    zip.SetTempDir(temp_);
    zip.Open();
  }
  // Writes the file and returns its full path, ready for AddPending. The same name used twice
  // overwrites the earlier content.
  std::string Source(const std::string& name, const std::string& content) {
    WriteFile(dir_ / ("in/" + name), content);
    return dir_ / ("in/" + name);
  }
  // CheckArchive returns an empty string when it finds no fault. The second check looks in temp_
  // alone, so it says something about tail files only for an archive opened with that folder.
  void ExpectValid(const std::string& path) {
    EXPECT_EQ(testsupport::CheckArchive(path), "") << path;
    EXPECT_TRUE(TailFiles(temp_).empty());
  }

  TempDir dir_;
  std::string temp_;
};

// What lands in the archive for sources at the chunk boundaries, compared
// with Python's zlib fed the same chunks with the same flushes.
TEST_F(CommitTest, NewEntriesMatchPythonDeflateByteForByte) {
  // The rows below sit on both sides of this size: 1572864 bytes are one chunk, while 1572865 make
  // a full chunk and a second one of a single byte. The script gets the same number, since its
  // flush points must fall at the same places.
  constexpr size_t kChunk = 1572864;  // input per chunk at levels 7 to 9
  // The stored name is raw cp1251 bytes. The source on disk is called kniga.txt instead, which
  // keeps those bytes out of shell commands and file system paths.
  const std::string cyrillic = "\xCA\xED\xE8\xE3\xE0.txt";  // "Книга.txt" in cp1251
  struct Row {
    std::string name;
    std::string content;
  };
  const std::vector<Row> rows = {{"empty.txt", ""},
                                 {"one.txt", "x"},
                                 {"chunk.txt", SampleText(kChunk, 1)},
                                 {"chunk1.txt", SampleText(kChunk + 1, 2)},
                                 {cyrillic, "Глава 1"}};
  std::string sources;
  for (const Row& row : rows) sources += " " + ShellQuote(Source(row.name == cyrillic ? "kniga.txt" : row.name, row.content));
  // The window value -15 asks for raw deflate without the zlib header, as zip entries hold it.
  // Chunks before the last end with a sync flush and the last one with a finish; empty input gives
  // empty output. The checksums come back as one line of eight hex digits per source, in row
  // order.
  const std::string expectedCrcs = RunPython(R"PY(
import sys, zlib
cap = int(sys.argv[1])
for path in sys.argv[2:]:
    data = open(path, 'rb').read()
    out = b''
    if data:
        c = zlib.compressobj(9, zlib.DEFLATED, -15, 8, zlib.Z_DEFAULT_STRATEGY)
        for i in range(0, len(data), cap):
            last = i + cap >= len(data)
            out += c.compress(data[i:i + cap]) + c.flush(zlib.Z_FINISH if last else zlib.Z_SYNC_FLUSH)
    open(path + '.deflated', 'wb').write(out)
    print('%08x' % zlib.crc32(data))
)PY",
                                             std::to_string(kChunk) + sources);

  const std::string path = dir_ / "new.zip";
  TTestArchiver zip;
  // Has to match the level 9 in the script; another level would give different bytes for the same
  // input.
  zip.SetCompressionLevel(TZipCompressionLevel::clMax);
  Open(zip, path);
  // Items recorded between BeginUpdate and EndUpdate are written together by one commit, which
  // EndUpdate runs.
  zip.BeginUpdate();
  for (const Row& row : rows) zip.AddPending(row.name, dir_ / ("in/" + (row.name == cyrillic ? "kniga.txt" : row.name)));
  zip.AddFolder("META-INF/");
  zip.EndUpdate();
  zip.Close();

  const Bytes file = ReadFileBytes(path);
  size_t end = 0;
  const auto records = LocalRecords(file, &end);
  // The folder entry is the one beyond the rows. Stops the test on a mismatch, as the loop below
  // indexes records by row.
  ASSERT_EQ(records.size(), rows.size() + 1);
  EXPECT_EQ(end, DirectoryOffset(file)) << "the entries lie end to end up to the directory";
  for (size_t i = 0; i < rows.size(); ++i) {
    const Row& row = rows[i];
    const TRecord& r = records[i];
    const std::string source = dir_ / ("in/" + (row.name == cyrillic ? "kniga.txt" : row.name));
    const Bytes expected = ReadFileBytes(source + ".deflated");
    // A line is eight digits and a newline, so the checksum of row 2 starts at character 18.
    const uint32_t crc = static_cast<uint32_t>(std::stoul(expectedCrcs.substr(i * 9, 8), nullptr, 16));
    SCOPED_TRACE(row.name);
    // The directory was given the name in the ANSI code page, and the file has to hold it in the
    // OEM one.
    EXPECT_EQ(r.Name, platform::AnsiToOem(row.name));
    EXPECT_EQ(r.Version, 20);
    EXPECT_EQ(r.Flags, 0);
    // An empty source is stored with no data at all. Deflating nothing would still produce two
    // bytes, so the compressed size would not be 0.
    EXPECT_EQ(r.Method, row.content.empty() ? 0 : 8);
    EXPECT_EQ(r.Crc, crc);
    EXPECT_EQ(r.UncompressedSize, row.content.size());
    EXPECT_EQ(r.CompressedSize, expected.size());
    EXPECT_EQ(r.ExtraLength, 0);
    EXPECT_TRUE(r.Data == expected) << "entry data differs from Python's deflate";
  }
  const TRecord& folder = records.back();
  EXPECT_EQ(folder.Name, "META-INF/");
  EXPECT_EQ(folder.Flags, 2);
  EXPECT_EQ(folder.Method, 0);
  EXPECT_EQ(folder.Crc, 0u);
  EXPECT_EQ(folder.CompressedSize, 0u);
  EXPECT_EQ(folder.UncompressedSize, 0u);

  // The central records repeat the local values and point at the records.
  size_t at = DirectoryOffset(file);
  // Steps through the central directory in parallel with the local records, so it also checks that
  // both have the same order.
  for (const TRecord& r : records) {
    SCOPED_TRACE(r.Name);
    // Stops at once when the signature is wrong, since the offsets of all later fields and records
    // would be meaningless.
    ASSERT_EQ(U32(file, at), 0x02014B50u);
    EXPECT_EQ(U16(file, at + 4), 20);
    EXPECT_EQ(U16(file, at + 6), 20);
    EXPECT_EQ(U16(file, at + 8), r.Flags);
    EXPECT_EQ(U16(file, at + 10), r.Method);
    EXPECT_EQ(U32(file, at + 16), r.Crc);
    EXPECT_EQ(U32(file, at + 20), r.CompressedSize);
    EXPECT_EQ(U32(file, at + 24), r.UncompressedSize);
    EXPECT_EQ(U16(file, at + 30), 0);  // extra length
    // The attributes recorded when the item was added, from the source for files and 0x10 for the
    // folder.
    EXPECT_EQ(U32(file, at + 38), r.Name == "META-INF/" ? 0x10u : 0x20u);
    EXPECT_EQ(U32(file, at + 42), r.Offset);
    // A central record has 46 fixed bytes, then name, extra field and comment. Only the name is
    // counted: the extra length was checked to be 0, and no comment is given to these entries. For
    // META-INF/ the step is 46 + 9 = 55.
    at += 46 + U16(file, at + 28);
  }
  // Offset 10 of the end record is the total number of entries.
  EXPECT_EQ(U16(file, file.size() - 22 + 10), records.size());

  ExpectValid(path);
  const auto entries = testsupport::ReadArchiveWithPython(path);
  for (const Row& row : rows) EXPECT_EQ(DataOf(entries, platform::AnsiToOem(row.name)), row.content);
}

TEST_F(CommitTest, ModeZeroStoresTheBytes) {
  const std::string content = SampleText(5000, 3);
  const std::string path = dir_ / "stored.zip";
  TTestArchiver zip;
  zip.SetCompressionLevel(TZipCompressionLevel::clNone);
  Open(zip, path);
  zip.BeginUpdate();
  zip.AddPending("s.txt", Source("s.txt", content));
  zip.EndUpdate();
  zip.Close();

  const auto records = LocalRecords(ReadFileBytes(path));
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].Method, 0);
  // The data must be the source itself, byte for byte; a deflate stream of stored blocks would add
  // its own block headers.
  EXPECT_EQ(std::string(records[0].Data.begin(), records[0].Data.end()), content);
  ExpectValid(path);
}

TEST_F(CommitTest, PureAppendParksOnlyTheOldDirectoryAndLeavesTheEntriesInFront) {
  const std::string path = MakeInfoZip(dir_, "app.zip", {{"a.txt", SampleText(3000, 4)}, {"b.txt", "bee"}});
  const Bytes before = ReadFileBytes(path);
  // The place where an append cuts the file: the entries end here and the old directory starts.
  const size_t oldDirectory = DirectoryOffset(before);

  TTestArchiver zip;
  Open(zip, path);
  std::vector<uintmax_t> tailsSeen;
  // The tail file is gone once EndUpdate returns, so the progress reports serve as a look into the
  // running commit. They do not ask for a cancel.
  zip.OnFileProgress = [&](TZipBaseArchiver&, const std::string&, double, TZipProcessOperation,
                           TZipProgressPhase, bool&) {
    for (const auto& n : TailFiles(temp_)) tailsSeen.push_back(fs::file_size(temp_ + "/" + n));
  };
  zip.BeginUpdate();
  zip.AddPending("c.txt", Source("c.txt", "sea"));
  zip.AddPending("d.txt", Source("d.txt", SampleText(20000, 5)));
  zip.EndUpdate();
  zip.Close();

  // The tail file holds what the append cuts off: the old directory and
  // the end record, none of the entries.
  ASSERT_FALSE(tailsSeen.empty());
  // One tail file per report, with the same size each time: the distance from the old directory to
  // the end of the file.
  EXPECT_EQ(tailsSeen, std::vector<uintmax_t>(tailsSeen.size(), before.size() - oldDirectory));
  const Bytes after = ReadFileBytes(path);
  // Keeps the comparison in the next line from reading past the end of a file that came out too
  // short.
  ASSERT_GT(after.size(), oldDirectory);
  EXPECT_TRUE(std::equal(before.begin(), before.begin() + long(oldDirectory), after.begin()));
  const auto records = LocalRecords(after);
  ASSERT_EQ(records.size(), 4u);
  EXPECT_EQ(records[2].Offset, oldDirectory) << "new entries start where the old directory began";

  ExpectValid(path);
  const auto entries = testsupport::ReadArchiveWithPython(path);
  EXPECT_EQ(NamesOf(entries), (std::vector<std::string>{"a.txt", "b.txt", "c.txt", "d.txt"}));
  EXPECT_EQ(DataOf(entries, "a.txt"), SampleText(3000, 4));
  EXPECT_EQ(DataOf(entries, "d.txt"), SampleText(20000, 5));
  // A second reader that goes by the directory. It must accept the file and list old and new
  // entries in order.
  const auto jar = testsupport::Run("jar tf " + ShellQuote(path));
  EXPECT_EQ(jar.ExitCode, 0) << jar.Output;
  EXPECT_EQ(jar.Output, "a.txt\nb.txt\nc.txt\nd.txt\n");
}

TEST_F(CommitTest, ReplacingTheFirstEntryCopiesTheRestBackInOrder) {
  const std::string path = MakeInfoZip(
      dir_, "rep.zip", {{"a.txt", "old a"}, {"b.txt", SampleText(70000, 6)}, {"c.txt", SampleText(200, 7)}});
  // Read before the commit, as the comparison below needs the records as the other tool wrote
  // them.
  const auto oldRecords = LocalRecords(ReadFileBytes(path));
  ASSERT_EQ(oldRecords.size(), 3u);

  TTestArchiver zip;
  Open(zip, path);
  std::vector<std::string> events;
  size_t tailsDuringCommit = 0;
  zip.OnFileProgress = [&](TZipBaseArchiver&, const std::string& name, double progress, TZipProcessOperation op,
                           TZipProgressPhase phase, bool&) {
    // The number of these reports depends on how many chunks a file takes, so only starts and ends
    // are listed.
    if (phase == TZipProgressPhase::ppProcess) return;
    events.push_back(name + " " + std::to_string(int(progress)) + " op" + std::to_string(int(op)));
    // Keeps the highest count, since a tail file that exists for just part of the commit would be
    // missed by a look at the end.
    tailsDuringCommit = std::max(tailsDuringCommit, TailFiles(temp_).size());
  };
  zip.OnOverallProgress = [&](TZipBaseArchiver&, double progress, TZipProcessOperation op, TZipProgressPhase phase,
                              bool&) {
    if (phase != TZipProgressPhase::ppProcess)
      events.push_back("overall " + std::to_string(int(progress)) + " op" + std::to_string(int(op)));
  };
  zip.BeginUpdate();
  zip.AddPending("a.txt", Source("a.txt", "new a, longer than the old one"));
  const std::string d = Source("d.txt", "dee");
  zip.AddPending("d.txt", d);
  zip.EndUpdate();
  zip.Close();

  EXPECT_EQ(tailsDuringCommit, 1u);
  // The overall reports enclose those of the files. A replaced entry is reported under its stored
  // name, a new one under the path of its source. The kept entries b.txt and c.txt are copied
  // without a start or end report of their own.
  EXPECT_EQ(events, (std::vector<std::string>{"overall 0 op3", "a.txt 0 op3", "a.txt 100 op3", d + " 0 op0",
                                              d + " 100 op0", "overall 100 op3"}));
  const auto records = LocalRecords(ReadFileBytes(path));
  ASSERT_EQ(records.size(), 4u);
  EXPECT_EQ(records[0].Offset, 0u);
  EXPECT_EQ(records[0].Name, "a.txt");
  // Kept entries come back byte for byte, with the other tool's fields.
  EXPECT_TRUE(records[1].Whole == oldRecords[1].Whole);
  EXPECT_TRUE(records[2].Whole == oldRecords[2].Whole);
  EXPECT_EQ(records[3].Name, "d.txt");

  ExpectValid(path);
  const auto entries = testsupport::ReadArchiveWithPython(path);
  EXPECT_EQ(NamesOf(entries), (std::vector<std::string>{"a.txt", "b.txt", "c.txt", "d.txt"}));
  EXPECT_EQ(DataOf(entries, "a.txt"), "new a, longer than the old one");
  EXPECT_EQ(DataOf(entries, "b.txt"), SampleText(70000, 6));
}

// An abort through the failure question leaves the file as it was, with a
// tail file (a replacement) and without (a pure append), and the component
// can go on with the next batch.
TEST_F(CommitTest, AbortRestoresTheFileByteForByte) {
  struct Row {
    const char* what;
    // The name alone decides the case: a.txt is in the archive, so AddPending makes a replacement
    // of it, while zz.txt is not and gets appended.
    std::string failing;  // stored name given a missing source
  };
  const Row rows[] = {{"replacement, tail file", "a.txt"}, {"append, no tail file", "zz.txt"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const std::string path = MakeInfoZip(dir_, std::string("abort-") + row.failing + ".zip",
                                         {{"a.txt", SampleText(4000, 8)}, {"b.txt", "bee"}});
    const Bytes before = ReadFileBytes(path);
    TTestArchiver zip;
    Open(zip, path);
    std::vector<int> errors;
    std::string message;
    zip.OnProcessFileFailure = [&](TZipBaseArchiver&, const std::string&, TZipProcessOperation, int native,
                                   int code, const std::string& text, TZipAction& action) {
      // Collected in a list, so that a second question in the same batch would show up as a second
      // number.
      errors.push_back(native);
      EXPECT_EQ(code, 12);
      message = text;
      // The answer goes back through the reference parameter.
      action = TZipAction::uaAbort;
    };
    const std::string missing = dir_ / "in/missing.txt";
    zip.BeginUpdate();
    // In the append case this entry comes before the failing one, so its 9000 bytes have been
    // handled by the time the abort arrives and must be taken out again.
    zip.AddPending("new1.txt", Source("new1.txt", SampleText(9000, 9)));
    zip.AddPending(row.failing, missing);
    zip.AddPending("new2.txt", Source("new2.txt", "later"));
    // Abort is the user's choice and ends the batch quietly; the caller sees no exception.
    EXPECT_NO_THROW(zip.EndUpdate());
    EXPECT_EQ(errors, std::vector<int>{33});
    EXPECT_EQ(message, "ZipF: Cannot open file \"" + missing + "\" - Native error: 00033");
    EXPECT_EQ(ReadFileBytes(path), before);
    EXPECT_TRUE(TailFiles(temp_).empty());
    // The directory in memory has to go back as well: five items during the append batch, two
    // after it. Checked with an assert because item 0 is read next.
    ASSERT_EQ(zip.CurrentDir().Count(), 2);
    EXPECT_FALSE(zip.CurrentDir().ItemPtr(0).Pending);

    // The next batch on the same open archive works on the old entries.
    zip.BeginUpdate();
    // Shares no name with the aborted batch, so anything left over from that one would show in the
    // list of names below.
    zip.AddPending("c.txt", Source("c.txt", "sea"));
    zip.EndUpdate();
    zip.Close();
    ExpectValid(path);
    const auto entries = testsupport::ReadArchiveWithPython(path);
    EXPECT_EQ(NamesOf(entries), (std::vector<std::string>{"a.txt", "b.txt", "c.txt"}));
    EXPECT_EQ(DataOf(entries, "a.txt"), SampleText(4000, 8));
  }
}

// The file goes to disk once per commit that stands, and only when asked.
TEST_F(CommitTest, FlushesTheFileAfterACommitThatStands) {
  struct Row {
    const char* what;
    bool flushBuffers;
    bool sourceMissing;  // the failure question is answered Abort
    int flushes;
  };
  const Row rows[] = {{"written", true, false, 1}, {"written, not asked to", false, false, 0},
                      {"aborted", true, true, 0}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // The distance between the row's address and the start of the array is its index, which gives
    // each row an archive of its own.
    const std::string path = MakeInfoZip(dir_, std::string("flush") + std::to_string(&row - rows) + ".zip",
                                         {{"a.txt", "alpha"}});
    TTestArchiver zip;
    zip.Options().SetFlushBuffers(row.flushBuffers);
    zip.OnProcessFileFailure = [](TZipBaseArchiver&, const std::string&, TZipProcessOperation, int, int,
                                  const std::string&, TZipAction& action) { action = TZipAction::uaAbort; };
    Open(zip, path);
    zip.BeginUpdate();
    // The missing source makes the commit fail and the handler above abort it, which is the case
    // where flushing is switched on and still must not happen.
    zip.AddPending("b.txt", row.sourceMissing ? dir_ / "in/none.txt" : Source("b.txt", "beta"));
    zip.EndUpdate();
    EXPECT_EQ(zip.Flushes, row.flushes);
    zip.Close();
    EXPECT_EQ(zip.Flushes, row.flushes) << "closing commits nothing more";
    // Holds for the aborted row too, where the file is the untouched fixture.
    ExpectValid(path);
  }
}

TEST_F(CommitTest, RetryThenIgnoreDropsTheNewFileAndIgnoreKeepsAReplacedEntry) {
  const std::string path = MakeInfoZip(dir_, "ri.zip", {{"a.txt", "alpha"}, {"b.txt", SampleText(5000, 10)}});
  const auto oldRecords = LocalRecords(ReadFileBytes(path));
  platform::TScriptedPrompt prompt;
  // Used up in order. a.txt fails, is retried and fails again, and the second answer drops the
  // replacement; the third answer is for gone.txt. ok.txt needs none.
  prompt.FailureAnswers = {platform::TFailureAnswer::Retry, platform::TFailureAnswer::Ignore,
                           platform::TFailureAnswer::Ignore};
  // Declared after the prompt, so it is destroyed first and the installed pointer does not outlive
  // the object.
  platform::TPromptGuard guard(&prompt);

  TTestArchiver zip;
  Open(zip, path);
  const std::string gone = dir_ / "in/gone.txt";
  zip.BeginUpdate();
  zip.AddPending("a.txt", gone);  // a replacement whose source is missing
  zip.AddPending("gone.txt", gone);
  zip.AddPending("ok.txt", Source("ok.txt", "fine"));
  zip.EndUpdate();
  zip.Close();

  // No failure handler is set on the component, so the question goes to the prompt. Its text is
  // the usual message with one more sentence at the end.
  const std::string text = "ZipF: Cannot open file \"" + gone +
                           "\" - Native error: 00033. File processing error, possibly disk is full";
  EXPECT_EQ(prompt.Asked, (std::deque<std::string>{text, text, text}));
  const auto records = LocalRecords(ReadFileBytes(path));
  // The two old entries and ok.txt; gone.txt has left neither a record nor a gap.
  ASSERT_EQ(records.size(), 3u);
  EXPECT_TRUE(records[0].Whole == oldRecords[0].Whole) << "the old entry came back";
  EXPECT_TRUE(records[1].Whole == oldRecords[1].Whole);
  ExpectValid(path);
  const auto entries = testsupport::ReadArchiveWithPython(path);
  EXPECT_EQ(NamesOf(entries), (std::vector<std::string>{"a.txt", "b.txt", "ok.txt"}));
  EXPECT_EQ(DataOf(entries, "a.txt"), "alpha");
}

// A prompt that brings the missing source back before it answers Retry.
class TRestoringPrompt : public platform::TScriptedPrompt {
 public:
  std::function<void()> Restore;
  platform::TFailureAnswer ProcessFailure(const std::string& caption, const std::string& text) override {
    // Runs before the answer is returned, so the file is back by the time the commit acts on
    // Retry. An empty function is skipped, as calling one would throw.
    if (Restore) Restore();
    return TScriptedPrompt::ProcessFailure(caption, text);
  }
};

TEST_F(CommitTest, RetryAfterTheSourceCameBackWritesTheEntryOnce) {
  const std::string path = MakeInfoZip(dir_, "retry.zip", {{"a.txt", "alpha"}});
  const std::string late = dir_ / "in/late.txt";
  TRestoringPrompt prompt;
  // One answer is enough, because the second attempt is expected to succeed; the check on the
  // number of questions confirms it.
  prompt.FailureAnswers = {platform::TFailureAnswer::Retry};
  prompt.Restore = [&] { WriteFile(late, SampleText(3000, 11)); };
  platform::TPromptGuard guard(&prompt);

  TTestArchiver zip;
  Open(zip, path);
  zip.BeginUpdate();
  zip.AddPending("late.txt", late);
  zip.EndUpdate();
  zip.Close();

  EXPECT_EQ(prompt.Asked.size(), 1u);
  const Bytes file = ReadFileBytes(path);
  size_t end = 0;
  // Two records that reach right up to the directory: the failed first attempt has left no
  // half-written header behind.
  EXPECT_EQ(LocalRecords(file, &end).size(), 2u);
  EXPECT_EQ(end, DirectoryOffset(file));
  ExpectValid(path);
  EXPECT_EQ(DataOf(testsupport::ReadArchiveWithPython(path), "late.txt"), SampleText(3000, 11));
}

// A source cut short while it is compressed: before the first chunk is
// read (native error 34 to the failure handler, then a retry that finds it
// whole again), and after a deflated chunk (the compressor's own error,
// which undoes the batch and reaches the caller).
TEST_F(CommitTest, SourceThatShrinksDuringCompression) {
  const std::string content = SampleText(600000, 12);  // two chunks at level 1
  {
    const std::string path = MakeInfoZip(dir_, "shrink1.zip", {{"a.txt", "alpha"}});
    const std::string source = Source("big.txt", content);
    TTestArchiver zip;
    Open(zip, path);
    bool cut = false;
    zip.OnFileProgress = [&](TZipBaseArchiver&, const std::string&, double, TZipProcessOperation,
                             TZipProgressPhase phase, bool&) {
      // The first process report comes before anything has been read, so the source shrinks from
      // 600000 to 10 bytes ahead of the first chunk. The flag limits this to one time; without it
      // the retry would be cut short as well.
      if (phase == TZipProgressPhase::ppProcess && !cut) {
        fs::resize_file(source, 10);
        cut = true;
      }
    };
    std::vector<int> errors;
    zip.OnProcessFileFailure = [&](TZipBaseArchiver&, const std::string&, TZipProcessOperation, int native, int,
                                   const std::string&, TZipAction& action) {
      errors.push_back(native);
      // Makes the source whole again before Retry is acted on, as the new attempt reads it from
      // the start.
      WriteFile(source, content);
      action = TZipAction::uaRetry;
    };
    zip.BeginUpdate();
    zip.AddPending("big.txt", source);
    zip.EndUpdate();
    zip.Close();
    EXPECT_EQ(errors, std::vector<int>{34});
    const Bytes file = ReadFileBytes(path);
    size_t end = 0;
    EXPECT_EQ(LocalRecords(file, &end).size(), 2u);
    EXPECT_EQ(end, DirectoryOffset(file)) << "the failed attempt left no bytes behind";
    ExpectValid(path);
    EXPECT_EQ(DataOf(testsupport::ReadArchiveWithPython(path), "big.txt"), content);
  }
  {
    const std::string path = MakeInfoZip(dir_, "shrink2.zip", {{"a.txt", "alpha"}, {"b.txt", "beta"}});
    const Bytes before = ReadFileBytes(path);
    const std::string source = Source("big2.txt", content);
    TTestArchiver zip;
    Open(zip, path);
    zip.OnFileProgress = [&](TZipBaseArchiver&, const std::string&, double progress, TZipProcessOperation,
                             TZipProgressPhase phase, bool&) {
      // Progress above 0 means that a chunk is done. The first 524288 bytes have been read in
      // full, and the second chunk finds 10 bytes where 600000 - 524288 = 75712 were expected.
      // Further reports set the same size again and change nothing.
      if (phase == TZipProgressPhase::ppProcess && progress > 0) fs::resize_file(source, 524288 + 10);
    };
    bool asked = false;
    zip.OnProcessFileFailure = [&](TZipBaseArchiver&, const std::string&, TZipProcessOperation, int, int,
                                   const std::string&, TZipAction&) { asked = true; };
    zip.BeginUpdate();
    zip.AddPending("a.txt", source);  // replaces the first entry: a tail file is in use
    // Other than a source that cannot be opened or read at the start, this one is not put to the
    // failure handler: the exception leaves EndUpdate after the batch has been undone.
    EXPECT_THROW(zip.EndUpdate(), ECompressionError);
    EXPECT_FALSE(asked);
    // The batch is closed even though EndUpdate threw, so the caller must not end or cancel it
    // again.
    EXPECT_EQ(zip.BatchLevel(), 0);
    zip.Close();
    EXPECT_EQ(ReadFileBytes(path), before);
    EXPECT_TRUE(TailFiles(temp_).empty());
  }
}

TEST_F(CommitTest, CancelBeforeTheDirectoryRestoresAndAfterItKeeps) {
  struct Row {
    const char* what;
    // Not used for cancelling when fileStart is set, but its number still goes into the archive's
    // name and keeps the three rows apart.
    TZipProgressPhase overallPhase;  // cancel at this overall report...
    int fileStart;                   // ...or at the start of this file (-1: none)
    bool kept;
  };
  // The dividing line is the written directory: a cancel before it restores the old file, one at
  // the final report comes too late and the new archive stays.
  const Row rows[] = {{"at the start of the batch", TZipProgressPhase::ppStart, -1, false},
                      {"at the second file", TZipProgressPhase::ppProcess, 1, false},
                      {"at the end of the batch", TZipProgressPhase::ppEnd, -1, true}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const std::string path = MakeInfoZip(dir_, std::string("cancel") + std::to_string(int(row.overallPhase)) + ".zip",
                                         {{"a.txt", "alpha"}, {"b.txt", "beta"}});
    const Bytes before = ReadFileBytes(path);
    TTestArchiver zip;
    Open(zip, path);
    int starts = 0;
    zip.OnFileProgress = [&](TZipBaseArchiver&, const std::string&, double, TZipProcessOperation,
                             TZipProgressPhase phase, bool& cancel) {
      // The counter moves on only for start reports, because && skips the right side otherwise.
      // Starts are numbered from 0, so 1 is c.txt after a.txt; -1 matches none.
      if (phase == TZipProgressPhase::ppStart && starts++ == row.fileStart) cancel = true;
    };
    zip.OnOverallProgress = [&](TZipBaseArchiver&, double, TZipProcessOperation, TZipProgressPhase phase,
                                bool& cancel) {
      if (row.fileStart < 0 && phase == row.overallPhase) cancel = true;
    };
    zip.BeginUpdate();
    zip.AddPending("a.txt", Source("a2.txt", "new alpha"));
    zip.AddPending("c.txt", Source("c.txt", "sea"));
    EXPECT_NO_THROW(zip.EndUpdate());
    // Kept, the two old entries and c.txt make three, as replacing a.txt adds none. Cancelled, the
    // directory in memory is back to two.
    EXPECT_EQ(zip.CurrentDir().Count(), row.kept ? 3 : 2);
    zip.Close();
    ExpectValid(path);
    if (row.kept) {
      EXPECT_EQ(DataOf(testsupport::ReadArchiveWithPython(path), "a.txt"), "new alpha");
    } else {
      EXPECT_EQ(ReadFileBytes(path), before);
    }
  }
}

// Items of a batch given up with CancelUpdate were never written; a later
// commit must not look for them in the file.
TEST_F(CommitTest, CancelUpdateForgetsTheUnwrittenItems) {
  const std::string path = MakeInfoZip(dir_, "cu.zip", {{"a.txt", "alpha"}});
  const Bytes before = ReadFileBytes(path);
  TTestArchiver zip;
  Open(zip, path);
  zip.BeginUpdate();
  // One new item and one that overwrites an existing item in memory, since the two are undone
  // differently: the first has to disappear, the second has to become the old entry again.
  zip.AddPending("x.txt", Source("x.txt", "ex"));
  zip.AddPending("a.txt", Source("a3.txt", "other alpha"));
  zip.CancelUpdate();
  EXPECT_EQ(zip.BatchLevel(), 0);
  ASSERT_EQ(zip.CurrentDir().Count(), 1);
  // AddPending had put a source path here. An empty one shows that the item stands for the entry
  // in the file again.
  EXPECT_EQ(zip.CurrentDir().ItemPtr(0).SourceFileName, "");

  zip.BeginUpdate();
  // A batch with nothing pending: the commit must neither fail nor change a byte.
  EXPECT_NO_THROW(zip.EndUpdate());
  zip.Close();
  EXPECT_EQ(ReadFileBytes(path), before);
}

TEST_F(CommitTest, TailFileThatCannotBeMadeLeavesTheFileAlone) {
  const std::string path = MakeInfoZip(dir_, "notmp.zip", {{"a.txt", "alpha"}, {"b.txt", "beta"}});
  const Bytes before = ReadFileBytes(path);
  TTestArchiver zip;
  zip.SetFileName(path);
  // The folder does not exist, so creating the tail file fails before the archive has been cut.
  zip.SetTempDir(dir_ / "no-such-folder");
  zip.Open();
  zip.BeginUpdate();
  zip.AddPending("a.txt", Source("a4.txt", "new alpha"));
  try {
    zip.EndUpdate();
    // Reached only if EndUpdate returns normally. The try block is used in place of EXPECT_THROW
    // because the error number is checked as well.
    ADD_FAILURE() << "the commit went on without its tail file";
  } catch (const EZipException& e) {
    EXPECT_EQ(e.NativeError(), 19);
  }
  EXPECT_EQ(ReadFileBytes(path), before);
  EXPECT_EQ(zip.CurrentDir().Count(), 2);

  // A pure append parks the old directory in a tail file too; with one the
  // append goes through.
  zip.BeginUpdate();
  zip.AddPending("c.txt", Source("c4.txt", "sea"));
  // Runs on the same open component, which shows that the first failure left it fit for another
  // batch.
  EXPECT_THROW(zip.EndUpdate(), EZipException);
  EXPECT_EQ(ReadFileBytes(path), before);
  // The folder can be changed while the archive is open, and the next commit uses the new one.
  zip.SetTempDir(temp_);
  zip.BeginUpdate();
  zip.AddPending("c.txt", Source("c4.txt", "sea"));
  EXPECT_NO_THROW(zip.EndUpdate());
  zip.Close();
  EXPECT_EQ(testsupport::CheckArchive(path), "");
  EXPECT_EQ(NamesOf(testsupport::ReadArchiveWithPython(path)), (std::vector<std::string>{"a.txt", "b.txt", "c.txt"}));
}

// A scratch archive's commit keeps what it cuts off in memory: with no
// folder for a tail file it writes what a commit with one writes (an entry
// replaced in front, the kept ones copied back), leaves no marker, and a
// batch that aborts still puts the file back byte for byte.
TEST_F(CommitTest, AScratchArchiveCommitsWithoutATailFile) {
  // The archive before the batch and after it.
  const auto commit = [&](const std::string& name, bool scratch, bool failing) {
    const std::string path = MakeInfoZip(dir_, name, {{"a.txt", SampleText(4000, 8)}, {"b.txt", "bee"}});
    const Bytes before = ReadFileBytes(path);
    TTestArchiver zip;
    zip.SetFileName(path);
    // The scratch case gets a folder that does not exist. As the test before this one shows, an
    // attempt to create a tail file there would make the commit fail.
    zip.SetTempDir(scratch ? dir_ / "no-such-folder" : temp_);
    zip.SetScratchArchive(scratch);
    zip.Open();
    zip.OnProcessFileFailure = [](TZipBaseArchiver&, const std::string&, TZipProcessOperation, int, int,
                                  const std::string&, TZipAction& action) { action = TZipAction::uaAbort; };
    zip.BeginUpdate();
    zip.AddPending("a.txt", Source("a5.txt", SampleText(7000, 5)));
    // The failing item comes after the replaced a.txt, so the abort arrives when the front of the
    // file has been rewritten and the old bytes must come back from memory.
    zip.AddPending("c.txt", failing ? std::string(dir_ / "in/missing.txt") : Source("c5.txt", "sea"));
    EXPECT_NO_THROW(zip.EndUpdate());
    // Looked for while the archive is still open, so a marker that is removed only on closing
    // would be found.
    EXPECT_FALSE(fs::exists(TCommitJournal::MarkerPath(path))) << name;
    zip.Close();
    return std::pair{before, ReadFileBytes(path)};
  };
  // The ordinary commit is the yardstick: the same sources and items, but with a tail file.
  const auto [usualBefore, usual] = commit("usual.zip", false, false);
  const auto [scratchBefore, scratch] = commit("scratch.zip", true, false);
  // The same entries (Info-ZIP stamps the two fixtures with their own times).
  EXPECT_EQ(scratch.size(), usual.size());
  ExpectValid(dir_ / "scratch.zip");
  const auto entries = testsupport::ReadArchiveWithPython(dir_ / "scratch.zip");
  EXPECT_EQ(NamesOf(entries), (std::vector<std::string>{"a.txt", "b.txt", "c.txt"}));
  EXPECT_EQ(DataOf(entries, "a.txt"), SampleText(7000, 5));
  EXPECT_EQ(DataOf(entries, "b.txt"), "bee");
  const auto [abortedBefore, aborted] = commit("aborted.zip", true, true);
  EXPECT_TRUE(aborted == abortedBefore);
}

// Archives written with data descriptors behind the entry data (by a
// writer that cannot seek back), one of them without the descriptor's
// signature: copied entries keep their descriptors and stay readable.
TEST_F(CommitTest, KeptEntriesWithDataDescriptorsStayReadable) {
  const std::string path = dir_ / "dd.zip";
  // Because the pipe says it cannot seek, zipfile writes sizes and checksum behind the data. A
  // signed descriptor has 16 bytes, four fields of 4, and the script asserts that the last one
  // ends at the directory. Without its signature 12 remain, and the directory offset in the end
  // record drops by 4 to match.
  RunPython(R"PY(
import io, struct, sys, zipfile
class Pipe(io.RawIOBase):
    def __init__(self): self.buf = bytearray()
    def writable(self): return True
    def seekable(self): return False
    def write(self, b): self.buf += b; return len(b)
pipe = Pipe()
with zipfile.ZipFile(pipe, 'w', zipfile.ZIP_DEFLATED) as z:
    z.writestr('first.txt', 'first')
    z.writestr('dd.txt', 'with a signed descriptor ' * 20)
    z.writestr('nosig.txt', 'with a bare descriptor ' * 20)
data = bytes(pipe.buf)
# Drop the signature of the last entry's descriptor; the directory moves
# down by 4 bytes.
end = len(data) - 22
count, size, offset = struct.unpack('<HII', data[end + 10:end + 20])
last = data.rfind(b'PK\x07\x08', 0, offset)
assert last > 0 and last + 16 == offset
data = data[:last] + data[last + 4:end] + data[end:end + 16] + struct.pack('<I', offset - 4) + data[end + 20:]
open(sys.argv[1], 'wb').write(data)
)PY",
            ShellQuote(path));
  // Stops here if the edited archive is already unreadable, so a later failure can be put down to
  // the commit.
  ASSERT_EQ(testsupport::CheckArchive(path), "") << "the fixture itself";

  TTestArchiver zip;
  Open(zip, path);
  zip.BeginUpdate();
  // Replacing the entry in front forces both entries with descriptors to be moved.
  zip.AddPending("first.txt", Source("first.txt", "replaced first"));
  zip.EndUpdate();
  zip.Close();

  ExpectValid(path);
  // Read through the directory, because local headers of such entries do not hold the sizes that
  // LocalRecords would need.
  const auto entries = testsupport::ReadArchiveWithPython(path);
  EXPECT_EQ(NamesOf(entries), (std::vector<std::string>{"first.txt", "dd.txt", "nosig.txt"}));
  EXPECT_EQ(DataOf(entries, "first.txt"), "replaced first");
  EXPECT_EQ(DataOf(entries, "dd.txt"), [] { std::string s; for (int i = 0; i < 20; ++i) s += "with a signed descriptor "; return s; }());
  EXPECT_EQ(DataOf(entries, "nosig.txt"), [] { std::string s; for (int i = 0; i < 20; ++i) s += "with a bare descriptor "; return s; }());
}

// A kept entry whose local header is not where the directory says: the
// commit gives up with the old file whole, and says why.
TEST_F(CommitTest, KeptEntryWithoutItsLocalHeaderUndoesTheBatch) {
  const std::string path = MakeInfoZip(dir_, "nolocal.zip", {{"a.txt", "alpha"}, {"b.txt", "beta"}});
  Bytes bytes = ReadFileBytes(path);
  const auto records = LocalRecords(bytes);
  ASSERT_EQ(records.size(), 2u);
  // Spoils the first signature byte of b.txt's local header. The directory at the end is intact,
  // so opening still lists both entries.
  bytes[records[1].Offset] = 'X';
  WriteFile(path, bytes);

  TTestArchiver zip;
  Open(zip, path);
  ASSERT_EQ(zip.CurrentDir().Count(), 2);
  zip.BeginUpdate();
  // With the first entry replaced, b.txt has to be copied, and that is when its local header is
  // needed.
  zip.AddPending("a.txt", Source("a6.txt", "new alpha"));
  try {
    zip.EndUpdate();
    ADD_FAILURE() << "the commit copied a record that is not there";
  } catch (const EZipException& e) {
    EXPECT_EQ(e.NativeError(), 35);
    EXPECT_STREQ(e.what(), "Invalid archive file. - Native error: 00035");
  }
  zip.Close();
  // Compared with the damaged bytes written above: undoing brings back the file as it was found
  // and repairs nothing.
  EXPECT_EQ(ReadFileBytes(path), bytes);
  EXPECT_TRUE(TailFiles(temp_).empty());
}

// A damaged directory gives the replaced entry an offset inside the data of
// the entry in front of it. The file is cut where the rewrite starts, so the
// entry in front, which reads as it stands, must not stay in place cut short.
TEST_F(CommitTest, EntryInFrontReachingIntoTheRewriteIsMovedWhole) {
  const std::string path = dir_ / "overlap.zip";
  // a.txt is stored, so its header and name take 35 bytes and its 120 data bytes run from 35 to
  // 155. The directory is changed to place b.txt at 30 + 5 + 10 = 45. A cut at that offset would
  // leave a.txt with 10 of its 120 bytes.
  RunPython(R"PY(
import struct, sys, zipfile
name = sys.argv[1]
with zipfile.ZipFile(name, 'w', zipfile.ZIP_STORED) as z:
    z.writestr('a.txt', 'alpha ' * 20)
    z.writestr('b.txt', 'beta')
    z.writestr('c.txt', 'gamma')
data = bytearray(open(name, 'rb').read())
start = struct.unpack_from('<I', data, len(data) - 22 + 16)[0]
p = start
for i in range(3):
    n, e, c = struct.unpack_from('<HHH', data, p + 28)
    if i == 1:
        struct.pack_into('<I', data, p + 42, 30 + 5 + 10)  # within a.txt's data
    p += 46 + n + e + c
open(name, 'wb').write(data)
)PY",
            ShellQuote(path));

  TTestArchiver zip;
  Open(zip, path);
  ASSERT_EQ(zip.CurrentDir().Count(), 3);
  // The test depends on b.txt being the item with the altered offset and on a.txt being in front
  // of it.
  ASSERT_EQ(zip.CurrentDir().ItemPtr(1).Name, "b.txt");
  zip.BeginUpdate();
  zip.AddPending("b.txt", Source("b7.txt", "new beta"));
  zip.EndUpdate();
  zip.Close();

  const auto entries = testsupport::ReadArchiveWithPython(path);
  ASSERT_EQ(NamesOf(entries), (std::vector<std::string>{"a.txt", "b.txt", "c.txt"}));
  std::string alpha;
  for (int i = 0; i < 20; ++i) alpha += "alpha ";
  // All 120 bytes, so a.txt was moved as a whole and not left in its old place.
  EXPECT_EQ(DataOf(entries, "a.txt"), alpha);
  EXPECT_EQ(DataOf(entries, "b.txt"), "new beta");
  EXPECT_EQ(DataOf(entries, "c.txt"), "gamma");
  ExpectValid(path);
}

// Directory order that is not file order, and two entries of one name:
// every kept entry must come back as itself.
TEST_F(CommitTest, KeptEntriesComeBackAsThemselves) {
  const std::string path = dir_ / "odd.zip";
  // Swapping the list before the archive is closed changes the directory alone. The data lies as
  // a, b, dup, dup, while the directory says b, a, dup, dup.
  RunPython(R"PY(
import sys, warnings, zipfile
warnings.simplefilter('ignore')
with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:
    z.writestr('a.txt', 'alpha')
    z.writestr('b.txt', 'beta')
    z.writestr('dup.txt', 'first of two')
    z.writestr('dup.txt', 'second of two')
    # the directory lists b.txt first although a.txt lies first in the file
    z.filelist[0], z.filelist[1] = z.filelist[1], z.filelist[0]
)PY",
            ShellQuote(path));

  TTestArchiver zip;
  Open(zip, path);
  ASSERT_EQ(zip.CurrentDir().ItemPtr(1).Name, "a.txt");
  zip.BeginUpdate();
  // a.txt is second in the directory but first in the file, so b.txt, listed before it, lies
  // behind the cut and must be moved too.
  zip.AddPending("a.txt", Source("a5.txt", "new alpha"));
  zip.EndUpdate();
  zip.Close();

  const auto entries = testsupport::ReadArchiveWithPython(path);
  ASSERT_EQ(NamesOf(entries), (std::vector<std::string>{"b.txt", "a.txt", "dup.txt", "dup.txt"}));
  // By index, as a search by name would find the first dup.txt twice and miss a mix-up of the two.
  EXPECT_EQ(std::string(entries[0].Data.begin(), entries[0].Data.end()), "beta");
  EXPECT_EQ(std::string(entries[1].Data.begin(), entries[1].Data.end()), "new alpha");
  EXPECT_EQ(std::string(entries[2].Data.begin(), entries[2].Data.end()), "first of two");
  EXPECT_EQ(std::string(entries[3].Data.begin(), entries[3].Data.end()), "second of two");
  ExpectValid(path);
}

TEST_F(CommitTest, MovedSourceIsDeletedAfterTheCommit) {
  const std::string path = MakeInfoZip(dir_, "move.zip", {{"a.txt", "alpha"}});
  const std::string moved = Source("moved.txt", "moving in");
  const std::string copied = Source("copied.txt", "staying");
  TTestArchiver zip;
  Open(zip, path);
  zip.BeginUpdate();
  zip.AddPending("moved.txt", moved);
  // AddPending records new files as opAdd, so the item is turned into a move here. It has index 1,
  // behind a.txt, and copied.txt added next stays an ordinary add for comparison.
  zip.CurrentDir().ItemPtr(1).Operation = opMove;
  zip.AddPending("copied.txt", copied);
  zip.EndUpdate();
  zip.Close();

  EXPECT_FALSE(platform::FileExists(moved));
  EXPECT_TRUE(platform::FileExists(copied));
  ExpectValid(path);
  // The source is gone, so the archive now holds the content and it has to be complete.
  EXPECT_EQ(DataOf(testsupport::ReadArchiveWithPython(path), "moved.txt"), "moving in");
}

// Bytes behind the end record that its comment does not cover: the
// directory is rebuilt from the local headers and the file has no usable
// directory position, so new entries go behind everything that is there.
TEST_F(CommitTest, AppendToARebuiltArchiveKeepsItsEntries) {
  const std::string path = MakeInfoZip(dir_, "rebuilt.zip", {{"a.txt", SampleText(2000, 14)}, {"b.txt", "beta"}});
  Bytes bytes = ReadFileBytes(path);
  // Takes off the 22 bytes of the end record. The central records stay in the file, but nothing
  // points to them any more.
  bytes.resize(bytes.size() - 22);  // no end record
  const size_t oldSize = bytes.size();
  WriteFile(path, bytes);

  TTestArchiver zip;
  Open(zip, path);
  // Both entries are found without an end record, from their local headers.
  ASSERT_EQ(zip.CurrentDir().Count(), 2);
  zip.BeginUpdate();
  zip.AddPending("c.txt", Source("c.txt", "sea"));
  zip.EndUpdate();
  zip.Close();

  const Bytes after = ReadFileBytes(path);
  ASSERT_GT(after.size(), oldSize);
  // The comparison covers the whole old file, so the orphaned central records remain as well,
  // between the old entries and c.txt.
  EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), after.begin())) << "everything that was there stays";
  ExpectValid(path);
  const auto entries = testsupport::ReadArchiveWithPython(path);
  EXPECT_EQ(NamesOf(entries), (std::vector<std::string>{"a.txt", "b.txt", "c.txt"}));
  EXPECT_EQ(DataOf(entries, "a.txt"), SampleText(2000, 14));
}

TEST_F(CommitTest, Zip64AlwaysWritesZip64Records) {
  const std::string path = dir_ / "z64.zip";
  const std::string content = SampleText(10000, 13);
  TTestArchiver zip;
  // Asks for the Zip64 form whatever the size; the 10000 bytes here would fit the ordinary fields
  // with ease.
  zip.SetZip64Mode(TZip64Mode::zmAlways);
  Open(zip, path);
  zip.BeginUpdate();
  zip.AddPending("big.txt", Source("big.txt", content));
  zip.EndUpdate();
  zip.Close();

  const Bytes file = ReadFileBytes(path);
  ASSERT_GE(file.size(), 30u);
  // 4.5 is the version of the format that brought Zip64, written as 45.
  EXPECT_EQ(U16(file, 4), 45);
  // Both 32-bit size fields are all ones, which sends a reader to the extra field for the real
  // values.
  EXPECT_EQ(U32(file, 18), 0xFFFFFFFFu);
  EXPECT_EQ(U32(file, 22), 0xFFFFFFFFu);
  // The extra field has 2 bytes of id, 2 of length and two sizes of 8 bytes each: 2 + 2 + 8 + 8 =
  // 20.
  EXPECT_EQ(U16(file, 28), 20);
  ExpectValid(path);
  EXPECT_EQ(DataOf(testsupport::ReadArchiveWithPython(path), "big.txt"), content);
}

}  // namespace
}  // namespace archiver
