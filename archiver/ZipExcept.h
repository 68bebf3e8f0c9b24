// EZipException, the one exception class of the archive component: a native
// error number, the ErrorCode it maps to, and a message built from the text
// table, the optional component name and the five-digit number.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace archiver {

// One format argument: a string (%s) or an integer (%d, 64-bit).
class TZipFormatArg {
 public:
  TZipFormatArg(std::string_view s) : value_(std::string(s)) {}
  TZipFormatArg(const std::string& s) : value_(s) {}
  TZipFormatArg(const char* s) : value_(std::string(s ? s : "")) {}
  template <typename T>
    requires std::is_integral_v<T>
  TZipFormatArg(T n) : value_(static_cast<int64_t>(n)) {}

  // The text the argument gives for a %s or a %d placeholder.
  std::string Text() const;

 private:
  std::variant<std::string, int64_t> value_;
};
using TZipFormatArgs = std::vector<TZipFormatArg>;

// Fills %s and %d placeholders of text from args in order ("%%" gives '%').
// A placeholder without an argument stays as it is; extra arguments are
// ignored, so a wrong count never reads past the list.
std::string FormatZipText(std::string_view text, const TZipFormatArgs& args);

class EZipException : public std::runtime_error {
 public:
  // Create: the text of the number's ErrorCode as it stands. An empty
  // componentName means "no component" (no "name: " prefix).
  explicit EZipException(int nativeError, std::string_view componentName = {});
  // CreateWithArgs: the text with its placeholders filled from args.
  EZipException(int nativeError, const TZipFormatArgs& args,
                std::string_view componentName = {});

  int ErrorCode() const { return errorCode_; }
  int NativeError() const { return nativeError_; }

  // The whole message for these values, as the constructors build it.
  static std::string BuildMessage(int nativeError, const TZipFormatArgs* args,
                                  std::string_view componentName);

 private:
  int errorCode_;
  int nativeError_;
};

// Raises EZipException for nativeError, with the component name (empty for
// none) and the format arguments (empty list: the text as it stands).
[[noreturn]] void RaiseZipError(int nativeError, std::string_view componentName = {},
                                const TZipFormatArgs& args = {});

}  // namespace archiver
