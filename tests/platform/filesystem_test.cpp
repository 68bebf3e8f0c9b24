/*
 * Runs the platform's file functions against real files: wildcard matching, folder listings,
 * attributes, packed DOS times, copying, temporary files, folder locks and the refusal of FIFOs
 * and devices. Tests that touch the disk build a small tree in a TempDir, call a function and
 * compare the answer with a literal or with a second function of the same API. The time zone,
 * current folder and TMPDIR belong to the whole process, so a test that changes one has to restore
 * it for those that run after it.
 */
#include "platform/FileSystem.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <ctime>
#include <string>
#include <vector>

#include "platform/Path.h"
#include "platform/Stream.h"
#include "platform/SystemFile.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace platform;
using testsupport::TempDir;
using testsupport::WriteFile;

// Keeps the order of the listing, so comparing its result checks sorting as well as filtering.
std::vector<std::string> Names(const std::vector<TSearchRec>& found) {
  std::vector<std::string> names;
  for (const auto& rec : found) names.push_back(rec.Name);
  return names;
}

// Sets TZ for one test and puts the previous value back afterwards.
class TimeZoneGuard {
 public:
  explicit TimeZoneGuard(const char* zone) {
    // The value is copied into a string because the setenv below may invalidate the pointer getenv
    // returned.
    if (const char* old = std::getenv("TZ")) saved_ = old, hadValue_ = true;
    setenv("TZ", zone, 1);
    // The C library caches the zone; tzset makes it read TZ again.
    tzset();
  }
  // Nested guards unwind in reverse: an inner one puts back the outer one's zone, then the outer
  // one restores the value from before the test.
  ~TimeZoneGuard() {
    if (hadValue_)
      setenv("TZ", saved_.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }

 private:
  std::string saved_;
  // Tells an unset TZ from one set to an empty string, since saved_ is empty in both cases.
  bool hadValue_ = false;
};

// A pattern must cover the whole name, and a star may have to grow. For "abxbc" against "a*bc", an
// empty star matches the first 'b' but then meets 'x' instead of 'c'; only when the star takes
// "bx" does the rest fit.
TEST(FileSystem, WildcardRulesOfASingleName) {
  struct Case {
    const char* Name;
    const char* Pattern;
    bool Match;
  } cases[] = {
      {"README", "*.*", true},  // no dot, still every name
      {"a.b.c", "*.*", true},
      {"readme", "readme.*", true},
      {"readme.txt", "readme.*", true},
      {"readme", "*.txt", false},
      {"Data1.TXT", "*.txt", true},
      {"data1.txt", "DATA?.TXT", true},
      {"data10.txt", "data?.txt", false},
      {"data.txt", "data?.txt", false},
      {"a.b.PNG", "*.png", true},
      {"a.png.bak", "*.png", false},
      {"abc", "a*b*c", true},
      {"abxbc", "a*bc", true},
      {"abc", "a*bcd", false},
      {"ЖУК.txt", "жук.txt", false},  // only ASCII letters ignore case
      {"жук.txt", "?ук.txt", true},    // '?' takes a whole UTF-8 character
      {"x", "", false},
      {"[a]", "[a]", true},
  };
  for (const auto& c : cases) EXPECT_EQ(WildcardMatch(c.Name, c.Pattern), c.Match) << c.Name << " ~ " << c.Pattern;
}

TEST(FileSystem, ListFolderFiltersSortsAndDescribes) {
  TempDir dir;
  // Five bytes go into each file, which is the size checked further down.
  for (const char* name : {"b.txt", "A.TXT", "c.dat", "README", ".hidden", "a.txt"}) WriteFile(dir / name, "12345");
  ASSERT_TRUE(CreateDir(dir / "Sub"));
  ASSERT_TRUE(CreateDir(dir / ".git"));
  const std::string p = dir.Path() + "/";

  // Plain listing: no folders, no dot files, sorted without regard to ASCII
  // case (names equal apart from case in byte order).
  EXPECT_EQ(Names(ListFolder(p + "*.*", 0)), (std::vector<std::string>{"A.TXT", "a.txt", "b.txt", "c.dat", "README"}));
  // faHidden adds the dot files to the ordinary ones; it does not select them alone.
  EXPECT_EQ(Names(ListFolder(p + "*.*", faHidden)),
            (std::vector<std::string>{".hidden", "A.TXT", "a.txt", "b.txt", "c.dat", "README"}));
  // The folder .git is listed without faHidden while the file .hidden stays out: a leading dot
  // hides files, not folders.
  EXPECT_EQ(Names(ListFolder(p + "*", faDirectory)),
            (std::vector<std::string>{".git", "A.TXT", "a.txt", "b.txt", "c.dat", "README", "Sub"}));
  EXPECT_EQ(Names(ListFolder(p + "?.TXT", faAnyFile)), (std::vector<std::string>{"A.TXT", "a.txt", "b.txt"}));
  EXPECT_TRUE(ListFolder(p + "*.none", faAnyFile).empty());
  EXPECT_TRUE(ListFolder(dir / "missing/*.*", faAnyFile).empty());

  for (const auto& rec : ListFolder(p + "*", faAnyFile)) {
    EXPECT_NE(rec.Name, ".");
    EXPECT_NE(rec.Name, "..");
    if (rec.Name == "Sub" || rec.Name == ".git") {
      // Exact equality, so .git must not carry faHidden either.
      EXPECT_EQ(rec.Attr, faDirectory) << rec.Name;
    } else {
      EXPECT_EQ(rec.Size, 5u) << rec.Name;
      EXPECT_EQ(rec.Attr, rec.Name == ".hidden" ? faArchive | faHidden : faArchive) << rec.Name;
      EXPECT_EQ(rec.Time, *FileAge(p + rec.Name));
    }
  }

  // Without a folder part the current folder is listed.
  testsupport::CurrentDirGuard guard;
  // The guard is declared after dir and so is destroyed first, before the temporary folder goes
  // away.
  ASSERT_TRUE(SetCurrentDir(dir / "Sub"));
  WriteFile(dir / "Sub/inner.txt", "");
  EXPECT_EQ(Names(ListFolder("*.txt", 0)), std::vector<std::string>{"inner.txt"});
}

TEST(FileSystem, AttributesFollowOwnerWriteBitDotNamesAndLinks) {
  TempDir dir;
  WriteFile(dir / "plain", "x");
  WriteFile(dir / "locked", "x");
  // Mode 0444 clears the owner's write bit, which is what faReadOnly reports.
  ASSERT_EQ(chmod((dir / "locked").c_str(), 0444), 0);
  WriteFile(dir / ".dot", "x");
  ASSERT_TRUE(CreateDir(dir / "folder"));
  // A relative link target is resolved from the link's own folder, so "locked" means the file
  // beside it.
  ASSERT_EQ(symlink("locked", (dir / "link-to-file").c_str()), 0);
  ASSERT_EQ(symlink("folder", (dir / "link-to-folder").c_str()), 0);

  EXPECT_EQ(FileGetAttr(dir / "plain"), faArchive);
  EXPECT_EQ(FileGetAttr(dir / "locked"), faArchive | faReadOnly);
  EXPECT_EQ(FileGetAttr(dir / ".dot"), faArchive | faHidden);
  EXPECT_EQ(FileGetAttr(dir / "folder"), faDirectory);
  EXPECT_EQ(FileGetAttr(dir / "folder/"), faDirectory);
  // Attributes come from the link's target: the read-only bit here is that of "locked".
  EXPECT_EQ(FileGetAttr(dir / "link-to-file"), faArchive | faReadOnly);
  EXPECT_EQ(FileGetAttr(dir / "link-to-folder"), faDirectory);
  EXPECT_EQ(FileGetAttr(dir / "missing"), kInvalidAttributes);

  EXPECT_TRUE(FileExists(dir / "link-to-file"));
  EXPECT_FALSE(FileExists(dir / "folder"));
  EXPECT_TRUE(DirectoryExists(dir / "link-to-folder"));
  EXPECT_FALSE(DirectoryExists(dir / "plain"));
  EXPECT_EQ(FileSize(dir / "plain"), 1u);
  // No value, rather than 0, keeps a missing file distinct from an empty one.
  EXPECT_EQ(FileSize(dir / "missing"), std::nullopt);
}

// The high half packs years since 1980, month and day; the low half packs hours, minutes and
// seconds divided by two. So 2009 is stored as 29 and 37 seconds as 18, which reads back as 36.
// Moments outside 1980 to 2107 take the nearest value that fits.
TEST(FileSystem, DosDateTimeOfKnownMomentsAndClamping) {
  TimeZoneGuard utc("UTC");
  struct Case {
    std::time_t Moment;
    uint32_t Dos;
  } cases[] = {
      // 2009-07-15 13:45:37 UTC: date (29<<9 | 7<<5 | 15), time (13<<11 | 45<<5 | 18).
      {1247665537, (29u << 9 | 7u << 5 | 15u) << 16 | (13u << 11 | 45u << 5 | 18u)},
      {315532800, 0x00210000},                // 1980-01-01 00:00:00, the first moment
      {315532799, 0x00210000},                // one second earlier is clamped
      {0, 0x00210000},                        // 1970
      {-1000000000, 0x00210000},              // before 1970
      {4354819199, 0xFF9FBF7D},               // 2107-12-31 23:59:59 -> :58
      {4354819200, 0xFF9FBF7D},               // 2108 is clamped
  };
  for (const auto& c : cases)
    EXPECT_EQ(DateTimeToDosDateTime(c.Moment), c.Dos) << std::hex << "moment " << std::dec << c.Moment;

  // Local time, not UTC: the same moment three hours east.
  TimeZoneGuard moscow("MSK-3");
  // POSIX zone strings count hours west of Greenwich, so "MSK-3" lies three hours east and 13:45
  // becomes 16:45 on the same date.
  EXPECT_EQ(DateTimeToDosDateTime(1247665537), (29u << 9 | 7u << 5 | 15u) << 16 | (16u << 11 | 45u << 5 | 18u));
}

TEST(FileSystem, FileAgeReadsTheLastWriteTime) {
  TimeZoneGuard utc("UTC");
  TempDir dir;
  WriteFile(dir / "f", "x");
  // The first entry is the access time, the second the modification time.
  struct timespec times[2] = {{1247665537, 0}, {1247665537, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, (dir / "f").c_str(), times, 0), 0);
  EXPECT_EQ(FileAge(dir / "f"), DateTimeToDosDateTime(1247665537));
  EXPECT_EQ(FileAge(dir / "missing"), std::nullopt);

  // Clock readings on both sides bracket the call, so a tick during the test cannot fail it.
  // Packed values compare in time order because the year sits in the highest bits.
  const uint32_t before = DateTimeToDosDateTime(std::time(nullptr));
  const uint32_t now = CurrentDosDateTime();
  EXPECT_GE(now, before);
  EXPECT_LE(now, DateTimeToDosDateTime(std::time(nullptr)));
}

TEST(FileSystem, FoldersAndFilesAreCreatedCopiedAndRemoved) {
  TempDir dir;
  EXPECT_TRUE(CreateDir(dir / "d"));
  EXPECT_TRUE(CreateDir(dir / "d"));  // already there
  EXPECT_FALSE(CreateDir(dir / "x/y"));  // one level only
  WriteFile(dir / "file", "x");
  EXPECT_FALSE(CreateDir(dir / "file"));

  WriteFile(dir / "d/inner", "x");
  EXPECT_FALSE(RemoveDir(dir / "d"));  // not empty
  // DeleteFile refuses a folder; only RemoveDir takes one away.
  EXPECT_FALSE(DeleteFile(dir / "d"));
  EXPECT_TRUE(DeleteFile(dir / "d/inner"));
  EXPECT_FALSE(DeleteFile(dir / "d/inner"));
  EXPECT_TRUE(RemoveDir(dir / "d"));
  EXPECT_FALSE(DirectoryExists(dir / "d"));

  WriteFile(dir / "src", "source bytes");
  // The old content is 24 bytes and the new 12, so a copy that did not cut the target would leave
  // a visible tail.
  WriteFile(dir / "dst", "older and longer content");
  EXPECT_FALSE(CopyFile(dir / "src", dir / "dst", false));
  EXPECT_EQ(testsupport::ReadFileString(dir / "dst"), "older and longer content");
  EXPECT_TRUE(CopyFile(dir / "src", dir / "dst", true));
  EXPECT_EQ(testsupport::ReadFileString(dir / "dst"), "source bytes");
  EXPECT_TRUE(CopyFile(dir / "src", dir / "new", false));
  EXPECT_EQ(testsupport::ReadFileString(dir / "new"), "source bytes");
  EXPECT_EQ(FileAge(dir / "new"), FileAge(dir / "src"));
  EXPECT_FALSE(CopyFile(dir / "missing", dir / "other", true));
  // A failed copy must not leave an empty target behind.
  EXPECT_FALSE(FileExists(dir / "other"));

  // Copying a file onto itself must not empty it, not even through a link.
  ASSERT_EQ(symlink("src", (dir / "alias").c_str()), 0);
  EXPECT_FALSE(CopyFile(dir / "src", dir / "src", true));
  // The two paths differ as text, so only comparing the files themselves reveals that they are
  // one.
  EXPECT_FALSE(CopyFile(dir / "alias", dir / "src", true));
  EXPECT_EQ(testsupport::ReadFileString(dir / "src"), "source bytes");

  // A read-only source gives a writable copy; a read-only target is refused.
  ASSERT_EQ(chmod((dir / "src").c_str(), 0444), 0);
  EXPECT_TRUE(CopyFile(dir / "src", dir / "copy", false));
  EXPECT_EQ(FileGetAttr(dir / "copy") & faReadOnly, 0u);
  // The overwrite flag permits replacing an existing file but does not override its read-only
  // state.
  EXPECT_FALSE(CopyFile(dir / "dst", dir / "src", true));
  EXPECT_EQ(testsupport::ReadFileString(dir / "src"), "source bytes");
}

TEST(FileSystem, TemporaryFilesAreNewEmptyAndPrefixed) {
  TempDir dir;
  const std::string first = CreateTempFile(dir.Path(), "FC");
  const std::string second = CreateTempFile(dir.Path(), "FC");
  for (const auto& path : {first, second}) {
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(ExtractFilePath(path), dir.Path() + "/");
    EXPECT_EQ(ExtractFileName(path).substr(0, 2), "FC");
    EXPECT_TRUE(FileExists(path));
    EXPECT_EQ(FileSize(path), 0u);
  }
  EXPECT_NE(first, second);

  // A relative folder still gives a full path.
  testsupport::CurrentDirGuard guard;
  ASSERT_TRUE(SetCurrentDir(dir.Path()));
  ASSERT_TRUE(CreateDir("rel"));
  // The expected folder is read back from the system, which may spell it differently from
  // dir.Path() when links are involved.
  EXPECT_EQ(ExtractFilePath(CreateTempFile("rel", "FC")), GetCurrentDir() + "/rel/");

  // Failure is reported as an empty path.
  EXPECT_EQ(CreateTempFile(dir / "missing", "FC"), "");
}

TEST(FileSystem, TemporaryFolderComesFromTmpdirWhenItIsAFolder) {
  TempDir dir;
  const char* old = std::getenv("TMPDIR");
  // Copied before setenv can invalidate the pointer; afterwards old only tells whether the
  // variable was set.
  const std::string saved = old ? old : "";
  // The trailing slash is added on purpose: SystemTempDir must return the folder without it.
  setenv("TMPDIR", (dir.Path() + "/").c_str(), 1);
  EXPECT_EQ(SystemTempDir(), dir.Path());
  // An empty folder argument stands for the system's temporary folder.
  const std::string temp = CreateTempFile("", "FC");
  EXPECT_EQ(ExtractFilePath(temp), dir.Path() + "/");
  setenv("TMPDIR", (dir / "missing").c_str(), 1);
  EXPECT_EQ(SystemTempDir(), "/tmp");
  if (old)
    setenv("TMPDIR", saved.c_str(), 1);
  else
    unsetenv("TMPDIR");
}

TEST(FileSystem, ProgramDirHoldsTheRunningProgram) {
  const std::string dir = ProgramDir();
  ASSERT_FALSE(dir.empty());
  EXPECT_EQ(dir.back(), '/');
  // Ties the test to its executable's name: renaming the target breaks this line.
  EXPECT_TRUE(FileExists(dir + "filesystem_test"));
}

}  // namespace

