#include "platform/Path.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/TestSupport.h"

namespace {

using namespace platform;

// Windows reads a backslash as a separator and roots a path in a drive or a
// server's share; POSIX reads a backslash as part of a name.
#ifdef _WIN32
constexpr bool kWindows = true;
#else
constexpr bool kWindows = false;
#endif

TEST(Path, RelativePathTable) {
  struct Case {
    const char* Base;
    const char* Target;
    const char* Relative;
  } cases[] = {
      {"/a/b", "/a/b/c.txt", "c.txt"},
      {"/a/b/", "/a/b/c.txt", "c.txt"},                // base with or without '/'
      {"/a/b", "/a/b/sub/deep/c.txt", "sub/deep/c.txt"},
      {"/a/b", "/a/x/c.txt", "../x/c.txt"},
      {"/a/b/c", "/a/x/y/z.png", "../../x/y/z.png"},
      {"/a/b", "/q.txt", "../../q.txt"},
      {"/", "/a/c.txt", "a/c.txt"},
      {"/a/b", "/a/b/", ""},                           // the base itself
      {"/a/b", "/a/b/sub/", "sub/"},                    // a folder target keeps its '/'
      {"/a/b", "/a/bc/f", "../bc/f"},                   // folders compare whole, not as prefixes
      {"/a/B", "/a/b/f", "../b/f"},                     // and with case
      {"/a//b/", "/a/b//f", "f"},                       // repeated separators
      {"/a/b", "rel/f", "rel/f"},                       // no common root: unchanged
      {"/a/Привет", "/a/Привет/глава 1.txt", "глава 1.txt"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ExtractRelativePath(c.Base, c.Target), c.Relative) << c.Base << " -> " << c.Target;
}

TEST(Path, ExpandFileNameFoldsDotsAndSeparators) {
  testsupport::TempDir dir;
  testsupport::CurrentDirGuard guard;
  ASSERT_TRUE(SetCurrentDir(dir.Path()));
  const std::string cwd = GetCurrentDir();
  ASSERT_TRUE(IsAbsolutePath(cwd));
  const std::string parent = cwd.substr(0, cwd.rfind('/'));
  // "/x" is on the current folder's drive.
  const std::string drive = kWindows ? cwd.substr(0, 2) : "";

  struct Case {
    std::string Name, Full;
  } cases[] = {
      {"f.txt", cwd + "/f.txt"},
      {"./f.txt", cwd + "/f.txt"},
      {"a/./b/../f.txt", cwd + "/a/f.txt"},
      {"../f.txt", parent + "/f.txt"},
      {"a//b///f", cwd + "/a/b/f"},
      {"sub/", cwd + "/sub/"},
      {"sub/..", cwd},
      {"", cwd},
      {".", cwd},
      {"/x/y/../../z", drive + "/z"},
      {"/..", drive + "/"},
      {"/../..//x/.", drive + "/x"},
      {"/", drive + "/"},
      {"/a\\b/c", kWindows ? drive + "/a/b/c" : "/a\\b/c"},  // POSIX: a backslash is part of a name
  };
  for (const auto& c : cases) EXPECT_EQ(ExpandFileName(c.Name), c.Full) << "'" << c.Name << "'";
}

TEST(Path, NamePartsAndTrailingDelimiters) {
  struct Case {
    const char* Path;
    const char* FileName;
    const char* FilePath;
    const char* Included;
    const char* Excluded;
  } cases[] = {
      {"/a/b.txt", "b.txt", "/a/", "/a/b.txt/", "/a/b.txt"},
      {"/a/b/", "", "/a/b/", "/a/b/", "/a/b"},
      {"b.txt", "b.txt", "", "b.txt/", "b.txt"},
      {"/", "", "/", "/", "/"},
      {"//", "", "//", "//", kWindows ? "//" : "/"},  // Windows: the start of a server's share
      {"", "", "", "/", ""},
      {"a\\b", kWindows ? "b" : "a\\b", kWindows ? "a\\" : "", "a\\b/", "a\\b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Path);
    EXPECT_EQ(ExtractFileName(c.Path), c.FileName);
    EXPECT_EQ(ExtractFilePath(c.Path), c.FilePath);
    EXPECT_EQ(IncludeTrailingPathDelimiter(c.Path), c.Included);
    EXPECT_EQ(ExcludeTrailingPathDelimiter(c.Path), c.Excluded);
  }
  EXPECT_TRUE(IsPathDelimiter('/'));
  EXPECT_EQ(IsPathDelimiter('\\'), kWindows);
  EXPECT_FALSE(IsAbsolutePath("a/b"));
  EXPECT_EQ(IsAbsolutePath("\\a"), kWindows);
  EXPECT_FALSE(IsAbsolutePath(""));
}

#ifdef _WIN32
TEST(Path, DrivesAndServerSharesOnWindows) {
  struct Case {
    const char* Name;
    const char* Full;
  } cases[] = {
      {"C:\\books\\..\\x.txt", "C:/x.txt"},
      {"d:/a/./b\\", "d:/a/b/"},
      {"C:\\..\\..", "C:/"},  // nothing above a drive's root
      {"\\\\server\\share\\a\\..\\b", "//server/share/b"},
      {"//server/share/../..", "//server/share/"},  // nor above a share
      {"C:\\Книги\\Глава 1.txt", "C:/Книги/Глава 1.txt"},
  };
  for (const auto& c : cases) EXPECT_EQ(ExpandFileName(c.Name), c.Full) << c.Name;
  EXPECT_TRUE(IsAbsolutePath("C:\\x"));
  EXPECT_TRUE(IsAbsolutePath("\\\\server\\share"));
  EXPECT_FALSE(IsAbsolutePath("C:x"));  // the drive's own current folder: relative
  EXPECT_EQ(ExcludeTrailingPathDelimiter("C:\\"), "C:\\");
  EXPECT_EQ(ExcludeTrailingPathDelimiter("C:\\a\\"), "C:\\a");
  EXPECT_EQ(ExtractFileName("C:\\books\\a.txt"), "a.txt");
  EXPECT_EQ(ExtractFilePath("C:\\books\\a.txt"), "C:\\books\\");
  EXPECT_EQ(ExtractRelativePath("C:/a/b", "C:\\a\\c\\f.png"), "../c/f.png");
  EXPECT_EQ(ExtractRelativePath("C:/a", "D:/a/f.png"), "D:/a/f.png");  // another drive: unchanged
}
#endif

TEST(Path, CurrentFolderChangesOnlyToExistingFolders) {
  testsupport::TempDir dir;
  testsupport::CurrentDirGuard guard;
  testsupport::WriteFile(dir / "file", "x");
  ASSERT_TRUE(SetCurrentDir(dir.Path()));
  const std::string here = GetCurrentDir();
  EXPECT_NE(here.back(), '/');

  EXPECT_FALSE(SetCurrentDir(dir / "missing"));
  EXPECT_FALSE(SetCurrentDir(dir / "file"));
  EXPECT_FALSE(SetCurrentDir(""));
  EXPECT_EQ(GetCurrentDir(), here);

  ASSERT_TRUE(SetCurrentDir("/"));
  // Windows: the root of a drive (which one "/" means is the system's
  // choice; wine takes its drive for the Unix root).
  const std::string root = GetCurrentDir();
  if (kWindows) {
    EXPECT_EQ(root.size(), 3u) << root;
    EXPECT_EQ(root.substr(1), ":/") << root;
  } else {
    EXPECT_EQ(root, "/");
  }
}

}  // namespace

namespace {

// Windows opens a device, never a file, by these names; POSIX has no such
// names.
TEST(Path, ReservedNamesAreWindowsDevices) {
  struct Case {
    const char* Name;
    bool Reserved;
  } cases[] = {
      {"CON", true},      {"con.txt", true},  {"Nul", true},           {"PRN.fb2", true},
      {"aux.tar.gz", true}, {"COM1", true},   {"lpt9.epub", true},     {"CON .txt", true},
      {"COM0", false},    {"COM10", false},   {"CONSOLE.txt", false},  {"ICON.txt", false},
      {"Книга.txt", false}, {"con_x.txt", false}, {"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(IsReservedFileName(c.Name), kWindows && c.Reserved);
  }
}

TEST(Path, ShownPathUsesTheSystemsSeparator) {
  EXPECT_EQ(ShownPath("C:/Мои книги/Midlets"), kWindows ? "C:\\Мои книги\\Midlets" : "C:/Мои книги/Midlets");
  EXPECT_EQ(ShownPath("//server/share/a.txt"), kWindows ? "\\\\server\\share\\a.txt" : "//server/share/a.txt");
  EXPECT_EQ(ShownPath("plain"), "plain");
}

}  // namespace
