#include "app/core/BookRun.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/core/pack/Midlet.h"
#include "app/core/prepare/PrepareText.h"
#include "platform/CodePage.h"
#include "platform/FileSystem.h"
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
  void Progress(uint64_t done, uint64_t total, int volume) override {
    if (OnProgress) OnProgress(done, total, volume);
  }

  bool Mentions(const std::string& text) const {
    for (const std::string& line : Lines) {
      if (line.find(text) != std::string::npos) return true;
    }
    return false;
  }

  std::vector<std::string> Lines;
  int Clears = 0;
  int Repaints = 0;
  std::function<void(uint64_t done, uint64_t total, int volume)> OnProgress;
};

// A picture of the sample book, a real PNG as a picture folder holds.
std::string SamplePicture(const std::string& name) {
  return testsupport::ReadFileString(std::string(ZANDORA_SOURCE_DIR) + "/samples/pictures/" + name);
}

// The folder a running run writes its volume's files into (Temp/run-*/book);
// empty when there is none.
std::string RunBookFolder(const std::string& workDir) {
  std::error_code ignored;
  for (const auto& entry : fs::directory_iterator(workDir + "/Temp", ignored)) {
    if (entry.path().filename().string().rfind("run-", 0) == 0) return entry.path().string() + "/book";
  }
  return {};
}

