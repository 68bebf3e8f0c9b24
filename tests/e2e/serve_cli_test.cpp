// zandora-cli --serve as a person uses it: a book of three volumes converted,
// then fetched by a plain HTTP client (Python's standard library) from
// 127.0.0.1 as a phone would fetch it, until the server stops by itself.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/TestSupport.h"

using testsupport::ReadFileString;
using testsupport::ShellQuote;
using testsupport::TempDir;
using testsupport::WriteFile;

namespace {

const std::string kCli = std::string(ZANDORA_BINARY_DIR) + "/bin/zandora-cli";

// Cyrillic words of random letters (cp1251), which deflate poorly, so that
// a small .jar limit gives several volumes from a short book.
std::string RandomBook(size_t paragraphs) {
  uint32_t state = 12345;
  auto next = [&] { return state = state * 1103515245u + 12345u, (state >> 16) & 0x7FFF; };
  std::string book;
  for (size_t p = 0; p < paragraphs; ++p) {
    for (int w = 0; w < 60; ++w) {
      const unsigned letters = 2 + next() % 8;
      for (unsigned i = 0; i < letters; ++i) book.push_back(static_cast<char>(0xE0 + next() % 32));
      book.push_back(' ');
    }
    book += ".\r\n\r\n";
  }
  return book;
}

// The phone: starts zandora-cli (argv[1:] is its command line), reads the
// address it prints, fetches the index, each descriptor and the .jar each
// names, tries paths it must not get, and waits for the server to stop by
// itself. Any check that fails ends it with a message; "ok" at the end,
// after the program's output. A watchdog ends it after 120 seconds.
const char kPhone[] = R"PY(
import http.client, io, os, re, signal, socket, subprocess, sys, time, zipfile
signal.alarm(120)
midlets = sys.argv[1]
cli = subprocess.Popen(sys.argv[2:], stdout=subprocess.PIPE, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
output = b''
while True:
    line = cli.stdout.readline()
    assert line, 'no address printed: ' + output.decode()
    output += line
    m = re.search(rb'http://127\.0\.0\.1:(\d+)/', line)
    if m: break
port = int(m.group(1))
base = 'http://127.0.0.1:%d' % port

def get(path, method='GET'):
    c = http.client.HTTPConnection('127.0.0.1', port, timeout=10)
    c.request(method, path)
    r = c.getresponse()
    body = r.read()
    c.close()
    return r.status, r.getheader('Content-Type'), r.getheader('Content-Length'), body

status, kind, length, page = get('/')
assert status == 200 and kind == 'text/html; charset=utf-8', (status, kind)
assert int(length) == len(page)
links = re.findall(rb'<a href="([^"]+)">', page)
assert links == [b'Book.jad', b'Book2.jad', b'Book3.jad'], links
assert b'<script' not in page and b'<style' not in page

for volume in ['Book', 'Book2', 'Book3']:
    jar_path = os.path.join(midlets, volume + '.jar')
    on_disk = open(os.path.join(midlets, volume + '.jad'), 'rb').read()
    status, kind, length, jad = get('/' + volume + '.jad')
    assert status == 200 and kind == 'text/vnd.sun.j2me.app-descriptor', (volume, status, kind)
    assert int(length) == len(jad), volume
    fields = dict(l.split(b': ', 1) for l in jad.split(b'\r\n') if l)
    url = fields[b'MIDlet-Jar-URL'].decode()
    assert url == base + '/' + volume + '.jar', url
    assert int(fields[b'MIDlet-Jar-Size']) == os.path.getsize(jar_path), volume
    # Only the address differs from the file, which keeps its own.
    assert jad == on_disk.replace(b'MIDlet-Jar-URL: ' + volume.encode() + b'.jar',
                                  b'MIDlet-Jar-URL: ' + url.encode()), jad
    assert b'MIDlet-Jar-URL: ' + volume.encode() + b'.jar\r\n' in open(os.path.join(midlets, volume + '.jad'), 'rb').read()

    status, kind, length, jar = get(url[len(base):])
    assert status == 200 and kind == 'application/java-archive', (volume, status, kind)
    assert int(length) == len(jar) == int(fields[b'MIDlet-Jar-Size']), volume
    assert jar == open(jar_path, 'rb').read(), volume + ': the bytes differ'
    assert zipfile.ZipFile(io.BytesIO(jar)).testzip() is None
    status, kind, length, nothing = get(url[len(base):], 'HEAD')
    assert status == 200 and int(length) == len(jar) and nothing == b'', (volume, status, length)

for path in ['/Book4.jad', '/Midlets/Book.jar', '/../Midlets/Book.jar', '/%2e%2e/Book.jar', '/Book.txt',
             '/Temp', '/Zandora.dat', '/book.txt']:
    status, kind, length, body = get(path)
    assert status in (400, 404), (path, status)
status = get('/Book.jar', 'PUT')[0]
assert status == 405, status

code = cli.wait(timeout=60)
output += cli.stdout.read()
sys.stdout.write(output.decode())
assert code == 0, code
try:
    socket.create_connection(('127.0.0.1', port), timeout=2).close()
    raise AssertionError('still listening after the stop')
except ConnectionRefusedError:
    pass
print('ok')
)PY";

}  // namespace

