// The machine's own IPv4 addresses, for offering one to listen on. Nothing is
// bound or probed here: the list is what the system reports for its
// interfaces that are up.
#pragma once

#include <string>
#include <vector>

namespace platform {

struct TNetAddress {
  std::string Interface;  // the system's name of the interface ("eth0", "wlan0")
  std::string Address;    // dotted IPv4 ("192.168.1.23")
  bool Loopback = false;  // reachable from this machine only
};

// Every IPv4 address of an interface that is up: those a phone on the same
// network can reach first, in the system's order, then the loopback ones.
// Empty when the system cannot tell.
std::vector<TNetAddress> ListIPv4Addresses();

}  // namespace platform
