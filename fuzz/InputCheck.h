// Checks the fuzz targets of the input stage share: whatever a book holds,
// the stage either refuses it with its own error or gives a text the run
// can use and pictures a phone can read.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

#include "app/input/BookInput.h"
#include "fuzz/ZipCheck.h"

namespace fuzzcheck {

inline uint32_t Be32(const uint8_t* p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

inline void CheckBook(const bookinput::TBookInput& book) {
  if (std::memchr(book.Text.data(), 0, book.Text.size())) Fail("a zero byte in the converted text");
  for (const bookinput::TBookPicture& picture : book.Pictures) {
    const std::vector<uint8_t>& png = picture.Png;
    if (picture.Name.size() < 5 || picture.Name.substr(picture.Name.size() - 4) != ".png") Fail("picture name " + picture.Name);
    for (char c : picture.Name) {
      if (static_cast<unsigned char>(c) >= 0x80 || c == '/' || c == '\\') Fail("picture name not plain ASCII: " + picture.Name);
    }
    if (png.size() < 33 || std::memcmp(png.data(), "\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16) != 0) Fail("picture is no PNG");
    const uint32_t width = Be32(png.data() + 16);
    if (width == 0 || width > bookinput::kMaxPictureWidth) Fail("picture width " + std::to_string(width));
    const uint32_t height = Be32(png.data() + 20);
    if (height == 0 || height > bookinput::kMaxPictureHeight) Fail("picture height " + std::to_string(height));
    if (png[24] != 8 || png[25] != 2 || png[28] != 0) Fail("picture is not 8-bit RGB without interlace");
  }
}

// Runs one conversion; the stage's own refusals are fine, anything else
// that escapes is a fault.
template <class F>
void ConvertOrRefuse(F&& convert) {
  try {
    CheckBook(convert());
  } catch (const bookinput::EBookInputError&) {
  }
}

}  // namespace fuzzcheck
