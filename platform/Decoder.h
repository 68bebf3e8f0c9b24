// Text in a named encoding to UTF-8, step by step, so that the caller can
// stop a long conversion and decide what an undecodable sequence becomes.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

namespace platform {

class TDecoder {
 public:
  // from is named as the C library names it ("CP1251", "UTF-16LE", ...).
  explicit TDecoder(const std::string& from);
  ~TDecoder();
  TDecoder(const TDecoder&) = delete;
  TDecoder& operator=(const TDecoder&) = delete;

  // False when the encoding is not known here.
  bool Usable() const;

  enum class TStep {
    Done,     // every input byte converted
    Full,     // out has no room left; call again with more
    Invalid,  // at in stands a sequence the encoding lacks, or one cut by the end
  };
  // Converts from in (inLeft bytes) into out (outLeft bytes), moving both.
  TStep Convert(const char*& in, size_t& inLeft, char*& out, size_t& outLeft);

 private:
  struct TState;
  std::unique_ptr<TState> state_;
};

}  // namespace platform
