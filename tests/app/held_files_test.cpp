// The volume's files held in memory: WriteBookFile keeps what goes below the
// hold's folder and writes everything else; a volume packed from the hold is
// the volume packed from the folder (the same bytes but for the times the
// files get), and a volume whose folder holds anything else is packed from
// the folder, with the held files written there first.
#include "app/core/pack/HeldFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "app/core/pack/FileWriter.h"
#include "app/core/pages/FullIndex.h"
#include "app/core/pack/Midlet.h"
#include "app/core/place/RunFiles.h"
#include "app/core/pages/Paging.h"
#include "app/core/prepare/PrepareText.h"
#include "archiver/ZipMemoryEntries.h"
#include "platform/CodePage.h"
#include "platform/FileSystem.h"
#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

std::vector<std::string> Listing(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code ignored;
  for (const auto& entry : fs::recursive_directory_iterator(folder, ignored))
    names.push_back(fs::relative(entry.path(), folder).string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(FileHoldTest, HoldsWhatGoesBelowItsFolderAndWritesTheRest) {
  const testsupport::TempDir dir;
  const std::string folder = dir / "run";
  fs::create_directories(folder);
  {
    book::TFileHold hold(folder);
    hold.Clock = [] { return std::time_t{1700000000}; };
    struct TCase {
      std::string Path;
      bool Held;
    };
    const TCase cases[] = {
        {folder + "/Data1.txt", true},
        {folder + "/META-INF/MANIFEST.MF", true},
        {folder + "/Data1.txt", true},  // written again: the later bytes count
        {dir / "elsewhere.txt", false},
        {folder + "/../beside.txt", false},
        {folder + "//double.txt", false},
        {folder + "/./dot.txt", false},
    };
    for (const TCase& c : cases) {
      SCOPED_TRACE(c.Path);
      book::WriteBookFile(c.Path, c.Path);
      EXPECT_EQ(fs::exists(c.Path), !c.Held);
    }
    // A file named as a held file's folder, or below a held file, is left
    // to the disk, which refuses the clash as it would in the folder.
    EXPECT_FALSE(hold.Put(folder + "/META-INF", "x", 1));
    EXPECT_FALSE(hold.Put(folder + "/Data1.txt/inner", "x", 1));
    EXPECT_EQ(Listing(folder), (std::vector<std::string>{"dot.txt", "double.txt"}));
    std::vector<archiver::TMemoryFile> files = hold.TakeAll();
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0].Name, "Data1.txt");
    EXPECT_EQ(std::string(files[0].Bytes.begin(), files[0].Bytes.end()), folder + "/Data1.txt");
    EXPECT_EQ(files[0].DateTime, platform::DateTimeToDosDateTime(1700000000));
    EXPECT_EQ(files[1].Name, "META-INF/MANIFEST.MF");
    EXPECT_TRUE(hold.Empty());

    book::WriteBookFile(folder + "/sub/a.txt", std::string("aa"));
    book::WriteBookFile(folder + "/b.txt", std::string("b"));
    EXPECT_TRUE(hold.Forget(folder + "/b.txt"));
    EXPECT_FALSE(hold.Forget(folder + "/b.txt"));
    book::WriteBookFile(folder + "/c.txt", std::string("c"));
    hold.Spill();
    EXPECT_TRUE(hold.Empty());
    EXPECT_EQ(testsupport::ReadFileString(folder + "/sub/a.txt"), "aa");
    EXPECT_EQ(testsupport::ReadFileString(folder + "/c.txt"), "c");
    EXPECT_FALSE(fs::exists(folder + "/b.txt"));
    // Held again after the spill.
    book::WriteBookFile(folder + "/d.txt", std::string("d"));
    EXPECT_FALSE(fs::exists(folder + "/d.txt"));
  }
  // Without a hold, the disk.
  book::WriteBookFile(folder + "/e.txt", std::string("e"));
  EXPECT_TRUE(fs::exists(folder + "/e.txt"));
}

uint16_t U16(const Bytes& b, size_t at) { return static_cast<uint16_t>(b.at(at) | b.at(at + 1) << 8); }
uint32_t U32(const Bytes& b, size_t at) { return U16(b, at) | static_cast<uint32_t>(U16(b, at + 2)) << 16; }

// The archive with every entry's date-time zeroed: a file on disk gets its
// time from the file system, a held one from the clock when it is put.
Bytes WithoutTimes(Bytes archive) {
  const size_t end = archive.size() - 22;
  EXPECT_EQ(U32(archive, end), 0x06054B50u);
  size_t at = U32(archive, end + 16);
  for (size_t i = 0, count = U16(archive, end + 10); i < count; ++i) {
    EXPECT_EQ(U32(archive, at), 0x02014B50u);
    const size_t local = U32(archive, at + 42);
    for (size_t k = 0; k < 4; ++k) archive[at + 12 + k] = archive[local + 10 + k] = 0;
    at += 46 + U16(archive, at + 28) + U16(archive, at + 30) + U16(archive, at + 32);
  }
  return archive;
}

