#include "platform/Console.h"

namespace platform {

void RouteStandardStreams() {}

}  // namespace platform
