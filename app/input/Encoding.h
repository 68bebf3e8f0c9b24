// Finding the encoding of a text book and reading it as UTF-8.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace bookinput {

struct TTextEncoding {
  std::string IconvName;  // what iconv is asked to read
  std::string Shown;      // for the log: "UTF-8", "cp1251", "KOI8-R", ...
  size_t BomSize = 0;     // bytes of a byte order mark at the start
  bool IsCp1251() const { return IconvName == "CP1251"; }
};

// Detects, in this order: a byte order mark; valid UTF-8 with multi-byte
// sequences; UTF-16 or UTF-32 without a mark (zero bytes, or the high byte
// of Cyrillic, at every other position); else one of the single-byte
// Cyrillic code pages (cp1251, KOI8-R, cp866, ISO-8859-5, MacCyrillic) as
// the detector library judges, cp1251 when it names none of them.
// Throws EBookInputError for a binary file: zero bytes that no UTF-16/32
// explains, or mostly control bytes.
TTextEncoding DetectEncoding(std::span<const uint8_t> bytes);

// The single-byte code page of a Cyrillic text when its commonest letters
// leave no doubt: cp1251, KOI8-R or cp866, judged on 16 KiB from the line
// of the first byte beyond ASCII; nullopt when fewer than 400 bytes beyond
// ASCII are there or the shares are not clear (a text in capitals, a text
// where Я outnumbers я, as MacCyrillic's small letters read in cp1251).
// Where it answers, the detector answers the same.
std::optional<TTextEncoding> QuickSingleByteVerdict(std::span<const uint8_t> bytes);

// The single-byte code page as the detector library judges it on a sample
// from the first byte beyond ASCII; cp1251 when it names no Cyrillic page.
TTextEncoding DetectorVerdict(std::span<const uint8_t> bytes);

// The encoding for a name the user gave ("cp1251", "utf-8", "koi8-r",
// "utf-16", ...); a byte order mark of that encoding is still skipped.
// Throws EBookInputError for a name iconv does not know.
TTextEncoding NamedEncoding(const std::string& name, std::span<const uint8_t> bytes);

// How the log names an encoding, whatever a book or a setting called it
// ("windows-1251", "CP1251" and "cp1251" alike give "cp1251"): the names
// of the text detector, so that every format's line says the same.
std::string ShownEncodingName(std::string_view name);

// The text as UTF-8. A sequence that is invalid in the encoding becomes
// U+FFFD and is counted in invalid.
// A set cancel flag stops it with EInputCancelled.
std::string ToUtf8(std::span<const uint8_t> bytes, const TTextEncoding& encoding, size_t& invalid,
                   const std::atomic<bool>* cancel = nullptr);

}  // namespace bookinput
