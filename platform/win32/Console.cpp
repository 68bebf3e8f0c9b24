#include "platform/Console.h"

#include "platform/win32/Windows.h"

#include <algorithm>
#include <iostream>

#include "platform/win32/Wide.h"

namespace platform {
namespace {

enum class TStandardStream { Output, Error };

HANDLE HandleOf(TStandardStream stream) {
  return GetStdHandle(stream == TStandardStream::Output ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
}

bool WriteConsoleText(HANDLE console, std::string_view utf8) {
  const std::wstring wide = win32::Wide(utf8);
  // Older consoles refuse very long writes: pieces of 8 Ki characters,
  // never between the two halves of a surrogate pair.
  constexpr size_t kPiece = 8192;
  for (size_t at = 0; at < wide.size();) {
    size_t count = std::min(kPiece, wide.size() - at);
    if (at + count < wide.size() && wide[at + count - 1] >= 0xD800 && wide[at + count - 1] <= 0xDBFF) --count;
    DWORD written = 0;
    if (!WriteConsoleW(console, wide.data() + at, static_cast<DWORD>(count), &written, nullptr) || written == 0) {
      return false;
    }
    at += written;
  }
  return true;
}

bool WriteBytes(HANDLE file, std::string_view bytes) {
  while (!bytes.empty()) {
    DWORD written = 0;
    const auto count = static_cast<DWORD>(std::min<size_t>(bytes.size(), 1 << 20));
    if (!WriteFile(file, bytes.data(), count, &written, nullptr) || written == 0) return false;
    bytes.remove_prefix(written);
  }
  return true;
}

bool WriteStandard(TStandardStream stream, std::string_view utf8) {
  HANDLE handle = HandleOf(stream);
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return false;
  DWORD mode = 0;
  if (GetConsoleMode(handle, &mode)) return WriteConsoleText(handle, utf8);
  return WriteBytes(handle, utf8);
}

// The routed streams, and what they wrote to before: given back before the
// C++ library's own last flush of std::cout, which comes after this object
// is gone.
struct TRouted {
  TUtf8StreamBuf Output{[](std::string_view text) { return WriteStandard(TStandardStream::Output, text); }};
  TUtf8StreamBuf Error{[](std::string_view text) { return WriteStandard(TStandardStream::Error, text); }};
  std::streambuf* OldOutput = std::cout.rdbuf(&Output);
  std::streambuf* OldError = std::cerr.rdbuf(&Error);
  ~TRouted() {
    std::cout.flush();
    std::cerr.flush();
    std::cout.rdbuf(OldOutput);
    std::cerr.rdbuf(OldError);
  }
};

}  // namespace

void RouteStandardStreams() { static TRouted routed; }

}  // namespace platform
