#include "app/core/BookRun.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/CodePage.h"
#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

class TRecordingLog : public book::TRunLog {
 public:
  void Clear() override {
    ++Clears;
    Lines.clear();
  }
  void AddLine(const std::string& utf8) override { Lines.push_back(utf8); }
  void Repaint() override { ++Repaints; }

  bool Mentions(const std::string& text) const {
    for (const std::string& line : Lines) {
      if (line.find(text) != std::string::npos) return true;
    }
    return false;
  }

  std::vector<std::string> Lines;
  int Clears = 0;
  int Repaints = 0;
};

// A working folder with a book in it; the template is an ordinary file
// unless a test takes it away.
class BookRunTest : public ::testing::Test {
 protected:
  BookRunTest() {
    Settings.SourcePath = Dir / "Война и мир.txt";
    Settings.BookName = "VojnaIMir";
    Settings.WorkDir = Dir.Path();
    testsupport::WriteFile(Settings.SourcePath, platform::Utf8ToAnsi("Глава 1\nТекст книги.\n"));
    testsupport::WriteFile(Dir / "Zandora.dat", std::string("PK\x05\x06", 4) + std::string(18, '\0'));
  }

  book::TRunStatus Convert() { return Builder.ConvertBook(Settings, Log); }

  testsupport::TempDir Dir;
  book::TBookSettings Settings;
  book::TBookBuilder Builder;
  TRecordingLog Log;
};

TEST_F(BookRunTest, NoNameOrNoSourceDoesNothing) {
  Log.Lines = {"earlier run"};
  const struct {
    const char* Name;
    std::string BookName;
    std::string SourcePath;
  } cases[] = {
      {"empty name", "", Settings.SourcePath},
      {"no source file", "VojnaIMir", Dir / "missing.txt"},
      {"source is a folder", "VojnaIMir", Dir.Path()},
  };
  for (const auto& c : cases) {
    Settings.BookName = c.BookName;
    Settings.SourcePath = c.SourcePath;
    EXPECT_EQ(Convert(), book::TRunStatus::rsNotStarted) << c.Name;
  }
  EXPECT_EQ(Log.Clears, 0);
  EXPECT_EQ(Log.Lines, std::vector<std::string>{"earlier run"});
  EXPECT_FALSE(fs::exists(Dir / "Midlets"));
}

TEST_F(BookRunTest, ARefusedNameWritesNothing) {
  for (const char* name : {"..", "../Book", "a/b", "Book\r\nX: y", "a,b"}) {
    Settings.BookName = name;
    EXPECT_EQ(Convert(), book::TRunStatus::rsFailed) << name;
    ASSERT_EQ(Log.Lines.size(), 1u) << name;
    EXPECT_EQ(Log.Lines[0].rfind("Ошибка: Имя мидлета", 0), 0u) << Log.Lines[0];
  }
  EXPECT_FALSE(fs::exists(Dir / "Midlets"));
  EXPECT_FALSE(fs::exists(Dir / "Temp"));
  EXPECT_FALSE(fs::exists(Dir.Path() + "/../Book.jar"));
}

TEST_F(BookRunTest, AFailedPageWriteStopsTheRunWithoutSuccess) {
  fs::create_directories(Dir / "Temp/Data1.txt");
  EXPECT_EQ(Convert(), book::TRunStatus::rsFailed);
  ASSERT_EQ(Log.Lines.size(), 3u);
  EXPECT_EQ(Log.Clears, 1);
  EXPECT_EQ(Log.Lines[0], "Генерация книги \"Война и мир.\"");  // three characters cut: the dot stays
  EXPECT_EQ(Log.Lines[1], "");
  EXPECT_EQ(Log.Lines[2], "Ошибка: не удалось записать файл \"" + (Dir / "Temp/Data1.txt") + "\"");
  EXPECT_FALSE(Log.Mentions("успешно"));
  EXPECT_FALSE(fs::exists(Dir / "Midlets/VojnaIMir.jad"));
}

TEST_F(BookRunTest, AMissingTemplateStopsTheRunBeforeAnyArchive) {
  fs::remove(Dir / "Zandora.dat");
  EXPECT_EQ(Convert(), book::TRunStatus::rsFailed);
  EXPECT_TRUE(Log.Mentions("не найден шаблон читалки \"" + (Dir / "Zandora.dat") + "\""));
  EXPECT_FALSE(Log.Mentions("успешно"));
  EXPECT_TRUE(fs::is_directory(Dir / "Midlets"));
  EXPECT_TRUE(fs::is_empty(Dir / "Midlets"));
  // The volume's pages stay in Temp/ for a look at what went wrong.
  EXPECT_TRUE(fs::exists(Dir / "Temp/Data1.txt"));
}

TEST_F(BookRunTest, ABookOver256MiBIsRefused) {
  {
    std::ofstream big(Settings.SourcePath, std::ios::binary | std::ios::trunc);
  }
  fs::resize_file(Settings.SourcePath, book::kMaxBookSize + 1);  // sparse: no disk used
  EXPECT_EQ(Convert(), book::TRunStatus::rsFailed);
  ASSERT_EQ(Log.Lines.size(), 1u);
  EXPECT_NE(Log.Lines[0].find("268435456"), std::string::npos) << Log.Lines[0];
  EXPECT_FALSE(fs::exists(Dir / "Temp"));
}

}  // namespace
