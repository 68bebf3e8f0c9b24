// IPv4 socket addresses in the system's own form, for the HTTP server
// library, which takes and gives them so.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

class TIPv4SocketAddress {
 public:
  // False when text is not a dotted IPv4 address.
  bool Parse(std::string_view text, uint16_t port);
  // 0.0.0.0 or 255.255.255.255: no single interface's address.
  bool IsAnyOrBroadcast() const;
  // A pointer to the system's sockaddr_in.
  const void* Raw() const { return storage_; }

 private:
  alignas(8) unsigned char storage_[32] = {};
};

// The dotted text of a system sockaddr, "?" when it is missing or not IPv4.
std::string IPv4Text(const void* sockaddr);

}  // namespace platform
