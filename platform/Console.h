// Standard output and standard error as the screen or the file behind them
// wants the program's UTF-8 text.
#pragma once

#include <functional>
#include <streambuf>
#include <string>
#include <string_view>

namespace platform {

// A stream buffer that hands its sink whole UTF-8 characters only: the
// bytes of a character cut by a flush wait for the rest, since a console
// that is given half a character shows a wrong one. What is left at the
// end goes out as it is.
class TUtf8StreamBuf : public std::streambuf {
 public:
  using TSink = std::function<bool(std::string_view)>;
  explicit TUtf8StreamBuf(TSink sink);
  ~TUtf8StreamBuf() override;
  TUtf8StreamBuf(const TUtf8StreamBuf&) = delete;
  TUtf8StreamBuf& operator=(const TUtf8StreamBuf&) = delete;

 protected:
  int_type overflow(int_type c) override;
  std::streamsize xsputn(const char* data, std::streamsize size) override;
  int sync() override;

 private:
  // Hands over every whole character; with all, the cut one too.
  bool Drain(bool all);

  TSink sink_;
  std::string pending_;
};

// Points std::cout and std::cerr, for the rest of the program, at what
// shows UTF-8 right. A Windows console takes the text as UTF-16
// (WriteConsoleW): through the C library it would read the bytes in its own
// code page. A file or a pipe gets the bytes as they are, and so does every
// POSIX terminal, where nothing is changed.
void RouteStandardStreams();

}  // namespace platform
