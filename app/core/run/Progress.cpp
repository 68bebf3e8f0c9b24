/*
 * Turns the steps of one volume into byte positions in the book. StartVolume comes first, and
 * VolumeCut must set End_ before Packed or VolumeDone.
 */
#include "app/core/run/Progress.h"

#include <algorithm>

namespace book {

void TProgressMeter::StartVolume(int volume, uint64_t start) {
  Volume_ = volume;
  Start_ = std::min(start, Total_);
  End_ = Start_;
}

void TProgressMeter::PageWritten(uint64_t position) { Report(Start_ + (std::min(position, Total_) - Start_) / 2); }

void TProgressMeter::VolumeCut(uint64_t end) {
  End_ = std::min(end, Total_);
  Report(Start_ + (End_ - Start_) / 2);
}

// For a volume from 1000 to 3000, a share of 0.5 reports 1000 + 1000 + 500 = 2500.
void TProgressMeter::Packed(double share) {
  const auto span = static_cast<double>(End_ - Start_);
  Report(Start_ + static_cast<uint64_t>(span / 2 + span / 2 * std::clamp(share, 0.0, 1.0)));
}

void TProgressMeter::VolumeDone() { Report(End_); }

void TProgressMeter::Report(uint64_t done) {
  if (done < Done_) return;  // never backwards
  Done_ = done;
  Events_.Progress(Book_, done, Total_, Volume_);
}

}  // namespace book
