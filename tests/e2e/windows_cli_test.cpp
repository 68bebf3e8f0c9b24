// The Windows command line (make windows) under wine against the Linux one:
// the same books must give the same descriptors and the same entries, byte
// for byte. Skipped where the Windows build or wine is not there.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/FileSystem.h"
#include "tests/support/TestSupport.h"

namespace {

using testsupport::ReadFileString;

using testsupport::RunPython;
using testsupport::ShellQuote;
using testsupport::TempDir;

const std::string kLinuxCli = std::string(ZANDORA_BINARY_DIR) + "/bin/zandora-cli";

// A non-empty ZANDORA_WINDOWS_CLI names the program to test; unset or empty, the path falls back
// to build-windows under the source tree, not under the Linux build's folder. The path is returned
// unchecked, so each test looks for the file before using it.
std::string WindowsCli() {
  if (const char* given = std::getenv("ZANDORA_WINDOWS_CLI"); given && *given) return given;
  return std::string(ZANDORA_SOURCE_DIR) + "/build-windows/bin/zandora-cli.exe";
}

// The shell's own lookup decides: command -v exits with 0 only when it finds wine, and nothing is
// started under wine to learn this.
bool HaveWine() { return testsupport::Run("command -v wine >/dev/null").ExitCode == 0; }

// Makes the wine prefix that wine (the command with its environment) names.
// Several tests making theirs at once can meet while wine's server starts,
// and the loser's first command fails at once: it is tried again.
testing::AssertionResult MadePrefix(const std::string& wine) {
  std::string said;
  for (int attempt = 0; attempt < 3; ++attempt) {
    const testsupport::CommandResult made = testsupport::Run(wine + "cmd /c exit");
    if (made.ExitCode == 0) return testing::AssertionSuccess();
    said += made.Output;
  }
  return testing::AssertionFailure() << "wine could not make its prefix: " << said;
}

// The books, each in a folder of its own: name, the file, and the options.
const char kMakeBooks[] = R"PY(
import os, sys, zipfile
root = sys.argv[1]
para = ("Ветер гулял над морем и пел свою песню. Старый маяк слушал его и молчал; "
        "чайки кричали: Ёлки-палки! А мельница вдали махала крыльями. ")
text = "\n\n".join("Глава %d\n\n%s" % (n, para * 6) for n in range(1, 5)) + "\n"
def put(folder, name, data):
    os.makedirs(os.path.join(root, folder), exist_ok=True)
    with open(os.path.join(root, folder, name), "wb") as f:
        f.write(data)
put("cp1251", "Книга.txt", text.encode("cp1251"))
put("utf8", "book.txt", text.encode("utf-8"))
put("koi8r", "book.txt", text.encode("koi8_r"))
body = "".join("<section><title><p>Глава %d</p></title><p>%s</p></section>" % (n, para * 3) for n in range(1, 4))
fb2 = ('<?xml version="1.0" encoding="windows-1251"?>\n'
       '<FictionBook xmlns="http://www.gribuser.ru/xml/fictionbook/2.0"><description><title-info>'
       '<book-title>Сказка</book-title></title-info></description><body>' + body + '</body></FictionBook>\n')
put("fb2", "book.fb2", fb2.encode("cp1251"))
html = ('<html><head><meta http-equiv="Content-Type" content="text/html; charset=windows-1251">'
        '<title>Сказка</title></head><body><h1>Глава 1</h1><p>' + para * 4 + '</p><h1>Глава 2</h1><p>' +
        para * 4 + '</p></body></html>\n')
put("html", "book.html", html.encode("cp1251"))
os.makedirs(os.path.join(root, "epub"), exist_ok=True)
with zipfile.ZipFile(os.path.join(root, "epub", "book.epub"), "w") as z:
    z.writestr(zipfile.ZipInfo("mimetype"), "application/epub+zip")
    z.writestr("META-INF/container.xml",
               '<?xml version="1.0"?><container version="1.0" xmlns="urn:oasis:names:tc:opendocument:xmlns:container">'
               '<rootfiles><rootfile full-path="OEBPS/content.opf" media-type="application/oebps-package+xml"/>'
               '</rootfiles></container>', zipfile.ZIP_DEFLATED)
    z.writestr("OEBPS/content.opf",
               '<?xml version="1.0"?><package xmlns="http://www.idpf.org/2007/opf" version="2.0">'
               '<metadata xmlns:dc="http://purl.org/dc/elements/1.1/"><dc:title>Сказка</dc:title></metadata>'
               '<manifest><item id="c1" href="c1.xhtml" media-type="application/xhtml+xml"/></manifest>'
               '<spine><itemref idref="c1"/></spine></package>', zipfile.ZIP_DEFLATED)
    z.writestr("OEBPS/c1.xhtml",
               '<?xml version="1.0" encoding="utf-8"?><html xmlns="http://www.w3.org/1999/xhtml"><body>'
               '<h1>Глава 1</h1><p>' + para * 4 + '</p></body></html>', zipfile.ZIP_DEFLATED)
import random
random.seed(26)
words = para.replace(".", "").replace(",", "").replace(";", "").split()
def chapter(n):
    return "Глава %d\n\n" % n + " ".join(random.choice(words) for _ in range(9000)) + "."
long_text = "\n\n".join(chapter(n) for n in range(1, 4)) + "\n"
put("volumes", "Длинная.txt", long_text.encode("cp1251"))
)PY";