TEST(ServeCliTest, APhoneFetchesEveryVolumeOfAThreeVolumeBook) {
  TempDir dir;
  ASSERT_EQ(testsupport::MakeSmallTemplate(dir / "Zandora.dat"), "");
  WriteFile(dir / "book.txt", RandomBook(380));
  const std::vector<std::string> cli = {kCli, "-C", dir.Path(), "-n", "Book", "--max-jar-size", "48K",
                                       dir / "book.txt", "--serve", "--serve-address", "127.0.0.1",
                                       "--serve-port", "0", "--serve-idle", "3"};
  std::vector<std::string> args = {dir / "Midlets"};
  args.insert(args.end(), cli.begin(), cli.end());
  const std::string bookBefore = ReadFileString(dir / "book.txt");
  const auto result = testsupport::RunPython(kPhone, args);
  ASSERT_EQ(result.ExitCode, 0) << result.Output;
  EXPECT_NE(result.Output.find("\nok\n"), std::string::npos) << result.Output;
  EXPECT_FALSE(std::filesystem::exists(dir / "Midlets/Book4.jar")) << result.Output;
  for (const char* line : {"телефон 127.0.0.1 открыл список книг", "телефон 127.0.0.1 загрузил Book.jad",
                           "телефон 127.0.0.1 загрузил Book3.jar", "телефон 127.0.0.1 проверил Book2.jar",
                           "телефон 127.0.0.1: нет файла «/Midlets/Book.jar»",
                           "Раздача остановлена: 3 с без запросов."}) {
    EXPECT_NE(result.Output.find(line), std::string::npos) << line << "\n" << result.Output;
  }
  EXPECT_EQ(ReadFileString(dir / "book.txt"), bookBefore);
}

TEST(ServeCliTest, ServingOptionsAreChecked) {
  TempDir dir;
  const struct {
    const char* Args;
    int Code;
    const char* Says;
  } cases[] = {
      {"--serve-port 80 book.txt", 2, "только вместе с --serve"},
      {"--serve --serve-port 65536 book.txt", 2, "--serve-port"},
      {"--serve --serve-port x book.txt", 2, "--serve-port"},
      {"--serve --serve-idle 0 book.txt", 2, "--serve-idle"},
      // A run that made nothing listens nowhere.
      {"--serve --serve-port 0 missing.txt", 1, "раздавать нечего"},
  };
  for (const auto& c : cases) {
    const auto r = testsupport::Run("cd " + ShellQuote(dir.Path()) + " && " + ShellQuote(kCli) + " " + c.Args +
                                    " </dev/null");
    EXPECT_EQ(r.ExitCode, c.Code) << c.Args << "\n" << r.Output;
    EXPECT_NE(r.Output.find(c.Says), std::string::npos) << c.Args << "\n" << r.Output;
  }
}
