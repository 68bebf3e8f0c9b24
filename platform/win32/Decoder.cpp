#include "platform/Decoder.h"

#include "platform/TableDecoder.h"

namespace platform {

// Windows has no iconv: every encoding the input stage reads comes from our
// own tables.
struct TDecoder::TState {
  explicit TState(const std::string& from) : Table(from) {}
  TTableDecoder Table;
};

TDecoder::TDecoder(const std::string& from) : state_(std::make_unique<TState>(from)) {}
TDecoder::~TDecoder() = default;

bool TDecoder::Usable() const { return state_->Table.Usable(); }

TDecoder::TStep TDecoder::Convert(const char*& in, size_t& inLeft, char*& out, size_t& outLeft) {
  return state_->Table.Convert(in, inLeft, out, outLeft);
}

}  // namespace platform
