#include "app/input/Encoding.h"

#include <uchardet/uchardet.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>

#include "app/input/BookInput.h"
#include "app/input/InputCancel.h"
#include "platform/CodePage.h"
#include "platform/Decoder.h"
#include "platform/Utf8.h"

namespace bookinput {
namespace {

// Enough of a book to judge its byte patterns; the detector reads more.
constexpr size_t kPatternSample = 64 * 1024;
constexpr size_t kDetectorSample = 1024 * 1024;
// The statistical detector costs about half a millisecond a KiB; 64 KiB of
// Cyrillic text decides among the single-byte pages as well as the whole
// book does.
constexpr size_t kCharsetSample = 64 * 1024;

TTextEncoding Make(const char* iconvName, const char* shown, size_t bom = 0) {
  return TTextEncoding{iconvName, shown, bom};
}

std::optional<TTextEncoding> ByteOrderMark(std::span<const uint8_t> b) {
  auto starts = [&](std::initializer_list<uint8_t> mark) {
    return b.size() >= mark.size() && std::equal(mark.begin(), mark.end(), b.begin());
  };
  if (starts({0xEF, 0xBB, 0xBF})) return Make("UTF-8", "UTF-8", 3);
  if (starts({0xFF, 0xFE, 0x00, 0x00})) return Make("UTF-32LE", "UTF-32LE", 4);
  if (starts({0x00, 0x00, 0xFE, 0xFF})) return Make("UTF-32BE", "UTF-32BE", 4);
  if (starts({0xFF, 0xFE})) return Make("UTF-16LE", "UTF-16LE", 2);
  if (starts({0xFE, 0xFF})) return Make("UTF-16BE", "UTF-16BE", 2);
  return std::nullopt;
}

// Valid UTF-8 that holds at least one multi-byte sequence. A sequence cut
// by the end of the file is forgiven: a file cut short is still UTF-8.
bool IsMultiByteUtf8(std::span<const uint8_t> b) {
  const std::string_view text(reinterpret_cast<const char*>(b.data()), b.size());
  bool multi = false;
  for (size_t i = 0; i < text.size();) {
    const platform::TUtf8Char c = platform::DecodeUtf8(text, i);
    if (c.Truncated) return multi || i > 0;
    if (c.Length == 0) return false;
    multi = multi || c.Length > 1;
    i += c.Length;
  }
  return multi;
}

// UTF-16 or UTF-32 without a mark: the high bytes of every unit are zero
// (ASCII) or 0x04 (Cyrillic), in one byte order.
std::optional<TTextEncoding> WideWithoutMark(std::span<const uint8_t> all) {
  const std::span<const uint8_t> b = all.first(std::min(all.size(), kPatternSample) & ~size_t{3});
  if (b.size() < 4) return std::nullopt;
  auto highShare = [&](size_t unit, size_t pos) {
    size_t hits = 0, zeros = 0;
    for (size_t i = pos; i < b.size(); i += unit) {
      if (b[i] == 0x00 || b[i] == 0x04) ++hits;
      if (b[i] == 0x00) ++zeros;
    }
    return std::pair{hits * unit, zeros};
  };
  auto allZero = [&](size_t unit, size_t pos) {
    for (size_t i = pos; i < b.size(); i += unit) {
      if (b[i] != 0) return false;
    }
    return true;
  };
  auto lowNonZero = [&](size_t unit, size_t pos) {
    size_t zeros = 0;
    for (size_t i = pos; i < b.size(); i += unit) zeros += b[i] == 0;
    return zeros * unit * 50 <= b.size();  // at most 2 % zero characters
  };
  if (allZero(4, 2) && allZero(4, 3) && lowNonZero(4, 0)) return Make("UTF-32LE", "UTF-32LE");
  if (allZero(4, 0) && allZero(4, 1) && lowNonZero(4, 3)) return Make("UTF-32BE", "UTF-32BE");
  // Nine in ten high bytes must fit and some must be zero (blanks, line ends).
  const auto [leHits, leZeros] = highShare(2, 1);
  if (leHits * 10 >= b.size() * 9 && leZeros > 0 && lowNonZero(2, 0)) return Make("UTF-16LE", "UTF-16LE");
  const auto [beHits, beZeros] = highShare(2, 0);
  if (beHits * 10 >= b.size() * 9 && beZeros > 0 && lowNonZero(2, 1)) return Make("UTF-16BE", "UTF-16BE");
  return std::nullopt;
}

void RefuseBinary(std::span<const uint8_t> all) {
  const std::span<const uint8_t> b = all.first(std::min(all.size(), kPatternSample));
  if (std::find(all.begin(), all.end(), 0) != all.end()) {
    throw EBookInputError("файл похож на двоичный, а не на текст (в нём нулевые байты)");
  }
  size_t control = 0;
  for (uint8_t c : b) {
    // TAB, LF, FF, CR and the old end-of-file mark are at home in text.
    if (c < 0x20 && c != 0x09 && c != 0x0A && c != 0x0C && c != 0x0D && c != 0x1A) ++control;
    if (c == 0x7F) ++control;
  }
  if (control * 10 > b.size()) {
    throw EBookInputError("файл похож на двоичный, а не на текст (в нём много управляющих байтов)");
  }
}

struct TUchardetDeleter {
  void operator()(uchardet_t u) const { uchardet_delete(u); }
};

// The sample starts at the line of the first letter beyond ASCII, so that
// a long Latin preamble does not fill it.
std::span<const uint8_t> CyrillicSample(std::span<const uint8_t> all, size_t size) {
  const auto firstHigh = std::find_if(all.begin(), all.end(), [](uint8_t c) { return c >= 0x80; });
  const auto lineStart = std::find(std::make_reverse_iterator(firstHigh), all.rend(), uint8_t{'\n'}).base();
  return all.subspan(static_cast<size_t>(lineStart - all.begin()))
      .first(std::min(size, static_cast<size_t>(all.end() - lineStart)));
}

// The ten commonest Russian letters (о е а и н т с р в л, about two thirds
// of the letters of any Russian prose) as each code page spells them. In the
// right code page they are most of the bytes beyond ASCII; read in a wrong
// one they are upper-case or rare letters, well under a fifth.
struct TLetterTable {
  const char* IconvName;
  const char* Shown;
  uint8_t Common[10];
};
constexpr TLetterTable kQuickPages[] = {
    {"CP1251", "cp1251", {0xEE, 0xE5, 0xE0, 0xE8, 0xED, 0xF2, 0xF1, 0xF0, 0xE2, 0xEB}},
    {"KOI8-R", "KOI8-R", {0xCF, 0xC5, 0xC1, 0xC9, 0xCE, 0xD4, 0xD3, 0xD2, 0xD7, 0xCC}},
    {"CP866", "cp866", {0xAE, 0xA5, 0xA0, 0xA8, 0xAD, 0xE2, 0xE1, 0xE0, 0xA2, 0xAB}},
};
// Below this many bytes beyond ASCII the shares say too little.
constexpr size_t kQuickLeast = 400;
constexpr size_t kQuickSample = 16 * 1024;

}  // namespace

std::optional<TTextEncoding> QuickSingleByteVerdict(std::span<const uint8_t> bytes) {
  const std::span<const uint8_t> sample = CyrillicSample(bytes, kQuickSample);
  size_t counts[256] = {};
  for (const uint8_t c : sample) ++counts[c];
  size_t high = 0;
  for (size_t c = 0x80; c < 256; ++c) high += counts[c];
  if (high < kQuickLeast) return std::nullopt;
  const TLetterTable* best = nullptr;
  size_t second = 0;
  size_t bestShare = 0;
  for (const TLetterTable& page : kQuickPages) {
    size_t common = 0;
    for (const uint8_t c : page.Common) common += counts[c];
    if (common > bestShare) {
      second = bestShare;
      bestShare = common;
      best = &page;
    } else {
      second = std::max(second, common);
    }
  }
  // Sure only with a clear winner: at least 45 % for it, at most 25 % for
  // any other.
  if (!best || bestShare * 100 < high * 45 || second * 100 > high * 25) return std::nullopt;
  // MacCyrillic spells the small letters as cp1251 does but for я (0xDF,
  // which cp1251 reads as Я, a rare capital); a text where Я outnumbers я
  // is left to the detector.
  if (best == &kQuickPages[0] && counts[0xDF] > counts[0xFF]) return std::nullopt;
  return Make(best->IconvName, best->Shown);
}

TTextEncoding DetectorVerdict(std::span<const uint8_t> all) {
  std::unique_ptr<struct uchardet, TUchardetDeleter> detector(uchardet_new());
  const std::span<const uint8_t> sample = CyrillicSample(all, kCharsetSample);
  if (detector &&
      uchardet_handle_data(detector.get(), reinterpret_cast<const char*>(sample.data()), sample.size()) == 0) {
    uchardet_data_end(detector.get());
    const std::string_view found = uchardet_get_charset(detector.get());
    if (found == "KOI8-R") return Make("KOI8-R", "KOI8-R");
    if (found == "IBM866") return Make("CP866", "cp866");
    if (found == "ISO-8859-5") return Make("ISO-8859-5", "ISO-8859-5");
    if (found == "MAC-CYRILLIC") return Make("MACCYRILLIC", "MacCyrillic");
  }
  // The detector's other answers (a Latin page, none at all) are weaker
  // than the tool's old rule that a book is cp1251.
  return Make("CP1251", "cp1251");
}

namespace {

// The detector costs tens of milliseconds whatever the book's size; most
// books are told apart by their commonest letters alone.
TTextEncoding SingleByte(std::span<const uint8_t> all) {
  if (std::all_of(all.begin(), all.end(), [](uint8_t c) { return c < 0x80; })) return Make("CP1251", "cp1251");
  if (std::optional<TTextEncoding> quick = QuickSingleByteVerdict(all)) return *quick;
  return DetectorVerdict(all);
}

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
  return s;
}

}  // namespace

