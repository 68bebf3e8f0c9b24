// zandora-cli driven as a user drives it: real books in, midlets out, and
// every archive it writes read back by other tools.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>
#include <set>
#include <string>
#include <vector>

#include "app/core/pages/Paging.h"
#include "app/core/prepare/PrepareText.h"
#include "app/core/TextBuffers.h"
#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;
using testsupport::ReadFileBytes;
using testsupport::ReadFileString;

using testsupport::ShellQuote;
using testsupport::TempDir;
using testsupport::WriteFile;

namespace {

const std::string kCli = std::string(ZANDORA_BINARY_DIR) + "/bin/zandora-cli";
const std::string kSampleBook = std::string(ZANDORA_SOURCE_DIR) + "/samples/book/Сказка о ветре.txt";
const std::string kSamplePictures = std::string(ZANDORA_SOURCE_DIR) + "/samples/pictures";

// A stand-in reader template made by the JDK's jar, so that these tests do
// not depend on the Java ME build: folder/Zandora.dat, with one more entry
// of that name when marker is given.
std::string MakeTemplateIn(const std::string& folder, const std::string& marker) {
  std::string src = folder + "/template-src";
  fs::remove_all(src);
  WriteFile(src + "/META-INF/MANIFEST.MF", "Manifest-Version: 1.0\r\nCreated-By: test\r\n\r\n");
  WriteFile(src + "/Veldo.class", std::string("\xCA\xFE\xBA\xBE placeholder class", 22));
  WriteFile(src + "/Veldo.png", std::string("\x89PNG\r\n\x1a\n placeholder icon", 25));
  std::string entries = " META-INF/MANIFEST.MF Veldo.class Veldo.png";
  if (!marker.empty()) {
    WriteFile(src + "/" + marker, marker);
    entries += " " + ShellQuote(marker);
  }
  std::string jar = folder + "/Zandora.dat";
  auto r = testsupport::Run("cd " + ShellQuote(src) + " && jar cfm " + ShellQuote(jar) + entries);
  EXPECT_EQ(r.ExitCode, 0) << r.Output;
  fs::remove_all(src);
  return jar;
}
std::string MakeTemplate(const TempDir& dir) { return MakeTemplateIn(dir.Path(), ""); }

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

std::string Cli(const std::string& args) { return ShellQuote(kCli) + " " + args + " </dev/null"; }

struct TSplitResult {
  int ExitCode = -1;
  std::string Out;
  std::string Err;
};
// Runs zandora-cli with its standard output and standard error apart.
TSplitResult RunApart(const TempDir& dir, const std::string& args) {
  const std::string err = dir / "stderr.txt";
  auto r = testsupport::Run("{ " + Cli(args) + " 2>" + ShellQuote(err) + "; }");
  return {r.ExitCode, r.Output, ReadFileString(err)};
}

// The names of an archive's entries as the JDK's jar lists them; empty when
// jar refuses the archive.
std::vector<std::string> JarList(const std::string& jar) {
  auto r = testsupport::Run("jar tf " + ShellQuote(jar));
  EXPECT_EQ(r.ExitCode, 0) << jar << "\n" << r.Output;
  return r.ExitCode == 0 ? Lines(r.Output) : std::vector<std::string>{};
}

const testsupport::ZipEntry* Find(const std::vector<testsupport::ZipEntry>& entries, const std::string& name) {
  for (const auto& e : entries)
    if (e.Name == name) return &e;
  return nullptr;
}

// The raw local records (header, name, extra field, data) of every entry of
// an archive, by name, as Python's zipfile locates them.
std::vector<std::pair<std::string, std::string>> RawRecords(const std::string& archive) {
  const char script[] = R"PY(
import struct, sys, zipfile
raw = open(sys.argv[1], 'rb').read()
out = sys.stdout.buffer
with zipfile.ZipFile(sys.argv[1]) as z:
    for i in z.infolist():
        o = i.header_offset
        n, e = struct.unpack('<HH', raw[o + 26:o + 30])
        rec = raw[o:o + 30 + n + e + i.compress_size]
        name = i.orig_filename.encode('cp437')
        out.write(b'%d %d\n' % (len(name), len(rec)) + name + rec)
)PY";
  auto r = testsupport::RunPython(script, {archive});
  EXPECT_EQ(r.ExitCode, 0) << r.Output;
  std::vector<std::pair<std::string, std::string>> records;
  size_t pos = 0;
  while (pos < r.Output.size()) {
    size_t eol = r.Output.find('\n', pos);
    if (eol == std::string::npos) break;
    size_t n = 0, len = 0;
    if (std::sscanf(r.Output.substr(pos, eol - pos).c_str(), "%zu %zu", &n, &len) != 2) break;
    pos = eol + 1;
    records.emplace_back(r.Output.substr(pos, n), r.Output.substr(pos + n, len));
    pos += n + len;
  }
  return records;
}