namespace {

// Whether another process can take the folder's lock right now.
bool OtherProcessGetsLock(const std::string& folder) {
  // LOCK_NB makes the probe return at once instead of waiting. Exit code 3 means the lock is
  // taken; another error ends Python with a different code, which the check below reports. A lock
  // the probe does get ends with its process.
  const std::string script =
      "import fcntl, os, sys\n"
      "fd = os.open(sys.argv[1], os.O_RDONLY)\n"
      "try:\n"
      "    fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)\n"
      "except BlockingIOError:\n"
      "    sys.exit(3)\n";
  const testsupport::CommandResult r = testsupport::RunPython(script, {folder});
  EXPECT_TRUE(r.ExitCode == 0 || r.ExitCode == 3) << r.Output;
  return r.ExitCode == 0;
}

TEST(FileSystem, AFolderLockKeepsOthersOutWhileItLives) {
  TempDir dir;
  // The link stands beside the temporary folder, not inside it, so the test unlinks it itself.
  ASSERT_EQ(symlink(dir.Path().c_str(), (dir.Path() + "-link").c_str()), 0);
  {
    const TFolderLock first(dir.Path());
    EXPECT_FALSE(first.Busy());
    EXPECT_FALSE(OtherProcessGetsLock(dir.Path()));
    // Another holder in this process, and the same folder under another
    // spelling, find it taken.
    EXPECT_TRUE(TFolderLock(dir.Path()).Busy());
    EXPECT_TRUE(TFolderLock(dir.Path() + "-link/.").Busy());
  }
  unlink((dir.Path() + "-link").c_str());
  // The inner scope has ended, and with it the lock held by first.
  EXPECT_TRUE(OtherProcessGetsLock(dir.Path()));
  EXPECT_FALSE(TFolderLock(dir.Path()).Busy());
  // Nothing to lock is no reason to stop the caller.
  EXPECT_FALSE(TFolderLock(dir / "missing").Busy());
}

}  // namespace

