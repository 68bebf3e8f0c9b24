// Pictures from a book (FB2 binaries, EPUB images) made fit for a MIDP 1.0
// phone: JPEG, PNG or GIF decoded, scaled down to fit the screen and
// written as a plain PNG (8-bit RGB, no interlace, no alpha).
#pragma once

#include <atomic>
#include <cstdint>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace bookinput {

// Largest picture decoded; a larger one is skipped rather than held whole.
constexpr uint64_t kMaxPicturePixels = 40'000'000;
constexpr uint32_t kMaxPictureSide = 20'000;
// Decoded pixels of all of a book's pictures: a few seconds of decoding.
// Beyond it the book's further pictures are skipped.
constexpr uint64_t kMaxBookPixels = 200'000'000;
// Scans of a progressive JPEG: real ones have about ten; each further scan
// costs a pass over the whole picture.
constexpr int kMaxJpegScans = 300;
// Passes over decoded pixels a book's JPEGs may take in all, as a multiple
// of the book's pixels: a dozen scans each, on average.
constexpr uint64_t kScanPassesPerPixel = 12;

// What the decoding of one book's pictures may cost, and the flag that
// stops it midway (null: nothing stops it).
class TPictureBudget {
 public:
  explicit TPictureBudget(uint64_t bookPixels = kMaxBookPixels, const std::atomic<bool>* cancel = nullptr)
      : Left_(bookPixels), ScansLeft_(bookPixels * kScanPassesPerPixel), Cancel_(cancel) {}
  // Takes the pixels of a picture about to be decoded; false, and nothing
  // taken, when the book's budget does not hold them.
  bool Take(uint64_t pixels);
  // Takes one more scan of a progressive JPEG over pixels; false when the
  // book's scans are spent.
  bool TakeScan(uint64_t pixels);
  const std::atomic<bool>* Cancel() const { return Cancel_; }

 private:
  uint64_t Left_;
  uint64_t ScansLeft_;
  const std::atomic<bool>* Cancel_;
};

// The problem ToPhonePng gives for a picture the book's budget no longer
// holds.
inline constexpr const char* kBudgetSpent = "изображения книги вместе больше допустимого";

// The PNG of a picture that fits a box of maxWidth x maxHeight pixels
// (scaled down with its proportions kept, never up), transparency laid on
// white. Returns an empty vector and says why in problem (Russian) for bytes
// that are no picture it can decode.
// With a budget, the picture's pixels are taken from it before it is
// decoded, and a set cancel flag throws EInputCancelled from midway.
std::vector<uint8_t> ToPhonePng(std::span<const uint8_t> bytes, int maxWidth, int maxHeight, std::string& problem,
                                TPictureBudget* budget = nullptr);

// Largest file of the picture folder: a phone's picture is a few KiB.
constexpr uint64_t kMaxPictureFile = 16u << 20;

// Empty when bytes are a PNG that decodes within the size limits; else why
// not (Russian).
std::string PngProblem(std::span<const uint8_t> bytes);

// An ASCII file name ending in ".png" made from a picture's name in the
// book: letters, digits, '-' and '_' kept, others '_', the extension
// dropped; "pic" when nothing is left.
std::string PictureFileName(const std::string& bookName);

// Hands out picture file names that differ from each other without regard
// to letter case (the archive's own rule) and from the reader's icon. A
// name taken gets the first free suffix _2, _3, ...; each stem remembers
// where its search stopped, so that many colliding names cost linear time.
class TPictureNames {
 public:
  std::string Take(const std::string& bookName);

 private:
  std::unordered_set<std::string> Taken_;          // upper-cased
  std::unordered_map<std::string, int> NextSuffix_;  // upper-cased stem -> next suffix to try
};

}  // namespace bookinput
