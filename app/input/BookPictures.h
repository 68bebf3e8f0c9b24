// The pictures a book brings (FB2 binaries, EPUB images), decoded within
// the book's budget, under names unique in the midlet, with one warning
// per picture skipped and one for all that the budget left out.
#pragma once

#include <atomic>
#include <span>
#include <string>

#include "app/input/BookInput.h"
#include "app/input/Picture.h"

namespace bookinput {

class TBookPictures {
 public:
  TBookPictures(TBookInput& book, const std::atomic<bool>* cancel, uint64_t bookPixels = kMaxBookPixels);

  // Decodes a picture the book names so (an id, a path) into the book's
  // pictures; returns its file name, empty when it was skipped.
  std::string Add(const std::string& bookName, std::span<const uint8_t> bytes);
  // A picture that could not even be read; logged as skipped.
  void Skip(const std::string& bookName, const std::string& problem);
  // The warning for the pictures the budget left out; call once at the end.
  void Finish();

 private:
  TBookInput& Book_;
  TPictureBudget Budget_;
  TPictureNames Names_;
  uint64_t BookPixels_;
  size_t OverBudget_ = 0;
};

}  // namespace bookinput
