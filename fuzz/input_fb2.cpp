// FB2 documents of any bytes, read as a book named .fb2. Checked: no fault,
// the stage's own refusals only, a text without zero bytes and pictures
// that are plain PNG of at most 240 pixels; and the main body read in
// pieces of every section gives what the book read whole gives.
#include <cstdint>
#include <string>

#include "app/input/BookInput.h"
#include "app/input/Fb2.h"
#include "fuzz/InputCheck.h"

namespace {

// What one read made of the book, as one string: every field, or the
// refusal.
std::string Outcome(const uint8_t* data, size_t size, const bookinput::TSpread& spread) {
  bookinput::TBookInput book;
  try {
    bookinput::ReadFb2(std::span<const uint8_t>(data, size), book, nullptr, spread, 1);
  } catch (const bookinput::EBookInputError& error) {
    return std::string("refused: ") + error.what();
  }
  std::string out(book.Text.begin(), book.Text.end());
  out += "\ntitle " + book.Title + "\nencoding " + book.Encoding + "\nreplaced " + std::to_string(book.Replaced);
  for (const std::string& author : book.Authors) out += "\nauthor " + author;
  for (const std::string& line : book.LogLines) out += "\nlog " + line;
  for (const bookinput::TBookPicture& picture : book.Pictures) {
    out += "\npicture " + picture.Name + " " + std::string(picture.Png.begin(), picture.Png.end());
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzcheck::ConvertOrRefuse(
      [&] { return bookinput::ConvertBook(std::span<const uint8_t>(data, size), "book.fb2", {}); });
  const bookinput::TSpread inOrder = [](size_t count, const std::function<void(size_t)>& work) {
    for (size_t i = 0; i < count; ++i) work(i);
  };
  if (Outcome(data, size, {}) != Outcome(data, size, inOrder)) fuzzcheck::Fail("the book read in pieces differs");
  return 0;
}
