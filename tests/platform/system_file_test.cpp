/*
 * Checks the platform layer's file and folder calls against real temporary directories: opening,
 * reading, renaming, removing, syncing and measuring. Most of these calls return success as a
 * value and put the reason for a failure in an int passed by reference, which SystemReason turns
 * into text for a failed check. The tests compare that int with ENOENT and EEXIST, so callers can
 * rely on errno codes. Several tests set it back to 0 first, so that a code left by an earlier
 * call cannot satisfy the comparison.
 */
#include "platform/SystemFile.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <thread>

#include "platform/FileSystem.h"
#include "platform/Stream.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace platform;
using testsupport::ReadFileString;
using testsupport::TempDir;
using testsupport::WriteFile;

// Gathers blocks from the file's current position until Read gives 0, the end, or a negative
// count, a failure. The sign is tested before the cast, since a negative count would turn into a
// huge size_t. The check is an EXPECT because gtest's ASSERT macros return void and cannot stand
// in a function with a result.
std::string ReadWhole(TSystemFile& file) {
  std::string text;
  char block[7];  // small, so that the loop goes round more than once
  int error = 0;
  for (;;) {
    const int64_t n = file.Read(block, sizeof block, error);
    EXPECT_GE(n, 0) << SystemReason(error);
    if (n <= 0) return text;
    text.append(block, static_cast<size_t>(n));
  }
}

TEST(SystemFile, BytesComeBackUnchanged) {
  TempDir dir;
  // A text-mode file would end at 0x1A and turn "\n" into "\r\n".
  static constexpr char kBytes[] = "line\r\nnext\n\x1A" "after\0zero\xFF";
  // The explicit length carries the embedded zero, where a plain C string would stop; the 1 taken
  // off is the literal's own terminator. The literal is split after \x1A because the hex escape
  // would otherwise take in the "af" of "after".
  const std::string bytes(kBytes, sizeof kBytes - 1);
  int error = 0;
  {
    TSystemFile file = TSystemFile::Open(dir / "data", TFileOpen::CreateNew, error);
    ASSERT_TRUE(file.IsOpen()) << SystemReason(error);
    ASSERT_TRUE(file.WriteAll(bytes.data(), bytes.size(), error)) << SystemReason(error);
    EXPECT_TRUE(file.Sync(error)) << SystemReason(error);
    EXPECT_TRUE(file.Close(error)) << SystemReason(error);
    EXPECT_FALSE(file.IsOpen());
  }
  TSystemFile file = TSystemFile::Open(dir / "data", TFileOpen::Read, error);
  ASSERT_TRUE(file.IsOpen()) << SystemReason(error);
  uint64_t size = 0;
  // Starts as the wrong answer, so that false below proves Describe wrote it.
  bool folder = true;
  ASSERT_TRUE(file.Describe(size, folder, error));
  EXPECT_EQ(size, bytes.size());
  EXPECT_FALSE(folder);
  EXPECT_EQ(ReadWhole(file), bytes);
}

TEST(SystemFile, EachWayOfOpeningMeetsAnExistingAndAMissingName) {
  TempDir dir;
  WriteFile(dir / "old", "old bytes");
  struct Case {
    TFileOpen How;
    bool OpensExisting;  // and what it leaves of the old bytes
    const char* Left;
    bool OpensMissing;
    int MissingError;
  } cases[] = {
      {TFileOpen::Read, true, "old bytes", false, ENOENT},
      {TFileOpen::Write, true, "", true, 0},
      {TFileOpen::WriteExisting, true, "", false, ENOENT},
      {TFileOpen::CreateNew, false, "old bytes", true, 0},
  };
  // Both names are set up anew each round: Write and WriteExisting empty "old", while Write and
  // CreateNew leave a "new" behind.
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.How));
    WriteFile(dir / "old", "old bytes");
    DeleteFile(dir / "new");
    int error = 0;
    // The opened file is a temporary, gone at the end of the statement and so before the bytes are
    // read back below.
    EXPECT_EQ(TSystemFile::Open(dir / "old", c.How, error).IsOpen(), c.OpensExisting);
    if (!c.OpensExisting) {
      EXPECT_EQ(error, EEXIST);
    }
    EXPECT_EQ(ReadFileString(dir / "old"), c.Left);
    error = 0;
    EXPECT_EQ(TSystemFile::Open(dir / "new", c.How, error).IsOpen(), c.OpensMissing);
    // For the two ways that create the file this expects 0, so a successful open must not leave a
    // code behind.
    EXPECT_EQ(error, c.MissingError);
    EXPECT_EQ(FileExists(dir / "new"), c.OpensMissing);
  }
}

