// console_probe OUT PROGRAM [ARGUMENT...]: runs PROGRAM on this console,
// waits for it and writes what the console then shows from the row where
// the program began to the cursor into OUT, as UTF-16 (little-endian, rows
// joined by '\n', blanks at their ends dropped): what a person would read,
// from the console's own cells rather than from the bytes sent to it. Its
// exit code is the program's; 125 when it cannot run or see the console.
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <string>

namespace {

std::wstring Quoted(const wchar_t* argument) {
  std::wstring quoted = L"\"";
  for (const wchar_t* c = argument; *c; ++c) {
    if (*c == L'"') quoted += L'\\';
    quoted += *c;
  }
  return quoted + L"\"";
}

}  // namespace

int main() {
  int count = 0;
  wchar_t** args = CommandLineToArgvW(GetCommandLineW(), &count);
  if (args == nullptr || count < 3) {
    std::fprintf(stderr, "usage: console_probe OUT PROGRAM [ARGUMENT...]\n");
    return 125;
  }
  HANDLE console = GetStdHandle(STD_OUTPUT_HANDLE);
  CONSOLE_SCREEN_BUFFER_INFO before{};
  if (!GetConsoleScreenBufferInfo(console, &before)) {
    std::fprintf(stderr, "console_probe: standard output is no console\n");
    return 125;
  }
  std::wstring commandLine;
  for (int i = 2; i < count; ++i) commandLine += (i > 2 ? L" " : L"") + Quoted(args[i]);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION child{};
  if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &child)) {
    std::fprintf(stderr, "console_probe: the program did not start (%lu)\n", GetLastError());
    return 125;
  }
  WaitForSingleObject(child.hProcess, INFINITE);
  DWORD code = 125;
  GetExitCodeProcess(child.hProcess, &code);
  CONSOLE_SCREEN_BUFFER_INFO after{};
  GetConsoleScreenBufferInfo(console, &after);
  std::wstring shown;
  std::wstring row(static_cast<size_t>(after.dwSize.X), L' ');
  for (SHORT y = before.dwCursorPosition.Y; y <= after.dwCursorPosition.Y; ++y) {
    DWORD read = 0;
    ReadConsoleOutputCharacterW(console, row.data(), static_cast<DWORD>(row.size()), COORD{0, y}, &read);
    std::wstring text = row.substr(0, read);
    while (!text.empty() && text.back() == L' ') text.pop_back();
    if (y > before.dwCursorPosition.Y) shown += L'\n';
    shown += text;
  }
  FILE* out = _wfopen(args[1], L"wb");
  if (out == nullptr) return 125;
  std::fwrite(shown.data(), sizeof(wchar_t), shown.size(), out);
  std::fclose(out);
  return static_cast<int>(code);
}
