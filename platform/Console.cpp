#include "platform/Console.h"

namespace platform {
namespace {

// The length of the longest prefix of text that ends with a whole UTF-8
// character; bytes that are no UTF-8 at all count as whole, so that they
// are not held back for ever.
size_t WholeCharacters(std::string_view text) {
  size_t end = text.size();
  // A character is at most four bytes: look back over three at most.
  for (size_t back = 1; back <= 3 && back <= text.size(); ++back) {
    const auto byte = static_cast<unsigned char>(text[text.size() - back]);
    if ((byte & 0xC0) == 0x80) continue;  // a continuation byte
    const size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
    if (length > back) end = text.size() - back;
    break;
  }
  return end;
}

}  // namespace

TUtf8StreamBuf::TUtf8StreamBuf(TSink sink) : sink_(std::move(sink)) {}

TUtf8StreamBuf::~TUtf8StreamBuf() { Drain(true); }

TUtf8StreamBuf::int_type TUtf8StreamBuf::overflow(int_type c) {
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  pending_ += traits_type::to_char_type(c);
  // A whole line goes out at once; a long line without one in pieces.
  if (pending_.back() == '\n' || pending_.size() >= 4096) {
    if (!Drain(false)) return traits_type::eof();
  }
  return c;
}

std::streamsize TUtf8StreamBuf::xsputn(const char* data, std::streamsize size) {
  const std::string_view text(data, static_cast<size_t>(size));
  pending_ += text;
  if ((text.find('\n') != std::string_view::npos || pending_.size() >= 4096) && !Drain(false)) return 0;
  return size;
}

int TUtf8StreamBuf::sync() { return Drain(false) ? 0 : -1; }

bool TUtf8StreamBuf::Drain(bool all) {
  const size_t whole = all ? pending_.size() : WholeCharacters(pending_);
  if (whole == 0) return true;
  const bool written = sink_(std::string_view(pending_).substr(0, whole));
  pending_.erase(0, whole);
  return written;
}

}  // namespace platform