class HeldVolumeTest : public ::testing::Test {
 protected:
  HeldVolumeTest() {
    const std::string script =
        "import sys, zipfile\n"
        "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:\n"
        "    z.writestr('META-INF/MANIFEST.MF', 'Manifest-Version: 1.0\\r\\n')\n"
        "    z.writestr('Veldo.class', bytes(range(256)) * 4)\n";
    const testsupport::CommandResult made = testsupport::RunPython(script, {Template});
    EXPECT_EQ(made.ExitCode, 0) << made.Output;
  }

  // Pages a book of many chapters gives, written as a run writes them, and
  // packed into Midlets of a folder of its own.
  Bytes MakeVolume(const std::string& name, bool held, int threads, const std::string& extra = {}) {
    const std::string work = Dir / name;
    book::TMidletPaths paths;
    paths.TempDir = work + "/Temp";
    paths.MidletsDir = work + "/Midlets";
    paths.TemplatePath = Template;
    paths.Threads = threads;
    fs::create_directories(paths.TempDir);
    fs::create_directories(paths.MidletsDir);
    std::optional<book::TFileHold> hold;
    if (held) paths.Held = &hold.emplace(paths.TempDir);

    std::string text;
    for (int i = 1; i <= 40; ++i) {
      text += "\n\n\nГлава " + std::to_string(i) + "\n";
      for (int line = 0; line < 60 + i; ++line)
        text += "Строка " + std::to_string(line) + " главы, в которой что-то происходит.\n";
    }
    book::TTextBuffers buffers;
    const std::string ansi = platform::Utf8ToAnsi(text);
    buffers.TextBuf.assign(ansi.begin(), ansi.end());
    buffers.TextBuf.resize(std::max(book::kMinBufferSize, ansi.size() + 1), 0);
    buffers.WorkBuf.resize(book::kMinBufferSize);
    book::PrepareText(buffers);
    book::TFullIndex index(paths.TempDir);
    book::TSplitSettings split;
    split.TempDir = paths.TempDir;
    split.Pages = &index;
    int pages = 0;
    split.PagesWritten = &pages;
    book::TChapterTable chapters;
    EXPECT_FALSE(book::SplitVolume(buffers, 0, chapters, split));
    EXPECT_GT(pages, 10);
    if (held) {
      EXPECT_EQ(Listing(paths.TempDir), std::vector<std::string>{});
      EXPECT_FALSE(hold->Empty());
    }
    if (!extra.empty()) testsupport::WriteFile(paths.TempDir + "/" + extra, std::string("beside the pages"));
    const std::unique_ptr<book::TVolumeOutput> output = book::MakeMidlet("Book", paths, {});
    if (held) {
      EXPECT_TRUE(hold->Empty());
    }
    // Packed from memory, nothing was written into the folder.
    if (held && extra.empty()) {
      EXPECT_EQ(Listing(paths.TempDir), std::vector<std::string>{});
    }
    const std::string& jar = output->JarTemp();
    EXPECT_EQ(testsupport::CheckArchive(jar), "");
    return testsupport::ReadFileBytes(jar);
  }

  testsupport::TempDir Dir;
  std::string Template = Dir / "Zandora.dat";
};

TEST_F(HeldVolumeTest, HeldPagesGiveTheVolumeTheFolderGives) {
  for (const int threads : {1, 4}) {
    SCOPED_TRACE(threads);
    const Bytes classic = MakeVolume("classic" + std::to_string(threads), false, threads);
    const Bytes held = MakeVolume("held" + std::to_string(threads), true, threads);
    ASSERT_EQ(held.size(), classic.size());
    EXPECT_TRUE(WithoutTimes(held) == WithoutTimes(classic));
  }
}

TEST_F(HeldVolumeTest, AnythingElseInTheFolderPacksTheVolumeFromThere) {
  const Bytes classic = MakeVolume("classic", false, 4, "Extra.png");
  const Bytes held = MakeVolume("held", true, 4, "Extra.png");
  EXPECT_TRUE(WithoutTimes(held) == WithoutTimes(classic));
  bool found = false;
  testsupport::WriteFile(Dir / "held.jar", std::string(held.begin(), held.end()));
  for (const testsupport::ZipEntry& entry : testsupport::ReadArchiveWithPython(Dir / "held.jar"))
    found = found || entry.Name == "Extra.png";
  EXPECT_TRUE(found);
}

}  // namespace
