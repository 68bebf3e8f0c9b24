// FB2 documents of any bytes, read as a book named .fb2. Checked: no fault,
// the stage's own refusals only, a text without zero bytes and pictures
// that are plain PNG of at most 240 pixels.
#include <cstdint>

#include "app/input/BookInput.h"
#include "fuzz/InputCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzcheck::ConvertOrRefuse(
      [&] { return bookinput::ConvertBook(std::span<const uint8_t>(data, size), "book.fb2", {}); });
  return 0;
}
