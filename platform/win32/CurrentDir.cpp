/*
 * Reads and sets the process's current folder, with UTF-8 text outside and wide text towards
 * Windows.
 */
#include "platform/Path.h"

#include "platform/win32/Windows.h"

#include <string>
#include <vector>

#include "platform/win32/Wide.h"

namespace platform {

std::string GetCurrentDir() {
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    const DWORD n = GetCurrentDirectoryW(static_cast<DWORD>(buffer.size()), buffer.data());
    if (n == 0) return std::string();
    // On success n leaves out the terminator; when the buffer is too small it is the size needed
    // with it. A path of 300 characters gives 301, and the retry uses 302.
    if (n < buffer.size()) {
      std::string path = win32::Utf8(std::wstring_view(buffer.data(), n));
      for (char& c : path) {
        if (c == '\\') c = '/';
      }
      return path;
    }
    buffer.resize(n + 1);
  }
}

bool SetCurrentDir(std::string_view path) {
  if (path.empty()) return false;
  return SetCurrentDirectoryW(win32::Wide(path).c_str()) != 0;
}

}  // namespace platform