// Every entry of an archive, name and bytes, in its order, as text that
// two archives can be compared by.
const char kEntries[] = R"PY(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as z:
    for info in z.infolist():
        print(info.filename, info.compress_type, z.read(info).hex())
)PY";

// Lists a .jar through kEntries, one line per entry: name, compression method and the unpacked
// bytes in hex. A failed listing is reported with EXPECT, since ASSERT can't be used in a function
// that returns a value; the caller then still gets whatever the script printed.
std::string Entries(const std::string& jar) {
  const auto listed = RunPython(kEntries, {jar});
  EXPECT_EQ(listed.ExitCode, 0) << jar << "\n" << listed.Output;
  return listed.Output;
}

// Builds all the books once, then runs both programs on each in sibling folders, linux and
// windows. The Linux output serves as the reference: its .jad names drive the comparison, and the
// Windows folder is read by those same names.
TEST(WindowsCli, EachBookGivesTheSameMidletsAsOnLinux) {
  const std::string windows = WindowsCli();
  // The file is looked for first, so without a Windows build no shell is started to look for wine.
  if (!platform::FileExists(windows) || !HaveWine()) GTEST_SKIP() << "no Windows build (make windows) or no wine";
  TempDir dir;
  const auto made = RunPython(kMakeBooks, {dir.Path()});
  ASSERT_EQ(made.ExitCode, 0) << made.Output;
  // One row per folder that kMakeBooks fills, so Folder and Book must match the names in that
  // script. Volumes is the exact number of .jad files the Linux run must leave.
  struct Case {
    const char* Folder;
    const char* Book;
    // Goes into the shell command unquoted, so that "--max-jar-size 45K" splits into two
    // arguments; a value with spaces or shell signs would break apart.
    const char* Options;
    int Volumes;
  } cases[] = {
      {"cp1251", "Книга.txt", "", 1},    {"utf8", "book.txt", "", 1},  {"koi8r", "book.txt", "", 1},
      {"fb2", "book.fb2", "", 1},        {"html", "book.html", "", 1}, {"epub", "book.epub", "", 1},
      {"volumes", "Длинная.txt", "--max-jar-size 45K", 3},
  };
  // One wine prefix for every run: making one takes seconds.
  const std::string wine = "WINEDEBUG=-all WINEPREFIX=" + ShellQuote(dir / "wine") + " wine ";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Folder);
    const std::string folder = dir / c.Folder;
    for (const char* side : {"linux", "windows"}) {
      // Each side gets a folder of its own beside the book, so the two Midlets folders never mix
      // and the same "../" path reaches the book from both.
      const std::string work = folder + "/" + side;
      ASSERT_TRUE(platform::CreateDir(work));
      ASSERT_TRUE(platform::CopyFile(std::string(ZANDORA_BINARY_DIR) + "/bin/Zandora.dat", work + "/Zandora.dat", false));
      // The wine prefix stays outside the quotes: its leading NAME=value words must be read by the
      // shell as environment settings for this one command.
      const std::string program = std::string(side) == "linux" ? ShellQuote(kLinuxCli) : wine + ShellQuote(windows);
      const auto run = testsupport::Run("cd " + ShellQuote(work) + " && " + program + " -q " + c.Options + " " +
                           ShellQuote("../" + std::string(c.Book)) + " </dev/null");
      // Ends the whole test, not just this book, because the comparison below needs the output of
      // both sides.
      ASSERT_EQ(run.ExitCode, 0) << side << "\n" << run.Output;
    }
    const auto jads = platform::ListFolder(folder + "/linux/Midlets/*.jad", 0);
    ASSERT_EQ(static_cast<int>(jads.size()), c.Volumes);
    // Each volume is a .jad and a .jar, so three volumes make 6 files. The loop below goes by the
    // Linux names and would not notice an extra file on the Windows side; this count does.
    EXPECT_EQ(platform::ListFolder(folder + "/windows/Midlets/*.*", 0).size(), 2 * jads.size());
    for (const auto& jad : jads) {
      SCOPED_TRACE(jad.Name);
      // Drops the four characters of ".jad": "Book2.jad" has 9, so the first 5, "Book2", remain
      // and name the .jar too.
      const std::string stem = jad.Name.substr(0, jad.Name.size() - 4);
      EXPECT_EQ(ReadFileString(folder + "/windows/Midlets/" + jad.Name),
                ReadFileString(folder + "/linux/Midlets/" + jad.Name));
      const std::string jar = "/Midlets/" + stem + ".jar";
      // The archives are compared by their entries, not as raw files, so header details such as
      // entry times don't count, while order, compression method and content do.
      const std::string linuxEntries = Entries(folder + "/linux" + jar);
      // Two empty listings would compare equal, so the reference must hold something for the next
      // check to mean anything.
      EXPECT_FALSE(linuxEntries.empty());
      EXPECT_EQ(Entries(folder + "/windows" + jar), linuxEntries);
      EXPECT_EQ(testsupport::CheckArchive(folder + "/windows" + jar), "");
    }
  }
}