// Size given by the descriptor's MIDlet-Jar-Size line.
long long JadSize(const std::string& jad) {
  const std::string key = "MIDlet-Jar-Size: ";
  size_t at = jad.find(key);
  if (at == std::string::npos) return -1;
  return std::stoll(jad.substr(at + key.size()));
}

// The page files and index the run should have packed, made here through
// the library from the same book.
std::vector<std::pair<std::string, std::vector<uint8_t>>> ExpectedPages(const std::string& book,
                                                                        const TempDir& dir) {
  book::TTextBuffers buffers;
  buffers.TextBuf = ReadFileBytes(book);
  buffers.TextBuf.push_back(0);
  book::PrepareText(buffers);
  std::string temp = dir / "expected";
  fs::create_directories(temp);
  book::TChapterTable chapters;
  book::TSplitSettings settings;
  settings.TempDir = temp;
  EXPECT_FALSE(book::SplitVolume(buffers, 0, chapters, settings).has_value());
  std::vector<std::pair<std::string, std::vector<uint8_t>>> files;
  for (const auto& entry : fs::directory_iterator(temp))
    files.emplace_back(entry.path().filename().string(), ReadFileBytes(entry.path().string()));
  return files;
}

TEST(CliTest, ConvertsTheSampleBookIntoAMidletThatOtherToolsAccept) {
  TempDir dir;
  std::string templ = MakeTemplate(dir);
  std::string work = dir / "work";
  fs::create_directories(work);

  auto r = testsupport::Run(Cli("-C " + ShellQuote(work) + " -t " + ShellQuote(templ) + " -p " + ShellQuote(kSamplePictures) +
                   " " + ShellQuote(kSampleBook)));
  ASSERT_EQ(r.ExitCode, 0) << r.Output;
  std::string jar = work + "/Midlets/SkazkaOVetre.jar";
  EXPECT_EQ(Lines(r.Output), (std::vector<std::string>{"Генерация книги «Сказка о ветре»", "",
                                                       "-- SkazkaOVetre (jar,jad) - успешно",
                                                       "   размер .jar: " + std::to_string(fs::file_size(jar)) +
                                                           " байт, страниц: 3",
                                                       "", "Завершено."}));

  std::string jadText = ReadFileString(work + "/Midlets/SkazkaOVetre.jad");
  EXPECT_EQ(JadSize(jadText), static_cast<long long>(fs::file_size(jar)));
  EXPECT_NE(jadText.find("MIDlet-Jar-URL: SkazkaOVetre.jar\r\n"), std::string::npos);
  EXPECT_EQ(testsupport::CheckArchive(jar), "");
  auto jarList = testsupport::Run("jar tf " + ShellQuote(jar));
  ASSERT_EQ(jarList.ExitCode, 0) << jarList.Output;
  EXPECT_NE(jarList.Output.find("Data1.txt"), std::string::npos);
  EXPECT_FALSE(fs::exists(work + "/Temp"));

  auto entries = testsupport::ReadArchiveWithPython(jar);
  // The pages and the index in the archive are those the library cuts from
  // the same book.
  auto expected = ExpectedPages(kSampleBook, dir);
  ASSERT_GE(expected.size(), 3u);
  for (const auto& [name, bytes] : expected) {
    const auto* entry = Find(entries, name);
    ASSERT_NE(entry, nullptr) << name;
    EXPECT_EQ(entry->Data, bytes) << name;
  }
  const auto* rs = Find(entries, "RSData.txt");
  ASSERT_NE(rs, nullptr);
  EXPECT_EQ(std::string(rs->Data.begin(), rs->Data.end()), "ets\\SkazkaOVetre");
  const auto* manifest = Find(entries, "META-INF/MANIFEST.MF");
  ASSERT_NE(manifest, nullptr);
  EXPECT_NE(std::string(manifest->Data.begin(), manifest->Data.end()).find("MIDlet-1: SkazkaOVetre, Veldo.png, Veldo\r\n"),
            std::string::npos);
  for (const char* picture : {"mill.png", "lighthouse.png", "kite.png"})
    EXPECT_NE(Find(entries, picture), nullptr) << picture;

  // The template's own entries, but for the manifest and its folder that
  // the run's own replace, are kept byte for byte.
  auto before = RawRecords(templ);
  auto after = RawRecords(jar);
  for (const auto& [name, record] : before) {
    if (name == "META-INF/MANIFEST.MF" || name == "META-INF/") continue;
    bool found = false;
    for (const auto& [name2, record2] : after)
      if (name2 == name) {
        found = true;
        EXPECT_EQ(record2, record) << name;
      }
    EXPECT_TRUE(found) << name;
  }
}

