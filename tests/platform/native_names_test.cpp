// Names in any script between our UTF-8 and the system: std::filesystem
// paths through the one helper, and book arguments with wildcards, which
// only Windows leaves for the program to expand.
#include "platform/FsPath.h"

#include <gtest/gtest.h>

#include <string>
#include <system_error>
#include <vector>

#include "platform/Arguments.h"
#include "platform/FileSystem.h"
#include "platform/SystemFile.h"
#include "tests/support/TestSupport.h"

namespace {

#ifdef _WIN32
constexpr bool kWindows = true;
#else
constexpr bool kWindows = false;
#endif

void Touch(const std::string& path) {
  int error = 0;
  ASSERT_TRUE(platform::TSystemFile::Open(path, platform::TFileOpen::CreateNew, error).IsOpen()) << path << " " << error;
}

TEST(FsPath, CyrillicNamesReachTheFileSystemWhole) {
  testsupport::TempDir dir;
  const std::string folder = dir / "Мои книги";
  ASSERT_TRUE(platform::CreateDir(folder));
  Touch(folder + "/Палата №6.txt");
  std::error_code error;
  EXPECT_TRUE(std::filesystem::is_regular_file(platform::FsPath(folder + "/Палата №6.txt"), error));
  std::vector<std::string> listed;
  for (const auto& entry : std::filesystem::directory_iterator(platform::FsPath(folder), error)) {
    listed.push_back(platform::FsUtf8(entry.path().filename()));
  }
  EXPECT_FALSE(error) << error.message();
  EXPECT_EQ(listed, std::vector<std::string>{"Палата №6.txt"});
  EXPECT_TRUE(std::filesystem::remove_all(platform::FsPath(folder), error) == 2u && !error);
  EXPECT_FALSE(platform::DirectoryExists(folder));
}

TEST(BookArguments, WildcardsAreExpandedWhereTheShellLeavesThem) {
  testsupport::TempDir dir;
  const std::string folder = dir / "Книги";
  ASSERT_TRUE(platform::CreateDir(folder));
  for (const char* name : {"Б.fb2", "а.fb2", "в.txt", "Г.FB2"}) Touch(folder + "/" + name);
  ASSERT_TRUE(platform::CreateDir(folder + "/папка.fb2"));
  const std::string pattern = folder + "/*.fb2";
  const std::vector<std::string> expanded = platform::ExpandBookArgument(pattern);
  if (kWindows) {
    // Files only, in the listing's order, each with the folder as given.
    EXPECT_EQ(expanded, (std::vector<std::string>{folder + "/Б.fb2", folder + "/Г.FB2", folder + "/а.fb2"}));
  } else {
    EXPECT_EQ(expanded, std::vector<std::string>{pattern});
  }
  // No match, and a name without a pattern: as given, for the run to tell.
  EXPECT_EQ(platform::ExpandBookArgument(folder + "/*.epub"), std::vector<std::string>{folder + "/*.epub"});
  EXPECT_EQ(platform::ExpandBookArgument("нет.txt"), std::vector<std::string>{"нет.txt"});
}

}  // namespace
