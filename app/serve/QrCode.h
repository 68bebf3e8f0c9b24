// A QR code of a short text (the server's address), as a square of modules
// for a window to paint or a terminal to print. Encoded by libqrencode.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace serve {

struct TQrCode {
  int Size = 0;                // modules per side; 0 when the text could not be encoded
  std::vector<bool> Dark;      // Size * Size modules, row by row
  bool At(int x, int y) const { return Dark[static_cast<size_t>(y) * Size + x]; }
};

// The text as a QR code of error-correction level M (readable with a
// quarter of it smudged), the smallest version that holds it.
TQrCode EncodeQr(std::string_view text);

// The code for a terminal: two module rows per text line drawn with the
// half-block characters, inside the quiet zone of four modules the readers
// need. The light modules are the ones drawn, so that on the usual dark
// terminal the code shows dark on light, as on paper.
std::string QrTerminalText(const TQrCode& code);

}  // namespace serve
