// The phone server on 127.0.0.1 (never another address) against clients
// good and bad, written with Python's standard library: what it sends, what
// it refuses, that it stays up, that it stops when told or when idle, and
// that it listens on the one address only.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/serve/PhoneServer.h"
#include "tests/support/Loopback.h"
#include "tests/support/TestSupport.h"

using testsupport::ReadFileString;
using testsupport::TempDir;
using testsupport::WriteFile;

namespace {

// Book and Book2 in Midlets/, a secret beside it.
struct TSiteFolder {
  // Must stay before Midlets, which is built from it: members are initialised in the order of
  // their declaration.
  TempDir Dir;
  std::string Midlets = Dir / "Midlets";
  TSiteFolder() {
    for (const char* name : {"Book", "Book2"}) {
      // name[4] is the closing zero of "Book" and the '2' of "Book2", so the jars are filled with
      // '1' and '2'. Both are 200004 bytes long, and one served in place of the other would still
      // be noticed by its content.
      const std::string jar = std::string("PK\x03\x04", 4) + std::string(200000, name[4] ? '2' : '1');
      WriteFile(Midlets + "/" + name + ".jar", jar);
      WriteFile(Midlets + "/" + name + ".jad", std::string("MIDlet-Jar-Size: ") + std::to_string(jar.size()) +
                                                   "\r\nMIDlet-Jar-URL: " + name + ".jar\r\n");
    }
    // Lies one level above the served folder, where the "../" paths of the hostile script point.
    WriteFile(Dir / "secret.jar", "secret");
  }
};

// The events a server reports, kept for the test's thread.
class TEvents {
 public:
  // Keeps the finished line instead of the event, so that the tests compare the very text
  // EventLine makes. The list changes under the lock, as the server may report while the test's
  // thread is searching it.
  void Add(const serve::TServeEvent& event) {
    std::lock_guard<std::mutex> lock(lock_);
    lines_.push_back(serve::EventLine(event));
    wake_.notify_all();
  }
  // True once line was reported, waiting at most 5 seconds.
  bool WaitFor(const std::string& line) {
    std::unique_lock<std::mutex> lock(lock_);
    // The condition is tested before the first sleep, so a line reported before the call is found
    // at once. The whole list is searched and nothing is taken out, so the order in which a test
    // asks for lines does not matter.
    return wake_.wait_for(lock, std::chrono::seconds(5), [&] {
      return std::find(lines_.begin(), lines_.end(), line) != lines_.end();
    });
  }
  // A copy, so that the caller can go through it without the lock.
  std::vector<std::string> Lines() {
    std::lock_guard<std::mutex> lock(lock_);
    return lines_;
  }

 private:
  // Guards lines_, and is the mutex wake_ waits with.
  std::mutex lock_;
  std::condition_variable wake_;
  std::vector<std::string> lines_;
};

// Common settings that a test changes where it needs to. With port 0 the system picks a free one,
// which the test reads from Port() after Start. The 6 connections and the 2 second timeout are
// also written into the Python script, so the two must change together. With an idle time of 0 the
// tests expect the server to stay up.
serve::TServerOptions LoopbackOptions() {
  serve::TServerOptions options;
  options.Address = "127.0.0.1";
  options.Port = 0;
  options.MaxConnections = 6;
  options.MaxPerClient = 6;
  options.ConnectionTimeout = 2;
  options.IdleTimeout = std::chrono::milliseconds(0);
  return options;
}

// The local addresses that listen on TCP port, as /proc/net/tcp writes them
// ("0100007F" is 127.0.0.1, "00000000" every address).
std::vector<std::string> ListeningAddresses(uint16_t port) {
  std::ifstream table("/proc/net/tcp");
  std::string line;
  // The first line holds the column titles.
  std::getline(table, line);
  std::vector<std::string> found;
  char portHex[8];
  // Four upper-case hex digits, as the table has them: port 8080 is "1F90".
  snprintf(portHex, sizeof portHex, "%04X", port);
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state;
    fields >> slot >> local >> remote >> state;
    // State 0A is a listening socket. The local field has 13 characters, 8 for the address, a
    // colon and 4 for the port, as in "0100007F:1F90", so the port starts at index 9.
    if (state == "0A" && local.size() == 13 && local.substr(9) == portHex) found.push_back(local.substr(0, 8));
  }
  return found;
}