// The one version: --version says what Linux's says, and the file's
// properties (its VERSIONINFO, which Explorer shows) name the same.
TEST(WindowsCli, ItsVersionIsTheProjects) {
  const std::string windows = WindowsCli();
  if (!platform::FileExists(windows) || !HaveWine()) GTEST_SKIP() << "no Windows build (make windows) or no wine";
  TempDir dir;
  const auto linux = testsupport::Run(ShellQuote(kLinuxCli) + " --version");
  const auto run = testsupport::Run("WINEDEBUG=-all WINEPREFIX=" + ShellQuote(dir / "wine") + " wine " +
                                    ShellQuote(windows) + " --version </dev/null 2>/dev/null");
  ASSERT_EQ(linux.ExitCode, 0);
  EXPECT_EQ(run.ExitCode, 0);
  // wine tells of the prefix it makes first; the program's line is the last,
  // with the console's line end.
  std::string said = run.Output;
  said.erase(std::remove(said.begin(), said.end(), '\r'), said.end());
  if (!said.empty() && said.back() == '\n') said.pop_back();
  said = said.substr(said.rfind('\n') + 1) + "\n";
  EXPECT_EQ(said, linux.Output);
  const std::string version = linux.Output.substr(linux.Output.find(' ') + 1, linux.Output.find('\n') - linux.Output.find(' ') - 1);
  const auto properties = RunPython(R"PY(
import sys
data = open(sys.argv[1], "rb").read()
for key in ("FileVersion", "ProductVersion"):
    name = (key + "\0").encode("utf-16-le")
    at = data.find(name)
    if at < 0:
        sys.exit("no " + key)
    start = at + len(name)
    while data[start:start + 2] == b"\0\0":
        start += 2
    end = start
    while data[end:end + 2] != b"\0\0":
        end += 2
    print(key, data[start:end].decode("utf-16-le"))
)PY", {windows});
  EXPECT_EQ(properties.Output, "FileVersion " + version + "\nProductVersion " + version + "\n");
}

