// Adding files by mask: which files and folders a search finds, the names
// they are stored under, how existing entries are replaced or kept, and that
// a failing search leaves the archive, the current folder and the lock as
// they were. Every archive written is read back by unzip and Python.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <ctime>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "archiver/ZipArchiver.h"
#include "archiver/ZipExcept.h"
#include "platform/FileSystem.h"
#include "platform/Path.h"
#include "platform/Prompt.h"
#include "tests/support/TestSupport.h"

namespace archiver {
namespace {

namespace fs = std::filesystem;
using testsupport::ReadFileBytes;
using testsupport::ShellQuote;
using testsupport::TempDir;
using testsupport::WriteFile;
using Names = std::vector<std::string>;

// Nearly every search here passes this mask. It includes the directory bit, so "*.*" takes whole
// folders even when Recurse is off, and it lets hidden files through. A case that wants files
// alone has to clear the directory bit first.
constexpr uint32_t kBookSearchAttr = 10431;

// Opens the component's protected parts to the tests.
class TTestArchiver : public TZipArchiver {
 public:
  // The component name becomes the prefix of exception messages. The test for over-long names
  // looks for "ZipF: Stored name of ...", so a change here has to be made there too.
  TTestArchiver() { SetName("ZipF"); }
  using TZipBaseArchiver::CurrentDir;
  using TZipBaseArchiver::MakeStoredName;

  // Gives the names in directory order as the bytes held in memory, which are cp1251 for Cyrillic
  // and not UTF-8. They are copies, so a result stays usable after the archive is closed.
  Names ItemNames() {
    Names names;
    for (int i = 0; i < CurrentDir().Count(); ++i) names.push_back(CurrentDir().ItemPtr(i).Name);
    return names;
  }
};

// Makes a ZIP with Python's zipfile: entries as name/data pairs, every one
// dated 2010-06-15 12:00 (local time); names ending in '/' are folders.
void MakeZip(const std::string& path, const std::vector<std::pair<std::string, std::string>>& entries) {
  // The first argument is the archive path and the rest are read two at a time, so a folder still
  // needs its empty data string or all later pairs shift. Building each ZipInfo by hand fixes the
  // date; the overwrite tests compare file times with it.
  static const char kScript[] = R"PY(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], 'w') as z:
    args = sys.argv[2:]
    for i in range(0, len(args), 2):
        info = zipfile.ZipInfo(args[i], date_time=(2010, 6, 15, 12, 0, 0))
        folder = args[i].endswith('/')
        info.external_attr = 0x10 if folder else 0x20
        info.compress_type = zipfile.ZIP_STORED if folder else zipfile.ZIP_DEFLATED
        z.writestr(info, args[i + 1])
)PY";
  std::vector<std::string> args{path};
  for (const auto& [name, data] : entries) {
    args.push_back(name);
    args.push_back(data);
  }
  // ASSERT_EQ returns from this helper only, not from the test that called it. The test is marked
  // as failed but runs on, so later failures may just follow from this one.
  const testsupport::CommandResult result = testsupport::RunPython(kScript, args);
  ASSERT_EQ(result.ExitCode, 0) << result.Output;
}

Names NamesOf(const std::vector<testsupport::ZipEntry>& entries) {
  Names names;
  for (const auto& entry : entries) names.push_back(entry.Name);
  return names;
}

Names EntryNames(const std::string& zipPath) { return NamesOf(testsupport::ReadArchiveWithPython(zipPath)); }

std::string DataOf(const std::vector<testsupport::ZipEntry>& entries, const std::string& name) {
  for (const auto& entry : entries)
    if (entry.Name == name) return std::string(entry.Data.begin(), entry.Data.end());
  // A marker instead of an empty string, so that an entry that is absent can be told from one that
  // is present but holds no data.
  return "<missing>";
}

// Sets a file's or folder's last-write time to a local date.
void SetLocalTime(const std::string& path, int year, int month, int day) {
  // struct tm counts years from 1900 and months from 0, so 2015-03-04 becomes 115, 2 and 4. Noon
  // keeps the day the same even if a daylight saving change moves the time by an hour.
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = 12;
  // A negative value makes mktime work out for itself whether daylight saving applies on that
  // date. With a fixed 0 or 1, the time could come out an hour off for part of the year.
  tm.tm_isdst = -1;
  const std::time_t t = std::mktime(&tm);
  const utimbuf times{t, t};
  ASSERT_EQ(::utime(path.c_str(), &times), 0) << path;
}

class AddFilesTest : public ::testing::Test {
 protected:
  std::string Path(const std::string& relative) const { return dir_ / relative; }
  // Callers name files in folders they have not created, such as "src/sub/x.png", and count on
  // WriteFile to make the parents.
  void Write(const std::string& relative, const std::string& data = "data") {
    WriteFile(Path(relative), data);
  }
  // Serves both an archive that exists and one that doesn't yet: some tests build a fixture at
  // zipPath first, others start from nothing. As in MakeZip, a failed ASSERT leaves only this
  // helper.
  void Open(TTestArchiver& zip, const std::string& zipPath) {
    zip.SetFileName(zipPath);
    zip.Open();
    ASSERT_TRUE(zip.IsOpen());
  }
  // Adds everything below baseDir to the archive at zipPath as the book
  // builder does, closes it and has the other tools check it.
  void AddAllAndClose(const std::string& zipPath, const std::string& baseDir) {
    TTestArchiver zip;
    Open(zip, zipPath);
    zip.SetBaseDir(baseDir);
    zip.AddByMask("*.*", kBookSearchAttr, "");
    zip.Close();
    // The check reads the file from disk, so it has to come after Close. An empty report means
    // that the tools found nothing to complain about.
    EXPECT_EQ(testsupport::CheckArchive(zipPath), "") << baseDir;
  }
  // Adds into a new archive held in memory and gives the entries it ends up
  // with (nothing is written to disk).
  Names Search(const std::string& baseDir, const std::string& mask, uint32_t attr, bool recurse,
               const std::string& exclusion = "") {
    TTestArchiver zip;
    // The in-memory switch is set before Open, so no file name is needed. Each call has an archive
    // of its own, which keeps one case from seeing entries left by another.
    zip.SetInMemory(true);
    zip.Open();
    zip.Options().SetRecurse(recurse);
    zip.SetBaseDir(baseDir);
    zip.AddByMask(mask, attr, exclusion);
    Names names = zip.ItemNames();
    zip.Close();
    return names;
  }

