// A client on 127.0.0.1 for the tests of the phone server: whether a port
// listens, and one request with what came back. Never another address.
#pragma once

#include <cstdint>
#include <string>

namespace testsupport {

// True when a connection to 127.0.0.1:port is accepted.
bool LoopbackListens(uint16_t port);

// Sends request to 127.0.0.1:port and returns what came back until the
// server closed (or 5 seconds passed without a byte); empty when nothing
// listens.
std::string LoopbackExchange(uint16_t port, const std::string& request);

}  // namespace testsupport
