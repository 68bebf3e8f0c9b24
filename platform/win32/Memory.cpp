#include "platform/Memory.h"

namespace platform {

// Windows maps committed pages at their first touch and offers no call to
// map a private range in at once: the bytes stay as they are.
void PrepareToFill(void*, size_t) {}

}  // namespace platform
