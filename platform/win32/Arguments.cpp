/*
 * Turns the Windows command line into UTF-8 arguments, expands wildcards in book names and
 * switches the console to UTF-8 until the program exits.
 */
#include "platform/Arguments.h"

#include "platform/win32/Windows.h"
#include <shellapi.h>

#include <cstdlib>

#include "platform/FileSystem.h"
#include "platform/Path.h"
#include "platform/win32/Wide.h"

namespace platform {

std::vector<std::string> ProgramArguments(int argc, char** argv) {
  int count = 0;
  LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::string> arguments;
  if (wide == nullptr) {
    for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
    return arguments;
  }
  // Index 0 is the program's own name, so the list starts at 1.
  for (int i = 1; i < count; ++i) arguments.push_back(win32::Utf8(wide[i]));
  LocalFree(wide);
  return arguments;
}

std::vector<std::string> ExpandBookArgument(const std::string& argument) {
  const std::string name = ExtractFileName(argument);
  if (name.find_first_of("*?") == std::string::npos) return {argument};
  std::vector<std::string> books;
  for (const TSearchRec& found : ListFolder(argument, 0)) books.push_back(ExtractFilePath(argument) + found.Name);
  if (books.empty()) books.push_back(argument);
  return books;
}

namespace {

UINT gOutputPage = 0;
UINT gInputPage = 0;

void RestorePages() {
  if (gOutputPage != 0) SetConsoleOutputCP(gOutputPage);
  if (gInputPage != 0) SetConsoleCP(gInputPage);
}

}  // namespace

void UseUtf8Console() {
  // The old pages must be read before they are changed.
  gOutputPage = GetConsoleOutputCP();
  gInputPage = GetConsoleCP();
  SetConsoleOutputCP(CP_UTF8);
  SetConsoleCP(CP_UTF8);
  std::atexit(RestorePages);
}

}  // namespace platform
