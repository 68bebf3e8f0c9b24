#include "platform/StartProgram.h"

#include "platform/win32/Windows.h"

#include "platform/win32/Wide.h"

namespace platform {

bool StartProgram(const std::string& path) {
  // The command line is the quoted path: CreateProcessW may write into it.
  std::wstring commandLine = L"\"" + win32::Wide(path) + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION started{};
  if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, DETACHED_PROCESS, nullptr, nullptr,
                      &startup, &started)) {
    return false;
  }
  CloseHandle(started.hThread);
  CloseHandle(started.hProcess);
  return true;
}

}  // namespace platform