TEST(SystemFile, AFolderOpenedForReadingSaysSo) {
  TempDir dir;
  int error = 0;
  // Open does not refuse a folder, so a caller that needs a file has to ask Describe.
  TSystemFile file = TSystemFile::Open(dir.Path(), TFileOpen::Read, error);
  ASSERT_TRUE(file.IsOpen()) << SystemReason(error);
  uint64_t size = 0;
  bool folder = false;
  ASSERT_TRUE(file.Describe(size, folder, error));
  EXPECT_TRUE(folder);
}

TEST(SystemFile, SizesPastFourGibibytes) {
  TempDir dir;
  // 5 GiB + 3 is 5,368,709,123; cut to 32 bits it would read 1,073,741,827, so a narrow size
  // anywhere on the way shows. The int64_t matters too: 5 << 30 overflows an int.
  constexpr int64_t kSize = (int64_t{5} << 30) + 3;
  {
    TFileStream stream(dir / "sparse", TFileMode::fmCreate);
    stream.SetSize(kSize);  // a hole: no disk space is taken
  }
  int error = 0;
  TSystemFile file = TSystemFile::Open(dir / "sparse", TFileOpen::Read, error);
  uint64_t size = 0;
  bool folder = true;
  ASSERT_TRUE(file.Describe(size, folder, error)) << SystemReason(error);
  EXPECT_EQ(size, static_cast<uint64_t>(kSize));
  uint64_t seen = 0;
  EXPECT_EQ(EntryKind(dir / "sparse", &seen), TEntryKind::File);
  EXPECT_EQ(seen, static_cast<uint64_t>(kSize));
}

TEST(SystemFile, RenameReplacesTheTargetInOneStep) {
  TempDir dir;
  WriteFile(dir / "new", "new");
  WriteFile(dir / "target", "old");
  int error = 0;
  ASSERT_TRUE(RenameOver(dir / "new", dir / "target", error)) << SystemReason(error);
  EXPECT_EQ(ReadFileString(dir / "target"), "new");
  EXPECT_FALSE(FileExists(dir / "new"));
  // Also when nothing had the name yet.
  WriteFile(dir / "second", "second");
  ASSERT_TRUE(RenameOver(dir / "second", dir / "fresh", error)) << SystemReason(error);
  EXPECT_EQ(ReadFileString(dir / "fresh"), "second");

  error = 0;
  // A rename that fails must leave the target as the first rename made it.
  EXPECT_FALSE(RenameOver(dir / "gone", dir / "target", error));
  EXPECT_EQ(error, ENOENT);
  EXPECT_EQ(ReadFileString(dir / "target"), "new");
}

TEST(SystemFile, RemovingAMissingFileIsNoFailure) {
  TempDir dir;
  WriteFile(dir / "file", "x");
  int error = 0;
  EXPECT_TRUE(RemoveFileIfAny(dir / "file", error)) << SystemReason(error);
  EXPECT_FALSE(FileExists(dir / "file"));
  // Success means that no such file is there, not that one was removed; a missing parent folder
  // counts the same.
  EXPECT_TRUE(RemoveFileIfAny(dir / "file", error));
  EXPECT_TRUE(RemoveFileIfAny(dir / "no-folder/file", error));
  // A folder is not a file to remove.
  ASSERT_TRUE(CreateDir(dir / "folder"));
  EXPECT_FALSE(RemoveFileIfAny(dir / "folder", error));
  EXPECT_NE(error, 0);
  EXPECT_TRUE(DirectoryExists(dir / "folder"));
}

