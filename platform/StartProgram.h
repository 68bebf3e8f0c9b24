// Starting another program of ours beside this one (the window, from the
// command line that was double-clicked).
#pragma once

#include <string>

namespace platform {

// Starts the program at path (UTF-8) with no arguments and does not wait
// for it; false when it could not be started.
bool StartProgram(const std::string& path);

}  // namespace platform