TTextEncoding DetectEncoding(std::span<const uint8_t> bytes) {
  if (auto bom = ByteOrderMark(bytes)) return *bom;
  // The first MiB decides, as it does for the detector: a later byte that
  // breaks UTF-8 is still counted among the characters written as '?'.
  if (IsMultiByteUtf8(bytes.first(std::min(bytes.size(), kDetectorSample)))) return Make("UTF-8", "UTF-8");
  if (auto wide = WideWithoutMark(bytes)) return *wide;
  RefuseBinary(bytes);
  return SingleByte(bytes);
}

// The one spelling of each page's name that iconv and the tables know.
std::string CanonicalName(std::string_view name) {
  std::string upper = Upper(std::string(name));
  if (upper == "WINDOWS-1251" || upper == "CP-1251") upper = "CP1251";
  if (upper == "UTF8") upper = "UTF-8";
  if (upper == "MAC-CYRILLIC" || upper == "X-MAC-CYRILLIC") upper = "MACCYRILLIC";
  if (upper == "IBM866" || upper == "866") upper = "CP866";
  return upper;
}

std::string ShownEncodingName(std::string_view name) {
  const std::string upper = CanonicalName(name);
  if (upper == "CP1251" || upper == "CP866") return "cp" + upper.substr(2);
  if (upper == "MACCYRILLIC") return "MacCyrillic";
  return upper;
}