TEST(CliTest, SeveralSourcesAndASecondRunOverwriteTheirOwnMidlets) {
  TempDir dir;
  std::string work = dir.Path();
  MakeTemplate(dir);  // Zandora.dat in the working folder is the default template
  WriteFile(dir / "books/Первая книга.txt", "\r\n\r\nГлава 1\r\nНачало. Конец.\r\n");
  WriteFile(dir / "books/second.txt", std::string(20000, 'a') + ". " + std::string(10000, 'b'));

  std::string args = "-q -C " + ShellQuote(work) + " " + ShellQuote(dir / "books/Первая книга.txt") + " " +
                     ShellQuote(dir / "books/second.txt");
  auto first = testsupport::Run(Cli(args));
  ASSERT_EQ(first.ExitCode, 0) << first.Output;
  EXPECT_EQ(first.Output, "");  // --quiet
  for (const char* name : {"PervayaKniga", "second"}) {
    std::string jar = work + "/Midlets/" + name + ".jar";
    ASSERT_TRUE(fs::exists(jar)) << name;
    EXPECT_EQ(testsupport::CheckArchive(jar), "") << name;
    const std::vector<std::string> listed = JarList(jar);
    EXPECT_NE(std::find(listed.begin(), listed.end(), "Data1.txt"), listed.end()) << name;
    EXPECT_EQ(JadSize(ReadFileString(work + "/Midlets/" + name + ".jad")), static_cast<long long>(fs::file_size(jar)));
  }
  auto secondPages = testsupport::ReadArchiveWithPython(work + "/Midlets/second.jar");
  ASSERT_NE(Find(secondPages, "Data4.txt"), nullptr);

  // The same books again: the same files, rewritten, no second copy of any
  // entry in the archives.
  WriteFile(dir / "books/second.txt", "short now\r\n");
  auto again = testsupport::Run(Cli(args));
  ASSERT_EQ(again.ExitCode, 0) << again.Output;
  auto rewritten = testsupport::ReadArchiveWithPython(work + "/Midlets/second.jar");
  EXPECT_EQ(Find(rewritten, "Data2.txt"), nullptr);
  std::vector<std::string> names;
  for (const auto& e : rewritten) names.push_back(e.Name);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(std::adjacent_find(names.begin(), names.end()), names.end());
  EXPECT_EQ(testsupport::CheckArchive(work + "/Midlets/second.jar"), "");
  EXPECT_EQ(JarList(work + "/Midlets/second.jar").size(), names.size());
}

// Two books whose names derive to one midlet name: the later one is refused,
// so the midlet of the earlier one is not overwritten behind a success. The
// same book named twice is simply made again.
TEST(CliTest, ALaterBookOfAnEarlierBooksNameIsRefused) {
  TempDir dir;
  const std::string templ = MakeTemplate(dir);
  WriteFile(dir / "Книга.txt", "first book\r\n");
  WriteFile(dir / "Kniga.txt", "second book\r\n");
  const std::string common = "-q -C " + ShellQuote(dir.Path()) + " -t " + ShellQuote(templ) + " ";

  auto both = testsupport::Run(Cli(common + ShellQuote(dir / "Книга.txt") + " " + ShellQuote(dir / "Kniga.txt")));
  EXPECT_EQ(both.ExitCode, 1) << both.Output;
  EXPECT_NE(both.Output.find("«" + (dir / "Kniga.txt") + "»: имя мидлета «Kniga» уже занято"), std::string::npos)
      << both.Output;
  auto pages = testsupport::ReadArchiveWithPython(dir / "Midlets/Kniga.jar");
  const testsupport::ZipEntry* page = Find(pages, "Data1.txt");
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(std::string(page->Data.begin(), page->Data.end()), "first book\r\r\x0F");

  auto twice = testsupport::Run(Cli(common + ShellQuote(dir / "Kniga.txt") + " " + ShellQuote(dir / "Kniga.txt")));
  EXPECT_EQ(twice.ExitCode, 0) << twice.Output;
}

