// zandora-cli --serve: after the run, the volumes it made are served to a
// phone on the local network until Ctrl-C or until nobody asked for a while.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cli {

struct TServeRequest {
  std::string MidletsDir;            // where the run wrote the volumes
  std::vector<std::string> Volumes;  // the volumes the run reported made
  std::string Address;               // empty: the first address a phone can reach
  uint16_t Port = 8080;              // 0: any free port
  unsigned IdleSeconds = 30 * 60;    // no request for this long stops the serving
  bool Quiet = false;                // no QR code and no request lines
};

// Serves until stop is set (a signal) or the server has been idle for
// IdleSeconds; prints the address, the QR code and a line per request to
// standard output, problems to standard error. 0 when it served and stopped
// as asked, 1 when there was nothing to serve or the address could not be
// listened on.
int ServeVolumes(const TServeRequest& request, const std::atomic<bool>& stop);

// Why --serve-address cannot be listened on (not one of this computer's
// addresses, such as 0.0.0.0), so that it is said before a book is
// converted; empty when it can be, or when it is for the server to judge.
std::string ServeAddressProblem(const std::string& address);

// A decimal number from least to most, digits only; nullopt otherwise.
std::optional<unsigned> ParseBoundedNumber(std::string_view text, unsigned most, unsigned least = 0);

}  // namespace cli
