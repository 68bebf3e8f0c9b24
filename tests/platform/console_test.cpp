// The stream buffer behind standard output and error on Windows: its sink
// (the console's UTF-16 writer) must never get half a character.
#include "platform/Console.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

struct TSink {
  std::vector<std::string> Pieces;
  bool Fails = false;
  platform::TUtf8StreamBuf::TSink Function() {
    return [this](std::string_view text) {
      Pieces.emplace_back(text);
      return !Fails;
    };
  }
  std::string Joined() const {
    std::string all;
    for (const std::string& piece : Pieces) all += piece;
    return all;
  }
};

// A piece ends where a character ends: its last character's lead byte
// tells how many bytes follow, and they are all there.
bool EndsWhole(const std::string& piece) {
  size_t i = 0;
  while (i < piece.size()) {
    const auto lead = static_cast<unsigned char>(piece[i]);
    const size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    if (i + length > piece.size()) return false;
    i += length;
  }
  return true;
}

TEST(Utf8StreamBuf, AFlushInsideACharacterHoldsItsBytesBack) {
  TSink sink;
  {
    platform::TUtf8StreamBuf buffer(sink.Function());
    std::ostream out(&buffer);
    const std::string text = "Ёж — 🦔 и ёлка";
    // Every cut: one byte at a time, each followed by a flush.
    for (const char c : text) out << c << std::flush;
    out << "\n";
    EXPECT_EQ(sink.Joined(), text + "\n");
  }
  for (const std::string& piece : sink.Pieces) EXPECT_TRUE(EndsWhole(piece)) << piece;
}

TEST(Utf8StreamBuf, LinesGoOutWhenTheyEndAndTheRestAtTheEnd) {
  TSink sink;
  {
    platform::TUtf8StreamBuf buffer(sink.Function());
    std::ostream out(&buffer);
    out << "Глава 1\nГла";
    EXPECT_EQ(sink.Joined(), "Глава 1\nГла");
    out << "ва 2";
    EXPECT_EQ(sink.Joined(), "Глава 1\nГла");  // no line end, no flush: waits
    // A lone lead byte at the end is given out as it is when the buffer goes.
    out << "\xD0";
  }
  EXPECT_EQ(sink.Joined(), "Глава 1\nГлава 2\xD0");
}

TEST(Utf8StreamBuf, AFailedWriteFailsTheStream) {
  TSink sink;
  sink.Fails = true;
  platform::TUtf8StreamBuf buffer(sink.Function());
  std::ostream out(&buffer);
  out << "строка" << std::flush;
  EXPECT_TRUE(out.bad());
}

}  // namespace
