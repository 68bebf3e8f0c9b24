#include "app/web/WebEncodings.h"

#include <libxml/encoding.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/CodePage.h"

namespace web {
namespace {

// The parser hands over as much as fits: a byte of the page becomes up to
// three bytes of UTF-8, and a character is never split between calls.
int FromPage(std::string_view page, unsigned char* out, int* outLength, const unsigned char* in, int* inLength) {
  int read = 0, written = 0;
  for (; read < *inLength; ++read) {
    const int32_t cp = platform::SingleBytePageChar(page, in[read]);
    std::string utf8;
    if (cp < 0x80) {
      utf8 += static_cast<char>(cp);
    } else if (cp < 0x800) {
      utf8 += static_cast<char>(0xC0 | (cp >> 6));
      utf8 += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      utf8 += static_cast<char>(0xE0 | (cp >> 12));
      utf8 += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      utf8 += static_cast<char>(0x80 | (cp & 0x3F));
    }
    if (written + static_cast<int>(utf8.size()) > *outLength) break;
    for (char c : utf8) out[written++] = static_cast<unsigned char>(c);
  }
  *inLength = read;
  *outLength = written;
  return written;
}

int FromMacCyrillic(unsigned char* out, int* outLength, const unsigned char* in, int* inLength) {
  return FromPage("MACCYRILLIC", out, outLength, in, inLength);
}

int FromIbm866(unsigned char* out, int* outLength, const unsigned char* in, int* inLength) {
  return FromPage("IBM866", out, outLength, in, inLength);
}

}  // namespace

void RegisterMissingEncodings() {
  // The parser looks a declared name up in upper case; a handler made here
  // is registered by its making and lives as long as the module.
  const struct {
    const char* Name;
    xmlCharEncodingInputFunc Input;
  } pages[] = {
      {"MACCYRILLIC", FromMacCyrillic}, {"MAC-CYRILLIC", FromMacCyrillic},
      {"X-MAC-CYRILLIC", FromMacCyrillic}, {"IBM866", FromIbm866},
  };
  for (const auto& page : pages) {
    if (xmlCharEncodingHandler* found = xmlFindCharEncodingHandler(page.Name)) {
      xmlCharEncCloseFunc(found);  // the C library has it after all
      continue;
    }
    xmlNewCharEncodingHandler(page.Name, page.Input, nullptr);
  }
}

}  // namespace web