// Python's standard library as the phone: every check fails the script
// with a message; "ok" at the end. A watchdog ends it after 60 seconds.
const char kHostileClients[] = R"PY(
import socket, sys, time, signal, urllib.request, urllib.error, http.client
signal.alarm(60)
port = int(sys.argv[1]); jar = open(sys.argv[2], 'rb').read()
def raw(data, wait=5):
    s = socket.create_connection(('127.0.0.1', port), timeout=wait)
    s.sendall(data)
    got = b''
    try:
        while True:
            part = s.recv(65536)
            if not part: break
            got += part
    except (socket.timeout, ConnectionResetError):
        pass
    s.close()
    return got
def status(data):
    got = raw(data)
    return int(got.split(b' ')[1]) if got.startswith(b'HTTP/1.') else None
def fine():
    with urllib.request.urlopen('http://127.0.0.1:%d/Book.jar' % port, timeout=5) as r:
        assert r.read() == jar, 'the jar changed'

# Paths that leave the folder, as a client that does not tidy them sends them.
for target in [b'/../secret.jar', b'/%2e%2e/secret.jar', b'/..%2fsecret.jar', b'/Midlets/../../secret.jar',
               b'/Book.jar/../../secret.jar', b'/%252e%252e/secret.jar', b'/secret.jar', b'/Book.jar%00']:
    code = status(b'GET ' + target + b' HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n')
    assert code in (400, 404), (target, code)
assert status(b'POST /Book.jar HTTP/1.1\r\nHost: x\r\nContent-Length: 3\r\nConnection: close\r\n\r\nabc') == 405
assert status(b'DELETE /Book.jar HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n') == 405
fine()

# A request line of a megabyte, and a header of one: refused, not taken in.
code = status(b'GET /' + b'a' * (1 << 20) + b' HTTP/1.1\r\nHost: x\r\n\r\n')
assert code is None or code >= 400, code
code = status(b'GET / HTTP/1.1\r\nHost: x\r\nX-Big: ' + b'b' * (1 << 20) + b'\r\n\r\n')
assert code is None or code >= 400, code
fine()

# A client that starts a request and stops: closed after the timeout (2 s).
s = socket.create_connection(('127.0.0.1', port), timeout=10)
s.sendall(b'GET /Bo')
start = time.monotonic()
try:
    tail = s.recv(100)
except ConnectionResetError:
    tail = b''
waited = time.monotonic() - start
assert not tail.startswith(b'HTTP/1.1 200'), tail
assert waited < 8, waited
s.close()
fine()

# Many connections at once: no more than the limit (6) are served while
# they are all open; the others wait or are closed, and the server serves
# again when they are gone.
import select
held = []
for _ in range(40):
    try:
        held.append(socket.create_connection(('127.0.0.1', port), timeout=5))
    except OSError:
        pass
for s in held:
    try:
        s.sendall(b'GET / HTTP/1.1\r\nHost: x\r\n\r\n')
    except OSError:
        pass
served, pending, deadline = 0, list(held), time.monotonic() + 1.0
while pending and time.monotonic() < deadline:
    ready, _, _ = select.select(pending, [], [], max(0.0, deadline - time.monotonic()))
    for s in ready:
        pending.remove(s)
        try:
            if s.recv(100).startswith(b'HTTP/1.1 200'):
                served += 1
        except OSError:
            pass
assert 1 <= served <= 6, served
for s in held:
    s.close()
deadline = time.monotonic() + 10
while True:
    try:
        fine()
        break
    except (OSError, http.client.HTTPException):
        assert time.monotonic() < deadline, 'the server did not come back'
        time.sleep(0.1)
print('ok')
)PY";

}  // namespace

