/*
 * Lists the IPv4 addresses of the network interfaces that are up, walking the system's linked list
 * once and putting loopback addresses last.
 */
#include "platform/NetInterfaces.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <algorithm>
#include <memory>

namespace platform {

std::vector<TNetAddress> ListIPv4Addresses() {
  ifaddrs* head = nullptr;
  if (getifaddrs(&head) != 0) return {};
  std::unique_ptr<ifaddrs, decltype(&freeifaddrs)> owner(head, &freeifaddrs);
  std::vector<TNetAddress> found;
  for (const ifaddrs* it = head; it != nullptr; it = it->ifa_next) {
    // An interface without an address has a null ifa_addr, so the null test must come before the
    // family is read.
    if (it->ifa_addr == nullptr || it->ifa_addr->sa_family != AF_INET) continue;
    if ((it->ifa_flags & IFF_UP) == 0) continue;
    char text[INET_ADDRSTRLEN] = {};
    const auto* in = reinterpret_cast<const sockaddr_in*>(it->ifa_addr);
    if (inet_ntop(AF_INET, &in->sin_addr, text, sizeof text) == nullptr) continue;
    found.push_back({it->ifa_name ? it->ifa_name : "", text, (it->ifa_flags & IFF_LOOPBACK) != 0});
  }
  // Stable, so each group keeps the system's order: lo, eth0, wlan0 becomes eth0, wlan0, lo.
  std::stable_partition(found.begin(), found.end(), [](const TNetAddress& a) { return !a.Loopback; });
  return found;
}

}  // namespace platform
