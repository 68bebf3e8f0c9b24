// Helpers shared by the tests: temporary folders, files, running other tools
// (Info-ZIP, Python's zipfile, the JDK's jar) and checking archives with them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

// A fresh folder under the system temporary folder, removed with everything
// in it when the object goes away.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& Path() const { return path_; }
  // Path() + "/" + relative.
  std::string operator/(const std::string& relative) const;

 private:
  std::string path_;
};

// Restores the process's current folder when it goes away.
class CurrentDirGuard {
 public:
  CurrentDirGuard();
  ~CurrentDirGuard();

 private:
  std::string saved_;
};

std::vector<uint8_t> ReadFileBytes(const std::string& path);
std::string ReadFileString(const std::string& path);
// Creates the parent folders as needed.
void WriteFile(const std::string& path, const std::string& bytes);
void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes);

struct CommandResult {
  int ExitCode = -1;
  std::string Output;  // standard output and standard error together
};
// Runs a shell command line (through /bin/sh) and collects its output.
CommandResult Run(const std::string& command);
// Quotes text for /bin/sh.
std::string ShellQuote(const std::string& text);

// The Python interpreter found at configure time.
std::string Python();
// Runs a Python program given as text, each argument quoted for the shell.
CommandResult RunPython(const std::string& script, const std::vector<std::string>& args = {});

// Writes a small reader archive with Python's zipfile: a class, its icon and
// a manifest that a run's own manifest replaces. Empty when it was written,
// else what Python said.
std::string MakeSmallTemplate(const std::string& path);

// Checks an archive with `unzip -t` and with Python's zipfile (testzip() and
// reading every entry); empty when both accept it, else what they said.
std::string CheckArchive(const std::string& path);

// Entry names and data as Python's zipfile reads them, in directory order.
struct ZipEntry {
  std::string Name;  // as stored (bytes)
  std::vector<uint8_t> Data;
};
std::vector<ZipEntry> ReadArchiveWithPython(const std::string& path);

}  // namespace testsupport
