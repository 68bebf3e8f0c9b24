#include "platform/Path.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/TestSupport.h"

namespace {

using namespace platform;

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
      {"/x/y/../../z", "/z"},
      {"/..", "/"},
      {"/../..//x/.", "/x"},
      {"/", "/"},
      {"/a\\b/c", "/a\\b/c"},  // a backslash is part of a name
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
      {"//", "", "//", "//", "/"},
      {"", "", "", "/", ""},
      {"a\\b", "a\\b", "", "a\\b/", "a\\b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Path);
    EXPECT_EQ(ExtractFileName(c.Path), c.FileName);
    EXPECT_EQ(ExtractFilePath(c.Path), c.FilePath);
    EXPECT_EQ(IncludeTrailingPathDelimiter(c.Path), c.Included);
    EXPECT_EQ(ExcludeTrailingPathDelimiter(c.Path), c.Excluded);
  }
  EXPECT_TRUE(IsPathDelimiter('/'));
  EXPECT_FALSE(IsPathDelimiter('\\'));
  EXPECT_FALSE(IsAbsolutePath("a/b"));
  EXPECT_FALSE(IsAbsolutePath("\\a"));
  EXPECT_FALSE(IsAbsolutePath(""));
}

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
  EXPECT_EQ(GetCurrentDir(), "/");
}

}  // namespace
