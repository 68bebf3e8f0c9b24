/*
 * Lists the IPv4 addresses of the network adapters that are up, with loopback addresses last. The
 * system fills one raw buffer with linked records, which are walked adapter by adapter and address
 * by address. The records point into that buffer, so it must stay alive and unresized during the
 * walk.
 */
#include "platform/NetInterfaces.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <iphlpapi.h>

#include <algorithm>
#include <cstdio>

#include "platform/win32/Wide.h"

namespace platform {

std::vector<TNetAddress> ListIPv4Addresses() {
  // The list's size is known only by asking: a second try with what the
  // first one said it needs.
  std::vector<unsigned char> buffer(16 * 1024);
  ULONG size = static_cast<ULONG>(buffer.size());
  constexpr ULONG kFlags = GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER;
  ULONG result = 0;
  for (int attempt = 0; attempt < 3; ++attempt) {
    result = GetAdaptersAddresses(AF_INET, kFlags, nullptr, reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()),
                                  &size);
    // The call has put the needed size into size. Adapters may appear between two calls, so even
    // the second try can overflow.
    if (result != ERROR_BUFFER_OVERFLOW) break;
    buffer.resize(size);
  }
  if (result != NO_ERROR) return {};
  std::vector<TNetAddress> found;
  for (auto* adapter = reinterpret_cast<const IP_ADAPTER_ADDRESSES*>(buffer.data()); adapter != nullptr;
       adapter = adapter->Next) {
    if (adapter->OperStatus != IfOperStatusUp) continue;
    const bool loopback = adapter->IfType == IF_TYPE_SOFTWARE_LOOPBACK;
    const std::string name = adapter->FriendlyName ? win32::Utf8(adapter->FriendlyName) : std::string();
    for (auto* unicast = adapter->FirstUnicastAddress; unicast != nullptr; unicast = unicast->Next) {
      const sockaddr* address = unicast->Address.lpSockaddr;
      if (address == nullptr || address->sa_family != AF_INET) continue;
      const auto* in = reinterpret_cast<const sockaddr_in*>(address);
      // The address is stored in network order, so b[0] is the first number on any machine: 127 in
      // 127.0.0.1.
      const auto* b = reinterpret_cast<const unsigned char*>(&in->sin_addr);
      char text[16];
      std::snprintf(text, sizeof text, "%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
      found.push_back({name, text, loopback || b[0] == 127});
    }
  }
  // Stable, so that within each group the system's order is kept.
  std::stable_partition(found.begin(), found.end(), [](const TNetAddress& a) { return !a.Loopback; });
  return found;
}

}  // namespace platform
