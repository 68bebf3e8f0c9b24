// Text books of any bytes: the first byte picks the encoding setting and
// the re-flow mode, the rest is the book. Checked: no fault, the stage's
// own refusals only, no zero byte in the text; and that a cp1251 book
// under the defaults is its own bytes.
#include <cstdint>
#include <vector>

#include "app/input/BookInput.h"
#include "fuzz/InputCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  static const char* const kEncodings[] = {"auto", "auto", "auto", "auto", "cp1251", "utf-8", "utf-16", "koi8-r"};
  bookinput::TInputSettings settings;
  settings.Encoding = kEncodings[data[0] & 7];
  settings.Reflow = static_cast<bookinput::TReflow>((data[0] >> 3) % 3);
  const std::span<const uint8_t> book(data + 1, size - 1);
  fuzzcheck::ConvertOrRefuse([&] {
    bookinput::TBookInput found = bookinput::ConvertBook(book, "book.txt", settings);
    if (found.Format == bookinput::TBookFormat::bfText && found.Encoding == "cp1251" && !found.Reflowed &&
        std::vector<uint8_t>(book.begin(), book.end()) != found.Text) {
      fuzzcheck::Fail("a cp1251 book was changed");
    }
    return found;
  });
  return 0;
}
