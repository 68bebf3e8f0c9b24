// Volumes cut by the size of their .jar: pages cut once for the whole book
// are the pages the volume splitter writes; a 4 MB book under a limit gives
// volumes of at most the limit, each as full as the limit allows, whose pages
// together are the book's pages once; a limit too small is refused with the
// smallest that would do; no limit gives the classic volume.
#include "app/core/BookRun.h"
#include "app/core/plan/SizedVolumes.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "app/core/prepare/PrepareText.h"
#include "app/core/run/LogWriter.h"
#include "app/core/VolumeLimit.h"
#include "platform/CodePage.h"
#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

class TLinesLog : public book::TRunLog {
 public:
  void Clear() override { Lines.clear(); }
  void AddLine(const std::string& utf8) override { Lines.push_back(utf8); }
  void Progress(uint64_t done, uint64_t total, int volume) override {
    if (OnProgress) OnProgress(done, total, volume);
  }
  std::vector<std::string> Lines;
  std::function<void(uint64_t, uint64_t, int)> OnProgress;
};

// A cp1251 book of about size bytes: sentences of varied words, paragraphs,
// now and then a chapter heading after two empty lines.
std::string MakeBook(size_t size, uint32_t seed) {
  std::mt19937 random(seed);
  static const char* const kSyllables[] = {"ка", "ло", "ми", "ре", "на", "то", "ве", "да", "про",
                                           "ни", "по", "ра", "ко", "ли", "ше", "жи", "бы", "ду"};
  std::vector<std::string> words;
  for (int i = 0; i < 3000; ++i) {
    std::string word;
    for (int s = 1 + static_cast<int>(random() % 4); s > 0; --s) word += kSyllables[random() % std::size(kSyllables)];
    words.push_back(platform::Utf8ToAnsi(word));
  }
  std::string text;
  int chapter = 1;
  while (text.size() < size) {
    if (random() % 30 == 0) text += platform::Utf8ToAnsi("\r\n\r\nГлава ") + std::to_string(chapter++) + "\r\n";
    text += "  ";
    for (int w = 4 + static_cast<int>(random() % 60); w > 0; --w) {
      text += words[random() % words.size()];
      text += random() % 9 == 0 ? ". " : " ";
    }
    text += "\r\n";
  }
  text.resize(size);
  return text;
}

book::TTextBuffers Normalised(const std::string& text) {
  book::TTextBuffers buffers;
  buffers.TextBuf.assign(text.begin(), text.end());
  buffers.TextBuf.push_back(0);
  book::PrepareText(buffers);
  return buffers;
}

// The page files and Data0.txt of a folder the splitter wrote into.
std::map<std::string, Bytes> FilesIn(const std::string& folder) {
  std::map<std::string, Bytes> files;
  for (const auto& entry : fs::directory_iterator(folder))
    files[entry.path().filename().string()] = testsupport::ReadFileBytes(entry.path().string());
  return files;
}

TEST(SizedVolumesTest, PagesCutOnceAreThePagesOfEveryVolume) {
  const std::string text = MakeBook(200000, 5);
  for (const int pageLimit : {1, 3, 7}) {
    SCOPED_TRACE("page limit " + std::to_string(pageLimit));
    book::TTextBuffers cut = Normalised(text);
    const std::vector<book::TBookPage> pages = book::CutBookPages(cut);
    ASSERT_GT(pages.size(), 20u);
    EXPECT_TRUE(pages.back().Final);

    book::TTextBuffers buffers = Normalised(text);
    book::TChapterTable chapters;
    std::optional<size_t> position = 0;
    size_t first = 0;
    while (position) {
      testsupport::TempDir temp;
      book::TSplitSettings split;
      split.TempDir = temp.Path();
      split.PageLimit = pageLimit;
      position = book::SplitVolume(buffers, *position, chapters, split);
      const std::map<std::string, Bytes> files = FilesIn(temp.Path());
      const size_t count = files.size() - 1;
      ASSERT_LE(first + count, pages.size());
      for (size_t k = 1; k <= count; ++k) {
        const book::TBookPage& page = pages[first + k - 1];
        const Bytes expected = k == count ? book::ClosingPage(page) : page.Bytes;
        ASSERT_TRUE(files.at("Data" + std::to_string(k) + ".txt") == expected) << "page " << first + k;
      }
      const std::span<const book::TBookPage> volume(pages.data() + first, count);
      EXPECT_TRUE(files.at("Data0.txt") == book::VolumeIndex(volume)) << "index of the volume at " << first;
      first += count;
    }
    EXPECT_EQ(first, pages.size());
  }
}