TTextEncoding NamedEncoding(const std::string& name, std::span<const uint8_t> bytes) {
  const std::string upper = CanonicalName(name);
  if (!platform::TDecoder(upper).Usable() && !platform::HasSingleBytePage(upper)) {
    throw EBookInputError("неизвестная кодировка «" + name + "»");
  }
  TTextEncoding encoding{upper, ShownEncodingName(upper)};
  // A mark of the named encoding is not part of the text.
  if (auto bom = ByteOrderMark(bytes)) {
    const bool sameFamily = bom->IconvName == upper || (upper == "UTF-16" && bom->IconvName.rfind("UTF-16", 0) == 0) ||
                            (upper == "UTF-32" && bom->IconvName.rfind("UTF-32", 0) == 0);
    if (sameFamily) {
      encoding.IconvName = bom->IconvName;
      encoding.BomSize = bom->BomSize;
    }
  }
  // UTF-16 named without a byte order: take the order the bytes show.
  if (upper == "UTF-16" && encoding.BomSize == 0) {
    auto wide = WideWithoutMark(bytes);
    encoding.IconvName = wide && wide->IconvName == "UTF-16BE" ? "UTF-16BE" : "UTF-16LE";
  }
  return encoding;
}

std::string ToUtf8(std::span<const uint8_t> bytes, const TTextEncoding& encoding, size_t& invalid,
                   const std::atomic<bool>* cancel) {
  platform::TDecoder convert(encoding.IconvName);
  const size_t unit = encoding.IconvName.rfind("UTF-32", 0) == 0 ? 4 : encoding.IconvName.rfind("UTF-16", 0) == 0 ? 2 : 1;
  bytes = bytes.subspan(std::min(bytes.size(), encoding.BomSize));
  // A C library without the page (the browser's) reads it from our table.
  if (std::string out; !convert.Usable() &&
      platform::SingleBytePageToUtf8(encoding.IconvName, {reinterpret_cast<const char*>(bytes.data()), bytes.size()}, out)) {
    return out;
  }
  if (!convert.Usable()) throw EBookInputError("кодировка «" + encoding.Shown + "» не поддерживается");

  std::string out;
  out.reserve(bytes.size() + bytes.size() / 2);
  char buffer[64 * 1024];
  const char* in = reinterpret_cast<const char*>(bytes.data());
  size_t inLeft = bytes.size();
  while (inLeft > 0) {
    CheckInputCancel(cancel);
    char* to = buffer;
    size_t toLeft = sizeof buffer;
    const platform::TDecoder::TStep step = convert.Convert(in, inLeft, to, toLeft);
    out.append(buffer, static_cast<size_t>(to - buffer));
    if (step == platform::TDecoder::TStep::Done) break;
    if (step == platform::TDecoder::TStep::Full) continue;
    out.append("\xEF\xBF\xBD");
    ++invalid;
    const size_t skip = std::min(inLeft, unit);
    in += skip;
    inLeft -= skip;
  }
  return out;
}

}  // namespace bookinput
