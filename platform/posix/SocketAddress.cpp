/*
 * Converts between IPv4 text and the system's socket address, kept as raw bytes in storage_ and
 * read there as a sockaddr_in.
 */
#include "platform/SocketAddress.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace platform {

static_assert(sizeof(sockaddr_in) <= 32, "room for the system's address");

bool TIPv4SocketAddress::Parse(std::string_view text, uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  // inet_pton needs a terminated string, hence the copy. The result goes to storage_ only after
  // success, so a failed parse leaves the earlier address in place.
  if (inet_pton(AF_INET, std::string(text).c_str(), &address.sin_addr) != 1) return false;
  *reinterpret_cast<sockaddr_in*>(storage_) = address;
  return true;
}

bool TIPv4SocketAddress::IsAnyOrBroadcast() const {
  const auto* address = reinterpret_cast<const sockaddr_in*>(storage_);
  // s_addr is in network byte order, so the constants are converted before comparing.
  return address->sin_addr.s_addr == htonl(INADDR_ANY) || address->sin_addr.s_addr == htonl(INADDR_BROADCAST);
}

std::string IPv4Text(const void* sockaddr) {
  const auto* any = static_cast<const struct sockaddr*>(sockaddr);
  if (any == nullptr || any->sa_family != AF_INET) return "?";
  char text[INET_ADDRSTRLEN] = {};
  const auto* in = static_cast<const sockaddr_in*>(sockaddr);
  return inet_ntop(AF_INET, &in->sin_addr, text, sizeof text) ? text : "?";
}

}  // namespace platform
