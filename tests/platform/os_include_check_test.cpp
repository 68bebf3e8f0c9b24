// The check that keeps every system header inside platform/posix/ and
// platform/win32/: it passes on this tree and fails on each way a system
// header can be written elsewhere.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/TestSupport.h"

namespace {

using testsupport::Run;
using testsupport::ShellQuote;
using testsupport::TempDir;
using testsupport::WriteFile;

const std::string kCheck = std::string(ZANDORA_SOURCE_DIR) + "/scripts/check-os-includes";

// Taking the root as an argument lets the same script run on the real tree and on small made-up
// ones.
testsupport::CommandResult CheckTree(const std::string& root) { return Run(ShellQuote(kCheck) + " " + ShellQuote(root)); }

TEST(OsIncludeCheck, ThisTreeHasSystemHeadersOnlyInTheSystemsFolders) {
  const auto result = CheckTree(ZANDORA_SOURCE_DIR);
  EXPECT_EQ(result.ExitCode, 0) << result.Output;
}

TEST(OsIncludeCheck, ASystemHeaderOutsidePlatformIsFound) {
  struct Case {
    const char* File;
    const char* Line;
    // Whether the check must complain. The same line can be wrong in one folder and right in
    // another, as <unistd.h> is in app/core and platform/posix.
    bool Found;
  } cases[] = {
      {"app/core/A.cpp", "#include <unistd.h>", true},
      {"app/cli/B.h", "  #  include <sys/stat.h>", true},
      {"archiver/C.cpp", "#include <windows.h>", true},
      {"app/input/D.cpp", "#include \"iconv.h\"", true},
      {"app/serve/E.cpp", "#include <netinet/in.h>", true},
      {"app/core/F.cpp", "#include <io.h>", true},
      {"platform/Portable.cpp", "#include <fcntl.h>", true},
      {"platform/posix/G.cpp", "#include <unistd.h>", false},
      {"platform/win32/H.cpp", "#include <windows.h>", false},
      {"app/core/I.cpp", "#include <csignal>", false},
      {"app/core/J.cpp", "#include <cstdio>", false},
      {"app/core/K.cpp", "// not <unistd.h>: a word in a comment", false},
      {"app/core/L.cpp", "#include \"app/core/sys/own.h\"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.File) + ": " + c.Line);
    // A fresh tree for each case, so an offending file from an earlier one cannot cause the
    // failure.
    TempDir tree;
    WriteFile(tree / "app/core/Clean.cpp", "#include <string>\n");
    // The line under test comes second, after a harmless include, so a check that looked only at
    // the first line would miss it.
    WriteFile(tree / c.File, std::string("#include <vector>\n") + c.Line + "\n");
    const auto result = CheckTree(tree.Path());
    EXPECT_EQ(result.ExitCode != 0, c.Found) << result.Output;
    if (c.Found) {
      // A script that could not run would also exit with a nonzero code; naming the file shows
      // that the header was really found.
      EXPECT_NE(result.Output.find(c.File), std::string::npos) << result.Output;
    }
  }
}

}  // namespace
