/*
 * Lets libxml2 read Cyrillic code pages through the decoder tables of platform::TTableDecoder.
 * Each row of the page table gets its own conversion function at compile time, and a function and
 * its row share one index. RegisterTableEncodings walks the rows and hands libxml2 a function for
 * each name it can't resolve itself; TableInputFor finds the same function by name, without
 * registering anything.
 */
#include "app/input/XmlEncodings.h"

#include <libxml/encoding.h>

#include <array>
#include <mutex>
#include <string>
#include <utility>

#include "platform/TableDecoder.h"

namespace bookinput {
namespace {

// libxml2 hands its input steps no context: one function per page.
struct TPage {
  const char* Name;     // as libxml2 is asked for it, lower case
  const char* Decoder;  // as our decoder names it
};
constexpr TPage kPages[] = {
    {"windows-1251", "CP1251"}, {"cp1251", "CP1251"},           {"koi8-r", "KOI8-R"},
    {"ibm866", "CP866"},        {"cp866", "CP866"},             {"x-mac-cyrillic", "MACCYRILLIC"},
    {"maccyrillic", "MACCYRILLIC"}, {"iso-8859-5", "ISO-8859-5"},
};

template <size_t Index>
int Input(unsigned char* out, int* outlen, const unsigned char* in, int* inlen) {
  // A new decoder on each call: nothing carries over between calls, and the counts alone tell
  // libxml2 where to resume.
  platform::TTableDecoder decoder(kPages[Index].Decoder);
  const char* from = reinterpret_cast<const char*>(in);
  size_t fromLeft = *inlen < 0 ? 0 : static_cast<size_t>(*inlen);
  char* to = reinterpret_cast<char*>(out);
  size_t toLeft = *outlen < 0 ? 0 : static_cast<size_t>(*outlen);
  const platform::TDecoder::TStep step = decoder.Convert(from, fromLeft, to, toLeft);
  *inlen = static_cast<int>(from - reinterpret_cast<const char*>(in));
  *outlen = static_cast<int>(to - reinterpret_cast<char*>(out));
  // Both counts are set before this, so text ahead of a bad byte still counts as converted.
  return step == platform::TDecoder::TStep::Invalid ? -2 : *outlen;
}

template <size_t... Index>
constexpr auto MakeInputs(std::index_sequence<Index...>) {
  return std::array<TXmlInput, sizeof...(Index)>{&Input<Index>...};
}
constexpr auto kInputs = MakeInputs(std::make_index_sequence<std::size(kPages)>());

std::string Lower(std::string_view name) {
  std::string lower(name);
  // ASCII only, whatever the locale: "KOI8-R" becomes "koi8-r", the spelling of the table.
  for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  return lower;
}

}  // namespace

TXmlInput TableInputFor(std::string_view name) {
  const std::string lower = Lower(name);
  for (size_t i = 0; i < std::size(kPages); ++i) {
    if (lower == kPages[i].Name) return kInputs[i];
  }
  return nullptr;
}

void RegisterTableEncodings() {
  static std::once_flag once;
  std::call_once(once, [] {
    for (size_t i = 0; i < std::size(kPages); ++i) {
      if (xmlCharEncodingHandler* known = xmlFindCharEncodingHandler(kPages[i].Name)) {
        // The lookup may have opened an iconv handler, which has to be closed again.
        xmlCharEncCloseFunc(known);
        continue;
      }
      // Registered for the rest of the process; libxml2 keeps the handler.
      xmlNewCharEncodingHandler(kPages[i].Name, kInputs[i], nullptr);
    }
  });
}

}  // namespace bookinput
