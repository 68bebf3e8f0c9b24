// The share of a book done, told as Progress events: in bytes of the
// normalised text (or of the cut pages, for volumes cut by size), never
// backwards.
#pragma once

#include <cstddef>
#include <cstdint>

#include "app/core/run/RunEvents.h"

namespace book {

// A volume's stretch counts half once its pages are written and the other
// half as it is packed, since packing takes about as long as paging and
// writing.
class TProgressMeter {
 public:
  TProgressMeter(TRunEvents& events, size_t book, uint64_t total) : Events_(events), Book_(book), Total_(total) {}

  // The whole the shares are of, once it is known better (the cut pages).
  void SetTotal(uint64_t total) { Total_ = total; }
  void StartVolume(int volume, uint64_t start);
  void PageWritten(uint64_t position);
  void VolumeCut(uint64_t end);
  void Packed(double share);
  void VolumeDone();
  TRunEvents& Events() const { return Events_; }
  size_t Book() const { return Book_; }

 private:
  void Report(uint64_t done);

  TRunEvents& Events_;
  size_t Book_;
  uint64_t Total_;
  uint64_t Done_ = 0;
  int Volume_ = 1;
  uint64_t Start_ = 0;
  uint64_t End_ = 0;
};

}  // namespace book
