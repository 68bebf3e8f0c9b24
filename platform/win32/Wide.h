// UTF-8 inside, UTF-16 at the system's wide calls: the conversions between
// them for the Win32 implementations only.
#pragma once

#include <string>
#include <string_view>

namespace platform::win32 {

// A name as the wide calls take it; the separators stay as they are.
std::wstring Wide(std::string_view utf8);
std::string Utf8(std::wstring_view wide);
// The errno value nearest to a Win32 error code, so that SystemReason words
// a failure the same way on every system.
int ErrnoOf(unsigned long win32Error);
// ErrnoOf(GetLastError()).
int LastErrno();

}  // namespace platform::win32
