// Advice to the system about the process's own memory.
#pragma once

#include <cstddef>

namespace platform {

// The size bytes at data (a buffer of the process's own) are about to be
// written whole: where the system can, it maps them in with one call now,
// instead of one fault for every few kilobytes at their first touch.
// Changes nothing of what the bytes hold; does nothing where the system
// offers no such call, or refuses it.
void PrepareToFill(void* data, size_t size);

}  // namespace platform
