/*
 * Turns the volumes of a finished run into a site, hands it to a phone server and blocks until
 * that server ends by itself or the stop flag is set. The site is built first, and a run with no
 * volume ready ends with 1 before an address is chosen. The calling thread only polls, while
 * request lines come through a callback, so both print to standard output under one mutex. The
 * address check works apart from this, before any conversion.
 */
#include "app/cli/Serve.h"

#include <chrono>
#include <iostream>
#include <mutex>
#include <thread>

#include "app/serve/PhoneServer.h"
#include "app/serve/QrCode.h"
#include "platform/NetInterfaces.h"

namespace cli {
namespace {

// Whole minutes are told as minutes, anything else in seconds: 1800 gives "30 мин", 90 gives "90
// с".
std::string Duration(unsigned seconds) {
  if (seconds % 60 == 0) return std::to_string(seconds / 60) + " мин";
  return std::to_string(seconds) + " с";
}

}  // namespace

int ServeVolumes(const TServeRequest& request, const std::atomic<bool>& stop) {
  const serve::TServeSite site(request.MidletsDir, request.Volumes);
  // A problem is only reported; serving goes on as long as one volume is left.
  for (const std::string& problem : site.Problems()) std::cerr << "zandora-cli: " << problem << "\n";
  if (site.Volumes().empty()) {
    std::cerr << "zandora-cli: раздавать нечего: ни один том не готов\n";
    return 1;
  }

  std::string address = request.Address;
  std::vector<platform::TNetAddress> others;
  // Without a given address the first one that is not loopback is taken and the rest are kept as
  // alternatives to print. A given address leaves that list empty.
  if (address.empty()) {
    const std::vector<platform::TNetAddress> all = platform::ListIPv4Addresses();
    for (const platform::TNetAddress& a : all) {
      if (a.Loopback) continue;
      if (address.empty()) {
        address = a.Address;
      } else {
        others.push_back(a);
      }
    }
    if (address.empty()) {
      address = "127.0.0.1";
      std::cerr << "zandora-cli: у компьютера нет адреса в сети; тома видны только на нём самом\n";
    }
  }

  std::mutex out;  // before the server, whose thread prints under it until it stops
  serve::TPhoneServer server(site);
  if (!request.Quiet) {
    server.OnRequest = [&out](const serve::TServeEvent& event) {
      std::lock_guard<std::mutex> lock(out);
      std::cout << serve::EventLine(event) << std::endl;
    };
  }
  serve::TServerOptions options;
  options.Address = address;
  options.Port = request.Port;
  options.IdleTimeout = std::chrono::seconds(request.IdleSeconds);
  if (!server.Start(options)) {
    std::cerr << "zandora-cli: раздача не начата: " << server.Error() << "\n";
    return 1;
  }

  const std::string url = server.BaseUrl() + "/";
  {
    // The lock ends with this block, before the wait below; held longer, it would block the
    // request callback.
    std::lock_guard<std::mutex> lock(out);
    std::cout << "\nТома раздаются по адресу " << url << "\n"
              << "Откройте его в браузере телефона, подключённого к той же сети, и выберите том.\n";
    if (!request.Quiet) std::cout << serve::QrTerminalText(serve::EncodeQr(url));
    for (const platform::TNetAddress& other : others) {
      std::cout << "Другой адрес этого компьютера: " << other.Address << " (" << other.Interface
                << "); выбрать его: --serve-address " << other.Address << "\n";
    }
    std::cout << "Остановить: Ctrl-C; без запросов раздача остановится сама через "
              << Duration(request.IdleSeconds) << ".\n"
              << std::flush;
  }

  while (server.IsRunning() && !stop.load()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  // Read before Stop(), so that a server that ended by itself is told from one ended here by the
  // stop flag.
  const bool idle = !server.IsRunning();
  server.Stop();
  std::lock_guard<std::mutex> lock(out);
  if (idle) {
    std::cout << "Раздача остановлена: " << Duration(request.IdleSeconds) << " без запросов.\n";
  } else {
    std::cout << "Раздача остановлена.\n";
  }
  std::cout << std::flush;
  return 0;
}

// The address must match a listed one character for character; loopback counts here too, though
// the automatic choice skips it.
std::string ServeAddressProblem(const std::string& address) {
  if (address.empty()) return {};
  std::string known;
  for (const platform::TNetAddress& a : platform::ListIPv4Addresses()) {
    if (a.Address == address) return {};
    known += (known.empty() ? "" : ", ") + a.Address;
  }
  // The server listens on one address that a phone is told; "any address"
  // or another computer's is none of those.
  return "адрес раздачи (--serve-address) «" + address + "» не адрес этого компьютера" +
         (known.empty() ? std::string() : "; его адреса: " + known);
}

}  // namespace cli