// Without -t the template is Zandora.dat in the working folder, else the one
// beside the program: a copy of the program in a folder of its own shows it.
TEST(CliTest, TheDefaultTemplateIsTheWorkingFoldersElseTheOneBesideTheProgram) {
  TempDir dir;
  const std::string program = dir / "bin/zandora-cli";
  fs::create_directories(dir / "bin");
  fs::copy_file(kCli, program);
  fs::permissions(program, fs::perms::owner_all);
  const std::string work = dir / "work";
  fs::create_directories(work);
  WriteFile(dir / "book.txt", "text\r\n");
  const std::string run = ShellQuote(program) + " -q -C " + ShellQuote(work) + " " + ShellQuote(dir / "book.txt") +
                          " </dev/null";
  const std::string jar = work + "/Midlets/book.jar";

  auto none = testsupport::Run(run);
  EXPECT_EQ(none.ExitCode, 1) << none.Output;
  EXPECT_NE(none.Output.find("не найден шаблон читалки «" + (dir / "bin/Zandora.dat") + "»"), std::string::npos)
      << none.Output;

  MakeTemplateIn(dir / "bin", "Beside.txt");
  auto beside = testsupport::Run(run);
  ASSERT_EQ(beside.ExitCode, 0) << beside.Output;
  std::vector<std::string> listed = JarList(jar);
  EXPECT_NE(std::find(listed.begin(), listed.end(), "Beside.txt"), listed.end());

  MakeTemplateIn(work, "Local.txt");
  auto local = testsupport::Run(run);
  ASSERT_EQ(local.ExitCode, 0) << local.Output;
  listed = JarList(jar);
  EXPECT_NE(std::find(listed.begin(), listed.end(), "Local.txt"), listed.end());
  EXPECT_EQ(std::find(listed.begin(), listed.end(), "Beside.txt"), listed.end());
  EXPECT_EQ(testsupport::CheckArchive(jar), "");
}

// The log goes to standard output, every error to standard error.
TEST(CliTest, LogLinesGoToStandardOutputAndErrorsToStandardError) {
  TempDir dir;
  const std::string templ = MakeTemplate(dir);
  WriteFile(dir / "a.txt", "text\r\n");
  const std::string common = "-C " + ShellQuote(dir.Path()) + " ";

  auto usage = RunApart(dir, common + "--bogus");
  EXPECT_EQ(usage.ExitCode, 2);
  EXPECT_EQ(usage.Out, "");
  EXPECT_NE(usage.Err.find("--bogus"), std::string::npos) << usage.Err;

  auto done = RunApart(dir, common + "-t " + ShellQuote(templ) + " " + ShellQuote(dir / "a.txt"));
  EXPECT_EQ(done.ExitCode, 0);
  EXPECT_EQ(Lines(done.Out).back(), "Завершено.");
  EXPECT_EQ(done.Err, "");

  // The line that says why is printed once, on standard error, also when
  // the log is silenced.
  const std::string missing = "-t " + ShellQuote(dir / "none.dat") + " " + ShellQuote(dir / "a.txt");
  const std::string why = "zandora-cli: «" + (dir / "a.txt") + "»: Ошибка: не найден шаблон читалки «" +
                          (dir / "none.dat") + "»\n";
  for (const std::string quiet : {"", "-q "}) {
    auto failed = RunApart(dir, quiet + common + missing);
    EXPECT_EQ(failed.ExitCode, 1) << quiet;
    EXPECT_EQ(failed.Out, "") << quiet;
    EXPECT_EQ(failed.Err, why) << quiet;
  }

  // A folder given as the book says that it is one.
  auto folder = RunApart(dir, common + "-t " + ShellQuote(templ) + " " + ShellQuote(dir.Path()));
  EXPECT_EQ(folder.ExitCode, 1);
  EXPECT_EQ(folder.Out, "");
  EXPECT_EQ(folder.Err, "zandora-cli: «" + dir.Path() + "» — папка, а не файл книги\n");
}

