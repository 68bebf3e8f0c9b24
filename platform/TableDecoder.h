// Decoding to UTF-8 without a C library's converter: the single-byte
// Cyrillic pages from our own tables, and UTF-8, UTF-16 and UTF-32 in either
// byte order. Where a system lacks the converter (Windows) TDecoder is this;
// it follows the Linux C library's rules, so a book reads alike everywhere.
#pragma once

#include <cstddef>
#include <string>

#include "platform/Decoder.h"

namespace platform {

class TTableDecoder {
 public:
  // from as iconv names it: "CP1251", "CP866", "KOI8-R", "ISO-8859-5",
  // "MACCYRILLIC", "UTF-8", "UTF-16", "UTF-16LE", "UTF-16BE", "UTF-32",
  // "UTF-32LE", "UTF-32BE" (any letter case). "UTF-16" and "UTF-32" read a
  // byte order mark and are little-endian without one.
  explicit TTableDecoder(const std::string& from);

  bool Usable() const { return kind_ != TKind::None; }
  // As TDecoder::Convert.
  TDecoder::TStep Convert(const char*& in, size_t& inLeft, char*& out, size_t& outLeft);

 private:
  enum class TKind { None, Single, Utf8, Utf16, Utf32 };
  TKind kind_ = TKind::None;
  const char16_t* high_ = nullptr;  // Single: the page's bytes 0x80..0xFF
  bool bigEndian_ = false;
  bool markAllowed_ = false;  // UTF-16/UTF-32 named without an order, at the start
};

}  // namespace platform