TEST(PhoneServerTest, HostileClientsAreRefusedOrTimedOutWithoutHarm) {
  TSiteFolder folder;
  // The served files as they are before the clients come, to compare with at the end.
  const std::string jarBefore = ReadFileString(folder.Midlets + "/Book.jar");
  const std::string jadBefore = ReadFileString(folder.Midlets + "/Book.jad");
  const serve::TServeSite site(folder.Midlets, {"Book", "Book2"});
  TEvents events;  // before the server, which reports into it until it stops
  serve::TPhoneServer server(site);
  // Set before Start, so that the first request is already reported.
  server.OnRequest = [&](const serve::TServeEvent& e) { events.Add(e); };
  ASSERT_TRUE(server.Start(LoopbackOptions())) << server.Error();

  // Returns when the script has ended. A failed assert in it gives an exit code other than 0 and
  // leaves its message in Output, which the checks below print.
  const auto result = testsupport::RunPython(kHostileClients, {std::to_string(server.Port()),
                                                               folder.Midlets + "/Book.jar"});
  EXPECT_EQ(result.ExitCode, 0) << result.Output;
  // The script prints "ok" as its last step, so finding it shows that the script ran to its end.
  EXPECT_NE(result.Output.find("ok"), std::string::npos) << result.Output;
  EXPECT_TRUE(server.IsRunning());
  // A client can have its answer before the server reports the request, so the test waits for the
  // line instead of looking once.
  EXPECT_TRUE(events.WaitFor("телефон 127.0.0.1 загрузил Book.jar"));
  // The path stands in the line as the client sent it, with its "..".
  EXPECT_TRUE(events.WaitFor("телефон 127.0.0.1: нет файла «/../secret.jar»"));
  EXPECT_TRUE(events.WaitFor("телефон 127.0.0.1: запрос «POST» отклонён (можно только GET и HEAD)"));
  // Nothing was written.
  EXPECT_EQ(ReadFileString(folder.Midlets + "/Book.jar"), jarBefore);
  EXPECT_EQ(ReadFileString(folder.Midlets + "/Book.jad"), jadBefore);
  EXPECT_EQ(ReadFileString(folder.Dir / "secret.jar"), "secret");
}

TEST(PhoneServerTest, ListensOnTheChosenAddressOnlyAndIsGoneAfterStop) {
  TSiteFolder folder;
  const serve::TServeSite site(folder.Midlets, {"Book"});
  serve::TPhoneServer server(site);
  ASSERT_TRUE(server.Start(LoopbackOptions())) << server.Error();
  const uint16_t port = server.Port();
  // The port in the options was 0; after Start the real one must be given.
  ASSERT_NE(port, 0);
  EXPECT_EQ(server.BaseUrl(), "http://127.0.0.1:" + std::to_string(port));
  // Compared as a whole list: a second listener on the port, or "00000000" in place of this
  // address, fails the check.
  EXPECT_EQ(ListeningAddresses(port), std::vector<std::string>{"0100007F"});
  EXPECT_TRUE(testsupport::LoopbackListens(port));
  // The refusal must not disturb the server that runs: the second server below still finds the
  // port taken.
  EXPECT_FALSE(server.Start(LoopbackOptions()));  // running already

  // The port is taken while it runs.
  serve::TPhoneServer second(site);
  serve::TServerOptions same = LoopbackOptions();
  same.Port = port;
  EXPECT_FALSE(second.Start(same));
  // The message has to name the port, so that the user can see which one is in use.
  EXPECT_NE(second.Error().find(std::to_string(port)), std::string::npos) << second.Error();

  // The checks that follow do not wait, so the socket must be closed by the time Stop returns.
  server.Stop();
  EXPECT_FALSE(server.IsRunning());
  EXPECT_FALSE(testsupport::LoopbackListens(port));
  // The same function found the address before Stop, so an empty list here does mean that the
  // listener is gone.
  EXPECT_TRUE(ListeningAddresses(port).empty());
  server.Stop();  // twice is harmless
  // And it starts again.
  ASSERT_TRUE(server.Start(LoopbackOptions())) << server.Error();
  // Asks for the port again, because a start with port 0 may get another number.
  EXPECT_TRUE(testsupport::LoopbackListens(server.Port()));
}

TEST(PhoneServerTest, AddressesThatAreNotOneInterfaceAreRefused) {
  TSiteFolder folder;
  const serve::TServeSite site(folder.Midlets, {"Book"});
  // The first two parse as IPv4 but do not name one interface. The rest are no plain dotted
  // address: a host name, IPv6, an address with a port, and nothing at all.
  for (const char* address : {"0.0.0.0", "255.255.255.255", "localhost", "::1", "127.0.0.1:80", ""}) {
    // A new server for each address, so that the error text of one case cannot satisfy the next.
    serve::TPhoneServer server(site);
    serve::TServerOptions options = LoopbackOptions();
    options.Address = address;
    EXPECT_FALSE(server.Start(options)) << address;
    EXPECT_FALSE(server.IsRunning()) << address;
    // The message must speak of the address; a start that failed for some other reason would not
    // pass.
    EXPECT_NE(server.Error().find("адрес"), std::string::npos) << address << ": " << server.Error();
  }
}

