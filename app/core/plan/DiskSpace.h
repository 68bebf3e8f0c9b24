// What a run will write against what the output's file system holds: the
// check before packing, and the numbers a failed write for want of space is
// reported with.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

namespace book {

// The run would not fit; the message is the line for the log.
class ENoSpace : public std::runtime_error {
 public:
  ENoSpace(const std::string& what, uint64_t need, uint64_t free)
      : std::runtime_error(what), Need_(need), Free_(free) {}
  uint64_t Need() const { return Need_; }
  uint64_t Free() const { return Free_; }

 private:
  uint64_t Need_, Free_;
};

// Bytes an ordinary user may still write on the file system of folder;
// nullopt when the system does not say.
std::optional<uint64_t> FreeSpace(const std::string& folder);

// A size for a person: "512 байт", "3,1 КБ", "12,4 МБ", "1,2 ГБ" (one
// decimal), rounded up or down.
std::string SizeText(uint64_t bytes, bool up = true);

// "нужно ещё 12,4 МБ, свободно 3,1 МБ": the need rounded up and the free
// space down, so that neither looks better than it is.
std::string SpaceNumbers(uint64_t need, uint64_t free);
// For a disk that filled though the estimate fitted: what is free, and that
// the run needed more than that.
std::string OutgrownSpaceText(uint64_t free);

// Throws ENoSpace «на диске нет места: нужно ещё …, свободно …» when need
// bytes exceed the free space of folder's file system; nothing when the
// free space is unknown.
void CheckSpace(const std::string& folder, uint64_t need);

// An upper estimate of the bytes a set of midlets takes whose text is
// textLength bytes, deflating as a sample of it does (deflatedShare: the
// sample's deflated size over its size), in pages of pageSize bytes at
// most, volumes in all, each volume also carrying fixedPerVolume bytes (the
// template, the pictures, the small files); with a margin of a tenth.
uint64_t EstimateSetSize(uint64_t textLength, double deflatedShare, uint64_t pageSize, uint64_t volumes,
                         uint64_t fixedPerVolume);

// The deflated share of a sample of text (up to 32 pages of pageSize bytes
// from its middle, each deflated on its own as the pages are) at the level
// the pages get, on threads threads; 1 for an empty text.
double DeflatedShare(const uint8_t* text, uint64_t length, uint64_t pageSize, int threads = 1);

}  // namespace book
