// Pictures from a book (FB2 binaries, EPUB images) made fit for a MIDP 1.0
// phone: JPEG, PNG or GIF decoded, scaled down to the screen's width and
// written as a plain PNG (8-bit RGB, no interlace, no alpha).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace bookinput {

// Largest picture decoded; a larger one is skipped rather than held whole.
constexpr uint64_t kMaxPicturePixels = 40'000'000;
constexpr uint32_t kMaxPictureSide = 20'000;

// The PNG of a picture at most maxWidth pixels wide (scaled down with its
// proportions kept, never up), transparency laid on white. Returns an empty
// vector and says why in problem (Russian) for bytes that are no picture it
// can decode.
std::vector<uint8_t> ToPhonePng(std::span<const uint8_t> bytes, int maxWidth, std::string& problem);

// An ASCII file name ending in ".png" made from a picture's name in the
// book: letters, digits, '-' and '_' kept, others '_', the extension
// dropped; "pic" when nothing is left.
std::string PictureFileName(const std::string& bookName);

// Hands out picture file names that differ from each other without regard
// to letter case (the archive's own rule) and from the reader's icon.
class TPictureNames {
 public:
  std::string Take(const std::string& bookName);

 private:
  std::vector<std::string> Taken_;  // upper-cased
};

}  // namespace bookinput
