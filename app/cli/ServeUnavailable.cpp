#include "app/cli/Serve.h"

#include <iostream>

namespace cli {

// The Windows build has no HTTP server library: --serve says so plainly
// rather than pretending to serve.
int ServeVolumes(const TServeRequest& /*request*/, const std::atomic<bool>& /*stop*/) {
  std::cerr << "zandora-cli: раздача на телефон (--serve) в этой сборке для Windows недоступна; "
               "перенесите файлы .jar и .jad на телефон сами\n";
  return 1;
}

std::string ServeAddressProblem(const std::string& /*address*/) { return {}; }

}  // namespace cli
