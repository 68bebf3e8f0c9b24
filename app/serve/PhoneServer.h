// The phone server: a small HTTP/1.1 server that hands out one TServeSite on
// one IPv4 address, for a phone to install the midlets over the air. It
// listens only from Start to Stop (or until it has been idle too long),
// only on the address it was given, and never writes a file.
//
// The transport is libmicrohttpd with its own thread: it bounds the
// connections (in all and per client), the memory of one request (its line
// and headers must fit) and the time a connection may stand still. Requests
// are answered one at a time on that thread.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "app/serve/ServeSite.h"

struct MHD_Daemon;

namespace serve {

struct TServerOptions {
  std::string Address = "127.0.0.1";  // dotted IPv4; the only address listened on
  uint16_t Port = 8080;               // 0: any free port (see TPhoneServer::Port)
  unsigned MaxConnections = 16;       // open at once; more are closed at once
  unsigned MaxPerClient = 8;          // of them from one address
  unsigned ConnectionTimeout = 20;    // seconds a connection may send or take nothing
  size_t RequestMemory = 32 * 1024;   // per connection; a longer request line or header is refused
  // No connection open and no request for this long stops the server; zero:
  // never.
  std::chrono::milliseconds IdleTimeout = std::chrono::minutes(30);
};

// One request as the server answered it.
struct TServeEvent {
  std::string Client;   // the phone's address
  std::string Method;
  std::string Target;   // the path as requested, escapes and all
  int Status = 0;
  std::string Served;   // TReply::Served
  bool Completed = false;  // the whole reply went out
};

// The event as a Russian log line: «телефон 192.168.1.23 загрузил Book.jar».
std::string EventLine(const TServeEvent& event);

enum class TStopReason { srStopped, srIdle };

class TPhoneServer {
 public:
  // site must outlive the server.
  explicit TPhoneServer(const TServeSite& site);
  // Stops the server.
  ~TPhoneServer();
  TPhoneServer(const TPhoneServer&) = delete;
  TPhoneServer& operator=(const TPhoneServer&) = delete;

  // Called on the server's thread after each request, one at a time. Set
  // before Start.
  std::function<void(const TServeEvent&)> OnRequest;
  // Called once when the server stopped by itself (srIdle), on a thread of
  // the server's own; not called for Stop. It may call Stop, not Start. Set
  // before Start.
  std::function<void(TStopReason)> OnStopped;

  // Listens on options.Address. False, with a Russian reason in Error(), when
  // the address is not one IPv4 address (0.0.0.0 is refused) or cannot be
  // bound (the port taken, an address of another machine);
  // false also while the server runs already.
  bool Start(const TServerOptions& options);
  // Closes the listening socket and every connection, and waits until no
  // callback runs any more. Does nothing when not running.
  void Stop();

  bool IsRunning() const { return running_.load(); }
  // The port listened on (the one chosen when options.Port was 0).
  uint16_t Port() const { return port_; }
  // "http://ADDRESS:PORT", the address a phone types.
  std::string BaseUrl() const;
  const std::string& Error() const { return error_; }

  // Hooks of the transport; public so that its C callbacks reach them.
  struct TCallbacks;

 private:
  void Touch();
  void Watch();
  void StopDaemon();

  const TServeSite& site_;
  TServerOptions options_;
  std::string error_;
  uint16_t port_ = 0;
  std::string baseUrl_;

  std::mutex daemonLock_;       // guards daemon_ against two stoppers
  MHD_Daemon* daemon_ = nullptr;
  std::atomic<bool> running_{false};
  std::atomic<int> open_{0};    // connections open now
  std::atomic<int64_t> lastActive_{0};  // steady-clock nanoseconds

  std::mutex watchLock_;
  std::condition_variable watchWake_;
  bool stopWatch_ = false;
  std::thread watch_;
};

}  // namespace serve
