#include "platform/Decoder.h"

#include <errno.h>
#include <iconv.h>

namespace platform {

struct TDecoder::TState {
  iconv_t Handle = reinterpret_cast<iconv_t>(-1);
};

TDecoder::TDecoder(const std::string& from) : state_(std::make_unique<TState>()) {
  state_->Handle = iconv_open("UTF-8", from.c_str());
}

TDecoder::~TDecoder() {
  if (Usable()) iconv_close(state_->Handle);
}

bool TDecoder::Usable() const { return state_->Handle != reinterpret_cast<iconv_t>(-1); }

TDecoder::TStep TDecoder::Convert(const char*& in, size_t& inLeft, char*& out, size_t& outLeft) {
  // iconv never writes through its input pointer; the cast is its old
  // signature's, not a licence.
  char* from = const_cast<char*>(in);
  const size_t done = iconv(state_->Handle, &from, &inLeft, &out, &outLeft);
  in = from;
  if (done != static_cast<size_t>(-1)) return TStep::Done;
  // EILSEQ: a sequence the encoding does not have; EINVAL: one cut by the
  // end of the input.
  return errno == E2BIG ? TStep::Full : TStep::Invalid;
}

}  // namespace platform
