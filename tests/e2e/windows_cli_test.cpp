// The Windows command line (make windows) under wine against the Linux one:
// the same books must give the same descriptors and the same entries, byte
// for byte. Skipped where the Windows build or wine is not there.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "platform/FileSystem.h"
#include "tests/support/TestSupport.h"

namespace {

using testsupport::ReadFileString;

using testsupport::RunPython;
using testsupport::ShellQuote;
using testsupport::TempDir;

const std::string kLinuxCli = std::string(ZANDORA_BINARY_DIR) + "/bin/zandora-cli";

std::string WindowsCli() {
  if (const char* given = std::getenv("ZANDORA_WINDOWS_CLI"); given && *given) return given;
  return std::string(ZANDORA_SOURCE_DIR) + "/build-windows/bin/zandora-cli.exe";
}

bool HaveWine() { return testsupport::Run("command -v wine >/dev/null").ExitCode == 0; }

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

std::string Entries(const std::string& jar) {
  const auto listed = RunPython(kEntries, {jar});
  EXPECT_EQ(listed.ExitCode, 0) << jar << "\n" << listed.Output;
  return listed.Output;
}

TEST(WindowsCli, EachBookGivesTheSameMidletsAsOnLinux) {
  const std::string windows = WindowsCli();
  if (!platform::FileExists(windows) || !HaveWine()) GTEST_SKIP() << "no Windows build (make windows) or no wine";
  TempDir dir;
  const auto made = RunPython(kMakeBooks, {dir.Path()});
  ASSERT_EQ(made.ExitCode, 0) << made.Output;
  struct Case {
    const char* Folder;
    const char* Book;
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
      const std::string work = folder + "/" + side;
      ASSERT_TRUE(platform::CreateDir(work));
      ASSERT_TRUE(platform::CopyFile(std::string(ZANDORA_BINARY_DIR) + "/bin/Zandora.dat", work + "/Zandora.dat", false));
      const std::string program = std::string(side) == "linux" ? ShellQuote(kLinuxCli) : wine + ShellQuote(windows);
      const auto run = testsupport::Run("cd " + ShellQuote(work) + " && " + program + " -q " + c.Options + " " +
                           ShellQuote("../" + std::string(c.Book)) + " </dev/null");
      ASSERT_EQ(run.ExitCode, 0) << side << "\n" << run.Output;
    }
    const auto jads = platform::ListFolder(folder + "/linux/Midlets/*.jad", 0);
    ASSERT_EQ(static_cast<int>(jads.size()), c.Volumes);
    EXPECT_EQ(platform::ListFolder(folder + "/windows/Midlets/*.*", 0).size(), 2 * jads.size());
    for (const auto& jad : jads) {
      SCOPED_TRACE(jad.Name);
      const std::string stem = jad.Name.substr(0, jad.Name.size() - 4);
      EXPECT_EQ(ReadFileString(folder + "/windows/Midlets/" + jad.Name),
                ReadFileString(folder + "/linux/Midlets/" + jad.Name));
      const std::string jar = "/Midlets/" + stem + ".jar";
      const std::string linuxEntries = Entries(folder + "/linux" + jar);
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
  ASSERT_EQ(testsupport::Run(wine + "cmd /c exit").ExitCode, 0);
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

}  // namespace
