/*
 * Starts a program with its path as the sole argument and this process's environment, without
 * waiting for it to end.
 */
#include "platform/StartProgram.h"

#include <spawn.h>
#include <sys/types.h>

extern char** environ;

namespace platform {

bool StartProgram(const std::string& path) {
  pid_t child = 0;
  char* const argv[] = {const_cast<char*>(path.c_str()), nullptr};
  return posix_spawn(&child, path.c_str(), nullptr, nullptr, argv, environ) == 0;
}

}  // namespace platform