// The names in a folder, hidden ones too, sorted; empty when it is missing.
std::vector<std::string> Listing(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code ignored;
  for (const auto& entry : fs::directory_iterator(folder, ignored)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Arranges that the first time the run reports progress, name (below the
// run's own folder) becomes a folder, so that writing that file fails.
void FailFileOfTheRun(TRecordingLog& log, const std::string& workDir, const std::string& name) {
  log.OnProgress = [&log, workDir, name](uint64_t, uint64_t, int) {
    const std::string folder = RunBookFolder(workDir);
    if (!folder.empty()) fs::create_directories(folder + "/" + name);
    log.OnProgress = nullptr;
  };
}

// A working folder with a book in it; the template is an ordinary file
// unless a test takes it away.
class BookRunTest : public ::testing::Test {
 protected:
  BookRunTest() {
    Settings.SourcePath = Dir / "Война и мир.txt";
    Settings.BookName = "VojnaIMir";
    Settings.WorkDir = Dir.Path();
    testsupport::WriteFile(Settings.SourcePath, platform::Utf8ToAnsi("Глава 1\nТекст книги.\n"));
    MakeTemplate(Dir / "Zandora.dat");
  }

  static void MakeTemplate(const std::string& path) {
    ASSERT_EQ(testsupport::MakeSmallTemplate(path), "");
  }

  // The archive's entries by stored name; checks the archive with the other
  // tools first.
  std::map<std::string, std::string> Entries(const std::string& jar) const {
    EXPECT_EQ(testsupport::CheckArchive(jar), "");
    std::map<std::string, std::string> entries;
    for (const testsupport::ZipEntry& entry : testsupport::ReadArchiveWithPython(jar)) {
      EXPECT_EQ(entries.count(entry.Name), 0u) << "stored twice: " << entry.Name;
      entries[entry.Name] = std::string(entry.Data.begin(), entry.Data.end());
    }
    return entries;
  }

  book::TRunStatus Convert() { return Builder.ConvertBook(Settings, Log); }

  // The second line of a volume: the size of its .jar and its pages.
  std::string SizeLine(const std::string& name, int pages) const {
    return "   размер .jar: " + std::to_string(fs::file_size(Dir / ("Midlets/" + name + ".jar"))) +
           " байт, страниц: " + std::to_string(pages);
  }

  // The descriptor of volume of count of book, beside its .jar in Midlets/:
  // outside exact mode it names its book.
  std::string Descriptor(const std::string& name, int volume, int count, const std::string& book) const {
    return book::DescriptorText(name, static_cast<uint32_t>(fs::file_size(Dir / ("Midlets/" + name + ".jar")))) +
           book::VolumeOwnerLine({volume, count, book});
  }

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
  for (const char* name : {"..", "../Book", "a/b", "Book\r\nX: y", "a,b", "a:b", "Book.", "Book ", "CON", "lpt1.txt"}) {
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
  testsupport::WriteFile(Settings.SourcePath, std::string(30000, 'w'));
  std::string failed;
  Log.OnProgress = [&](uint64_t, uint64_t, int) {
    if (!failed.empty()) return;
    failed = RunBookFolder(Dir.Path()) + "/Data2.txt";
    fs::create_directories(failed);
  };
  EXPECT_EQ(Convert(), book::TRunStatus::rsFailed);
  ASSERT_EQ(Log.Lines.size(), 3u);
  EXPECT_EQ(Log.Clears, 1);
  EXPECT_EQ(Log.Lines[0], "Генерация книги «Война и мир»");
  EXPECT_EQ(Log.Lines[1], "");
  // The file and the system's reason.
  EXPECT_EQ(Log.Lines[2], "Ошибка: не удалось записать файл «" + failed + "»: это папка, а не файл");
  EXPECT_FALSE(Log.Mentions("успешно"));
  EXPECT_FALSE(fs::exists(Dir / "Midlets/VojnaIMir.jad"));
  EXPECT_FALSE(fs::exists(Dir / "Temp"));
}

// A name cut to 80 characters and a name beyond ASCII are taken, each with
// a line that says so; a later volume whose number makes a device name is
// refused before it is written.
TEST_F(BookRunTest, NameLinesForCutAndNonLatinNames) {
  Settings.BookName = std::string(79, 'N') + "Ж" + "tail";
  ASSERT_EQ(Convert(), book::TRunStatus::rsDone);
  const std::string cut = std::string(79, 'N') + "Ж";
  ASSERT_GE(Log.Lines.size(), 2u);
  EXPECT_EQ(Log.Lines[0], "Имя мидлета длиннее 80 знаков; оставлены первые 80: «" + cut + "».");
  EXPECT_EQ(Log.Lines[1].rfind("Предупреждение: имя мидлета «" + cut + "» не латинское", 0), 0u) << Log.Lines[1];
  EXPECT_EQ(Log.Lines[2], "Генерация книги «Война и мир»");
  EXPECT_TRUE(fs::exists(Dir / ("Midlets/" + cut + ".jar")));

  testsupport::WriteFile(Settings.SourcePath, std::string(30000, 'w'));
  Settings.BookName = "com";
  Settings.PageLimit = 2;
  EXPECT_EQ(Convert(), book::TRunStatus::rsFailed);
  // The set is put in place whole or not at all: not even its first volume.
  EXPECT_FALSE(Log.Mentions("успешно"));
  EXPECT_EQ(Log.Lines.back(), "Ошибка: Имя мидлета «com2» занято в Windows за устройством; выберите другое.");
  EXPECT_FALSE(fs::exists(Dir / "Midlets/com.jar"));
  EXPECT_FALSE(fs::exists(Dir / "Midlets/com2.jar"));
}

// The template is checked before the book is read: a bad one fails at once,
// with one line, and leaves no Temp/ and no Midlets/.
TEST_F(BookRunTest, ABadTemplateFailsBeforeTheBookIsRead) {
  const std::string templ = Dir / "Zandora.dat";
  // A template written by Python's zipfile: the statement (with z the
  // archive) fills it.
  const auto WriteTemplate = [](const std::string& path, const std::string& statement) {
    const testsupport::CommandResult made = testsupport::RunPython(
        "import sys, zipfile\nwith zipfile.ZipFile(sys.argv[1], 'w') as z:\n    pass\n    " + statement + "\n", {path});
    ASSERT_EQ(made.ExitCode, 0) << made.Output;
  };
  const std::string kReader = "z.writestr('Veldo.class', b'cafe'); z.writestr('Veldo.png', b'png'); ";
  const struct {
    const char* Name;
    std::function<void()> Arrange;
    std::string Said;
  } cases[] = {
      {"missing", [&] { fs::remove(templ); }, "не найден шаблон читалки «" + templ + "»"},
      {"a folder", [&] { fs::remove(templ), fs::create_directories(templ); }, "«" + templ + "» — папка, а не файл"},
      {"no archive", [&] { testsupport::WriteFile(templ, "no archive at all"); }, "«" + templ + "» повреждён"},
      // Each of these gave a midlet that no phone runs, and a line "успешно".
      {"an empty archive", [&] { WriteTemplate(templ, ""); }, "не содержит файла «Veldo.class», который называет манифест"},
      {"no icon", [&] { WriteTemplate(templ, "z.writestr('Veldo.class', b'cafe')"); }, "не содержит файла «Veldo.png»"},
      {"an entry above the archive", [&] { WriteTemplate(templ, kReader + "z.writestr('../x', b'x')"); },
       "содержит элемент «../x», путь которого ведёт за пределы архива"},
      {"an absolute entry", [&] { WriteTemplate(templ, kReader + "z.writestr('/abs', b'x')"); },
       "содержит элемент «/abs», путь которого ведёт за пределы архива"},
      {"65,536 entries", [&] { WriteTemplate(templ, kReader + "[z.writestr('e/%d' % i, b'') for i in range(65534)]"); },
       "содержит 65536 элементов: вместе с файлами тома (до 10015) их больше 65535, такой архив требует Zip64"},
  };
  for (const auto& c : cases) {
    fs::remove_all(templ);
    MakeTemplate(templ);
    c.Arrange();
    EXPECT_EQ(Convert(), book::TRunStatus::rsFailed) << c.Name;
    ASSERT_EQ(Log.Lines.size(), 1u) << c.Name;
    EXPECT_NE(Log.Lines[0].find(c.Said), std::string::npos) << c.Name << ": " << Log.Lines[0];
    EXPECT_FALSE(fs::exists(Dir / "Midlets")) << c.Name;
    EXPECT_FALSE(fs::exists(Dir / "Temp")) << c.Name;
  }
}

// Checks that need no text are made before the book is read: the book
// here is binary, which the reading would refuse.
TEST_F(BookRunTest, ChecksThatNeedNoTextComeBeforeTheBook) {
  testsupport::WriteFile(Settings.SourcePath, std::string("\0\1\2 binary", 9));
  // 80 letters of four bytes each: 320 bytes, beyond the 255 of a file name.
  std::string wide;
  for (int i = 0; i < 80; ++i) wide += "\xF0\x9D\x94\xB8";  // U+1D538
  Settings.BookName = wide;
  EXPECT_EQ(Convert(), book::TRunStatus::rsFailed);
  ASSERT_FALSE(Log.Lines.empty());
  EXPECT_EQ(Log.Lines.back(),
            "Ошибка: Имя мидлета занимает 320 байт в UTF-8, а файлам мидлета остаётся 235: такие имена файлов не "
            "записать; сократите имя.");
  EXPECT_FALSE(fs::exists(Dir / "Midlets"));
  // 80 Cyrillic letters take 160 bytes: the check lets them pass, and the
  // book is what fails.
  Settings.BookName.clear();
  for (int i = 0; i < 80; ++i) Settings.BookName += "Ж";
  EXPECT_EQ(Convert(), book::TRunStatus::rsFailed);
  EXPECT_NE(Log.Lines.back().find("двоичн"), std::string::npos) << Log.Lines.back();
}

// A Midlets/ the run may not write into fails it before the book is read.
TEST_F(BookRunTest, AFolderThatTakesNoFilesFailsBeforeTheBook) {
  testsupport::WriteFile(Settings.SourcePath, std::string("\0\1\2 binary", 9));
  fs::create_directories(Dir / "Midlets");
  fs::permissions(Dir / "Midlets", fs::perms::owner_read | fs::perms::owner_exec);
  const bool modesHold = !platform::FolderWritable(Dir / "Midlets");
  if (modesHold) {
    Settings.BookName = "Book";
    EXPECT_EQ(Convert(), book::TRunStatus::rsFailed);
    // With the system's reason after the folder.
    EXPECT_EQ(Log.Lines.back().rfind("Ошибка: в папку «" + (Dir / "Midlets") + "» нельзя записывать файлы: ", 0), 0u)
        << Log.Lines.back();
  }
  fs::permissions(Dir / "Midlets", fs::perms::owner_all);
  if (!modesHold) GTEST_SKIP() << "modes do not stop writing here (root)";
}

// A book that names itself gets its midlet name from the run's one read of
// it; the name given serves a book that does not, and its problem counts
// only then. The front end's question about the name comes before anything
// is written.
TEST_F(BookRunTest, ABookThatNamesItselfNamesItsMidlet) {
  const std::string fb2 =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?><FictionBook><description><title-info>"
      "<book-title>Сказка о ветре</book-title></title-info></description><body><section><p>Текст.</p></section>"
      "</body></FictionBook>";
  const std::string untitled =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?><FictionBook><body><section><p>Текст.</p></section></body>"
      "</FictionBook>";
  const struct {
    const char* Name;
    std::string File, Bytes, Given, Taken;
    book::TRunStatus Status;
    std::string Midlet;  // the .jar made, or the last line's words
  } cases[] = {
      {"titled", "book.fb2", fb2, "Given", "", book::TRunStatus::rsDone, "SkazkaOVetre"},
      {"titled, a bad name given", "book.fb2", fb2, "CON", "", book::TRunStatus::rsDone, "SkazkaOVetre"},
      {"no title", "plain.fb2", untitled, "Given", "", book::TRunStatus::rsDone, "Given"},
      {"a text", "book.txt", "Текст книги.\n", "Given", "", book::TRunStatus::rsDone, "Given"},
      {"a text, a bad name given", "book.txt", "Текст книги.\n", "CON", "", book::TRunStatus::rsFailed,
       "занято в Windows за устройством"},
      {"a name already taken", "book.fb2", fb2, "Given", "SkazkaOVetre", book::TRunStatus::rsFailed, "уже занято"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    fs::remove_all(Dir / "Midlets");
    Settings.SourcePath = Dir / c.File;
    testsupport::WriteFile(Settings.SourcePath, c.Bytes);
    Settings.BookName = c.Given;
    Settings.NameFromTitle = true;
    std::vector<std::string> asked;
    Settings.NameTaken = [&](const std::string& name) {
      asked.push_back(name);
      return name == c.Taken ? "имя «" + name + "» уже занято" : std::string();
    };
    EXPECT_EQ(Convert(), c.Status) << Log.Lines.back();
    if (c.Status == book::TRunStatus::rsDone) {
      EXPECT_TRUE(fs::exists(Dir / ("Midlets/" + c.Midlet + ".jar")));
      EXPECT_EQ(asked, std::vector<std::string>{c.Midlet});
      EXPECT_EQ(Log.Lines.at(Log.Lines.size() - 4), "-- " + c.Midlet + " (jar,jad) - успешно");
      // The descriptor names the set by the name settled, not the one given.
      const std::string jad = "Midlets/" + c.Midlet + ".jad";
      EXPECT_EQ(testsupport::ReadFileString(Dir / jad), Descriptor(c.Midlet, 1, 1, c.Midlet));
    } else {
      EXPECT_NE(Log.Lines.back().find(c.Midlet), std::string::npos) << Log.Lines.back();
      EXPECT_TRUE(fs::is_empty(Dir / "Midlets"));
    }
  }
}

// A folder given as the book says so, and nothing is written.
TEST_F(BookRunTest, AFolderGivenAsTheBookSaysSo) {
  Settings.SourcePath = Dir.Path();
  EXPECT_EQ(Convert(), book::TRunStatus::rsFailed);
  EXPECT_EQ(Log.Lines, std::vector<std::string>{"Ошибка: «" + Dir.Path() + "» — папка, а не файл книги."});
  EXPECT_FALSE(fs::exists(Dir / "Midlets"));
  EXPECT_FALSE(fs::exists(Dir / "Temp"));
}

// An unreadable book says why, in the system's words.
TEST_F(BookRunTest, AnUnreadableBookSaysWhy) {
  Settings.SourcePath = Dir / "Война и мир.txt";
  fs::permissions(Settings.SourcePath, fs::perms::none);
  std::FILE* probe = std::fopen(Settings.SourcePath.c_str(), "rb");
  if (probe) {
    std::fclose(probe);
    fs::permissions(Settings.SourcePath, fs::perms::owner_all);
    GTEST_SKIP() << "modes do not stop reading here (root)";
  }
  EXPECT_EQ(Convert(), book::TRunStatus::rsFailed);
  fs::permissions(Settings.SourcePath, fs::perms::owner_all);
  ASSERT_EQ(Log.Lines.size(), 1u);
  EXPECT_EQ(Log.Lines[0], "Ошибка: не удалось прочитать книгу «" + Settings.SourcePath + "»: доступ запрещён");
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

TEST_F(BookRunTest, AOneVolumeBookBecomesAJarAndAJad) {
  const mode_t umaskBefore = umask(022);
  ASSERT_EQ(Convert(), book::TRunStatus::rsDone);
  umask(umaskBefore);
  // Built under temporary names, the files still get a new file's mode: a
  // web server must be able to read them.
  for (const char* file : {"Midlets/VojnaIMir.jar", "Midlets/VojnaIMir.jad"}) {
    EXPECT_EQ(fs::status(Dir / file).permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read)
        << file;
  }
  EXPECT_EQ(Log.Lines, (std::vector<std::string>{"Генерация книги «Война и мир»", "",
                                                  "-- VojnaIMir (jar,jad) - успешно",
                                                  SizeLine("VojnaIMir", 1), "", "Завершено."}));
  EXPECT_EQ(Log.Repaints, 1);
  EXPECT_FALSE(fs::exists(Dir / "Temp"));

  const std::string jar = Dir / "Midlets/VojnaIMir.jar";
  const std::map<std::string, std::string> entries = Entries(jar);
  std::vector<std::string> names;
  for (const auto& [name, data] : entries) names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{"Data0.txt", "Data1.txt", "Index.txt", "META-INF/",
                                             "META-INF/MANIFEST.MF", "RSData.txt", "Veldo.class", "Veldo.png"}));
  EXPECT_EQ(entries.at("RSData.txt"), "ets\\VojnaIMir");
  EXPECT_EQ(entries.at("META-INF/MANIFEST.MF"), book::ManifestText("VojnaIMir"));
  EXPECT_EQ(entries.at("Data1.txt"), platform::Utf8ToAnsi("Глава 1\rТекст книги.\r\r\x0F"));
  EXPECT_EQ(entries.at("Data0.txt"), std::string("\x01\x00\x00\x00", 4));
  EXPECT_EQ(entries.at("Veldo.class").size(), 1024u);

  EXPECT_EQ(testsupport::ReadFileString(Dir / "Midlets/VojnaIMir.jad"), Descriptor("VojnaIMir", 1, 1, "VojnaIMir"));
}

TEST_F(BookRunTest, ALongBookIsContinuedInNumberedVolumes) {
  std::string text;
  for (int i = 1; i <= 60; ++i) {
    text += "\n\n\n\xC3\xEB\xE0\xE2\xE0 " + std::to_string(i) + "\n";  // "Глава i"
    for (int k = 0; k < 6; ++k) text += "  " + std::string(70, 'a' + k) + ". " + std::string(40, 'z') + "\n";
  }
  testsupport::WriteFile(Dir / "book.txt", text);
  Settings.SourcePath = Dir / "book.txt";
  Settings.BookName = "Book";
  Settings.PageLimit = 2;
  ASSERT_EQ(Convert(), book::TRunStatus::rsDone);
  EXPECT_EQ(Log.Lines, (std::vector<std::string>{"Генерация книги «book»", "",
                                                  "-- Book (jar,jad) - успешно", SizeLine("Book", 2),
                                                  "-- Book2 (jar,jad) - успешно", SizeLine("Book2", 2),
                                                  "-- Book3 (jar,jad) - успешно", SizeLine("Book3", 2), "",
                                                  "Завершено."}));
  EXPECT_EQ(Log.Repaints, 3);

  for (int volume = 1; volume <= 3; ++volume) {
    const std::string name = book::VolumeName("Book", volume);
    const std::string jar = Dir / ("Midlets/" + name + ".jar");
    const std::map<std::string, std::string> entries = Entries(jar);
    EXPECT_EQ(entries.at("RSData.txt"), "ets\\" + name);
    EXPECT_EQ(entries.at("META-INF/MANIFEST.MF"), book::ManifestText(name));
    const std::string& index = entries.at("Data0.txt");
    const int pages = static_cast<uint8_t>(index[0]);
    EXPECT_EQ(pages, 2) << name;
    EXPECT_EQ(entries.at("Data1.txt").back(), '\x0E') << name;
    EXPECT_EQ(entries.count("Data" + std::to_string(pages) + ".txt"), 1u) << name;
    EXPECT_EQ(entries.count("Data" + std::to_string(pages + 1) + ".txt"), 0u) << name;
    EXPECT_EQ(entries.at("Data" + std::to_string(pages) + ".txt").back(), '\x0F') << name;
    const std::string jad = testsupport::ReadFileString(Dir / ("Midlets/" + name + ".jad"));
    EXPECT_EQ(jad, Descriptor(name, volume, 3, "Book"));
  }
  EXPECT_FALSE(fs::exists(Dir / "Midlets/Book4.jar"));
}

// Sixty chapters of six long lines: with two pages a volume, three volumes.
std::string ThreeVolumeText(char first) {
  std::string text;
  for (int i = 1; i <= 60; ++i) {
    text += "\n\n\n\xC3\xEB\xE0\xE2\xE0 " + std::to_string(i) + "\n";  // "Глава i"
    for (int k = 0; k < 6; ++k) text += "  " + std::string(70, static_cast<char>(first + k)) + ". " + std::string(40, 'z') + "\n";
  }
  return text;
}

// Progress goes from the first page file to the whole normalised text, never
// backwards, volume by volume, and is told at least once per page file and
// while each volume is packed.
TEST_F(BookRunTest, ProgressRisesToTheWholeText) {
  const std::string text = ThreeVolumeText('a');
  testsupport::WriteFile(Dir / "book.txt", text);
  Settings.SourcePath = Dir / "book.txt";
  Settings.BookName = "Book";
  Settings.PageLimit = 2;
  struct TCall {
    uint64_t Done, Total;
    int Volume;
  };
  std::vector<TCall> calls;
  Log.OnProgress = [&](uint64_t done, uint64_t total, int volume) { calls.push_back({done, total, volume}); };
  ASSERT_EQ(Convert(), book::TRunStatus::rsDone);

  book::TTextBuffers buffers;
  buffers.TextBuf.assign(text.begin(), text.end());
  buffers.TextBuf.push_back(0);
  book::PrepareText(buffers);
  const uint64_t total = std::strlen(reinterpret_cast<const char*>(buffers.TextBuf.data()));

  ASSERT_GE(calls.size(), 6u + 3u);  // six page files, and packing in each of three volumes
  for (size_t i = 0; i < calls.size(); ++i) {
    EXPECT_EQ(calls[i].Total, total) << i;
    EXPECT_LE(calls[i].Done, total) << i;
    if (i > 0) {
      EXPECT_GE(calls[i].Done, calls[i - 1].Done) << i;
      EXPECT_GE(calls[i].Volume, calls[i - 1].Volume) << i;
    }
  }
  EXPECT_EQ(calls.front().Volume, 1);
  EXPECT_EQ(calls.back().Volume, 3);
  EXPECT_EQ(calls.back().Done, total);
  for (int volume = 1; volume <= 3; ++volume) {
    EXPECT_GE(std::count_if(calls.begin(), calls.end(), [&](const TCall& c) { return c.Volume == volume; }), 3)
        << volume;
  }
}

// A cancel while the second volume is made: the previous run's set stays
// whole, every file byte for byte, and no volume of the new book mixes in.
TEST_F(BookRunTest, ACancelInALaterVolumeKeepsThePreviousSet) {
  testsupport::WriteFile(Dir / "book.txt", ThreeVolumeText('a'));
  Settings.SourcePath = Dir / "book.txt";
  Settings.BookName = "Book";
  Settings.PageLimit = 2;
  ASSERT_EQ(Convert(), book::TRunStatus::rsDone);
  std::map<std::string, std::string> before;
  for (const std::string& name : Listing(Dir / "Midlets")) before[name] = testsupport::ReadFileString(Dir / ("Midlets/" + name));
  ASSERT_EQ(before.size(), 6u);

  testsupport::WriteFile(Dir / "book.txt", ThreeVolumeText('k'));
  std::atomic<bool> cancel{false};
  Settings.Cancel = &cancel;
  Log.OnProgress = [&](uint64_t, uint64_t, int volume) {
    if (volume == 2) cancel = true;
  };
  ASSERT_EQ(Convert(), book::TRunStatus::rsCancelled);
  EXPECT_EQ(Log.Lines, (std::vector<std::string>{
                           "Генерация книги «book»", "",
                           "Отменено: тома книги «Book» не созданы, прежний набор её томов не тронут."}));
  EXPECT_EQ(Listing(Dir / "Midlets"), (std::vector<std::string>{"Book.jad", "Book.jar", "Book2.jad", "Book2.jar",
                                                                 "Book3.jad", "Book3.jar"}));
  for (const auto& [name, bytes] : before) {
    EXPECT_EQ(testsupport::ReadFileString(Dir / ("Midlets/" + name)), bytes) << name;
  }
  EXPECT_FALSE(fs::exists(Dir / "Temp"));
}

TEST_F(BookRunTest, PicturesBelowThePictureFolderAreAdded) {
  testsupport::WriteFile(Dir / "pictures/mill.png", SamplePicture("mill.png"));
  testsupport::WriteFile(Dir / "pictures/more/kite.png", SamplePicture("kite.png"));
  testsupport::WriteFile(Dir / "pictures/notes.txt", "not a picture");
  Settings.PictDir = Dir / "pictures";
  ASSERT_EQ(Convert(), book::TRunStatus::rsDone);
  const std::map<std::string, std::string> entries = Entries(Dir / "Midlets/VojnaIMir.jar");
  EXPECT_EQ(entries.at("mill.png"), SamplePicture("mill.png"));
  EXPECT_EQ(entries.at("more/kite.png"), SamplePicture("kite.png"));
  EXPECT_EQ(entries.count("notes.txt"), 0u);
}

// The picture folder is checked before the book is read: a file that is no
// picture a phone reads, or a link out of the folder, fails the run with its
// name, and nothing is written. In exact mode the files go in as they are,
// but no link leads out.
TEST_F(BookRunTest, ThePictureFolderIsCheckedBeforeTheBookIsRead) {
  fs::create_directories(Dir / "outside");
  testsupport::WriteFile(Dir / "outside/secret.png", SamplePicture("mill.png"));
  const struct {
    const char* Name;
    std::function<void()> Arrange;
    bool Exact;
    std::string Said;  // empty: the run succeeds
  } cases[] = {
      {"a text named .png", [&] { testsupport::WriteFile(Dir / "pictures/fake.png", "not a picture"); }, false,
       "изображение «fake.png» в папке изображений «" + (Dir / "pictures") + "»: это не PNG."},
      {"a PNG cut short",
       [&] { testsupport::WriteFile(Dir / "pictures/more/cut.PNG", SamplePicture("kite.png").substr(0, 300)); }, false,
       "изображение «more/cut.PNG» в папке изображений"},
      {"a file too large",
       [&] {
         testsupport::WriteFile(Dir / "pictures/huge.png", "");
         fs::resize_file(Dir / "pictures/huge.png", 600u << 20);  // sparse: no disk used
       },
       false, "изображение «huge.png» в папке изображений «" + (Dir / "pictures") + "»: больше 16 МБ (629145600 байт)."},
      {"a link out of the folder",
       [&] { fs::create_symlink(Dir / "outside/secret.png", Dir / "pictures/link.png"); }, false,
       "ссылка «link.png» ведёт за пределы папки"},
      {"a link to a folder out of it", [&] { fs::create_directory_symlink(Dir / "outside", Dir / "pictures/out"); }, true,
       "ссылка «out» ведёт за пределы папки"},
      {"a link within the folder",
       [&] {
         testsupport::WriteFile(Dir / "pictures/mill.png", SamplePicture("mill.png"));
         fs::create_symlink(Dir / "pictures/mill.png", Dir / "pictures/again.png");
       },
       false, ""},
      {"a text named .png in exact mode", [&] { testsupport::WriteFile(Dir / "pictures/fake.png", "not a picture"); },
       true, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    fs::remove_all(Dir / "pictures");
    fs::remove_all(Dir / "Midlets");
    fs::create_directories(Dir / "pictures");
    c.Arrange();
    Settings.PictDir = Dir / "pictures";
    Settings.Exact = c.Exact;
    if (c.Said.empty()) {
      EXPECT_EQ(Convert(), book::TRunStatus::rsDone) << Log.Lines.back();
      continue;
    }
    EXPECT_EQ(Convert(), book::TRunStatus::rsFailed);
    ASSERT_EQ(Log.Lines.size(), 1u) << Log.Lines.back();
    EXPECT_NE(Log.Lines[0].find(c.Said), std::string::npos) << Log.Lines[0];
    EXPECT_FALSE(fs::exists(Dir / "Midlets"));
    EXPECT_FALSE(fs::exists(Dir / "Temp"));
  }
}

// A picture of 4 GiB needs Zip64 records, which the component's settings
// forbid; with nobody to ask, the archive's failure question is answered
// Abort and the commit rolls back quietly. The run must not call that volume
// a success.
TEST_F(BookRunTest, AnAbortedArchiveIsAFailure) {
  // Exact mode packs the picture folder unchecked: the archive meets it.
  Settings.Exact = true;
  fs::create_directories(Dir / "pictures");
  {
    std::ofstream huge(Dir / "pictures/huge.png", std::ios::binary);
  }
  fs::resize_file(Dir / "pictures/huge.png", uint64_t{1} << 32);  // sparse: no disk used

  Settings.PictDir = Dir / "pictures";
  EXPECT_EQ(Convert(), book::TRunStatus::rsFailed);
  EXPECT_FALSE(Log.Mentions("успешно"));
  EXPECT_TRUE(Log.Mentions("не дополнен")) << Log.Lines.back();
  EXPECT_FALSE(fs::exists(Dir / "Midlets/VojnaIMir.jar"));
  EXPECT_FALSE(fs::exists(Dir / "Midlets/VojnaIMir.jad"));
}

// The classic first line names the file less three characters; outside
// exact mode it names the book whole, less its extension.
TEST_F(BookRunTest, TheFirstLineNamesTheFile) {
  const struct {
    bool Exact;
    const char* File;
    const char* Shown;
  } cases[] = {
      {true, "book.txt", "book."},
      {true, "Повесть.тхт", "Повесть."},  // characters are cut, not the bytes of their UTF-8 form
      {true, "Сказка", "Ска"},
      {true, "ab", ""},
      {false, "book.txt", "book"},
      {false, "b22.epub", "b22"},
      {false, "Повесть.FB2.ZIP", "Повесть"},
      {false, "Сказка", "Сказка"},
      {false, "ab", "ab"},
      {false, "Том 2. Осень", "Том 2. Осень"},  // a dot in the name is no extension
      {false, "Повесть.тхт", "Повесть.тхт"},
  };
  for (const auto& c : cases) {
    Settings.SourcePath = Dir / c.File;
    Settings.Exact = c.Exact;
    testsupport::WriteFile(Settings.SourcePath, "text\r\n");
    ASSERT_EQ(Convert(), book::TRunStatus::rsDone) << c.File;
    // The classic line keeps its straight quotes; the others have «».
    EXPECT_EQ(Log.Lines.at(0), c.Exact ? "Генерация книги \"" + std::string(c.Shown) + "\""
                                       : "Генерация книги «" + std::string(c.Shown) + "»")
        << c.File;
  }
}

// Every way the packing of a volume can fail ends the run with a line that
// says why, and leaves no .jar or .jad that could pass for the volume's, no
// temporary beside them and no Temp/.
TEST_F(BookRunTest, AFailedPackingLeavesNoMidlet) {
  const std::string jar = Dir / "Midlets/VojnaIMir.jar";
  const std::string jad = Dir / "Midlets/VojnaIMir.jad";
  const struct {
    const char* Name;
    std::function<void()> Arrange;
    std::string Said;  // in the last log line
  } cases[] = {
      {"name file", [&] { FailFileOfTheRun(Log, Dir.Path(), "RSData.txt"); }, "/RSData.txt»: это папка, а не файл"},
      {"manifest", [&] { FailFileOfTheRun(Log, Dir.Path(), "META-INF/MANIFEST.MF"); },
       "/META-INF/MANIFEST.MF»: это папка, а не файл"},
      {"descriptor", [&] { fs::create_directories(jad); }, "не удалось записать файл «" + jad + "»: это папка"},
      {"archive", [&] { fs::create_directories(jar); }, "не удалось записать файл «" + jar + "»: это папка"},
      {"picture folder that is not there", [&] { Settings.PictDir = Dir / "no pictures"; },
       "папка изображений «" + (Dir / "no pictures") + "» не найдена"},
  };
  for (const auto& c : cases) {
    fs::remove_all(Dir / "Midlets");
    Settings.PictDir.clear();
    c.Arrange();
    EXPECT_EQ(Convert(), book::TRunStatus::rsFailed) << c.Name;
    Log.OnProgress = nullptr;
    ASSERT_FALSE(Log.Lines.empty()) << c.Name;
    EXPECT_EQ(Log.Lines.back().rfind("Ошибка: ", 0), 0u) << c.Name << ": " << Log.Lines.back();
    EXPECT_NE(Log.Lines.back().find(c.Said), std::string::npos) << c.Name << ": " << Log.Lines.back();
    EXPECT_FALSE(Log.Mentions("успешно")) << c.Name;
    EXPECT_FALSE(fs::is_regular_file(jar)) << c.Name;
    EXPECT_FALSE(fs::is_regular_file(jad)) << c.Name;
    fs::remove_all(jar), fs::remove_all(jad);
    EXPECT_EQ(Listing(Dir / "Midlets"), std::vector<std::string>{}) << c.Name;
    EXPECT_FALSE(fs::exists(Dir / "Temp")) << c.Name;
  }
}

// A template damaged so that only its first entries are whole: rebuilt from
// them, the midlet would lack the rest of the reader.
TEST_F(BookRunTest, ATemplateCutShortIsRefused) {
  const std::string templ = Dir / "Zandora.dat";
  for (const char* what : {"empty", "cut"}) {
    MakeTemplate(templ);
    const std::string whole = testsupport::ReadFileString(templ);
    testsupport::WriteFile(templ, std::string(what) == "empty" ? std::string() : whole.substr(0, whole.size() * 3 / 4));
    EXPECT_EQ(Convert(), book::TRunStatus::rsFailed) << what;
    ASSERT_EQ(Log.Lines.size(), 1u) << what;
    EXPECT_NE(Log.Lines[0].find("шаблон читалки «" + templ + "» повреждён"), std::string::npos) << Log.Lines[0];
  }
}

// A re-run that fails or is cancelled anywhere leaves the previous .jar and
// .jad of the volume byte for byte as they were, and nothing beside them.
TEST_F(BookRunTest, AFailedOrCancelledReRunKeepsThePreviousPair) {
  ASSERT_EQ(Convert(), book::TRunStatus::rsDone);
  const std::string jar = Dir / "Midlets/VojnaIMir.jar";
  const std::string jad = Dir / "Midlets/VojnaIMir.jad";
  const std::string oldJar = testsupport::ReadFileString(jar);
  const std::string oldJad = testsupport::ReadFileString(jad);
  testsupport::WriteFile(Settings.SourcePath, std::string(30000, 'n'));  // four pages now

  std::atomic<bool> cancel{false};
  int calls = 0;
  const struct {
    const char* Name;
    std::function<void()> Arrange;
    book::TRunStatus Status;
  } cases[] = {
      {"page file", [&] { FailFileOfTheRun(Log, Dir.Path(), "Data3.txt"); }, book::TRunStatus::rsFailed},
      {"name file", [&] { FailFileOfTheRun(Log, Dir.Path(), "RSData.txt"); }, book::TRunStatus::rsFailed},
      {"archive aborted",
       [&] {
         fs::create_directories(Dir / "pictures");
         { std::ofstream huge(Dir / "pictures/huge.png", std::ios::binary); }
         fs::resize_file(Dir / "pictures/huge.png", uint64_t{1} << 32);  // needs Zip64, which is off
         Settings.PictDir = Dir / "pictures";
         Settings.Exact = true;  // packed unchecked: the archive meets it
       },
       book::TRunStatus::rsFailed},
      {"cancelled before the book is read", [&] { cancel = true; }, book::TRunStatus::rsCancelled},
      {"cancelled between page files",
       [&] { Log.OnProgress = [&](uint64_t, uint64_t, int) { cancel = ++calls == 2; }; }, book::TRunStatus::rsCancelled},
      {"cancelled while packing",
       [&] {
         Log.OnProgress = [&](uint64_t done, uint64_t total, int) {
           if (done > total / 2) cancel = true;  // the second half of a volume is its packing
         };
       },
       book::TRunStatus::rsCancelled},
  };
  Settings.Cancel = &cancel;
  for (const auto& c : cases) {
    cancel = false;
    calls = 0;
    Settings.PictDir.clear();
    Settings.Exact = false;
    c.Arrange();
    EXPECT_EQ(Convert(), c.Status) << c.Name;
    Log.OnProgress = nullptr;
    ASSERT_FALSE(Log.Lines.empty()) << c.Name;
    if (c.Status == book::TRunStatus::rsCancelled) {
      EXPECT_EQ(Log.Lines.back(), "Отменено: мидлет «VojnaIMir» не создан, прежние его файлы не тронуты.") << c.Name;
    }
    EXPECT_FALSE(Log.Mentions("успешно")) << c.Name;
    EXPECT_EQ(testsupport::ReadFileString(jar), oldJar) << c.Name;
    EXPECT_EQ(testsupport::ReadFileString(jad), oldJad) << c.Name;
    EXPECT_EQ(Listing(Dir / "Midlets"), (std::vector<std::string>{"VojnaIMir.jad", "VojnaIMir.jar"})) << c.Name;
    EXPECT_FALSE(fs::exists(Dir / "Temp")) << c.Name;
  }
  // The next run works and packs only its own pages.
  Settings.PictDir.clear();
  cancel = false;
  ASSERT_EQ(Convert(), book::TRunStatus::rsDone);
  const std::map<std::string, std::string> entries = Entries(jar);
  EXPECT_EQ(entries.count("Data4.txt"), 1u);
  EXPECT_EQ(entries.count("huge.png"), 0u);
  EXPECT_EQ(testsupport::ReadFileString(jad), Descriptor("VojnaIMir", 1, 1, "VojnaIMir"));
}

// Naming the volume's own archive as the template must not destroy it.
TEST_F(BookRunTest, ATemplateThatIsTheVolumesArchiveIsKept) {
  const std::string jar = Dir / "Midlets/VojnaIMir.jar";
  fs::create_directories(Dir / "Midlets");
  fs::copy_file(Dir / "Zandora.dat", jar);
  const std::string before = testsupport::ReadFileString(jar);
  Settings.TemplatePath = jar;
  EXPECT_EQ(Convert(), book::TRunStatus::rsFailed);
  EXPECT_TRUE(Log.Mentions("совпадает с файлом мидлета")) << Log.Lines.back();
  ASSERT_TRUE(fs::exists(jar));
  EXPECT_EQ(testsupport::ReadFileString(jar), before);
}

// A run packs only what it wrote itself: neither what an earlier run left
// (its run folder, after a crash) nor anything else that lies in Temp/. The
// run folders of earlier runs go; other files in Temp/ are not the run's and
// stay.
TEST_F(BookRunTest, FilesThatARunDidNotWriteAreNeverPacked) {
  // A failed run of a long book first: its pages must not reach the next.
  testsupport::WriteFile(Settings.SourcePath, std::string(30000, 'w'));
  FailFileOfTheRun(Log, Dir.Path(), "Data3.txt");
  ASSERT_EQ(Convert(), book::TRunStatus::rsFailed);
  Log.OnProgress = nullptr;

  testsupport::WriteFile(Dir / "Temp/run-AbC123/book/Data4.txt", "a crashed run's page");
  testsupport::WriteFile(Dir / "Temp/Data4.txt", "not the run's");
  testsupport::WriteFile(Dir / "Temp/notes/left.txt", "not the run's either");
  testsupport::WriteFile(Dir / "Temp/Заметки.txt", "a name that would break the jar");

  testsupport::WriteFile(Settings.SourcePath, "short\r\n");
  ASSERT_EQ(Convert(), book::TRunStatus::rsDone);
  std::vector<std::string> names;
  const std::map<std::string, std::string> entries = Entries(Dir / "Midlets/VojnaIMir.jar");
  for (const auto& [name, data] : entries) names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{"Data0.txt", "Data1.txt", "Index.txt", "META-INF/",
                                             "META-INF/MANIFEST.MF", "RSData.txt", "Veldo.class", "Veldo.png"}));
  EXPECT_EQ(entries.at("Data1.txt"), "short\r\r\x0F");
  EXPECT_EQ(Listing(Dir / "Temp"), (std::vector<std::string>{"Data4.txt", "notes", "Заметки.txt"}));
  EXPECT_EQ(testsupport::ReadFileString(Dir / "Temp/notes/left.txt"), "not the run's either");
}

// The source is longer than the least buffer size and its normalised form
// longer still; none of it may be cut off, and the volumes go on to its end.
TEST_F(BookRunTest, ABookLargerThanTheBuffersIsReadWhole) {
  std::string text;
  int lines = 0;
  while (text.size() <= book::kMinBufferSize) {
    char line[32];
    std::snprintf(line, sizeof line, "line %06d ", lines++);
    text += line + std::string(60, 'x') + "\n";
  }
  text += "THE END";
  testsupport::WriteFile(Dir / "big.txt", text);
  Settings.SourcePath = Dir / "big.txt";
  Settings.BookName = "Big";
  Settings.PageLimit = 150;
  ASSERT_EQ(Convert(), book::TRunStatus::rsDone);
  ASSERT_EQ(Log.Lines.size(), 10u);
  EXPECT_EQ(Log.Lines[6], "-- Big3 (jar,jad) - успешно");

  const std::map<std::string, std::string> entries = Entries(Dir / "Midlets/Big3.jar");
  const std::string& index = entries.at("Data0.txt");
  const int pages = static_cast<uint8_t>(index[0]) | static_cast<uint8_t>(index[1]) << 8;
  ASSERT_LT(pages, 150);
  const std::string& last = entries.at("Data" + std::to_string(pages) + ".txt");
  char lastLine[32];
  std::snprintf(lastLine, sizeof lastLine, "line %06d ", lines - 1);
  const std::string end = lastLine + std::string(60, 'x') + "\rTHE END\r\x0F";
  ASSERT_GT(last.size(), end.size());
  EXPECT_EQ(last.substr(last.size() - end.size() - 1), "\r" + end);
}

// Hidden files found by the search attributes, entries deflated at the
// strongest level.
TEST_F(BookRunTest, TheComponentFindsHiddenFilesAndPacksAtMax) {
  testsupport::WriteFile(Dir / "pictures/mill.png", SamplePicture("mill.png"));
  testsupport::WriteFile(Dir / "pictures/.hidden.png", SamplePicture("kite.png"));
  Settings.PictDir = Dir / "pictures";
  // Words drawn from a small vocabulary: a text that the fastest and the
  // strongest level pack to clearly different sizes.
  const char* words[] = {"ветер ", "море ", "берег ", "парус ", "волна ", "чайка ", "сосна ", "камень "};
  std::string text;
  uint32_t seed = 12345;
  while (text.size() < 7000) {
    seed = seed * 1103515245u + 12345u;
    text += platform::Utf8ToAnsi(words[(seed >> 16) % 8]);
    if ((seed >> 8) % 11 == 0) text += ".\r\n";
  }
  testsupport::WriteFile(Settings.SourcePath, text);
  ASSERT_EQ(Convert(), book::TRunStatus::rsDone);
  const std::string jar = Dir / "Midlets/VojnaIMir.jar";
  const std::map<std::string, std::string> entries = Entries(jar);
  EXPECT_EQ(entries.count("mill.png"), 1u);
  EXPECT_EQ(entries.count(".hidden.png"), 1u);

  const std::string script =
      "import sys, zipfile, zlib\n"
      "def packed(data, level):\n"
      "    c = zlib.compressobj(level, zlib.DEFLATED, -15)\n"
      "    return len(c.compress(data) + c.flush())\n"
      "i = zipfile.ZipFile(sys.argv[1]).getinfo('Data1.txt')\n"
      "d = zipfile.ZipFile(sys.argv[1]).read('Data1.txt')\n"
      "print(i.compress_type, i.compress_size, packed(d, 1), packed(d, 9))\n";
  const testsupport::CommandResult sizes = testsupport::RunPython(script, {jar});
  ASSERT_EQ(sizes.ExitCode, 0) << sizes.Output;
  int method = 0, stored = 0, fastest = 0, strongest = 0;
  ASSERT_EQ(std::sscanf(sizes.Output.c_str(), "%d %d %d %d", &method, &stored, &fastest, &strongest), 4);
  EXPECT_EQ(method, 8);
  ASSERT_GT(fastest, strongest + 50) << "the text does not tell the levels apart";
  EXPECT_LT(stored, fastest);
  EXPECT_LE(stored, strongest + 8);
}

// A folder in which no file can be made, for as long as the object lives:
// its mode forbids writing, and for root, whom modes do not stop, it is also
// made immutable. Usable() is false where neither holds.
class TUnwritableFolder {
 public:
  explicit TUnwritableFolder(const std::string& path) : path_(path) {
    fs::create_directories(path_);
    fs::permissions(path_, fs::perms::owner_read | fs::perms::owner_exec);
    if (geteuid() == 0) testsupport::Run("chattr +i " + testsupport::ShellQuote(path_) + " 2>/dev/null");
    std::FILE* probe = std::fopen((path_ + "/probe").c_str(), "w");
    usable_ = probe == nullptr;
    if (probe) std::fclose(probe);
  }
  ~TUnwritableFolder() {
    if (geteuid() == 0) testsupport::Run("chattr -i " + testsupport::ShellQuote(path_) + " 2>/dev/null");
    fs::permissions(path_, fs::perms::owner_all);
  }
  bool Usable() const { return usable_; }

 private:
  std::string path_;
  bool usable_ = false;
};

// The archive component's own refusal (here: no temporary file for the
// commit, which it makes in the run's own folder) is told in the run's
// words, naming the archive the user will look for, with the archiver's
// number and none of its own English.
TEST_F(BookRunTest, ARefusedArchiveIsNamedInTheLog) {
  std::optional<TUnwritableFolder> scratch;
  Log.OnProgress = [&](uint64_t, uint64_t, int) {
    if (!scratch) scratch.emplace(fs::path(RunBookFolder(Dir.Path())).parent_path().string());
  };
  EXPECT_EQ(Convert(), book::TRunStatus::rsFailed);
  ASSERT_TRUE(scratch);
  if (!scratch->Usable()) GTEST_SKIP() << "no folder here refuses new files";
  EXPECT_EQ(Log.Lines.back().rfind("Ошибка: архив «" + Dir.Path() + "/Midlets/VojnaIMir.jar» не дополнен: не удалось создать файл", 0), 0u)
      << Log.Lines.back();
  EXPECT_TRUE(Log.Lines.back().ends_with(" (ошибка архиватора 19)")) << Log.Lines.back();
  EXPECT_EQ(Log.Lines.back().find("Native error"), std::string::npos) << Log.Lines.back();
  EXPECT_FALSE(fs::exists(Dir / "Midlets/VojnaIMir.jar"));
  EXPECT_FALSE(fs::exists(Dir / "Midlets/VojnaIMir.jad"));
}

// A stored name beyond ASCII is written in the OEM code page, which Java
// does not read as UTF-8: it refuses the whole archive. Such a file, in the
// pictures or left in Temp/, fails the run instead of giving a midlet that
// cannot be installed.
TEST_F(BookRunTest, AFileNameBeyondAsciiFailsTheRun) {
  const struct {
    const char* Name;
    std::string File;    // written below the working folder
    std::string Stored;  // the name the log quotes
    bool InPictures;
  } cases[] = {
      {"picture", "pictures/Мельница.png", "Мельница.png", true},
      {"folder of a picture", "pictures/Картинки/mill.png", "Картинки/mill.png", true},
      {"letter beyond cp1251", "pictures/café.png", "café.png", true},
  };
  for (const auto& c : cases) {
    fs::remove_all(Dir / "pictures");
    fs::remove_all(Dir / "Temp");
    fs::create_directories(Dir / "pictures");
    testsupport::WriteFile(Dir / c.File, SamplePicture("mill.png"));
    testsupport::WriteFile(Dir / "pictures/kite.png", SamplePicture("kite.png"));
    Settings.PictDir = c.InPictures ? Dir / "pictures" : std::string();
    EXPECT_EQ(Convert(), book::TRunStatus::rsFailed) << c.Name;
    EXPECT_NE(Log.Lines.back().find("«" + c.Stored + "»"), std::string::npos) << c.Name << ": " << Log.Lines.back();
    EXPECT_NE(Log.Lines.back().find("нелатинские символы"), std::string::npos) << c.Name;
    EXPECT_FALSE(Log.Mentions("успешно")) << c.Name;
    EXPECT_FALSE(fs::exists(Dir / "Midlets/VojnaIMir.jar")) << c.Name;
    EXPECT_FALSE(fs::exists(Dir / "Midlets/VojnaIMir.jad")) << c.Name;
  }
}

// While another run works in the folder (here: holds its lock), a run
// refuses before it writes anything; once the folder is free it goes ahead.
TEST_F(BookRunTest, ARunRefusesAFolderInWhichAnotherRunWorks) {
  {
    const platform::TFolderLock other(Dir.Path());
    ASSERT_FALSE(other.Busy());
    EXPECT_EQ(Convert(), book::TRunStatus::rsFailed);
    ASSERT_EQ(Log.Lines.size(), 1u);
    EXPECT_EQ(Log.Lines[0], "Ошибка: в папке «" + Dir.Path() + "» уже идёт другое преобразование; дождитесь его конца.");
    EXPECT_FALSE(fs::exists(Dir / "Midlets"));
    EXPECT_FALSE(fs::exists(Dir / "Temp"));
  }
  EXPECT_EQ(Convert(), book::TRunStatus::rsDone);
}

TEST_F(BookRunTest, ASecondRunClearsTheLogAndOverwritesTheMidlet) {
  const std::string longName(90, 'N');
  Settings.BookName = longName;
  ASSERT_EQ(Convert(), book::TRunStatus::rsDone);
  const std::string name(80, 'N');  // the name keeps its first 80 characters
  const std::string jar = Dir / ("Midlets/" + name + ".jar");
  ASSERT_TRUE(fs::exists(jar));
  const std::vector<std::string> firstLog = Log.Lines;

  testsupport::WriteFile(Settings.SourcePath, std::string(30000, 'w'));
  ASSERT_EQ(Convert(), book::TRunStatus::rsDone);
  EXPECT_EQ(Log.Clears, 2);
  // The same lines but for the second volume line: the new book's size.
  std::vector<std::string> secondLog = firstLog;
  for (std::string& line : secondLog)
    if (line.rfind("   размер .jar: ", 0) == 0) line = SizeLine(name, 4);
  EXPECT_EQ(Log.Lines, secondLog);
  const std::map<std::string, std::string> entries = Entries(jar);
  EXPECT_EQ(entries.count("Data4.txt"), 1u);
  EXPECT_EQ(testsupport::ReadFileString(Dir / ("Midlets/" + name + ".jad")), Descriptor(name, 1, 1, name));
  EXPECT_EQ(std::distance(fs::directory_iterator(Dir / "Midlets"), fs::directory_iterator()), 2);
}

}  // namespace