// Ctrl-C reaches a console program under wine as the console's Ctrl-C
// event: the run stops, cleans up and says so, as on Linux.
TEST(WindowsCli, CtrlCStopsTheRunAndLeavesNothingBehind) {
  const std::string windows = WindowsCli();
  if (!platform::FileExists(windows) || !HaveWine()) GTEST_SKIP() << "no Windows build (make windows) or no wine";
  TempDir dir;
  // A book that takes seconds to pack (the smallest compression) whatever
  // the machine's speed, so that the run is still going when the signal comes.
  const auto made = RunPython(R"PY(
import random, sys
random.seed(5)
words = "ветер море маяк чайка мельница крыло песня старый молчал кричали".split()
chapters = ("Глава %d\n\n" % n + " ".join(random.choice(words) for _ in range(30000)) for n in range(1, 5))
open(sys.argv[1], "wb").write("\n\n".join(chapters).encode("cp1251"))
)PY", {dir / "big.txt"});
  ASSERT_EQ(made.ExitCode, 0) << made.Output;
  ASSERT_TRUE(platform::CopyFile(std::string(ZANDORA_BINARY_DIR) + "/bin/Zandora.dat", dir / "Zandora.dat", false));
  // The signal goes once the run has begun (its first log line is out);
  // wine makes its prefix first, which takes longer than the run's start.
  const std::string wine = "WINEDEBUG=-all WINEPREFIX=" + ShellQuote(dir / "wine") + " wine ";
  ASSERT_TRUE(MadePrefix(wine));
  const std::string script = "cd " + ShellQuote(dir.Path()) + " || exit 1; " + wine + ShellQuote(windows) +
                             " --max-jar-size 64K --compression smallest big.txt >out.txt 2>&1 </dev/null & pid=$!; "
                             "for i in $(seq 1 1200); do grep -q big out.txt 2>/dev/null && break; sleep 0.1; done; "
                             "sleep 1; kill -INT $pid; wait $pid; echo \"exit=$?\"";
  const auto run = testsupport::Run(script);
  const std::string log = ReadFileString(dir / "out.txt");
  EXPECT_NE(run.Output.find("exit=130"), std::string::npos) << run.Output << log;
  EXPECT_NE(log.find("Отменено"), std::string::npos) << log;
  std::string left;
  for (const auto& found : platform::ListFolder(dir / "Midlets/*.*", platform::faHidden)) left += found.Name + " ";
  EXPECT_EQ(left, "") << log;
  EXPECT_FALSE(platform::DirectoryExists(dir / "Temp"));
}

// --- What a Windows user meets beyond the midlets -----------------------------

// A path as Windows programs get it from Explorer or a prompt: the drive
// wine maps to the root, and backslashes.
std::string WindowsPath(const std::string& path) {
  std::string windows = "Z:" + path;
  for (char& c : windows) {
    if (c == '/') c = '\\';
  }
  return windows;
}

std::string Listing(const std::string& folder) {
  std::string names;
  for (const auto& found : platform::ListFolder(folder + "/*.*", platform::faHidden)) names += found.Name + " ";
  return names;
}