size_t Characters(const std::string& utf8) {
  return static_cast<size_t>(std::count_if(utf8.begin(), utf8.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

// The README's copy of the help is what the program prints, word for word;
// -h prints the same.
TEST(CliTest, TheReadmeShowsTheHelpAsPrinted) {
  const std::string readme = ReadFileString(std::string(ZANDORA_SOURCE_DIR) + "/README.md");
  const size_t section = readme.find("\n## The command line\n");
  ASSERT_NE(section, std::string::npos);
  const size_t open = readme.find("```\n", section);
  ASSERT_NE(open, std::string::npos);
  const size_t close = readme.find("```\n", open + 4);
  ASSERT_NE(close, std::string::npos);
  const std::string copy = readme.substr(open + 4, close - open - 4);

  TempDir dir;
  for (const char* option : {"--help", "-h"}) {
    auto help = RunApart(dir, option);
    EXPECT_EQ(help.ExitCode, 0) << option;
    EXPECT_EQ(help.Err, "") << option;
    EXPECT_EQ(help.Out, copy) << option;
  }
  // Every line fits a terminal of 80 columns without wrapping.
  for (const std::string& line : Lines(copy)) EXPECT_LE(Characters(line), 79u) << line;
}

TEST(CliTest, UsageAndConversionErrorsHaveTheirExitCodes) {
  TempDir dir;
  std::string templ = MakeTemplate(dir);
  WriteFile(dir / "a.txt", "text\r\n");
  WriteFile(dir / "b.txt", "text\r\n");
  WriteFile(dir / "abc", "text\r\n");
  WriteFile(dir / "+++.txt", "text\r\n");
  const std::string common = "-C " + ShellQuote(dir.Path()) + " -t " + ShellQuote(templ) + " ";
  struct Case {
    const char* what;
    std::string args;
    int exitCode;
  } cases[] = {
      {"no source", common, 2},
      {"unknown option", common + "--bogus " + ShellQuote(dir / "a.txt"), 2},
      {"name for two sources", common + "-n X " + ShellQuote(dir / "a.txt") + " " + ShellQuote(dir / "b.txt"), 2},
      {"option without value", common + ShellQuote(dir / "a.txt") + " -n", 2},
      {"empty name", common + "--name= " + ShellQuote(dir / "a.txt"), 2},
      {"missing source", common + ShellQuote(dir / "none.txt"), 1},
      {"name with a slash", common + "-n ../evil " + ShellQuote(dir / "a.txt"), 1},
      // Only exact mode cuts a name's last four characters, extension or not.
      {"name that derives to nothing", common + "--exact " + ShellQuote(dir / "abc"), 1},
      {"name of no letters or digits", common + ShellQuote(dir / "+++.txt"), 1},
      {"missing template", "-C " + ShellQuote(dir.Path()) + " -t " + ShellQuote(dir / "none.dat") + " -n Y " +
                               ShellQuote(dir / "a.txt"),
       1},
  };
  for (const auto& c : cases) {
    auto r = testsupport::Run(Cli(c.args));
    EXPECT_EQ(r.ExitCode, c.exitCode) << c.what << "\n" << r.Output;
    EXPECT_EQ(r.Output.find("успешно"), std::string::npos) << c.what;
  }
  // Nothing was written outside Midlets, and no midlet for a failed run.
  EXPECT_FALSE(fs::exists(dir / "evil.jar"));
  EXPECT_FALSE(fs::exists(dir / "Midlets/Y.jar"));
  EXPECT_FALSE(fs::exists(dir / "Midlets/Y.jad"));

}

// The name proposed from a file name: spelt for reading, and by the classic
// one-letter table with --exact.
TEST(CliTest, ExactKeepsTheClassicNameSpelling) {
  TempDir dir;
  const std::string templ = MakeTemplate(dir);
  WriteFile(dir / "Щука и ёж.txt", "text\r\n");
  const struct {
    const char* Options;
    const char* Name;
  } cases[] = {{"", "ShchukaIYozh"}, {"--exact ", "WukaIEh"}};
  for (const auto& c : cases) {
    auto r = testsupport::Run(Cli(std::string("-q ") + c.Options + "-C " + ShellQuote(dir.Path()) + " -t " +
                                  ShellQuote(templ) + " " + ShellQuote(dir / "Щука и ёж.txt")));
    EXPECT_EQ(r.ExitCode, 0) << r.Output;
    EXPECT_TRUE(fs::exists(dir / ("Midlets/" + std::string(c.Name) + ".jar"))) << c.Options;
    EXPECT_TRUE(fs::exists(dir / ("Midlets/" + std::string(c.Name) + ".jad"))) << c.Options;
  }
}

// A wrong option is told in one line with the way to the help; the whole
// help would push the mistake off the screen.
TEST(CliTest, AWrongOptionIsOneLineWithTheHint) {
  TempDir dir;
  WriteFile(dir / "a.txt", "text\r\n");
  const struct {
    std::string Args;
    std::string Line;
  } cases[] = {
      {"--bogus " + ShellQuote(dir / "a.txt"), "zandora-cli: неизвестный параметр «--bogus»"},
      {ShellQuote(dir / "a.txt") + " -n", "zandora-cli: параметру «-n» нужно значение"},
      {"--reflow=sometimes " + ShellQuote(dir / "a.txt"), "zandora-cli: --reflow: нужно auto, on или off"},
      {"", "zandora-cli: не указан исходный файл"},
      // A second name is no silent winner; a wrong encoding and an address
      // that cannot be served on are told before any book is converted.
      {"-n A -n B " + ShellQuote(dir / "a.txt"), "zandora-cli: имя мидлета (--name) задано дважды"},
      {"--encoding zzz " + ShellQuote(dir / "a.txt"), "zandora-cli: неизвестная кодировка «zzz»"},
      {"--serve --serve-address 0.0.0.0 " + ShellQuote(dir / "a.txt"),
       "zandora-cli: адрес раздачи (--serve-address) «0.0.0.0» не адрес этого компьютера"},
  };
  for (const auto& c : cases) {
    auto r = RunApart(dir, c.Args);
    EXPECT_FALSE(fs::exists(dir / "Midlets")) << c.Args;
    EXPECT_EQ(r.ExitCode, 2) << c.Args;
    EXPECT_EQ(r.Out, "") << c.Args;
    const std::vector<std::string> lines = Lines(r.Err);
    ASSERT_EQ(lines.size(), 1u) << r.Err;
    EXPECT_EQ(lines[0].rfind(c.Line, 0), 0u) << lines[0];
    EXPECT_TRUE(lines[0].ends_with("; справка: zandora-cli --help")) << lines[0];
  }
}

// What a terminal shows: each frame of the progress line ("\r«book», том 1
// [###...] 42%" and an erase to the line's end), and what is left once the
// frames and their wipes are taken out.
struct TTerminalScreen {
  std::vector<std::string> Frames;
  std::string Rest;
  bool EndsWiped = true;  // no frame left standing after the last one
};
TTerminalScreen SplitFrames(const std::string& raw) {
  const std::string erase = "\x1b[K";
  TTerminalScreen screen;
  std::string rest;
  for (size_t at = 0; at < raw.size();) {
    if (raw.compare(at, 1 + erase.size(), "\r" + erase) == 0) {
      screen.EndsWiped = true;
      at += 1 + erase.size();
    } else if (raw.compare(at, 3, "\r«") == 0 || raw.compare(at, 12, "\rкнига ") == 0) {  // of one or several books
      const size_t end = raw.find(erase, at);
      if (end == std::string::npos) break;
      screen.Frames.push_back(raw.substr(at + 1, end - at - 1));
      screen.EndsWiped = false;
      at = end + erase.size();
    } else if (raw.compare(at, 2, "\r\n") == 0) {  // the terminal's own line end
      rest += '\n';
      at += 2;
    } else {
      rest += raw[at++];
    }
  }
  screen.Rest = rest;
  return screen;
}

// On a terminal (a pseudo-terminal of script(1), 60 columns) a long run
// shows one line of progress on standard error, drawn over itself at most
// ten times a second and wiped at the end; with -q, or with standard error
// into a file, there is none.
TEST(CliTest, ATerminalShowsOneLineOfProgress) {
  if (testsupport::Run("command -v script").ExitCode != 0) GTEST_SKIP() << "script(1) is not installed";
  TempDir dir;
  const std::string templ = MakeTemplate(dir);
  std::string text;
  // The smallest compression makes even a short book take seconds, on a
  // machine of any speed, so that the line has time to be drawn again.
  for (int chapter = 1; text.size() < 600'000; ++chapter) {
    text += "Глава " + std::to_string(chapter) + "\r\n\r\n";
    for (int i = 0; i < 40; ++i) text += "Слово " + std::to_string(chapter * 100 + i) + " за словом идёт повесть. ";
    text += "\r\n";
  }
  const std::string book = dir / "Большая книга.txt";
  WriteFile(book, text);
  const std::string run = ShellQuote(kCli) + " --threads 1 --compression smallest -C " + ShellQuote(dir.Path()) + " -t " +
                          ShellQuote(templ) + " ";
  auto onTerminal = [&](const std::string& command) {
    const std::string inner = "stty cols 60; " + command + " </dev/null";
    return testsupport::Run("script -qec " + ShellQuote(inner) + " /dev/null </dev/null");
  };

  const auto started = std::chrono::steady_clock::now();
  auto shown = onTerminal(run + ShellQuote(book));
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  ASSERT_EQ(shown.ExitCode, 0) << shown.Output;
  const TTerminalScreen screen = SplitFrames(shown.Output);
  ASSERT_GE(screen.Frames.size(), 2u) << shown.Output.substr(0, 2000);
  EXPECT_EQ(screen.Frames.front(), "«Большая книга.txt»: подготовка…");
  bool sawShare = false;
  for (const std::string& frame : screen.Frames) {
    EXPECT_LE(Characters(frame), 59u) << frame;  // never the last column, so it cannot wrap
    if (frame.find(", том 1 [") != std::string::npos && frame.ends_with("%")) sawShare = true;
  }
  EXPECT_TRUE(sawShare) << screen.Frames.back();
  EXPECT_LE(static_cast<double>(screen.Frames.size()), seconds * 10 + 2) << seconds << " s";
  EXPECT_TRUE(screen.EndsWiped);
  // The log itself comes through whole, each line on a line of its own.
  const std::vector<std::string> lines = Lines(screen.Rest);
  ASSERT_GE(lines.size(), 4u) << screen.Rest;
  EXPECT_EQ(lines.front(), "Генерация книги «Большая книга»");
  EXPECT_EQ(lines.back(), "Завершено.");
  EXPECT_NE(screen.Rest.find("\n-- BolshayaKniga (jar,jad) - успешно\n"), std::string::npos) << screen.Rest;

  auto quiet = onTerminal(run + "-q " + ShellQuote(book));
  ASSERT_EQ(quiet.ExitCode, 0) << quiet.Output;
  EXPECT_EQ(quiet.Output, "");

  const std::string err = dir / "stderr.txt";
  auto intoFile = onTerminal(run + ShellQuote(book) + " 2>" + ShellQuote(err));
  ASSERT_EQ(intoFile.ExitCode, 0) << intoFile.Output;
  EXPECT_EQ(ReadFileString(err), "");
  EXPECT_TRUE(SplitFrames(intoFile.Output).Frames.empty());
  EXPECT_EQ(intoFile.Output.find("\x1b[K"), std::string::npos);
  EXPECT_EQ(Lines(SplitFrames(intoFile.Output).Rest), lines);

  // Several books: the line shows the progress of each, not of the first
  // alone.
  const std::string second = dir / "Вторая книга.txt";
  WriteFile(second, text);
  auto both = onTerminal(run + ShellQuote(book) + " " + ShellQuote(second));
  ASSERT_EQ(both.ExitCode, 0) << both.Output;
  std::set<std::string> progressOf;
  for (const std::string& frame : SplitFrames(both.Output).Frames) {
    if (frame.find(", том 1") != std::string::npos && frame.ends_with("%")) progressOf.insert(frame.substr(0, frame.find(':')));
  }
  EXPECT_EQ(progressOf, (std::set<std::string>{"книга 1 из 2", "книга 2 из 2"}));
}

// Runs zandora-cli with args in the background, its standard output and
// error into files; returns its process id.
pid_t StartCli(const std::vector<std::string>& args, const std::string& out, const std::string& err) {
  const pid_t child = fork();
  if (child == 0) {
    const int in = open("/dev/null", O_RDONLY);
    const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(in, 0), dup2(o, 1), dup2(e, 2);
    std::vector<char*> argv{const_cast<char*>(kCli.c_str())};
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    execv(kCli.c_str(), argv.data());
    _exit(127);
  }
  return child;
}

// SIGINT, SIGTERM and SIGHUP in the middle of a run: the run stops, removes
// what it half-wrote (Temp/, the temporaries in Midlets/), says so in one
// line on standard error, and the program exits with 128 + the signal; the
// previous midlet of that name is untouched, and the next run works.
TEST(CliTest, ASignalStopsTheRunCleanly) {
  TempDir dir;
  const std::string templ = MakeTemplate(dir);
  const std::string work = dir / "work";
  fs::create_directories(work);
  WriteFile(dir / "small.txt", "a small book\r\n");
  std::string big;
  for (int chapter = 1; big.size() < 12'000'000; ++chapter) {
    big += "\r\n\r\n\r\n\xC3\xEB\xE0\xE2\xE0 " + std::to_string(chapter) + "\r\n";
    for (int line = 0; line < 50; ++line) big += "  " + std::to_string(chapter * line) + std::string(90, 'a' + line % 26) + ".\r\n";
  }
  WriteFile(dir / "big.txt", big);
  const std::vector<std::string> common{"-C", work, "-t", templ, "-n", "Book"};
  auto run = [&](const std::string& book) {
    std::vector<std::string> args = common;
    args.push_back(book);
    return args;
  };
  auto first = testsupport::Run(Cli("-q -C " + ShellQuote(work) + " -t " + ShellQuote(templ) + " -n Book " +
                                    ShellQuote(dir / "small.txt")));
  ASSERT_EQ(first.ExitCode, 0) << first.Output;
  const std::string jar = ReadFileString(work + "/Midlets/Book.jar");
  const std::string jad = ReadFileString(work + "/Midlets/Book.jad");

  const struct {
    int Signal;
    int ExitCode;
  } cases[] = {{SIGINT, 130}, {SIGTERM, 143}, {SIGHUP, 129}};
  for (const auto& c : cases) {
    const pid_t child = StartCli(run(dir / "big.txt"), dir / "out.txt", dir / "err.txt");
    ASSERT_GT(child, 0);
    // The run folder is made once the book is read: the run is under way.
    bool started = false;
    for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
         !started && std::chrono::steady_clock::now() < until;) {
      std::error_code ignored;
      for (const auto& entry : fs::directory_iterator(work + "/Temp", ignored)) {
        started = started || entry.path().filename().string().rfind("run-", 0) == 0;
      }
      if (!started) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(started) << c.Signal;
    kill(child, c.Signal);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status)) << c.Signal;
    EXPECT_EQ(WEXITSTATUS(status), c.ExitCode) << c.Signal;
    EXPECT_EQ(ReadFileString(dir / "err.txt"), "zandora-cli: «" + (dir / "big.txt") +
                                                  "»: Отменено: мидлет «Book» не создан, прежние его файлы не тронуты.\n");
    EXPECT_EQ(ReadFileString(dir / "out.txt").find("успешно"), std::string::npos);
    EXPECT_FALSE(fs::exists(work + "/Temp")) << c.Signal;
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(work + "/Midlets")) left.push_back(entry.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"Book.jad", "Book.jar"})) << c.Signal;
    EXPECT_EQ(ReadFileString(work + "/Midlets/Book.jar"), jar) << c.Signal;
    EXPECT_EQ(ReadFileString(work + "/Midlets/Book.jad"), jad) << c.Signal;
  }
  auto next = testsupport::Run(Cli("-q -C " + ShellQuote(work) + " -t " + ShellQuote(templ) + " -n Book " +
                                   ShellQuote(dir / "small.txt")));
  EXPECT_EQ(next.ExitCode, 0) << next.Output;
  EXPECT_EQ(testsupport::CheckArchive(work + "/Midlets/Book.jar"), "");
}

