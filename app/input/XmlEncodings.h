// The Cyrillic pages a libxml2 without iconv lacks (the Windows build's),
// given to it from our own tables, so that an FB2 or HTML book declared in
// windows-1251, KOI8-R, cp866 or MacCyrillic reads as it does on Linux.
#pragma once

#include <string_view>

namespace bookinput {

// Registers each page libxml2 does not know yet, once per process; a
// libxml2 with iconv keeps its own.
void RegisterTableEncodings();

// libxml2's input step for a page of ours: converts *inlen bytes of in into
// at most *outlen bytes of UTF-8 at out; sets both to what moved. Returns
// the bytes written, or -2 at a byte the page lacks (what precedes it is
// converted). Null for a page we have no table of.
using TXmlInput = int (*)(unsigned char* out, int* outlen, const unsigned char* in, int* inlen);
TXmlInput TableInputFor(std::string_view name);

}  // namespace bookinput
