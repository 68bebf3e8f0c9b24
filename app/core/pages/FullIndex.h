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
//   then          optionally, to the file's end, (N + 7) / 8 bytes: bit
//                 (p - 1) % 8 of byte (p - 1) / 8 is set when page p was cut
//                 inside a paragraph, so that its last CR is no line end of
//                 the book and the reader joins it to the next page; then
//                 (N + 7) / 8 bytes more, a bit set the same way where that
//                 cut fell at the page's limit, inside a word or beside a
//                 blank of the text: the CR stands for nothing there, where
//                 a bit left clear says it stands for the blank of a
//                 sentence's end. Both are left out when no page is cut so.
//                 A reader that knows the first bits only reads such a file
//                 without its seams (pages end their last line there).
//
// The chapters are those of Data0.txt's rule (the line after two empty
// lines), in order, and also those whose empty lines a page cut splits,
// which Data0.txt misses. A volume's first line is a chapter too when it is
// a heading (a chapter keyword and a number, or a bracket line [[...]]): the
// book's first line has no empty lines before it. A later volume that begins inside a
// chapter starts with an entry at page 1, offset 0, titled as that chapter,
// so that the reader names it from the first screen. A title is the line up
// to its CR, at most 255 bytes, and goes on across a page cut inside its
// line; the no-break space that marks a chapter keyword is written as a
// blank. The file never exceeds kFullIndexMaxSize: chapters beyond it are
// left out (LeftOut() counts them), so that the reader can always hold the
// file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "app/core/pages/Paging.h"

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

  void Page(const TPage& page) override;
  void VolumeEnd(int pageCount) override { VolumeWritten(pageCount); }

  // What Page and VolumeEnd do, one by one.
  void PageSeam(int pageNumber, bool glued);
  void PageWritten(int pageNumber, std::span<const uint8_t> page);
  void VolumeWritten(int pageCount);

  // The file's bytes for a volume of pageCount pages from what was collected.
  std::vector<uint8_t> Encode(int pageCount) const;

  // Chapters of the volume written last that the file's limit left out.
  size_t LeftOut() const { return LeftOutLast_; }

  // The title of the last chapter seen, whole, and the CRs that end the
  // text seen so far: what a volume cut from the pages after them goes on with.
  const std::vector<uint8_t>& LastTitle() const { return LastTitle_; }
  size_t CarriedCRs() const { return CarriedCRs_; }

  // Before the first page: this volume goes on from pages that another
  // index saw, inside the chapter of that title, after that many CRs.
  void GoOnFrom(std::vector<uint8_t> title, size_t carriedCRs);

 private:
  void AddChapter(int pageNumber, std::span<const uint8_t> page, size_t title);
  void AddRecord(int pageNumber, size_t offset, std::span<const uint8_t> title);
  void JoinTitle(std::span<const uint8_t> page, size_t text, bool glued);

  std::string TempDir_;
  std::vector<uint16_t> PageLengths_;
  std::vector<bool> Seams_;        // by page number - 1
  std::vector<bool> Glued_;        // by page number - 1: the seam's CR stands for nothing
  std::vector<uint8_t> Chapters_;  // the chapter records, already laid out
  size_t ChapterCount_ = 0;
  size_t LeftOut_ = 0;
  size_t LeftOutLast_ = 0;
  size_t CarriedCRs_ = 0;  // CRs that end the text of the pages before, across volumes too
  size_t LastRecord_ = 0;  // where the last record starts in Chapters_
  bool OpenTitle_ = false;  // the last record's title runs on at the next page's start
  bool GluedBefore_ = false;  // the page before this one was cut with a CR of its own
  std::vector<uint8_t> LastTitle_;  // of the last chapter seen, for a volume that goes on inside it
  int Volumes_ = 0;                 // volumes written
};

}  // namespace book
