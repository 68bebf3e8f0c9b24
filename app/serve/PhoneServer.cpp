#include "app/serve/PhoneServer.h"

#include <microhttpd.h>

#include <cstring>

#include "platform/SocketAddress.h"
#include "platform/SystemFile.h"

namespace serve {
namespace {

// Nanoseconds, so that rounding never makes the idle time look reached early.
int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// A requested path as the log may show it: printable, and short enough
// that a hostile one does not flood the log.
std::string Shown(std::string_view target) {
  constexpr size_t kShown = 80;
  std::string out;
  for (char c : target.substr(0, kShown)) {
    const auto u = static_cast<unsigned char>(c);
    out.push_back(u < 0x20 || u == 0x7F ? '?' : c);
  }
  if (target.size() > kShown) out += "…";
  return out;
}

std::string ClientOf(MHD_Connection* connection) {
  const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
  return platform::IPv4Text(info == nullptr ? nullptr : info->client_addr);
}

}  // namespace

std::string EventLine(const TServeEvent& event) {
  const std::string who = "телефон " + event.Client;
  if (event.Status == 200 && event.Served == "/") return who + " открыл список книг";
  if (event.Status == 200 && event.Method == "HEAD") return who + " проверил " + event.Served;
  if (event.Status == 200 && !event.Completed) return who + " прервал загрузку " + event.Served;
  if (event.Status == 200) return who + " загрузил " + event.Served;
  if (event.Status == 404) return who + ": нет файла «" + Shown(event.Target) + "»";
  if (event.Status == 405) return who + ": запрос «" + Shown(event.Method) + "» отклонён (можно только GET и HEAD)";
  return who + ": неверный запрос «" + Shown(event.Target) + "»";
}

// One request between its first call and its completion.
struct TRequestState {
  TServeEvent Event;
};

struct TPhoneServer::TCallbacks {
  static MHD_Result Access(void* cls, MHD_Connection* connection, const char* url, const char* method,
                           const char* /*version*/, const char* /*upload*/, size_t* uploadSize,
                           void** context) {
    auto* server = static_cast<TPhoneServer*>(cls);
    server->Touch();
    auto* state = static_cast<TRequestState*>(*context);
    if (state == nullptr) {
      auto fresh = std::make_unique<TRequestState>();
      fresh->Event.Client = ClientOf(connection);
      fresh->Event.Method = method ? method : "";
      fresh->Event.Target = url ? url : "";
      state = fresh.release();
      *context = state;
      // A reply queued before the request is read whole makes the library
      // close the connection after it; for GET and HEAD the reply waits for
      // the next call, so that a phone may keep the connection for the .jar
      // after the .jad. Any other method is refused at once, its body unread.
      if (state->Event.Method == "GET" || state->Event.Method == "HEAD") return MHD_YES;
    } else if (*uploadSize != 0) {
      *uploadSize = 0;  // a body nobody asked for: taken and dropped
      return MHD_YES;
    } else if (state->Event.Status != 0) {
      return MHD_YES;  // answered already
    }
    TReply reply = server->site_.Answer(state->Event.Method, state->Event.Target, server->baseUrl_);
    state->Event.Status = reply.Status;
    state->Event.Served = reply.Served;

    MHD_Response* response = nullptr;
    if (reply.File.IsOpen()) {
      const uint64_t size = reply.File.Size();
      const int fd = reply.File.Release();
      response = MHD_create_response_from_fd64(size, fd);  // owns fd from here on
      if (response == nullptr) platform::CloseDescriptor(fd);
    } else {
      response = MHD_create_response_from_buffer(reply.Body.size(), reply.Body.data(),
                                                 MHD_RESPMEM_MUST_COPY);
    }
    if (response == nullptr) return MHD_NO;  // the connection is closed
    for (const auto& [name, value] : reply.Headers) {
      MHD_add_response_header(response, name.c_str(), value.c_str());
    }
    const MHD_Result queued = MHD_queue_response(connection, static_cast<unsigned>(reply.Status), response);
    MHD_destroy_response(response);
    return queued;
  }

  static void Completed(void* cls, MHD_Connection* /*connection*/, void** context,
                        MHD_RequestTerminationCode code) {
    auto* server = static_cast<TPhoneServer*>(cls);
    std::unique_ptr<TRequestState> state(static_cast<TRequestState*>(*context));
    *context = nullptr;
    server->Touch();
    if (!state) return;
    state->Event.Completed = code == MHD_REQUEST_TERMINATED_COMPLETED_OK;
    if (server->OnRequest) server->OnRequest(state->Event);
  }

  static void Connection(void* cls, MHD_Connection* /*connection*/, void** /*socketContext*/,
                         MHD_ConnectionNotificationCode code) {
    auto* server = static_cast<TPhoneServer*>(cls);
    if (code == MHD_CONNECTION_NOTIFY_STARTED) server->open_.fetch_add(1);
    if (code == MHD_CONNECTION_NOTIFY_CLOSED) server->open_.fetch_sub(1);
    server->Touch();
  }