TEST(PhoneServerTest, AnIdleServerStopsByItself) {
  TSiteFolder folder;
  const serve::TServeSite site(folder.Midlets, {"Book"});
  serve::TPhoneServer server(site);
  // Declared after the server and so destroyed before it. The notice writes to these variables,
  // which is why the server has to be stopped before the test ends.
  std::mutex lock;
  std::condition_variable wake;
  int stops = 0;
  // Starts as true, so that the check for false holds only if the notice ran and its Start was
  // refused.
  bool restarted = true;
  serve::TServerOptions options = LoopbackOptions();
  options.IdleTimeout = std::chrono::milliseconds(300);
  server.OnStopped = [&](serve::TStopReason reason) {
    // Starting again from the notice is refused, not a crash.
    const bool started = server.Start(options);
    std::lock_guard<std::mutex> guard(lock);
    restarted = started;
    // Counts the idle reason alone: after a stop for another reason the wait below would run out
    // and fail the test.
    if (reason == serve::TStopReason::srIdle) ++stops;
    wake.notify_all();
  };
  // Taken before Start, so the measured span includes the whole idle time and cannot come out
  // shorter than 300 ms through the order of the calls.
  const auto started = std::chrono::steady_clock::now();
  ASSERT_TRUE(server.Start(options)) << server.Error();
  const uint16_t port = server.Port();
  {
    std::unique_lock<std::mutex> guard(lock);
    ASSERT_TRUE(wake.wait_for(guard, std::chrono::seconds(10), [&] { return stops > 0; }));
  }
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(300));
  // Nothing waits between the notice and these checks, so the server must already count as stopped
  // and have closed its port when it gives the notice.
  EXPECT_FALSE(server.IsRunning());
  EXPECT_FALSE(testsupport::LoopbackListens(port));
  EXPECT_EQ(stops, 1);
  EXPECT_FALSE(restarted);
  // From the owner's thread it starts again.
  EXPECT_TRUE(server.Start(options)) << server.Error();
  server.Stop();  // before the notice's variables go
}

TEST(PhoneServerTest, AnOpenConnectionIsNoIdleness) {
  TSiteFolder folder;
  const serve::TServeSite site(folder.Midlets, {"Book"});
  serve::TPhoneServer server(site);
  serve::TServerOptions options = LoopbackOptions();
  options.IdleTimeout = std::chrono::milliseconds(1500);
  // Longer than the 3 seconds for which the client sends nothing. With a shorter one the server
  // could drop the connection itself, and the idle time would start before the client lets go.
  options.ConnectionTimeout = 5;
  ASSERT_TRUE(server.Start(options)) << server.Error();
  // A phone that holds a connection for twice the idle time, as a slow
  // download does, then lets go: the server waits for it, then stops.
  const auto held = testsupport::RunPython(
      "import socket, sys, time\n"
      "s = socket.create_connection(('127.0.0.1', int(sys.argv[1])), timeout=5)\n"
      "time.sleep(3.0)\n"
      "s.close()\n",
      {std::to_string(server.Port())});
  // If the client could not connect or hold on, the checks below would say nothing about idleness.
  ASSERT_EQ(held.ExitCode, 0) << held.Output;
  // Up to the close it ran; a stop counts from there.
  const auto closed = std::chrono::steady_clock::now();
  // The client was connected for 3 seconds against an idle time of 1.5, so a server that ignored
  // open connections would have stopped by now. The 1.5 seconds after the close also leave Python
  // time to exit before this line.
  EXPECT_TRUE(server.IsRunning());
  // Looks every 20 ms for at most 10 seconds, so a server that does not stop fails the last check
  // instead of hanging the test.
  while (server.IsRunning() && std::chrono::steady_clock::now() - closed < std::chrono::seconds(10)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_FALSE(server.IsRunning());
}
