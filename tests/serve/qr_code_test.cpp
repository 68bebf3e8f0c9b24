// The QR code of the server's address: a square with the three finder
// patterns, different for different texts, and its terminal drawing.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "app/serve/QrCode.h"

namespace {

// The 7x7 finder pattern with its corner at (x, y): a dark ring, a light
// ring and a dark 3x3 centre.
bool FinderAt(const serve::TQrCode& code, int x, int y) {
  for (int dy = 0; dy < 7; ++dy) {
    for (int dx = 0; dx < 7; ++dx) {
      const int ring = std::min(std::min(dx, dy), std::min(6 - dx, 6 - dy));
      if (code.At(x + dx, y + dy) != (ring != 1)) return false;
    }
  }
  return true;
}

}  // namespace

TEST(QrCodeTest, AnAddressBecomesASquareWithItsFinderPatterns) {
  for (const char* text : {"http://192.168.1.23:8080/", "http://10.0.0.1:1/", "http://255.255.255.255:65535/"}) {
    const serve::TQrCode code = serve::EncodeQr(text);
    ASSERT_GE(code.Size, 21) << text;
    EXPECT_EQ((code.Size - 21) % 4, 0) << text;  // the sizes of the QR versions
    ASSERT_EQ(code.Dark.size(), size_t(code.Size) * code.Size);
    EXPECT_TRUE(FinderAt(code, 0, 0)) << text;
    EXPECT_TRUE(FinderAt(code, code.Size - 7, 0)) << text;
    EXPECT_TRUE(FinderAt(code, 0, code.Size - 7)) << text;
    EXPECT_FALSE(FinderAt(code, code.Size - 7, code.Size - 7)) << text;
  }
  EXPECT_NE(serve::EncodeQr("http://192.168.1.23:8080/").Dark, serve::EncodeQr("http://192.168.1.24:8080/").Dark);
}

TEST(QrCodeTest, TheTerminalDrawingHasTwoModuleRowsALineAndAQuietZone) {
  const serve::TQrCode code = serve::EncodeQr("http://192.168.1.23:8080/");
  const std::string text = serve::QrTerminalText(code);
  std::istringstream lines(text);
  std::string line;
  int count = 0;
  while (std::getline(lines, line)) {
    ++count;
    // Every character is one of four, three bytes each but the blank.
    size_t columns = 0;
    for (size_t i = 0; i < line.size(); i += line[i] == ' ' ? 1 : 3) ++columns;
    EXPECT_EQ(columns, size_t(code.Size + 8)) << count;
  }
  EXPECT_EQ(count, (code.Size + 8 + 1) / 2);
  // The quiet zone is light, hence drawn full: the first line is all blocks.
  std::string first = text.substr(0, text.find('\n'));
  std::string full;
  for (int i = 0; i < code.Size + 8; ++i) full += "█";
  EXPECT_EQ(first, full);
  // Line 3 holds module rows 4 and 5: the finder's top edge over its light
  // ring, its sides dark in both rows.
  std::istringstream again(text);
  for (int i = 0; i < 3; ++i) std::getline(again, line);
  EXPECT_EQ(line.substr(0, 4 * 3), "████");
  EXPECT_EQ(line.substr(12, 1), " ");
  EXPECT_EQ(line.substr(13, 5 * 3), "▄▄▄▄▄");
  EXPECT_EQ(line.substr(28, 1), " ");
}
