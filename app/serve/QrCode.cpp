/*
 * Has libqrencode turn a text into a grid of modules, then draws that grid as terminal lines. Size
 * stays 0 when encoding fails, so it must be tested before At is used.
 */
#include "app/serve/QrCode.h"

#include <qrencode.h>

#include <memory>

namespace serve {

TQrCode EncodeQr(std::string_view text) {
  TQrCode code;
  const std::string owned(text);
  // Version 0 lets the library pick the smallest that fits.
  std::unique_ptr<QRcode, decltype(&QRcode_free)> qr(
      QRcode_encodeString8bit(owned.c_str(), 0, QR_ECLEVEL_M), &QRcode_free);
  if (!qr || qr->width <= 0) return code;
  code.Size = qr->width;
  code.Dark.resize(static_cast<size_t>(code.Size) * code.Size);
  // Only the lowest bit of each byte is the module's colour.
  for (size_t i = 0; i < code.Dark.size(); ++i) code.Dark[i] = (qr->data[i] & 1) != 0;
  return code;
}

std::string QrTerminalText(const TQrCode& code) {
  constexpr int kQuiet = 4;
  const int side = code.Size + 2 * kQuiet;
  auto dark = [&](int x, int y) {
    x -= kQuiet, y -= kQuiet;
    return x >= 0 && y >= 0 && x < code.Size && y < code.Size && code.At(x, y);
  };
  std::string out;
  for (int y = 0; y < side; y += 2) {
    for (int x = 0; x < side; ++x) {
      // With 21 modules side is 29, so the fifteenth text line has no lower row.
      const bool top = !dark(x, y), bottom = y + 1 < side && !dark(x, y + 1);
      out += top && bottom ? "█" : top ? "▀" : bottom ? "▄" : " ";
    }
    out += '\n';
  }
  return out;
}

}  // namespace serve
