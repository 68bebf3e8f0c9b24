/*
 * Gives the tests temporary folders, whole-file reads and writes, and a way to run other programs
 * and collect what they print. The archive helpers build on the last of these: they pass short
 * Python scripts through RunPython to Run, and judge the exit code or parse the output. File
 * helpers throw on failure, while the checks return their findings as text, empty when there are
 * none.
 */
#include "tests/support/TestSupport.h"

#ifndef _WIN32
#include <sys/wait.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "platform/SystemFile.h"

namespace fs = std::filesystem;

namespace testsupport {

TempDir::TempDir() {
  int error = 0;
  path_ = platform::MakeUniqueFolder((fs::temp_directory_path() / "zandora-test-XXXXXX").string(), error);
  if (path_.empty()) throw std::runtime_error("cannot make a temporary folder");
}

// Uses the error_code overloads throughout, because an exception leaving a destructor would end
// the program.
TempDir::~TempDir() {
  std::error_code ec;
  // Tests make files read-only on purpose; give the owner write access back
  // so that the removal does not stop at them.
  for (auto it = fs::recursive_directory_iterator(path_, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    // This comes before the iterator moves on, so a folder gets its rights back before the
    // iterator tries to enter it.
    fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  }
  fs::remove_all(path_, ec);
}

std::string TempDir::operator/(const std::string& relative) const { return path_ + "/" + relative; }

CurrentDirGuard::CurrentDirGuard() : saved_(fs::current_path().string()) {}
CurrentDirGuard::~CurrentDirGuard() {
  std::error_code ec;
  fs::current_path(saved_, ec);
}

std::vector<uint8_t> ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

std::string ReadFileString(const std::string& path) {
  auto bytes = ReadFileBytes(path);
  return std::string(bytes.begin(), bytes.end());
}

void WriteFile(const std::string& path, const std::string& bytes) {
  fs::path p(path);
  // A bare file name has no parent path, and there is then no folder to make.
  if (p.has_parent_path()) fs::create_directories(p.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  WriteFile(path, std::string(bytes.begin(), bytes.end()));
}

CommandResult Run(const std::string& command) {
  CommandResult result;
  // Error output joins the normal output, so a failure message reaches Output too.
  std::string full = command + " 2>&1";
  FILE* pipe = popen(full.c_str(), "r");
  if (pipe == nullptr) return result;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) result.Output.append(buf, n);
  int status = pclose(pipe);
#ifdef _WIN32
  result.ExitCode = status;  // the program's own exit code
#else
  // An end by a signal leaves no exit code; -1 stands for it and cannot pass for success.
  result.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#endif
  return result;
}

std::string ShellQuote(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    // Within single quotes a POSIX shell treats no character specially but the quote itself. So
    // the quote is closed, an escaped one added and a new one opened: it's becomes 'it'\''s'.
    if (c == '\'') out += "'\\''";
    else out += c;
  }
  return out + "'";
}

std::string Python() { return ZANDORA_PYTHON; }

CommandResult RunPython(const std::string& script, const std::vector<std::string>& args) {
  // The script is one quoted argument, so its line breaks survive the shell, and args start at
  // sys.argv[1].
  std::string command = ShellQuote(Python()) + " -c " + ShellQuote(script);
  for (const std::string& arg : args) command += " " + ShellQuote(arg);
  return Run(command);
}

namespace {

// testzip reads each entry, checks its CRC and returns the first bad name, or None.
const char kZipCheck[] = R"PY(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as z:
    bad = z.testzip()
    if bad is not None:
        print("zipfile: bad entry", bad); sys.exit(1)
    for info in z.infolist():
        data = z.read(info)
        if len(data) != info.file_size:
            print("zipfile: size mismatch", info.filename); sys.exit(1)
)PY";

// Each entry is a line with two lengths, then name and data with nothing between or after them.
// Flag 0x800 marks a UTF-8 name; zipfile decodes other names as cp437, so encoding them back
// restores the bytes on disk.
const char kZipDump[] = R"PY(
import sys, zipfile
out = sys.stdout.buffer
with zipfile.ZipFile(sys.argv[1]) as z:
    for info in z.infolist():
        name = info.orig_filename.encode('cp437', 'replace') if info.flag_bits & 0x800 == 0 else info.orig_filename.encode()
        data = z.read(info)
        out.write(b"%d %d\n" % (len(name), len(data)))
        out.write(name); out.write(data)
)PY";

}  // namespace

std::string MakeSmallTemplate(const std::string& path) {
  // The doubled backslashes leave the escapes for Python to read.
  const std::string script =
      "import sys, zipfile\n"
      "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:\n"
      "    z.writestr('META-INF/MANIFEST.MF', 'Manifest-Version: 1.0\\r\\n')\n"
      "    z.writestr('Veldo.class', bytes(range(256)) * 4)\n"
      "    z.writestr('Veldo.png', b'\\x89PNG\\r\\n\\x1a\\n' + bytes(40))\n";
  const CommandResult made = RunPython(script, {path});
  return made.ExitCode == 0 ? std::string() : made.Output;
}

// Runs both readers even if the first fails, so the result can hold two complaints.
std::string CheckArchive(const std::string& path) {
  std::string problems;
  CommandResult unzip = Run("unzip -tqq " + ShellQuote(path));
  if (unzip.ExitCode != 0) problems += "unzip -t: " + unzip.Output;
  CommandResult py = RunPython(kZipCheck, {path});
  if (py.ExitCode != 0) problems += "python zipfile: " + py.Output;
  return problems;
}

std::vector<ZipEntry> ReadArchiveWithPython(const std::string& path) {
  CommandResult py = RunPython(kZipDump, {path});
  if (py.ExitCode != 0) throw std::runtime_error("zipfile failed: " + py.Output);
  std::vector<ZipEntry> entries;
  size_t pos = 0;
  const std::string& s = py.Output;
  // For "5 3\na.txtsea" the header ends at 4, the name takes 4 to 9 and the data 9 to 12, where
  // the next header would start. Counting bytes lets names and data contain line breaks.
  while (pos < s.size()) {
    size_t eol = s.find('\n', pos);
    if (eol == std::string::npos) break;
    size_t nameLen = 0, dataLen = 0;
    if (std::sscanf(s.substr(pos, eol - pos).c_str(), "%zu %zu", &nameLen, &dataLen) != 2) break;
    pos = eol + 1;
    if (pos + nameLen + dataLen > s.size()) throw std::runtime_error("zipfile dump cut short");
    ZipEntry e;
    e.Name = s.substr(pos, nameLen);
    pos += nameLen;
    e.Data.assign(s.begin() + static_cast<std::ptrdiff_t>(pos), s.begin() + static_cast<std::ptrdiff_t>(pos + dataLen));
    pos += dataLen;
    entries.push_back(std::move(e));
  }
  return entries;
}

}  // namespace testsupport
