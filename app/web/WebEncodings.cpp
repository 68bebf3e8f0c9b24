#include "app/web/WebEncodings.h"

#include <libxml/encoding.h>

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
    std::string utf8;
    platform::SingleBytePageToUtf8(page, std::string_view(reinterpret_cast<const char*>(in + read), 1), utf8);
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