class WindowsCliUse : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!platform::FileExists(WindowsCli()) || !HaveWine()) GTEST_SKIP() << "no Windows build (make windows) or no wine";
    Wine = "WINEDEBUG=-all WINEPREFIX=" + ShellQuote(Dir / "wine") + " wine ";
    ASSERT_TRUE(MadePrefix(Wine));
    Template = std::string(ZANDORA_BINARY_DIR) + "/bin/Zandora.dat";
  }
  // A cp1251 text book of a few pages at path.
  void PutBook(const std::string& path) {
    const auto made = RunPython(R"PY(
import os, sys
os.makedirs(os.path.dirname(sys.argv[1]), exist_ok=True)
text = "\n\n".join("Глава %d\n\nВетер гулял над морем и пел свою песню. " % n * 40 for n in range(1, 4))
open(sys.argv[1], "wb").write(text.encode("cp1251"))
)PY", {path});
    ASSERT_EQ(made.ExitCode, 0) << made.Output;
  }
  testsupport::CommandResult Windows(const std::string& folder, const std::string& arguments) {
    return testsupport::Run("cd " + ShellQuote(folder) + " && " + Wine + ShellQuote(WindowsCli()) + " " + arguments +
                            " </dev/null 2>&1");
  }
  TempDir Dir;
  std::string Wine, Template;
};

// Dragged onto the program or pasted from Explorer, a book comes with its
// whole path in backslashes: it is named from its file name alone, as on
// Linux, titles first.
TEST_F(WindowsCliUse, BackslashPathsWithoutANameGiveLinuxsNames) {
  const auto made = RunPython(kMakeBooks, {Dir / "books"});
  ASSERT_EQ(made.ExitCode, 0) << made.Output;
  const std::string texts = Dir / "Мои книги/Книги/Тексты";
  PutBook(texts + "/Палата №6.txt");
  PutBook(texts + "/tutor.ru");
  PutBook(texts + "/Глава 1.2.txt");
  // The FB2, EPUB and HTML books share a title: one of them is enough.
  const std::vector<std::string> books = {texts + "/Палата №6.txt", texts + "/tutor.ru", texts + "/Глава 1.2.txt",
                                          Dir / "books/cp1251/Книга.txt", Dir / "books/fb2/book.fb2"};
  std::string linuxArgs, windowsArgs;
  for (const std::string& book : books) {
    linuxArgs += " " + ShellQuote(book);
    windowsArgs += " " + ShellQuote(WindowsPath(book));
  }
  for (const char* side : {"linux", "windows"}) {
    ASSERT_TRUE(platform::CreateDir(Dir / side));
    ASSERT_TRUE(platform::CopyFile(Template, Dir / side + "/Zandora.dat", false));
  }
  const auto onLinux = testsupport::Run("cd " + ShellQuote(Dir / "linux") + " && " + ShellQuote(kLinuxCli) + " -q" +
                                        linuxArgs + " </dev/null 2>&1");
  ASSERT_EQ(onLinux.ExitCode, 0) << onLinux.Output;
  const auto onWindows = Windows(Dir / "windows", "-q" + windowsArgs);
  ASSERT_EQ(onWindows.ExitCode, 0) << onWindows.Output;
  const std::string names = Listing(Dir / "linux/Midlets");
  EXPECT_NE(names.find("Palata6.jad"), std::string::npos) << names;
  EXPECT_EQ(Listing(Dir / "windows/Midlets"), names);
}

// A picture folder and a working folder in Cyrillic, the picture folder
// given with backslashes: the pictures go in, and Temp goes away after each
// run.
TEST_F(WindowsCliUse, CyrillicFoldersForPicturesAndWork) {
  const std::string work = Dir / "Рабочая папка";
  const std::string pictures = Dir / "Мои книги/Картинки";
  PutBook(work + "/Книга.txt");
  std::filesystem::create_directories(pictures);
  for (const char* picture : {"kite.png", "mill.png"}) {
    ASSERT_TRUE(platform::CopyFile(std::string(ZANDORA_SOURCE_DIR) + "/samples/pictures/" + picture,
                                   pictures + "/" + picture, false));
  }
  ASSERT_TRUE(platform::CopyFile(Template, work + "/Zandora.dat", false));
  for (int run = 0; run < 2; ++run) {
    const auto converted = Windows(work, "-q -p " + ShellQuote(WindowsPath(pictures)) + " Книга.txt");
    ASSERT_EQ(converted.ExitCode, 0) << converted.Output;
    EXPECT_FALSE(platform::DirectoryExists(work + "/Temp")) << Listing(work + "/Temp");
  }
  const std::string entries = Entries(work + "/Midlets/Kniga.jar");
  EXPECT_NE(entries.find("kite.png"), std::string::npos);
  EXPECT_NE(entries.find("mill.png"), std::string::npos);
  // A folder that is not there is named as Windows writes paths.
  const auto missing = Windows(work, "-q -p " + ShellQuote(WindowsPath(Dir / "Нет такой")) + " Книга.txt");
  EXPECT_EQ(missing.ExitCode, 1);
  EXPECT_NE(missing.Output.find("«" + WindowsPath(Dir / "Нет такой") + "» не найдена"), std::string::npos)
      << missing.Output;
}