// Books of one call converted several at once print what one after the
// other prints: each book's lines whole and in order, the refusals (a
// missing file, a name taken) and the failures where those books stand,
// the same exit status and the same midlets.
TEST(CliTest, SeveralBooksAtOnceReadAsOneAfterTheOther) {
  TempDir dir;
  MakeTemplate(dir);
  std::string longText;
  while (longText.size() < 300000) longText += "\r\n\r\nГлава " + std::to_string(longText.size()) + "\r\nТекст главы. Ещё текст.";
  WriteFile(dir / "a.txt", longText);
  WriteFile(dir / "Книга.txt", "Первая книга.\r\n");
  WriteFile(dir / "b.txt", std::string(30000, 'b') + ". Конец.");
  WriteFile(dir / "Kniga.txt", "Вторая книга того же имени.\r\n");
  WriteFile(dir / "zero.txt", std::string("text\0more", 9));
  WriteFile(dir / "c.txt", "Последняя.\r\n");
  std::string sources;
  for (const char* name : {"a.txt", "missing.txt", "Книга.txt", "b.txt", "Kniga.txt", "zero.txt", "c.txt"})
    sources += " " + ShellQuote(dir / name);

  std::map<std::string, testsupport::CommandResult> runs;
  std::map<std::string, std::map<std::string, std::string>> midlets;
  for (const std::string threads : {"1", "0", "3"}) {
    fs::remove_all(dir / "Midlets");
    runs[threads] = testsupport::Run(Cli("--threads " + threads + " -C " + ShellQuote(dir.Path()) + sources));
    for (const auto& entry : fs::directory_iterator(dir / "Midlets")) {
      const std::string name = entry.path().filename().string();
      if (name.ends_with(".jad")) midlets[threads][name] = ReadFileString(entry.path().string());
    }
  }
  const testsupport::CommandResult& one = runs["1"];
  EXPECT_EQ(one.ExitCode, 1) << one.Output;
  const size_t missing = one.Output.find("missing.txt» не найден");
  const size_t taken = one.Output.find("имя мидлета «Kniga» уже занято");
  const size_t binary = one.Output.find("двоичный");
  ASSERT_NE(missing, std::string::npos) << one.Output;
  ASSERT_NE(taken, std::string::npos) << one.Output;
  ASSERT_NE(binary, std::string::npos) << one.Output;
  EXPECT_LT(one.Output.find("Генерация книги «a»"), missing);
  EXPECT_LT(missing, one.Output.find("Генерация книги «Книга»"));
  EXPECT_LT(one.Output.find("Генерация книги «b»"), taken);
  EXPECT_LT(binary, one.Output.find("Генерация книги «c»"));
  EXPECT_EQ(midlets["1"].size(), 4u);  // a (one volume), Kniga, b, c
  for (const std::string threads : {"0", "3"}) {
    SCOPED_TRACE(threads);
    EXPECT_EQ(runs[threads].ExitCode, one.ExitCode);
    EXPECT_EQ(runs[threads].Output, one.Output);
    EXPECT_EQ(midlets[threads], midlets["1"]);
  }
}

}  // namespace
