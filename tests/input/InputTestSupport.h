// Helpers of the input stage's tests: a whole run on one book in a fresh
// working folder, its log and the entries of its first volume.
#pragma once

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "app/core/BookRun.h"
#include "platform/CodePage.h"
#include "tests/support/TestSupport.h"

namespace inputtest {

class TLinesLog : public book::TRunLog {
 public:
  void Clear() override { Lines.clear(); }
  void AddLine(const std::string& utf8) override { Lines.push_back(utf8); }
  std::string Joined() const {
    std::string all;
    for (const std::string& line : Lines) all += line + "\n";
    return all;
  }
  std::vector<std::string> Lines;
};

struct TConverted {
  book::TRunStatus Status = book::TRunStatus::rsNotStarted;
  TLinesLog Log;
  std::map<std::string, std::string> Entries;  // of Midlets/<name>.jar, by stored name
  bool MidletsWritten = false;                 // any file in Midlets/
};

// A small reader archive made by Python's zipfile.
inline void MakeTemplate(const std::string& path) {
  ASSERT_EQ(testsupport::MakeSmallTemplate(path), "");
}

// One template for every run of a test program.
inline const std::string& SharedTemplate() {
  static testsupport::TempDir dir;
  static const std::string path = [] {
    MakeTemplate(dir / "Zandora.dat");
    return dir / "Zandora.dat";
  }();
  return path;
}

// Converts source in a working folder of its own as midlet name; the
// settings' paths are filled in here. check: the jar is also tested with
// unzip -t and Python's zipfile.
inline TConverted Convert(const std::string& source, book::TBookSettings settings = {},
                          const std::string& name = "Book", bool check = true) {
  TConverted result;
  testsupport::TempDir work;
  settings.TemplatePath = SharedTemplate();
  settings.SourcePath = source;
  settings.BookName = name;
  settings.WorkDir = work.Path();
  book::TBookBuilder builder;
  result.Status = builder.ConvertBook(settings, result.Log);
  const std::string jar = work / ("Midlets/" + name + ".jar");
  // The run makes Midlets/ before it reads the book; a refused book leaves
  // nothing in it.
  std::error_code ignored;
  result.MidletsWritten = !std::filesystem::is_empty(work / "Midlets", ignored) && !ignored;
  if (result.Status == book::TRunStatus::rsDone) {
    if (check) {
      EXPECT_EQ(testsupport::CheckArchive(jar), "");
    }
    for (const testsupport::ZipEntry& entry : testsupport::ReadArchiveWithPython(jar)) {
      result.Entries[entry.Name] = std::string(entry.Data.begin(), entry.Data.end());
    }
  }
  return result;
}

// The page files Data0.txt ... of a volume.
inline std::map<std::string, std::string> Pages(const TConverted& converted) {
  std::map<std::string, std::string> pages;
  for (const auto& [name, data] : converted.Entries) {
    if (name.rfind("Data", 0) == 0) pages[name] = data;
  }
  return pages;
}

// The chapter titles of Data0.txt, in UTF-8.
inline std::vector<std::string> Chapters(const TConverted& converted) {
  std::vector<std::string> titles;
  const auto index = converted.Entries.find("Data0.txt");
  if (index == converted.Entries.end() || index->second.size() < 4) return titles;
  const std::string& data = index->second;
  const size_t count = static_cast<uint8_t>(data[2]) | static_cast<uint8_t>(data[3]) << 8;
  for (size_t i = 0; i < count && 4 + 24 * (i + 1) <= data.size(); ++i) {
    std::string title = data.substr(4 + 24 * i + 4, 20);
    title = title.substr(0, title.find('\0'));
    titles.push_back(platform::AnsiToUtf8(title));
  }
  return titles;
}

// The text of every page of the volume, in UTF-8 with LF line ends, the
// soft hyphens of a narrow screen's breaks left out (hyphenation_test
// looks at them).
inline std::string PageText(const TConverted& converted) {
  std::string text;
  for (int page = 1;; ++page) {
    const auto found = converted.Entries.find("Data" + std::to_string(page) + ".txt");
    if (found == converted.Entries.end()) break;
    std::string bytes = found->second;
    if (bytes.size() >= 2) bytes.resize(bytes.size() - 2);  // CR and the end marker
    bytes.erase(std::remove(bytes.begin(), bytes.end(), '\xAD'), bytes.end());
    for (char& c : bytes) {
      if (c == '\r') c = '\n';
    }
    text += platform::AnsiToUtf8(bytes) + "\n";
  }
  return text;
}

// Python with Pillow, which draws the pictures of these tests; empty when
// the machine has none.
inline std::string ImagingPython() { return ZANDORA_IMAGING_PYTHON; }

inline testsupport::CommandResult RunImaging(const std::string& script, const std::vector<std::string>& args) {
  std::string command = testsupport::ShellQuote(ImagingPython()) + " -c " + testsupport::ShellQuote(script);
  for (const std::string& arg : args) command += " " + testsupport::ShellQuote(arg);
  return testsupport::Run(command);
}

// What a piece of work gave in a child process kept within limits.
struct TLimited {
  bool Finished = false;  // the child ran to its end
  std::string Output;     // what the work returned, or "exception: ..." for what escaped it
  std::string Why;        // why it did not finish
};

// Runs work in a child process under a limit of CPU seconds and, outside
// a sanitizer build (whose shadow memory a limit of address space would
// forbid), of memory: a hang or a runaway allocation fails the test
// instead of holding the machine.
inline TLimited RunLimited(const std::function<std::string()>& work, int cpuSeconds, size_t memoryBytes) {
  int pipeFds[2];
  TLimited result;
  if (pipe(pipeFds) != 0) {
    result.Why = "no pipe";
    return result;
  }
  const pid_t child = fork();
  if (child == 0) {
    close(pipeFds[0]);
    const rlimit cpu{static_cast<rlim_t>(cpuSeconds), static_cast<rlim_t>(cpuSeconds)};
    setrlimit(RLIMIT_CPU, &cpu);
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    const rlimit memory{memoryBytes, memoryBytes};
    setrlimit(RLIMIT_AS, &memory);
#else
    (void)memoryBytes;
#endif
    std::string out;
    try {
      out = work();
    } catch (const std::exception& error) {
      out = std::string("exception: ") + error.what();
    } catch (...) {
      out = "exception: unknown";
    }
    for (size_t done = 0; done < out.size();) {
      const ssize_t n = write(pipeFds[1], out.data() + done, out.size() - done);
      if (n <= 0) _exit(3);
      done += static_cast<size_t>(n);
    }
    _exit(0);
  }
  close(pipeFds[1]);
  char buffer[4096];
  for (ssize_t n; (n = read(pipeFds[0], buffer, sizeof buffer)) > 0;) result.Output.append(buffer, static_cast<size_t>(n));
  close(pipeFds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
    result.Finished = true;
  } else if (WIFSIGNALED(status)) {
    result.Why = WTERMSIG(status) == SIGXCPU ? "over the CPU limit" : std::string("signal ") + strsignal(WTERMSIG(status));
  } else {
    result.Why = "exit status " + std::to_string(WEXITSTATUS(status));
  }
  return result;
}

inline std::string SampleBook() { return std::string(ZANDORA_SOURCE_DIR) + "/samples/book/Сказка о ветре.txt"; }

}  // namespace inputtest