TEST(SystemFile, FoldersMadeOnceAndUnique) {
  TempDir dir;
  int error = 0;
  EXPECT_TRUE(MakeFolder(dir / "one", error)) << SystemReason(error);
  EXPECT_TRUE(DirectoryExists(dir / "one"));
  // An existing folder is a failure here, and a plain file of that name gives the same EEXIST, so
  // the code alone does not tell a caller that the folder is ready to use.
  EXPECT_FALSE(MakeFolder(dir / "one", error));
  EXPECT_EQ(error, EEXIST);
  WriteFile(dir / "file", "x");
  EXPECT_FALSE(MakeFolder(dir / "file", error));
  EXPECT_EQ(error, EEXIST);
  error = 0;
  // Parents are not made along the way.
  EXPECT_FALSE(MakeFolder(dir / "missing/child", error));
  EXPECT_EQ(error, ENOENT);

  const std::string first = MakeUniqueFolder(dir / "run-XXXXXX", error);
  const std::string second = MakeUniqueFolder(dir / "run-XXXXXX", error);
  ASSERT_FALSE(first.empty()) << SystemReason(error);
  ASSERT_FALSE(second.empty()) << SystemReason(error);
  EXPECT_NE(first, second);
  for (const std::string& made : {first, second}) {
    EXPECT_TRUE(DirectoryExists(made)) << made;
    // rfind with position 0 is a test for the prefix. With the equal length below, it shows that
    // the X's are replaced in place and nothing is appended.
    EXPECT_EQ(made.rfind(dir / "run-", 0), 0u) << made;
    EXPECT_EQ(made.size(), (dir / "run-XXXXXX").size()) << made;
  }
  error = 0;
  EXPECT_TRUE(MakeUniqueFolder(dir / "missing/run-XXXXXX", error).empty());
  EXPECT_EQ(error, ENOENT);
}

TEST(SystemFile, EntryKindDoesNotFollowTheName) {
  TempDir dir;
  WriteFile(dir / "file", "12345");
  ASSERT_TRUE(CreateDir(dir / "folder"));
  uint64_t size = 0;
  EXPECT_EQ(EntryKind(dir / "file", &size), TEntryKind::File);
  EXPECT_EQ(size, 5u);
  EXPECT_EQ(EntryKind(dir / "folder"), TEntryKind::Folder);
  EXPECT_EQ(EntryKind(dir / "nothing"), TEntryKind::Missing);
  // A path that runs through a plain file is simply Missing, not an error of its own.
  EXPECT_EQ(EntryKind(dir / "file/below"), TEntryKind::Missing);
}

TEST(SystemFile, SyncingAFileAndAFolder) {
  TempDir dir;
  WriteFile(dir / "file", "x");
  int error = 0;
  EXPECT_TRUE(SyncPath(dir / "file", false, error)) << SystemReason(error);
  EXPECT_TRUE(SyncPath(dir.Path(), true, error)) << SystemReason(error);
  error = 0;
  EXPECT_FALSE(SyncPath(dir / "nothing", false, error));
  EXPECT_EQ(error, ENOENT);
}

TEST(SystemFile, FreeSpaceOfAFolderAndOfNone) {
  TempDir dir;
  EXPECT_TRUE(FreeSpace(dir.Path()).has_value());
  // No value, rather than 0, keeps "could not be asked" apart from a full disk.
  EXPECT_FALSE(FreeSpace(dir / "nothing").has_value());
}

TEST(SystemFile, UsableCoresAreSomeOfTheMachine) {
  const int cores = UsableCores();
  EXPECT_GE(cores, 1);
  // hardware_concurrency may return 0 when it cannot tell, and then there is no upper bound to
  // check.
  if (const unsigned all = std::thread::hardware_concurrency(); all > 0) {
    EXPECT_LE(static_cast<unsigned>(cores), all);
  }
}

}  // namespace
