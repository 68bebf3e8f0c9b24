/*
 * Reads and changes the process's current folder, which all its threads share; failure is told by
 * an empty string or false.
 */
#include "platform/Path.h"

#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

namespace platform {

std::string GetCurrentDir() {
  std::vector<char> buf(4096);
  while (getcwd(buf.data(), buf.size()) == nullptr) {
    // Only ERANGE means that the buffer was too small; a larger one would not help with other
    // errors.
    if (errno != ERANGE) return std::string();
    buf.resize(buf.size() * 2);
  }
  return std::string(buf.data());
}

bool SetCurrentDir(std::string_view path) {
  if (path.empty()) return false;
  return chdir(std::string(path).c_str()) == 0;
}

}  // namespace platform