// A FIFO or a device under a file's name is refused at once, whatever the
// file is opened for, and says why; it is never waited on (a FIFO without a
// writer would hold the opener for good). Nothing is replaceable but a
// regular file or nothing.
TEST(FileSystem, OnlyRegularFilesOpenAndNothingWaitsOnAFifo) {
  namespace fs = std::filesystem;
  testsupport::TempDir dir;
  const std::string fifo = dir / "pipe";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  // One special file made by the test and one that the system provides.
  for (const std::string& path : {fifo, std::string("/dev/null")}) {
    for (const platform::TFileOpen how : {platform::TFileOpen::Read, platform::TFileOpen::WriteExisting}) {
      int error = 0;
      EXPECT_FALSE(platform::TSystemFile::Open(path, how, error).IsOpen()) << path;
      EXPECT_EQ(error, ENXIO) << path;
    }
    for (const platform::TFileMode mode : {platform::TFileMode::fmOpenRead, platform::TFileMode::fmOpenReadWriteDenyWrite}) {
      try {
        platform::TFileStream stream(path, mode);
        ADD_FAILURE() << path << " opened as a stream";
      } catch (const platform::EStreamError& error) {
        // The stream has no error argument, so the reason must appear in the exception's text.
        EXPECT_NE(std::string(error.what()).find(platform::SystemReason(ENXIO)), std::string::npos) << error.what();
      }
    }
    EXPECT_EQ(platform::PathKind(path), platform::TPathKind::Special) << path;
  }
  testsupport::WriteFile(dir / "plain", std::string("bytes"));
  fs::create_directory(dir / "folder");
  struct TCase {
    std::string Path;
    bool Replaceable;
    int Error;
  } cases[] = {
      {dir / "plain", true, 0}, {dir / "absent", true, 0}, {fifo, false, ENXIO}, {dir / "folder", false, EISDIR}};
  for (const TCase& c : cases) {
    int error = 0;
    // An absent path counts as replaceable with error 0, since nothing there would be lost; a
    // folder is refused with EISDIR.
    EXPECT_EQ(platform::CanReplace(c.Path, error), c.Replaceable) << c.Path;
    EXPECT_EQ(error, c.Error) << c.Path;
  }
  EXPECT_EQ(platform::PathKind(dir / "plain"), platform::TPathKind::File);
  EXPECT_EQ(platform::PathKind(dir / "absent"), platform::TPathKind::Missing);
}