// What cmd and PowerShell leave to the program: patterns, device names,
// and an option this build has not.
TEST_F(WindowsCliUse, PatternsDeviceNamesAndServe) {
  const std::string folder = Dir / "Книги";
  PutBook(folder + "/Первая.txt");
  PutBook(folder + "/Вторая.txt");
  PutBook(folder + "/Третья.fb2.txt.bak");
  ASSERT_TRUE(platform::CopyFile(Template, folder + "/Zandora.dat", false));
  const auto expanded = Windows(folder, "-q *.txt");
  ASSERT_EQ(expanded.ExitCode, 0) << expanded.Output;
  EXPECT_EQ(Listing(folder + "/Midlets"), "Pervaya.jad Pervaya.jar Vtoraya.jad Vtoraya.jar ");
  const auto device = Windows(folder, "-q CON.txt");
  EXPECT_EQ(device.ExitCode, 1);
  EXPECT_NE(device.Output.find("«CON.txt» — имя устройства Windows, а не файла"), std::string::npos) << device.Output;
  std::filesystem::remove_all(folder + "/Midlets");
  // Refused before anything is converted, and not offered in the help.
  const auto serve = Windows(folder, "--serve Первая.txt");
  EXPECT_EQ(serve.ExitCode, 2);
  EXPECT_NE(serve.Output.find("раздачи на телефон (--serve) в этой сборке нет"), std::string::npos) << serve.Output;
  EXPECT_FALSE(platform::DirectoryExists(folder + "/Midlets"));
  const auto help = Windows(folder, "--help");
  EXPECT_EQ(help.ExitCode, 0);
  EXPECT_EQ(help.Output.find("--serve"), std::string::npos) << help.Output;
}

// On a console the program writes UTF-16 (WriteConsoleW) and switches on
// escape sequences for the progress line: read back from the console's
// cells, the Russian is right and no raw escape is left. script gives wine a
// terminal, so that the program has a console at all.
TEST_F(WindowsCliUse, TheConsoleShowsRussianInItsOwnCells) {
  const std::string probe = std::string(ZANDORA_SOURCE_DIR) + "/build-windows/tests/console_probe.exe";
  if (!platform::FileExists(probe) || testsupport::Run("command -v script >/dev/null").ExitCode != 0) {
    GTEST_SKIP() << "no console probe (make windows with its tests) or no script";
  }
  const std::string folder = Dir / "Книги";
  PutBook(folder + "/Сказка.txt");
  ASSERT_TRUE(platform::CopyFile(Template, folder + "/Zandora.dat", false));
  auto shown = [&](const std::string& arguments) {
    const std::string command = "stty rows 200 cols 120; " + Wine + ShellQuote(probe) + " shown.u16 " +
                                ShellQuote(WindowsCli()) + " " + arguments;
    const auto run = testsupport::Run("cd " + ShellQuote(folder) + " && script -qec " + ShellQuote(command) +
                                      " /dev/null </dev/null >/dev/null 2>&1; echo $?");
    const auto text = testsupport::Run("iconv -f UTF-16LE -t UTF-8 " + ShellQuote(folder + "/shown.u16"));
    EXPECT_EQ(text.ExitCode, 0) << run.Output;
    return text.Output;
  };
  const std::string help = shown("--help");
  EXPECT_EQ(help.substr(0, help.find('\n')), "Использование: zandora-cli [параметры] ИСТОЧНИК...");
  EXPECT_NE(help.find("  -p, --pictures ПАПКА   папка с png-изображениями"), std::string::npos) << help;
  const std::string log = shown("--compression smallest Сказка.txt");
  EXPECT_NE(log.find("-- Skazka "), std::string::npos) << log;  // the console turns the tab into blanks
  EXPECT_NE(log.find("Завершено."), std::string::npos) << log;
  EXPECT_EQ(log.find('\x1b'), std::string::npos) << log;
  EXPECT_EQ(log.find("[K"), std::string::npos) << log;
}

