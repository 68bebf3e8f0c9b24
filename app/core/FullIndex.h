// The full chapter index of a volume, Index.txt beside Data0.txt: every
// chapter start of the volume with its whole title, and the text length of
// every page, so that the reader can list every chapter and go to a share of
// the text. Data0.txt stays as it is (199 chapters, 20-byte titles); a reader
// that does not know Index.txt reads the volume as before.
//
// Layout, numbers unsigned little-endian:
//
//   offset  size  content
//   0       4     "ZIX1"
//   4       4     the file's size in bytes
//   8       2     pages N of the volume (as in Data0.txt)
//   10      2     chapters H
//   12      2*N   for each page, the bytes before its end marker (0x0E/0x0F)
//   12+2N   ...   H chapters, each: page (2), offset of the title in the page
//                 file (2), title length L (1), L title bytes (cp1251)
//
// The chapters are those of Data0.txt's rule (the line after two empty
// lines), in order, and also those whose empty lines a page cut splits,
// which Data0.txt misses. A title is the line up to its CR, at most 255 bytes; the
// no-break space that marks a chapter keyword is written as a blank. The file
// never exceeds kFullIndexMaxSize: chapters beyond it are left out, so that
// the reader can always hold the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "app/core/Paging.h"

namespace book {

constexpr char kFullIndexName[] = "Index.txt";
constexpr size_t kFullIndexHeaderSize = 12;
constexpr size_t kFullIndexTitleMax = 255;
constexpr size_t kFullIndexMaxSize = 256 * 1024;
constexpr size_t kFullIndexMaxChapters = 0xFFFF;

// Collects the index from the pages of one volume and writes it into
// TempDir/Index.txt when the volume is written; then starts afresh for the
// next volume. Throws EBookFileError when the file cannot be written.
class TFullIndex : public TPageSink {
 public:
  explicit TFullIndex(std::string tempDir) : TempDir_(std::move(tempDir)) {}
  TFullIndex(const TFullIndex&) = delete;
  TFullIndex& operator=(const TFullIndex&) = delete;

  void PageWritten(int pageNumber, std::span<const uint8_t> page) override;
  void VolumeWritten(int pageCount) override;

  // The file's bytes for a volume of pageCount pages from what was collected.
  std::vector<uint8_t> Encode(int pageCount) const;

 private:
  void AddChapter(int pageNumber, std::span<const uint8_t> page, size_t title);

  std::string TempDir_;
  std::vector<uint16_t> PageLengths_;
  std::vector<uint8_t> Chapters_;  // the chapter records, already laid out
  size_t ChapterCount_ = 0;
  size_t CarriedCRs_ = 0;  // CRs that end the text of the pages before
};

}  // namespace book