  TempDir dir_;
  // Members are destroyed in reverse order, so this guard goes before dir_ does. That matters to
  // the tests that make the temporary folder current.
  testsupport::CurrentDirGuard cwd_;
  int archives_ = 0;
};

// ---- What a search finds ----

TEST_F(AddFilesTest, SearchTakesFilesAndFoldersByMaskAttributesAndRecursion) {
  // One matching and one non-matching file at each of the upper levels, plus a hidden file and a
  // hidden folder. Results are compared in order: "*.png" gives cover.png from the top folder
  // first, then .cache/z.png, then sub/x.png.
  Write("src/cover.png");
  Write("src/notes.txt");
  Write("src/.hid.txt");
  Write("src/sub/x.png");
  Write("src/sub/y.txt");
  Write("src/.cache/z.png");
  // Without the directory bit, Recurse alone decides whether subfolders are searched: "*.*" then
  // finds three files with it off and six with it on, and no folder gets an entry.
  const uint32_t noDirs = kBookSearchAttr & ~platform::faDirectory;
  struct Case {
    const char* Mask;
    uint32_t Attr;
    bool Recurse;
    const char* Exclusion;
    Names Expected;
  } cases[] = {
      // Folders come after the files of their parent, hidden ones included,
      // and a folder that only holds matches gets no entry of its own.
      {"*.png", kBookSearchAttr, true, "", {"cover.png", ".cache/z.png", "sub/x.png"}},
      {"*.png", kBookSearchAttr, false, "", {"cover.png"}},
      // With the directory bit "*.*" takes every folder whole, Recurse or not.
      {"*.*", kBookSearchAttr, false, "",
       {".hid.txt", "cover.png", "notes.txt", ".cache/", ".cache/z.png", "sub/", "sub/x.png", "sub/y.txt"}},
      {"*.*", noDirs, false, "", {".hid.txt", "cover.png", "notes.txt"}},
      {"*.*", noDirs, true, "", {".hid.txt", "cover.png", "notes.txt", ".cache/z.png", "sub/x.png", "sub/y.txt"}},
      // Hidden files only with the hidden bit.
      // Hidden folders are searched all the same.
      {"*.*", platform::faArchive, true, "", {"cover.png", "notes.txt", ".cache/z.png", "sub/x.png", "sub/y.txt"}},
      // A mask with a folder searches that folder.
      {"sub/*.png", kBookSearchAttr, true, "", {"sub/x.png"}},
      {"notes.txt", kBookSearchAttr, false, "", {"notes.txt"}},
      {"*.pdf", kBookSearchAttr, true, "", {}},
      // Exclusions: by name anywhere, and a folder with everything in it.
      {"*.*", kBookSearchAttr, false, "*.png", {".hid.txt", "notes.txt", ".cache/", "sub/", "sub/y.txt"}},
      {"*.*", kBookSearchAttr, false, "sub", {".hid.txt", "cover.png", "notes.txt", ".cache/", ".cache/z.png"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Search(Path("src"), c.Mask, c.Attr, c.Recurse, c.Exclusion), c.Expected)
        << "mask " << c.Mask << " attr " << c.Attr << " recurse " << c.Recurse << " exclusion "
        << c.Exclusion;
  }
}

TEST_F(AddFilesTest, MaskThatLeavesBaseDirStoresTheFullPathLessItsRoot) {
  Write("inner/i.txt");
  Write("other/o.txt");
  // canonical resolves links in the temporary path, since the stored name is built from the
  // resolved folder. Dropping the first character removes the root: "/tmp/d/other/o.txt" is
  // expected as "tmp/d/other/o.txt".
  const std::string full = fs::canonical(Path("other")).string() + "/o.txt";
  EXPECT_EQ(Search(Path("inner"), "../other/*.txt", kBookSearchAttr, false),
            Names{full.substr(1)});
}

TEST_F(AddFilesTest, ArchiveNeverAddsItself) {
  Write("base/a.txt");
  fs::create_directory_symlink(Path("base"), Path("link"));
  // The second spelling of the folder goes through a link: the exclusion
  // by path cannot see that, the file's own folder can.
  for (const std::string& baseDir : {Path("base"), Path("link")}) {
    // The archive is always opened as base/self.zip, while the second pass searches through link/.
    // There the search meets the same file as link/self.zip, so comparing the two path texts would
    // not match.
    const std::string zipPath = Path("base/self.zip");
    // Removes the archive of the previous pass. Otherwise a.txt would already be an entry in the
    // second pass, and finding it would not show that this search had added it.
    fs::remove(zipPath);
    AddAllAndClose(zipPath, baseDir);
    EXPECT_EQ(EntryNames(zipPath), Names{"a.txt"}) << baseDir;
  }
}

TEST_F(AddFilesTest, LinkLoopsAreNotFollowedButOtherLinksAre) {
  Write("src/a.txt");
  Write("src/sub/b.txt");
  fs::create_directory_symlink("..", Path("src/sub/up"));       // back to src
  fs::create_directory_symlink(".", Path("src/sub/self"));      // to itself
  fs::create_directory_symlink(Path("src/sub"), Path("src/twin"));  // a sibling
  // "up" and "self" lead to a folder that is already being walked, so they are skipped. "twin"
  // leads to sub, which is not among its own parents, so the content of sub is stored a second
  // time under twin/. The two looping links are met again inside twin and skipped there as well.
  EXPECT_EQ(Search(Path("src"), "*.*", kBookSearchAttr, true),
            (Names{"a.txt", "sub/", "sub/b.txt", "twin/", "twin/b.txt"}));
  EXPECT_EQ(Search(Path("src"), "*.txt", kBookSearchAttr, true),
            (Names{"a.txt", "sub/b.txt", "twin/b.txt"}));
}

// A dangling link would fail the commit, whose default answer then drops
// the whole batch; a pipe would block it for good.
TEST_F(AddFilesTest, OnlyRegularFilesAreTaken) {
  Write("src/a.txt", "alpha");
  fs::create_symlink("a.txt", Path("src/link.txt"));
  fs::create_symlink("nowhere.txt", Path("src/dangling.txt"));
  ASSERT_EQ(::mkfifo(Path("src/pipe.txt").c_str(), 0644), 0);
  const std::string zipPath = Path("t.zip");
  AddAllAndClose(zipPath, Path("src"));
  const auto entries = testsupport::ReadArchiveWithPython(zipPath);
  EXPECT_EQ(NamesOf(entries), (Names{"a.txt", "link.txt"}));
  // The link is followed: its entry holds the five bytes of a.txt and not the text of the link
  // target.
  EXPECT_EQ(DataOf(entries, "link.txt"), "alpha");
}

TEST_F(AddFilesTest, MissingBaseDirAddsNothingAndKeepsTheCurrentFolder) {
  const std::string zipPath = Path("t.zip");
  MakeZip(zipPath, {{"a.txt", "old"}});
  const auto before = ReadFileBytes(zipPath);
  // The relative "nowhere" is resolved against the current folder, so that folder has to be known
  // and must not contain such a name. The second case gives the same missing folder by its full
  // path.
  ASSERT_TRUE(platform::SetCurrentDir(dir_.Path()));
  const std::string cwd = platform::GetCurrentDir();

  for (const std::string& baseDir : {std::string("nowhere"), Path("nowhere")}) {
    TTestArchiver zip;
    Open(zip, zipPath);
    zip.SetBaseDir(baseDir);
    zip.AddByMask("*.*", kBookSearchAttr, "");
    EXPECT_EQ(zip.ItemNames(), Names{"a.txt"});
    zip.Close();
    EXPECT_EQ(platform::GetCurrentDir(), cwd);
    // Equal bytes show that Close does not rewrite an archive that has nothing pending. A rewrite
    // could keep the same entries and still change the file.
    EXPECT_EQ(ReadFileBytes(zipPath), before) << baseDir;
  }
}

// ---- Stored names ----

TEST_F(AddFilesTest, StoredNameForEveryStorePath) {
  Write("base/sub/f.txt");
  // The base has no '/' at its end. For a relative name the separator has to go too: base +
  // "/sub/f.txt" gives "sub/f.txt" and not "/sub/f.txt". Apart from sub/f.txt the files in the
  // table don't exist, so the result has to come from the path text.
  const std::string base = fs::canonical(Path("base")).string();
  const std::string outside = fs::canonical(dir_.Path()).string() + "/x/file.txt";
  using M = TZipStorePathMode;
  struct Case {
    M Mode;
    std::string Path;
    std::string Expected;
  } cases[] = {
      {M::spNoPath, base + "/sub/f.txt", "f.txt"},
      {M::spRelativePath, base + "/sub/f.txt", "sub/f.txt"},
      {M::spRelativePath, base + "/sub/", "sub"},  // the folder's '/' comes later
      {M::spRelativePath, outside, outside.substr(1)},
      {M::spFullPath, base + "/sub/f.txt", base.substr(1) + "/sub/f.txt"},
      {M::spFullPathWithDrive, base + "/sub/f.txt", base + "/sub/f.txt"},
      // A backslash is part of a name here, and so is a trailing dot.
      {M::spRelativePath, base + "/a\\b.txt", "a\\b.txt"},
      {M::spRelativePath, base + "/notes.", "notes."},
  };
  TTestArchiver zip;
  for (const Case& c : cases)
    EXPECT_EQ(zip.MakeStoredName(c.Path, base, c.Mode), c.Expected) << c.Path;
}

TEST_F(AddFilesTest, CyrillicNamesAreStoredInTheArchiveCodePage) {
  const std::string utf8Name = "\xD0\x93\xD0\xBB\xD0\xB0\xD0\xB2\xD0\xB0.txt";  // "Глава.txt"
  Write("src/" + utf8Name, "text");
  struct Case {
    bool Oem;
    std::string InFile;
  } cases[] = {
      {true, "\x92\xAE\xAC.txt"},   // "Том.txt" in cp866
      {false, "\xD2\xEE\xEC.txt"},  // in cp1251
  };
  for (const Case& c : cases) {
    const std::string zipPath = Path(c.Oem ? "oem.zip" : "ansi.zip");
    TTestArchiver zip;
    // The option selects the code page of the names in the file only. In memory they are cp1251 in
    // both cases, which is why the ItemNames checks below are the same for either setting.
    zip.Options().SetOEMFileNames(c.Oem);
    Open(zip, zipPath);
    zip.SetBaseDir(Path("src"));
    zip.AddByMask("*.*", kBookSearchAttr, "");
    EXPECT_EQ(zip.ItemNames(), Names{"\xC3\xEB\xE0\xE2\xE0.txt"});  // cp1251 in memory
    // The question shows the stored name in UTF-8 again.
    platform::TScriptedPrompt prompt;
    prompt.OverwriteAnswers = {platform::TOverwriteAnswer::Yes};
    // Declared after the prompt it points to, so it is destroyed first and is never left holding a
    // pointer to a dead object.
    platform::TPromptGuard guard(&prompt);
    zip.Options().SetOverwriteMode(TZipOverwriteMode::omPrompt);
    zip.AddByMask("*.*", kBookSearchAttr, "");
    ASSERT_EQ(prompt.Asked.size(), 1u);
    EXPECT_EQ(prompt.Asked[0], "Overwrite file \"" + utf8Name + "\" with \"" + Path("src/" + utf8Name) + "\"");
    EXPECT_EQ(zip.ItemNames(), Names{"\xC3\xEB\xE0\xE2\xE0.txt"});
    // A handler gets the stored name in UTF-8 too, and may give another.
    std::string asked;
    // dest is passed by reference, so the new name goes back to the archiver in UTF-8 and is
    // stored converted. The existing item is renamed in place: the list still has one name
    // afterwards, not the old one and the new one.
    zip.OnConfirmOverwrite = [&](TZipBaseArchiver&, const std::string&, std::string& dest, bool& confirm) {
      asked = dest;
      dest = "\xD0\xA2\xD0\xBE\xD0\xBC.txt";  // "Том.txt"
      confirm = true;
    };
    zip.AddByMask("*.*", kBookSearchAttr, "");
    EXPECT_EQ(asked, utf8Name);
    EXPECT_EQ(zip.ItemNames(), Names{"\xD2\xEE\xEC.txt"});
    zip.Close();
    EXPECT_EQ(testsupport::CheckArchive(zipPath), "");
    EXPECT_EQ(EntryNames(zipPath), Names{c.InFile});
  }
}

// unzip cuts names longer than its own buffer when it lists them, yet tests
// their data; that warning is all it may say about these archives.
std::string UnzipComplaintsBesidesLongNames(const std::string& report) {
  std::string rest;
  size_t pos = 0;
  // A last line without a newline ends at the end of the report; pos then moves one past it and
  // the loop stops. The prefix "unzip -t: " is ten characters long and is cut first, so that the
  // warning matches with or without it. A report holding only that warning gives an empty string.
  while (pos < report.size()) {
    size_t eol = report.find('\n', pos);
    if (eol == std::string::npos) eol = report.size();
    std::string line = report.substr(pos, eol - pos);
    if (line.starts_with("unzip -t: ")) line.erase(0, 10);
    if (!line.empty() && line != "warning:  filename too long--truncating.") rest += line + "\n";
    pos = eol + 1;
  }
  return rest;
}

// A ZIP length field has 16 bits; a handler can make a name of any length.
TEST_F(AddFilesTest, StoredNamesLongerThanTheLengthFieldAreRefused) {
  Write("src/a.txt", "alpha");
  const std::string fixture = Path("fixture.zip");
  MakeZip(fixture, {{"keep.txt", "kept"}});
  const auto before = ReadFileBytes(fixture);
  std::string cyrillic;
  // The name takes 80000 bytes in UTF-8 but 40000 once stored. It must be accepted, which shows
  // that the limit of 65535 applies to the converted bytes and not to the name as the handler
  // gives it.
  for (int i = 0; i < 40000; ++i) cyrillic += "\xD1\x8F";  // one cp1251 byte, two in UTF-8
  struct Case {
    std::string Name;
    size_t StoredLength;  // 0: refused
  } cases[] = {
      {std::string(65535, 'n'), 65535},
      {std::string(65536, 'n'), 0},
      {cyrillic, 40000},
  };
  for (const Case& c : cases) {
    const std::string zipPath = Path("long.zip");
    // Each case starts from the same one-entry archive. The long entry of an accepted case would
    // otherwise still be there for the next one, and the byte comparison for a refused name would
    // fail.
    fs::copy_file(fixture, zipPath, fs::copy_options::overwrite_existing);
    TTestArchiver zip;
    Open(zip, zipPath);
    zip.SetBaseDir(Path("src"));
    zip.OnStoreFile = [&](TZipBaseArchiver&, std::string& name, uint32_t&, std::string&,
                          const std::string&) { name = c.Name; };
    // Stays empty if nothing is thrown. A refused case then fails on the message search below, and
    // an accepted case fails if any text was caught, so the try block needs no failure call of its
    // own.
    std::string message;
    try {
      zip.AddByMask("*.*", kBookSearchAttr, "");
    } catch (const EZipException& e) {
      message = e.what();
      EXPECT_EQ(e.NativeError(), 60);
    }
    zip.Close();
    if (c.StoredLength == 0) {
      EXPECT_NE(message.find("ZipF: Stored name of \"" + Path("src/a.txt") + "\" is longer than 65535 bytes"),
                std::string::npos)
          << message;
      EXPECT_EQ(ReadFileBytes(zipPath), before);
      continue;
    }
    EXPECT_EQ(message, "");
    EXPECT_EQ(UnzipComplaintsBesidesLongNames(testsupport::CheckArchive(zipPath)), "");
    const auto entries = testsupport::ReadArchiveWithPython(zipPath);
    // The new entry is appended after keep.txt, so index 1 is the long name. The count has to be
    // asserted before entries[1] is read.
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[1].Name.size(), c.StoredLength);
    EXPECT_EQ(std::string(entries[1].Data.begin(), entries[1].Data.end()), "alpha");
  }
}

// ---- The items ----

TEST_F(AddFilesTest, ExistingNamesKeepTheirPlaceAndNewOnesAreAppended) {
  const std::string zipPath = Path("t.jar");
  MakeZip(zipPath, {{"META-INF/", ""}, {"META-INF/MANIFEST.MF", "old manifest"}, {"Reader.class", "code"}});
  Write("src/a.txt", "alpha");
  Write("src/META-INF/MANIFEST.MF", "new manifest");

  TTestArchiver zip;
  Open(zip, zipPath);
  zip.SetBaseDir(Path("src"));
  zip.BeginUpdate();  // holds the commit back, so the items can be seen
  zip.AddByMask("*.*", kBookSearchAttr, "");
  ASSERT_EQ(zip.ItemNames(), (Names{"META-INF/", "META-INF/MANIFEST.MF", "Reader.class", "a.txt"}));
  TZipDirArray& dir = zip.CurrentDir();
  // The search finds a.txt first, yet it ends up last because existing entries keep their slots.
  // The folder and the manifest are marked as replaced and Reader.class is not pending. Operation
  // is compared for pending items only.
  struct Expect {
    bool Pending;
    uint8_t Operation;
  } expected[] = {{true, opReplace}, {true, opReplace}, {false, 0}, {true, opAdd}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(dir.ItemPtr(i).Pending, expected[i].Pending) << i;
    if (expected[i].Pending) {
      EXPECT_EQ(dir.ItemPtr(i).Operation, expected[i].Operation) << i;
    }
  }
  EXPECT_EQ(dir.ItemPtr(1).SourceFileName, Path("src/META-INF/MANIFEST.MF"));
  EXPECT_EQ(dir.ItemPtr(0).SourceFileName, Path("src/META-INF/"));
  // The commit that BeginUpdate held back runs here, so everything read from disk has to come
  // after this call.
  zip.EndUpdate();
  zip.Close();

  EXPECT_EQ(testsupport::CheckArchive(zipPath), "");
  const auto entries = testsupport::ReadArchiveWithPython(zipPath);
  EXPECT_EQ(NamesOf(entries), (Names{"META-INF/", "META-INF/MANIFEST.MF", "Reader.class", "a.txt"}));
  EXPECT_EQ(DataOf(entries, "META-INF/MANIFEST.MF"), "new manifest");
  EXPECT_EQ(DataOf(entries, "Reader.class"), "code");
}

TEST_F(AddFilesTest, NameThatDiffersOnlyInCaseReplacesUnderTheNewSpelling) {
  const std::string zipPath = Path("t.zip");
  // README.TXT is placed first, so removing it and appending the new file would show up as a
  // change of order, not just as a change of name.
  MakeZip(zipPath, {{"README.TXT", "old"}, {"b.txt", "b"}});
  Write("src/ReadMe.txt", "new");
  AddAllAndClose(zipPath, Path("src"));
  const auto entries = testsupport::ReadArchiveWithPython(zipPath);
  EXPECT_EQ(NamesOf(entries), (Names{"ReadMe.txt", "b.txt"}));
  EXPECT_EQ(DataOf(entries, "ReadMe.txt"), "new");
}

TEST_F(AddFilesTest, ItemFieldsOfFilesAndFolders) {
  Write("src/a.txt", "alpha");
  Write("src/pic.png", "png");
  Write("src/dir/in.txt", "in");
  SetLocalTime(Path("src/a.txt"), 2015, 3, 4);
  // Set after dir/in.txt has been written, because creating a file in a folder updates the
  // folder's own time. A date in 2001 is far from the present, so a folder entry that took it
  // would fail the range check below.
  SetLocalTime(Path("src/dir"), 2001, 1, 1);
  fs::permissions(Path("src/pic.png"), fs::perms::owner_write, fs::perm_options::remove);

  TTestArchiver zip;
  zip.SetCompressionLevel(TZipCompressionLevel::clMax);
  zip.SetNoCompressionMasks({"*.png"});
  Open(zip, Path("t.zip"));
  zip.SetBaseDir(Path("src"));
  zip.BeginUpdate();
  // Read just before and just after the call so the folder's time can be checked as a range. DOS
  // times advance in steps of two seconds, so the limits may be equal to it and the comparisons
  // have to be inclusive.
  const uint32_t before = platform::CurrentDosDateTime();
  zip.AddByMask("*.*", kBookSearchAttr, "");
  const uint32_t after = platform::CurrentDosDateTime();
  ASSERT_EQ(zip.ItemNames(), (Names{"a.txt", "pic.png", "dir/", "dir/in.txt"}));

  const TDirItem& file = zip.CurrentDir().ItemPtr(0);
  EXPECT_EQ(file.Signature, CentralFileHeaderSignature);
  EXPECT_EQ(file.Method, MethodDeflated);
  EXPECT_EQ(file.CompressionMode, 9);
  EXPECT_EQ(file.Flags, 0);
  // The usual starting value of a CRC-32. The commit is still held back, so the file's data has
  // not been summed yet; a folder has no data and starts at 0.
  EXPECT_EQ(file.Crc32, 0xFFFFFFFFu);
  EXPECT_EQ(file.ExternalAttributes, platform::faArchive);
  EXPECT_EQ(file.VersionNeeded, VersionOemNames);
  EXPECT_EQ(file.NameLength, 5);
  // The DOS date forms the upper 16 bits and the time the lower 16, the same layout that FileAge
  // gives. Packed this way, a later moment is also a larger number, which the folder check below
  // relies on.
  EXPECT_EQ((uint32_t{file.ModDate} << 16) | file.ModTime, *platform::FileAge(Path("src/a.txt")));

  const TDirItem& stored = zip.CurrentDir().ItemPtr(1);
  EXPECT_EQ(stored.Method, MethodStored);
  EXPECT_EQ(stored.CompressionMode, 0);
  EXPECT_EQ(stored.ExternalAttributes, platform::faArchive | platform::faReadOnly);

  const TDirItem& folder = zip.CurrentDir().ItemPtr(2);
  EXPECT_EQ(folder.Method, MethodStored);
  EXPECT_EQ(folder.CompressionMode, 0);
  EXPECT_EQ(folder.Flags, FlagDirectory);
  EXPECT_EQ(folder.Crc32, 0u);
  EXPECT_EQ(folder.ExternalAttributes, platform::faDirectory);
  EXPECT_EQ(folder.NameLength, 4);
  // The time of the call, never the folder's own.
  const uint32_t folderTime = (uint32_t{folder.ModDate} << 16) | folder.ModTime;
  EXPECT_GE(folderTime, before);
  EXPECT_LE(folderTime, after);

  zip.EndUpdate();
  zip.Close();
  fs::permissions(Path("src/pic.png"), fs::perms::owner_write, fs::perm_options::add);
  EXPECT_EQ(testsupport::CheckArchive(Path("t.zip")), "");
  EXPECT_EQ(DataOf(testsupport::ReadArchiveWithPython(Path("t.zip")), "dir/in.txt"), "in");
}

// The entries are dated 2010; the files on disk 2005 or 2015. Each case has
// its own entry and file in one archive, added by a call of its own.
TEST_F(AddFilesTest, OverwriteModesDecideByModeAndDate) {
  using O = TZipOverwriteMode;
  struct Case {
    O Mode;
    int FileYear;
    bool Replaced;
  } cases[] = {
      {O::omAlways, 2005, true}, {O::omNever, 2015, false},  {O::omIfNewer, 2015, true},
      {O::omIfNewer, 2005, false}, {O::omIfOlder, 2005, true}, {O::omIfOlder, 2015, false},
  };
  const std::string zipPath = Path("t.zip");
  std::vector<std::pair<std::string, std::string>> entries;
  for (size_t i = 0; i < std::size(cases); ++i) {
    const std::string name = "m" + std::to_string(i) + ".txt";
    entries.emplace_back(name, "old");
    Write("src/" + name, "new");
    SetLocalTime(Path("src/" + name), cases[i].FileYear, 1, 1);
  }
  MakeZip(zipPath, entries);

  TTestArchiver zip;
  Open(zip, zipPath);
  zip.SetBaseDir(Path("src"));
  for (size_t i = 0; i < std::size(cases); ++i) {
    // No update is open here, so each AddByMask commits before it returns. The file can therefore
    // be compared right after the call, without waiting for Close.
    const auto before = ReadFileBytes(zipPath);
    zip.Options().SetOverwriteMode(cases[i].Mode);
    zip.AddByMask("m" + std::to_string(i) + ".txt", kBookSearchAttr, "");
    // A kept entry leaves nothing to write.
    if (!cases[i].Replaced) {
      EXPECT_EQ(ReadFileBytes(zipPath), before) << i;
    }
  }
  zip.Close();
  EXPECT_EQ(testsupport::CheckArchive(zipPath), "");
  const auto written = testsupport::ReadArchiveWithPython(zipPath);
  ASSERT_EQ(written.size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    // Replaced entries keep their place, so index i is still the entry of case i in the archive
    // that was written.
    EXPECT_EQ(written[i].Name, entries[i].first);
    EXPECT_EQ(std::string(written[i].Data.begin(), written[i].Data.end()), cases[i].Replaced ? "new" : "old")
        << "mode " << static_cast<int>(cases[i].Mode) << " file year " << cases[i].FileYear;
  }
}

// Each case has its own three entries in one archive, added by a call of
// its own.
TEST_F(AddFilesTest, PromptedOverwriteFollowsTheAnswers) {
  using A = platform::TOverwriteAnswer;
  using O = TZipOverwriteMode;
  // Files are offered in the order a, b, c. In the second case a is kept, b is answered with
  // YesToAll and c is replaced without a question: two questions, "nyy", and the mode is left at
  // omAlways. Closing the question counts as No for that one file and leaves the mode alone.
  struct Case {
    std::vector<A> Answers;
    size_t Asked;
    std::string Replaced;  // per entry a, b, c: 'y' replaced, 'n' kept
    O ModeAfter;
  } cases[] = {
      {{A::Yes, A::No, A::Closed}, 3, "ynn", O::omPrompt},
      {{A::No, A::YesToAll}, 2, "nyy", O::omAlways},
      {{A::Yes, A::NoToAll}, 2, "ynn", O::omNever},
  };
  // The letter tells the three entries of a case apart and the digit is the case: nameOf('b', 1)
  // is "b1.txt". The mask "?1.txt" then picks a1, b1 and c1 and nothing from the other cases.
  auto nameOf = [](char letter, size_t i) { return std::string(1, letter) + std::to_string(i) + ".txt"; };
  std::vector<std::pair<std::string, std::string>> entries;
  for (size_t i = 0; i < std::size(cases); ++i) {
    for (char letter : {'a', 'b', 'c'}) {
      entries.emplace_back(nameOf(letter, i), "old");
      Write("src/" + nameOf(letter, i), "new");
    }
  }
  const std::string zipPath = Path("t.zip");
  MakeZip(zipPath, entries);

  TTestArchiver zip;
  Open(zip, zipPath);
  zip.SetBaseDir(Path("src"));
  for (size_t i = 0; i < std::size(cases); ++i) {
    platform::TScriptedPrompt prompt;
    prompt.OverwriteAnswers.assign(cases[i].Answers.begin(), cases[i].Answers.end());
    platform::TPromptGuard guard(&prompt);
    // Has to be set again for each case, because YesToAll and NoToAll change the option itself.
    // Without it the cases after the second would ask nothing.
    zip.Options().SetOverwriteMode(O::omPrompt);
    zip.AddByMask("?" + std::to_string(i) + ".txt", kBookSearchAttr, "");
    EXPECT_EQ(zip.Options().OverwriteMode(), cases[i].ModeAfter) << i;
    ASSERT_EQ(prompt.Asked.size(), cases[i].Asked) << i;
    EXPECT_EQ(prompt.Asked[0],
              "Overwrite file \"" + nameOf('a', i) + "\" with \"" + Path("src/" + nameOf('a', i)) + "\"");
  }
  zip.Close();

  EXPECT_EQ(testsupport::CheckArchive(zipPath), "");
  const auto written = testsupport::ReadArchiveWithPython(zipPath);
  for (size_t i = 0; i < std::size(cases); ++i) {
    std::string replaced;
    for (char letter : {'a', 'b', 'c'}) replaced += DataOf(written, nameOf(letter, i)) == "new" ? 'y' : 'n';
    EXPECT_EQ(replaced, cases[i].Replaced) << i;
  }
}

// ---- Failures ----

TEST_F(AddFilesTest, FailingHandlerLeavesArchiveFolderAndLockAsTheyWere) {
  const std::string zipPath = Path("t.zip");
  MakeZip(zipPath, {{"a.txt", "old"}});
  const auto before = ReadFileBytes(zipPath);
  Write("src/a.txt", "new");
  Write("src/b.txt", "new");
  ASSERT_TRUE(platform::SetCurrentDir(dir_.Path()));
  const std::string cwd = platform::GetCurrentDir();

  TTestArchiver zip;
  Open(zip, zipPath);
  zip.SetBaseDir("src");
  int offered = 0;
  zip.OnConfirmProcessFile = [&](TZipBaseArchiver&, const std::string&, TZipProcessOperation, bool&) {
    // Throws on the second file, when a.txt has already been accepted as a replacement. The checks
    // below therefore show that work already done is taken back, not just that nothing was
    // started.
    if (++offered == 2) throw std::runtime_error("handler failed");
  };
  EXPECT_THROW(zip.AddByMask("*.*", kBookSearchAttr, ""), std::runtime_error);

  EXPECT_EQ(offered, 2);
  EXPECT_EQ(platform::GetCurrentDir(), cwd);
  // A level left above 0 would go on holding back the commits of later calls.
  EXPECT_EQ(zip.BatchLevel(), 0);
  EXPECT_EQ(zip.ItemNames(), Names{"a.txt"});
  EXPECT_FALSE(zip.CurrentDir().ItemPtr(0).Pending);
  bool lockFree = false;
  // Tried from another thread because a thread that already owns a lock can't test it reliably: a
  // recursive one would let it in again. The join makes lockFree ready to read.
  std::thread([&] {
    lockFree = ArchiverLock.try_lock();
    if (lockFree) ArchiverLock.unlock();
  }).join();
  EXPECT_TRUE(lockFree);
  zip.Close();
  EXPECT_EQ(ReadFileBytes(zipPath), before);
}

TEST_F(AddFilesTest, AddingNeedsAnOpenArchive) {
  TTestArchiver zip;
  try {
    zip.AddByMask("*.*", kBookSearchAttr, "");
    // Reached only if AddByMask returns normally; without it the test would pass when no exception
    // is thrown.
    ADD_FAILURE() << "no exception";
  } catch (const EZipException& e) {
    EXPECT_EQ(e.NativeError(), 13);
  }
}

// ---- The book builder's use ----

TEST_F(AddFilesTest, BookBuilderCallsGiveTheMidletEntries) {
  // The template as the JDK makes a JAR: META-INF/ and its manifest first.
  Write("tpl/Reader.class", "code");
  Write("tpl/manifest.txt", "Main-Class: Reader\n");
  const std::string jarPath = Path("Midlets/Book.jar");
  fs::create_directories(Path("Midlets"));
  // With "cfm" the archive name comes before the manifest, in the order of the letters f and m.
  // "-C" makes jar change into tpl first, so the class is stored as Reader.class without a folder
  // in front.
  const testsupport::CommandResult jar =
      testsupport::Run("jar cfm " + ShellQuote(jarPath) + " " + ShellQuote(Path("tpl/manifest.txt")) +
                       " -C " + ShellQuote(Path("tpl")) + " Reader.class");
  ASSERT_EQ(jar.ExitCode, 0) << jar.Output;
  ASSERT_EQ(EntryNames(jarPath), (Names{"META-INF/", "META-INF/MANIFEST.MF", "Reader.class"}));

  Write("Temp/Data0.txt", "index");
  Write("Temp/Data1.txt", "page 1");
  Write("Temp/Data12.txt", "page 12");
  Write("Temp/RSData.txt", "ets\\Book");
  Write("Temp/META-INF/MANIFEST.MF", "MIDlet-Name: Book\n");
  Write("pics/cover.png", "cover");
  Write("pics/sub/x.png", "x");
  Write("pics/readme.txt", "not a picture");
  ASSERT_TRUE(platform::SetCurrentDir(dir_.Path()));

  TTestArchiver zip;
  // Relative to the current folder set above, as is the base folder "Temp", while the pictures are
  // given by a full path. Both forms have to work within one open archive.
  zip.SetFileName("Midlets/Book.jar");
  zip.SetCompressionLevel(TZipCompressionLevel::clMax);
  zip.Open();
  zip.SetBaseDir("Temp");
  zip.AddByMask("*.*", kBookSearchAttr, "");
  zip.SetBaseDir(Path("pics"));
  // Names are now relative to pics, so the cover is stored at the top level. The mask differs from
  // "*.*", so sub/x.png is added without an entry for sub/, and readme.txt is left out.
  zip.AddByMask("*.png", kBookSearchAttr, "");
  zip.Close();

  EXPECT_EQ(testsupport::CheckArchive(jarPath), "");
  const auto entries = testsupport::ReadArchiveWithPython(jarPath);
  EXPECT_EQ(NamesOf(entries), (Names{"META-INF/", "META-INF/MANIFEST.MF", "Reader.class", "Data0.txt", "Data1.txt",
                                     "Data12.txt", "RSData.txt", "cover.png", "sub/x.png"}));
  EXPECT_EQ(DataOf(entries, "META-INF/MANIFEST.MF"), "MIDlet-Name: Book\n");
  EXPECT_EQ(DataOf(entries, "Data12.txt"), "page 12");
  EXPECT_EQ(DataOf(entries, "sub/x.png"), "x");
  // The system reports the current folder with links resolved, so the expected path is resolved as
  // well before the two are compared.
  EXPECT_EQ(platform::GetCurrentDir(), fs::canonical(dir_.Path()).string());
}

}  // namespace
}  // namespace archiver
