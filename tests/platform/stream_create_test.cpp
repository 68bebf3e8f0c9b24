// Create mode cuts a file only when it has bytes: an empty file (a fresh
// page) is left untouched, so that closing it does not wait for the disk.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "platform/Stream.h"
#include "tests/support/TestSupport.h"

namespace platform {
namespace {

TEST(FileStreamCreate, CutsOnlyAFileThatHasBytes) {
  testsupport::TempDir dir;
  namespace fs = std::filesystem;
  // Whole seconds: Windows keeps a file's time in 100-nanosecond steps.
  const auto past = std::chrono::floor<std::chrono::seconds>(fs::file_time_type::clock::now() - std::chrono::hours(48));

  const std::string empty = dir / "empty.txt";
  testsupport::WriteFile(empty, std::string());
  fs::last_write_time(empty, past);
  { TFileStream created(empty, TFileMode::fmCreate); }
  // A truncation would have stamped the file with the present time.
  EXPECT_EQ(fs::last_write_time(empty), past);

  const std::string full = dir / "full.txt";
  testsupport::WriteFile(full, std::string("old bytes"));
  fs::last_write_time(full, past);
  {
    TFileStream created(full, TFileMode::fmCreate);
    EXPECT_EQ(created.Size(), 0);
    created.WriteBuffer("new", 3);
  }
  EXPECT_EQ(testsupport::ReadFileString(full), "new");
  EXPECT_NE(fs::last_write_time(full), past);
}

}  // namespace
}  // namespace platform
