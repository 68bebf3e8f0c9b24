/*
 * Turns a native error number into a thrown exception. The number selects an error code and the
 * code a text; arguments are filled in first, then the component name goes in front and the number
 * behind. Both constructors finish this message before the runtime_error base exists, so
 * BuildMessage has to be static.
 */
#include "archiver/ZipExcept.h"

#include <cstdio>

#include "archiver/ZipConst.h"

namespace archiver {

std::string TZipFormatArg::Text() const {
  if (const auto* s = std::get_if<std::string>(&value_)) return *s;
  return std::to_string(std::get<int64_t>(value_));
}

std::string FormatZipText(std::string_view text, const TZipFormatArgs& args) {
  std::string out;
  out.reserve(text.size());
  size_t next = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '%' && i + 1 < text.size()) {
      const char kind = text[i + 1];
      if (kind == '%') {
        out += '%';
        ++i;
        continue;
      }
      // The letter is not checked against the argument's type: either one takes the next
      // argument's text. That text is not scanned again, so a '%' inside a file name survives.
      if ((kind == 's' || kind == 'd') && next < args.size()) {
        out += args[next++].Text();
        ++i;
        continue;
      }
    }
    out += c;
  }
  return out;
}

std::string EZipException::BuildMessage(int nativeError, const TZipFormatArgs* args,
                                        std::string_view componentName) {
  std::string text(ZipErrorText(ZipErrorCodeOf(nativeError)));
  // Without args the text is not scanned, so even "%%" stays doubled.
  if (args) text = FormatZipText(text, *args);
  if (!componentName.empty()) text = std::string(componentName) + ": " + text;
  // Right-aligned in five places with the blanks turned into zeros; a
  // negative number keeps its sign inside the field, as the padding rule gives.
  char number[16];
  // 58 gives "   58" and then "00058"; -7 gives "   -7" and then "000-7". Longer numbers widen the
  // field uncut.
  std::snprintf(number, sizeof number, "%5d", nativeError);
  for (char* p = number; *p; ++p)
    if (*p == ' ') *p = '0';
  return text + " - Native error: " + number;
}

EZipException::EZipException(int nativeError, std::string_view componentName)
    : std::runtime_error(BuildMessage(nativeError, nullptr, componentName)),
      errorCode_(ZipErrorCodeOf(nativeError)),
      nativeError_(nativeError) {}

EZipException::EZipException(int nativeError, const TZipFormatArgs& args,
                             std::string_view componentName)
    : std::runtime_error(BuildMessage(nativeError, &args, componentName)),
      errorCode_(ZipErrorCodeOf(nativeError)),
      nativeError_(nativeError) {}

void RaiseZipError(int nativeError, std::string_view componentName, const TZipFormatArgs& args) {
  if (args.empty()) throw EZipException(nativeError, componentName);
  throw EZipException(nativeError, args, componentName);
}

}  // namespace archiver