// A book dropped onto the program in Explorer: the console is the
// program's own (script stands for it under wine), the only arguments are
// paths. The midlets go beside the book, and the log stays until a key.
TEST_F(WindowsCliUse, ABookDroppedOntoTheProgramConvertsBesideItAndWaitsForAKey) {
  const std::string books = Dir / "Мои книги";
  PutBook(books + "/Палата №6.txt");
  // The program's own folder holds the template here, as in the package.
  const std::string program = Dir / "Zandora/zandora-cli.exe";
  ASSERT_TRUE(platform::CreateDir(Dir / "Zandora"));
  ASSERT_TRUE(platform::CopyFile(WindowsCli(), program, false));
  ASSERT_TRUE(platform::CopyFile(Template, Dir / "Zandora/Zandora.dat", false));
  ASSERT_TRUE(platform::CreateDir(Dir / "elsewhere"));
  auto dropped = [&](const std::string& arguments) {
    const std::string command = Wine + ShellQuote(program) + " " + arguments;
    // The key comes only once the program says it waits for one, and the
    // program must still be there then.
    return testsupport::Run(
        "cd " + ShellQuote(Dir / "elsewhere") + " && rm -f keys out && mkfifo keys && "
        "{ script -qec " + ShellQuote(command) + " /dev/null <keys >out 2>&1 & } && pid=$! && exec 3>keys && "
        "for i in $(seq 1 1200); do grep -q 'Нажмите любую клавишу' out && break; sleep 0.1; done; sleep 1; "
        "kill -0 $pid && echo still-waiting; printf x >&3; wait $pid; echo exit=$?; cat out");
  };
  const auto run = dropped(ShellQuote(WindowsPath(books + "/Палата №6.txt")));
  EXPECT_NE(run.Output.find("still-waiting"), std::string::npos) << run.Output;
  EXPECT_NE(run.Output.find("exit=0"), std::string::npos) << run.Output;
  EXPECT_NE(run.Output.find("Мидлеты в папке «" + WindowsPath(books + "/Midlets") + "»"), std::string::npos)
      << run.Output;
  EXPECT_EQ(Listing(books + "/Midlets"), "Palata6.jad Palata6.jar ");
  EXPECT_EQ(Listing(Dir / "elsewhere"), "keys out ");
  // A double-click: no arguments, and no window installed beside.
  const auto clicked = dropped("");
  EXPECT_NE(clicked.Output.find("Перетащите файл книги на значок zandora-cli.exe"), std::string::npos) << clicked.Output;
  EXPECT_NE(clicked.Output.find("still-waiting"), std::string::npos) << clicked.Output;
  // With the window beside (here a stand-in that ends at once), the window
  // is started instead and nothing waits.
  const std::string probe = std::string(ZANDORA_SOURCE_DIR) + "/build-windows/tests/console_probe.exe";
  if (platform::FileExists(probe)) {
    ASSERT_TRUE(platform::CopyFile(probe, Dir / "Zandora/zandora.exe", false));
    const auto started = testsupport::Run("cd " + ShellQuote(Dir / "elsewhere") + " && timeout 60 script -qec " +
                                          ShellQuote(Wine + ShellQuote(program)) + " /dev/null </dev/null; echo exit=$?");
    EXPECT_NE(started.Output.find("exit=0"), std::string::npos) << started.Output;
    EXPECT_EQ(started.Output.find("Перетащите"), std::string::npos) << started.Output;
  }
}

}  // namespace