  // The path is decoded by TServeSite, once; the library's own decoding
  // would make "%2541" reach it as "%41".
  static size_t KeepEscapes(void* /*cls*/, MHD_Connection* /*connection*/, char* s) { return std::strlen(s); }
};

TPhoneServer::TPhoneServer(const TServeSite& site) : site_(site) {}

TPhoneServer::~TPhoneServer() {
  Stop();
  if (watch_.joinable()) watch_.join();
}

std::string TPhoneServer::BaseUrl() const { return baseUrl_; }

void TPhoneServer::Touch() { lastActive_.store(NowNs()); }

bool TPhoneServer::Start(const TServerOptions& options) {
  if (running_.load()) {
    error_ = "сервер уже запущен";
    return false;
  }
  if (watch_.joinable() && watch_.get_id() == std::this_thread::get_id()) {
    // From OnStopped: the thread that would watch the new run is this one.
    error_ = "сервер нельзя запустить из его же уведомления об остановке";
    return false;
  }
  if (watch_.joinable()) watch_.join();
  options_ = options;
  error_.clear();

  platform::TIPv4SocketAddress address;
  if (!address.Parse(options.Address, options.Port)) {
    error_ = "адрес «" + options.Address + "» не понят: нужен адрес IPv4 вида 192.168.1.23";
    return false;
  }
  // 0.0.0.0 would listen on every interface at once, and a broadcast
  // address on none: neither is the one address the person chose.
  if (address.IsAnyOrBroadcast()) {
    error_ = "адрес «" + options.Address + "» не годится: нужен адрес одного сетевого интерфейса";
    return false;
  }
  open_.store(0);
  Touch();
  MHD_Daemon* daemon = MHD_start_daemon(
      MHD_USE_AUTO_INTERNAL_THREAD, options.Port, nullptr, nullptr, &TCallbacks::Access, this,
      MHD_OPTION_SOCK_ADDR, static_cast<const sockaddr*>(address.Raw()),
      MHD_OPTION_CONNECTION_LIMIT, options.MaxConnections,
      MHD_OPTION_PER_IP_CONNECTION_LIMIT, options.MaxPerClient,
      MHD_OPTION_CONNECTION_TIMEOUT, options.ConnectionTimeout,
      MHD_OPTION_CONNECTION_MEMORY_LIMIT, options.RequestMemory,
      MHD_OPTION_LISTEN_BACKLOG_SIZE, options.MaxConnections,
      MHD_OPTION_NOTIFY_COMPLETED, &TCallbacks::Completed, this,
      MHD_OPTION_NOTIFY_CONNECTION, &TCallbacks::Connection, this,
      MHD_OPTION_UNESCAPE_CALLBACK, &TCallbacks::KeepEscapes, this,
      MHD_OPTION_END);
  if (daemon == nullptr) {
    error_ = "не удаётся слушать " + options.Address + ":" + std::to_string(options.Port) +
             " (порт занят другой программой или адрес не принадлежит этому компьютеру)";
    return false;
  }
  const MHD_DaemonInfo* info = MHD_get_daemon_info(daemon, MHD_DAEMON_INFO_BIND_PORT);
  port_ = info ? info->port : options.Port;
  baseUrl_ = "http://" + options.Address + ":" + std::to_string(port_);
  {
    std::lock_guard<std::mutex> lock(daemonLock_);
    daemon_ = daemon;
  }
  {
    std::lock_guard<std::mutex> lock(watchLock_);
    stopWatch_ = false;
  }
  running_.store(true);
  if (options.IdleTimeout.count() > 0) watch_ = std::thread([this] { Watch(); });
  return true;
}

void TPhoneServer::StopDaemon() {
  MHD_Daemon* daemon = nullptr;
  {
    std::lock_guard<std::mutex> lock(daemonLock_);
    daemon = daemon_;
    daemon_ = nullptr;
  }
  if (daemon != nullptr) MHD_stop_daemon(daemon);
  running_.store(false);
}

void TPhoneServer::Stop() {
  {
    std::lock_guard<std::mutex> lock(watchLock_);
    stopWatch_ = true;
  }
  watchWake_.notify_all();
  if (watch_.joinable() && watch_.get_id() != std::this_thread::get_id()) watch_.join();
  StopDaemon();
}

void TPhoneServer::Watch() {
  const int64_t idle = std::chrono::duration_cast<std::chrono::nanoseconds>(options_.IdleTimeout).count();
  constexpr int64_t kLook = 250'000'000;  // at least this often, for a connection that closed
  std::unique_lock<std::mutex> lock(watchLock_);
  while (!stopWatch_) {
    // A download in progress counts as activity however long it takes.
    const bool busy = open_.load() > 0;
    const int64_t quiet = busy ? 0 : NowNs() - lastActive_.load();
    if (!busy && quiet >= idle) break;
    const int64_t wait = std::min<int64_t>(idle - quiet, kLook);
    watchWake_.wait_for(lock, std::chrono::nanoseconds(std::max<int64_t>(wait, 1'000'000)));
  }
  if (stopWatch_) return;
  lock.unlock();
  StopDaemon();
  if (OnStopped) OnStopped(TStopReason::srIdle);
}

}  // namespace serve