TEST(SizedVolumesTest, JarSizesWrittenAsOnTheCommandLine) {
  const struct {
    const char* Text;
    std::optional<uint64_t> Bytes;
  } cases[] = {
      {"65536", 65536}, {"64K", 65536}, {"64k", 65536}, {"300K", 307200}, {"1M", 1048576},
      {"0", 0},         {"", {}},       {"K", {}},      {"-5", {}},       {"+5", {}},
      {"12x", {}},      {"1.5M", {}},   {"4096M", {}},  {"4095M", 4293918720u}, {"99999999999", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(book::ParseJarSize(c.Text), c.Bytes) << c.Text;
  EXPECT_EQ(book::ParseThreadCount("0"), 0);
  EXPECT_EQ(book::ParseThreadCount("8"), 8);
  EXPECT_EQ(book::ParseThreadCount("-1"), std::nullopt);
  EXPECT_EQ(book::ParseThreadCount("two"), std::nullopt);
}

// A working folder with a 4 MB book and a small template made by zipfile.
class SizedRunTest : public ::testing::Test {
 protected:
  SizedRunTest() {
    Settings.SourcePath = Dir / "book.txt";
    Settings.BookName = "Book";
    Settings.WorkDir = Dir.Path();
    testsupport::WriteFile(Settings.SourcePath, MakeBook(4u << 20, 11));
    const std::string script =
        "import sys, zipfile\n"
        "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:\n"
        "    z.writestr('META-INF/MANIFEST.MF', 'Manifest-Version: 1.0\\r\\n')\n"
        "    z.writestr('Veldo.class', bytes(range(256)) * 12)\n"
        "    z.writestr('Veldo.png', b'\\x89PNG\\r\\n\\x1a\\n' + bytes(200))\n";
    const testsupport::CommandResult made = testsupport::RunPython(script, {Dir / "Zandora.dat"});
    EXPECT_EQ(made.ExitCode, 0) << made.Output;
  }

  // Every entry of every volume's .jar, read by Python's zipfile in one
  // go (testzip() on each); the first and the last are checked by unzip too.
  std::vector<std::map<std::string, Bytes>> Volumes(size_t count) {
    std::vector<std::string> jars;
    for (size_t v = 1; v <= count; ++v)
      jars.push_back(Dir / ("Midlets/" + book::VolumeName("Book", static_cast<int>(v)) + ".jar"));
    EXPECT_EQ(testsupport::CheckArchive(jars.front()), "");
    EXPECT_EQ(testsupport::CheckArchive(jars.back()), "");
    const std::string out = Dir / "read";
    fs::remove_all(out);
    std::vector<std::string> args{out};
    args.insert(args.end(), jars.begin(), jars.end());
    const testsupport::CommandResult read = testsupport::RunPython(
        "import os, sys, zipfile\n"
        "for i, jar in enumerate(sys.argv[2:]):\n"
        "    with zipfile.ZipFile(jar) as z:\n"
        "        assert z.testzip() is None, jar\n"
        "        z.extractall(os.path.join(sys.argv[1], str(i)))\n",
        args);
    EXPECT_EQ(read.ExitCode, 0) << read.Output;
    std::vector<std::map<std::string, Bytes>> volumes;
    for (size_t v = 0; v < count; ++v) {
      std::map<std::string, Bytes> entries;
      const fs::path root = fs::path(out) / std::to_string(v);
      for (const auto& file : fs::recursive_directory_iterator(root)) {
        if (file.is_regular_file())
          entries[fs::relative(file.path(), root).string()] = testsupport::ReadFileBytes(file.path().string());
      }
      volumes.push_back(std::move(entries));
    }
    return volumes;
  }

  testsupport::TempDir Dir;
  book::TBookSettings Settings;
  book::TBookBuilder Builder;
  TLinesLog Log;
};

uint16_t LE16(const Bytes& b, size_t at) { return static_cast<uint16_t>(b.at(at) | (b.at(at + 1) << 8)); }

TEST_F(SizedRunTest, EveryVolumeAsFullAsTheLimitAllows) {
  // The book's pages as one classic volume holds them.
  ASSERT_EQ(Builder.ConvertBook(Settings, Log), book::TRunStatus::rsDone);
  const std::map<std::string, Bytes> whole = Volumes(1)[0];
  const size_t bookPages = LE16(whole.at("Data0.txt"), 0);
  ASSERT_GT(bookPages, 400u);

  for (const uint64_t limit : {64u << 10, 128u << 10, 300u << 10}) {
    SCOPED_TRACE("limit " + std::to_string(limit));
    fs::remove_all(Dir / "Midlets");
    Settings.MaxJarSize = limit;
    ASSERT_EQ(Builder.ConvertBook(Settings, Log), book::TRunStatus::rsDone) << Log.Lines.back();
    size_t count = 0;
    while (fs::exists(Dir / ("Midlets/" + book::VolumeName("Book", static_cast<int>(count + 1)) + ".jar"))) ++count;
    ASSERT_GT(count, 1u);
    EXPECT_EQ(fs::exists(Dir / "Temp"), false);

    const std::vector<std::map<std::string, Bytes>> volumes = Volumes(count);
    size_t page = 0;  // pages of the whole book matched so far
    for (size_t v = 0; v < count; ++v) {
      const std::string name = book::VolumeName("Book", static_cast<int>(v + 1));
      const std::string jar = Dir / ("Midlets/" + name + ".jar");
      const uint64_t size = fs::file_size(jar);
      EXPECT_LE(size, limit) << name;
      EXPECT_NE(testsupport::ReadFileString(Dir / ("Midlets/" + name + ".jad"))
                    .find("MIDlet-Jar-Size: " + std::to_string(size) + "\r\n"),
                std::string::npos);
      const std::map<std::string, Bytes>& entries = volumes[v];
      const Bytes& index = entries.at("Data0.txt");
      const size_t pages = LE16(index, 0);
      // The next page (at most 8,195 bytes, stored if need be, with its
      // records) would have gone over the limit.
      if (v + 1 < count) {
        EXPECT_GT(size + 8195 + 5 + 76 + 2 * 14, limit) << name;
      }
      const std::string list = std::to_string(v + 1) + " " + std::to_string(count) + " Book";
      EXPECT_TRUE(entries.at("Volume.txt") == Bytes(list.begin(), list.end()));
      EXPECT_EQ(entries.count("Index.txt"), 1u) << name;

      for (size_t k = 1; k <= pages; ++k, ++page) {
        Bytes bytes = entries.at("Data" + std::to_string(k) + ".txt");
        if (k == pages && v + 1 < count) {
          // A volume that the limit ends closes its page with CR 0x0F where
          // the book goes on with 0x0E.
          ASSERT_GE(bytes.size(), 2u);
          ASSERT_EQ(bytes.back(), 0x0F);
          bytes.pop_back();
          bytes.back() = 0x0E;
        }
        ASSERT_LT(page, bookPages);
        ASSERT_TRUE(bytes == whole.at("Data" + std::to_string(page + 1) + ".txt")) << name << " page " << k;
      }
      EXPECT_EQ(entries.count("Data" + std::to_string(pages + 1) + ".txt"), 0u);

      // The volume's own chapters, each pointing at its title.
      for (size_t c = 0; c < LE16(index, 2); ++c) {
        const size_t at = 4 + 24 * c;
        const size_t onPage = LE16(index, at);
        ASSERT_GE(onPage, 1u);
        ASSERT_LE(onPage, pages);
        const Bytes& text = entries.at("Data" + std::to_string(onPage) + ".txt");
        const size_t offset = LE16(index, at + 2);
        ASSERT_LT(offset, text.size());
        EXPECT_EQ(text[offset], index[at + 4]) << name << " chapter " << c;
      }
    }
    EXPECT_EQ(page, bookPages) << "every page once";
    // The volume's line stays; a second gives its size and page count.
    EXPECT_EQ(Log.Lines[2], "-- Book (jar,jad) - успешно");
    EXPECT_EQ(Log.Lines[3].find("   размер .jar: " + std::to_string(fs::file_size(Dir / "Midlets/Book.jar")) + " байт"), 0u);
  }
}

// The archive's bytes with the time and date of every local and central
// record zeroed: two runs a second apart stamp their files differently.
Bytes WithoutTimes(Bytes zip) {
  for (size_t at = 0; at + 46 <= zip.size(); ++at) {
    const uint32_t signature = LE16(zip, at) | (uint32_t{LE16(zip, at + 2)} << 16);
    if (signature == 0x04034B50) std::fill(zip.begin() + static_cast<long>(at) + 10, zip.begin() + static_cast<long>(at) + 14, 0);
    if (signature == 0x02014B50) std::fill(zip.begin() + static_cast<long>(at) + 12, zip.begin() + static_cast<long>(at) + 16, 0);
  }
  return zip;
}

// No limit, or --exact with a limit: one volume as before, on all cores
// byte for byte what one thread writes (but for the times), no Volume.txt.
TEST_F(SizedRunTest, NoLimitOrExactGivesTheClassicVolume) {
  testsupport::WriteFile(Settings.SourcePath, MakeBook(1u << 20, 13));
  auto convert = [&](bool exact, int threads, uint64_t limit) {
    Settings.Exact = exact;
    Settings.Threads = threads;
    Settings.MaxJarSize = limit;
    EXPECT_EQ(Builder.ConvertBook(Settings, Log), book::TRunStatus::rsDone);
    EXPECT_FALSE(fs::exists(Dir / "Midlets/Book2.jar"));
    return WithoutTimes(testsupport::ReadFileBytes(Dir / "Midlets/Book.jar"));
  };
  const Bytes exact = convert(true, 1, 0);
  EXPECT_TRUE(convert(true, 0, 64u << 10) == exact);
  for (const std::string& line : Log.Lines) EXPECT_NE(line.rfind("   размер", 0), 0u) << "no size line with --exact";
  const Bytes classic = convert(false, 1, 0);
  EXPECT_TRUE(convert(false, 0, 0) == classic);
  EXPECT_EQ(Volumes(1)[0].count("Volume.txt"), 0u);
}

// Volumes packed side by side on several threads are byte for byte (but
// for the times) the volumes one thread makes one after another, descriptors
// included, for books and limits that give a few volumes and many; the
// progress still goes forward volume after volume.
TEST_F(SizedRunTest, SideBySideVolumesAreTheVolumesMadeOneAfterAnother) {
  struct TCase {
    size_t Size;
    uint32_t Seed;
    uint64_t Limit;
  };
  const TCase cases[] = {{300000, 21, 40u << 10}, {1u << 20, 22, 64u << 10}, {2u << 20, 23, 300u << 10}};
  for (const TCase& c : cases) {
    SCOPED_TRACE("book " + std::to_string(c.Size) + ", limit " + std::to_string(c.Limit));
    testsupport::WriteFile(Settings.SourcePath, MakeBook(c.Size, c.Seed));
    Settings.MaxJarSize = c.Limit;
    std::map<std::string, Bytes> sequential;
    for (const int threads : {1, 4, 0}) {
      SCOPED_TRACE("threads " + std::to_string(threads));
      fs::remove_all(Dir / "Midlets");
      Settings.Threads = threads;
      uint64_t lastDone = 0;
      int lastVolume = 0;
      Log.OnProgress = [&](uint64_t done, uint64_t total, int volume) {
        EXPECT_GE(done, lastDone);
        EXPECT_LE(done, total);
        EXPECT_GE(volume, lastVolume);
        lastDone = done;
        lastVolume = volume;
      };
      ASSERT_EQ(Builder.ConvertBook(Settings, Log), book::TRunStatus::rsDone) << Log.Lines.back();
      Log.OnProgress = nullptr;
      std::map<std::string, Bytes> made;
      for (const auto& entry : fs::directory_iterator(Dir / "Midlets")) {
        const std::string name = entry.path().filename().string();
        Bytes bytes = testsupport::ReadFileBytes(entry.path().string());
        made[name] = name.ends_with(".jar") ? WithoutTimes(std::move(bytes)) : std::move(bytes);
      }
      ASSERT_GT(made.size(), 4u) << "more than two volumes";
      EXPECT_EQ(lastVolume, static_cast<int>(made.size() / 2));
      if (threads == 1) {
        sequential = std::move(made);
        continue;
      }
      ASSERT_EQ(made.size(), sequential.size());
      for (const auto& [name, bytes] : sequential) EXPECT_TRUE(made.at(name) == bytes) << name;
    }
    EXPECT_EQ(testsupport::CheckArchive(Dir / "Midlets/Book2.jar"), "");
  }
}

// A cancel while the second volume is packed puts no volume in place, not
// even the finished first one.
TEST_F(SizedRunTest, CancelBetweenVolumesPutsNoVolumeInPlace) {
  testsupport::WriteFile(Settings.SourcePath, MakeBook(1u << 20, 14));
  Settings.MaxJarSize = 64u << 10;
  std::atomic<bool> cancel{false};
  Settings.Cancel = &cancel;
  uint64_t lastDone = 0;
  Log.OnProgress = [&](uint64_t done, uint64_t total, int volume) {
    EXPECT_GE(done, lastDone);
    EXPECT_LE(done, total);
    lastDone = done;
    if (volume == 2) cancel = true;
  };
  ASSERT_EQ(Builder.ConvertBook(Settings, Log), book::TRunStatus::rsCancelled);
  // Nothing in Midlets/, which this first run made and took away again.
  EXPECT_FALSE(fs::exists(Dir / "Midlets"));
  EXPECT_NE(Log.Lines.back().find("«Book»"), std::string::npos) << Log.Lines.back();
  EXPECT_FALSE(fs::exists(Dir / "Temp"));
}

// A stop request while the smallest deflater is at work, in a single volume
// (while its pages are deflated ahead of the archiver: from the first
// progress report on) and in volumes cut by size (while they are planned,
// page after page tried in its closing form): the run ends cancelled and
// leaves nothing, not even the Midlets/ folder this first run made.
TEST_F(SizedRunTest, ACancelledSmallestRunLeavesNothing) {
  testsupport::WriteFile(Settings.SourcePath, MakeBook(1u << 20, 16));
  Settings.Deflater = archiver::TZipDeflater::dfSmallest;
  for (const uint64_t limit : {uint64_t{0}, uint64_t{64} << 10}) {
    SCOPED_TRACE(limit);
    fs::remove_all(Dir / "Midlets");
    Settings.MaxJarSize = limit;
    std::atomic<bool> cancel{false};
    Settings.Cancel = &cancel;
    Log.OnProgress = [&](uint64_t, uint64_t, int) { cancel = true; };
    // Volumes cut by size report no progress until they are planned: the
    // request comes from outside, as a signal's would, while the plan of a
    // book of this size deflates for seconds.
    std::thread stop;
    if (limit > 0) stop = std::thread([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      cancel = true;
    });
    const book::TRunStatus status = Builder.ConvertBook(Settings, Log);
    if (stop.joinable()) stop.join();
    Log.OnProgress = nullptr;
    ASSERT_EQ(status, book::TRunStatus::rsCancelled);
    EXPECT_EQ(Log.Lines.back().rfind(book::kCancelLinePrefix, 0), 0u) << Log.Lines.back();
    EXPECT_NE(Log.Lines.back().find("«Book»"), std::string::npos) << Log.Lines.back();
    EXPECT_FALSE(fs::exists(Dir / "Midlets"));
    EXPECT_FALSE(fs::exists(Dir / "Temp"));
  }
}

// A stop request at any moment of a run cut by size, also while its pages
// are still deflated and planned behind the deflate: the run ends, either
// cancelled and leaving nothing or finished with the whole set.
TEST_F(SizedRunTest, AStopAtAnyMomentEndsTheRun) {
  testsupport::WriteFile(Settings.SourcePath, MakeBook(2u << 20, 18));
  Settings.MaxJarSize = 64u << 10;
  // Fine steps: a stop that finds the plan waiting for a page is a moment
  // of a few microseconds.
  for (int micros = 0; micros <= 40000; micros += 200) {
    SCOPED_TRACE(micros);
    fs::remove_all(Dir / "Midlets");
    std::atomic<bool> cancel{false};
    Settings.Cancel = &cancel;
    std::thread stop([&] {
      std::this_thread::sleep_for(std::chrono::microseconds(micros));
      cancel = true;
    });
    const book::TRunStatus status = Builder.ConvertBook(Settings, Log);
    stop.join();
    if (status == book::TRunStatus::rsCancelled) {
      EXPECT_FALSE(fs::exists(Dir / "Midlets"));
    } else {
      ASSERT_EQ(status, book::TRunStatus::rsDone);
      EXPECT_EQ(testsupport::CheckArchive(Dir / "Midlets/Book2.jar"), "");
    }
    EXPECT_FALSE(fs::exists(Dir / "Temp"));
  }
}

// Bytes of deflated page data (Data1.txt onwards) in the given archives,
// as their directories give them.
uint64_t PageData(const std::vector<std::string>& jars) {
  const testsupport::CommandResult read = testsupport::RunPython(
      "import re, sys, zipfile\n"
      "total = 0\n"
      "for jar in sys.argv[1:]:\n"
      "    with zipfile.ZipFile(jar) as z:\n"
      "        total += sum(i.compress_size for i in z.infolist() if re.fullmatch(r'Data[1-9][0-9]*\\.txt', i.filename))\n"
      "print(total)\n",
      jars);
  EXPECT_EQ(read.ExitCode, 0) << read.Output;
  return std::stoull(read.Output);
}

// The smallest deflate: the same pages in fewer bytes, by the default route
// and under a size limit, whose volumes keep to it with the sizes worked
// out from the same bytes; exact mode keeps its classic bytes.
// Both stronger ways of deflating: the pages of zlib's level 9 in fewer
// bytes, volumes cut by size that keep to the limit on one thread and on
// several, and exact mode untouched.
TEST_F(SizedRunTest, SmallerAndSmallestCompressionGiveTheSamePagesInFewerBytes) {
  testsupport::WriteFile(Settings.SourcePath, MakeBook(300000, 15));
  auto jars = [&] {
    std::vector<std::string> found;
    for (int v = 1; fs::exists(Dir / ("Midlets/" + book::VolumeName("Book", v) + ".jar")); ++v)
      found.push_back(Dir / ("Midlets/" + book::VolumeName("Book", v) + ".jar"));
    return found;
  };
  ASSERT_EQ(Builder.ConvertBook(Settings, Log), book::TRunStatus::rsDone);
  const std::map<std::string, Bytes> level9 = Volumes(1)[0];
  const uint64_t level9Data = PageData(jars());
  Settings.Exact = true;
  ASSERT_EQ(Builder.ConvertBook(Settings, Log), book::TRunStatus::rsDone);
  const Bytes level9Exact = WithoutTimes(testsupport::ReadFileBytes(Dir / "Midlets/Book.jar"));

  uint64_t smallerData = 0;
  for (const archiver::TZipDeflater deflater : {archiver::TZipDeflater::dfSmaller, archiver::TZipDeflater::dfSmallest}) {
    SCOPED_TRACE(static_cast<int>(deflater));
    Settings.Exact = false;
    Settings.MaxJarSize = 0;
    Settings.Threads = 0;
    Settings.Deflater = deflater;
    ASSERT_EQ(Builder.ConvertBook(Settings, Log), book::TRunStatus::rsDone) << Log.Lines.back();
    EXPECT_TRUE(Volumes(1)[0] == level9);
    const uint64_t data = PageData(jars());
    EXPECT_LT(data, level9Data);
    // The optimal parse beats the whole-buffer compressor's best level.
    if (deflater == archiver::TZipDeflater::dfSmaller) {
      smallerData = data;
    } else {
      EXPECT_LT(data, smallerData);
    }

    for (const int threads : {1, 4}) {
      SCOPED_TRACE(threads);
      fs::remove_all(Dir / "Midlets");
      Settings.Threads = threads;
      Settings.MaxJarSize = 64u << 10;
      ASSERT_EQ(Builder.ConvertBook(Settings, Log), book::TRunStatus::rsDone) << Log.Lines.back();
      const std::vector<std::string> volumes = jars();
      ASSERT_GT(volumes.size(), 1u);
      size_t pages = 0;
      for (const std::map<std::string, Bytes>& entries : Volumes(volumes.size())) pages += LE16(entries.at("Data0.txt"), 0);
      EXPECT_EQ(pages, LE16(level9.at("Data0.txt"), 0));
      for (const std::string& jar : volumes) EXPECT_LE(fs::file_size(jar), 64u << 10) << jar;
    }

    Settings.MaxJarSize = 0;
    Settings.Exact = true;
    ASSERT_EQ(Builder.ConvertBook(Settings, Log), book::TRunStatus::rsDone);
    EXPECT_TRUE(WithoutTimes(testsupport::ReadFileBytes(Dir / "Midlets/Book.jar")) == level9Exact);
  }
}

TEST_F(SizedRunTest, LimitTooSmallNamesTheSmallestThatWould) {
  testsupport::WriteFile(Settings.SourcePath, MakeBook(60000, 12));
  Settings.MaxJarSize = 4096;
  ASSERT_EQ(Builder.ConvertBook(Settings, Log), book::TRunStatus::rsFailed);
  const std::string& line = Log.Lines.back();
  const size_t at = line.find("наименьший предел для этой книги — ");
  ASSERT_NE(at, std::string::npos) << line;
  const uint64_t smallest = std::stoull(line.substr(at + std::string("наименьший предел для этой книги — ").size()));
  EXPECT_FALSE(fs::exists(Dir / "Midlets/Book.jar"));

  Settings.MaxJarSize = smallest;
  EXPECT_EQ(Builder.ConvertBook(Settings, Log), book::TRunStatus::rsDone) << Log.Lines.back();
  EXPECT_TRUE(fs::exists(Dir / "Midlets/Book2.jar"));
}

}  // namespace
