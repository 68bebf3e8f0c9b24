/*
 * Plays a client over IPv4 TCP on the loopback address, with a new connection for each call. Both
 * public functions get their socket from ConnectLoopback and must close it themselves.
 */
#include "tests/support/Loopback.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace testsupport {
namespace {

// A socket connected to 127.0.0.1:port, or -1.
int ConnectLoopback(uint16_t port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  timeval limit{5, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

bool LoopbackListens(uint16_t port) {
  const int fd = ConnectLoopback(port);
  if (fd >= 0) close(fd);
  return fd >= 0;
}

std::string LoopbackExchange(uint16_t port, const std::string& request) {
  const int fd = ConnectLoopback(port);
  std::string got;
  if (fd < 0) return got;
  // MSG_NOSIGNAL turns a connection closed early into an error instead of a SIGPIPE that would end
  // the test program.
  if (send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
    char buffer[4096];
    // The loop ends at 0, when the server closes, or at -1, as after the timeout; bytes already
    // received are kept.
    for (ssize_t n; (n = recv(fd, buffer, sizeof buffer, 0)) > 0;) got.append(buffer, static_cast<size_t>(n));
  }
  close(fd);
  return got;
}

}  // namespace testsupport
