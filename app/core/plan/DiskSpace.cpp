#include "app/core/plan/DiskSpace.h"

#include <algorithm>
#include <cmath>
#include <span>
#include <vector>

#include "app/core/pack/ParallelFor.h"
#include "archiver/ZipParallel.h"
#include "platform/SystemFile.h"

namespace book {

std::optional<uint64_t> FreeSpace(const std::string& folder) {
  return platform::FreeSpace(folder);
}

std::string SizeText(uint64_t bytes, bool up) {
  static constexpr const char* kUnits[] = {"КБ", "МБ", "ГБ", "ТБ"};
  if (bytes < 1024) return std::to_string(bytes) + " байт";
  double value = static_cast<double>(bytes) / 1024;
  size_t unit = 0;
  while (value >= 1024 && unit + 1 < std::size(kUnits)) {
    value /= 1024;
    ++unit;
  }
  const auto tenths = static_cast<uint64_t>(up ? std::ceil(value * 10 - 1e-9) : std::floor(value * 10 + 1e-9));
  return std::to_string(tenths / 10) + "," + std::to_string(tenths % 10) + " " + kUnits[unit];
}

std::string SpaceNumbers(uint64_t need, uint64_t free) {
  return "нужно ещё " + SizeText(need) + ", свободно " + SizeText(free, false);
}

std::string OutgrownSpaceText(uint64_t free) {
  return "свободно " + SizeText(free, false) + ", а книге вместе с её временными файлами нужно больше";
}

void CheckSpace(const std::string& folder, uint64_t need) {
  const std::optional<uint64_t> free = FreeSpace(folder);
  if (free && need > *free) throw ENoSpace("на диске нет места: " + SpaceNumbers(need, *free), need, *free);
}

uint64_t EstimateSetSize(uint64_t textLength, double deflatedShare, uint64_t pageSize, uint64_t volumes,
                         uint64_t fixedPerVolume) {
  // Each page is an entry: two headers with its name, about 100 bytes.
  constexpr uint64_t kPerPage = 100;
  constexpr uint64_t kPerVolume = 4096;  // index files, descriptor, directory
  const uint64_t pages = pageSize == 0 ? 1 : textLength / pageSize + 1;
  const double text = static_cast<double>(textLength) * std::clamp(deflatedShare, 0.0, 1.0);
  const double total = text + static_cast<double>(pages * kPerPage + volumes * (kPerVolume + fixedPerVolume));
  return static_cast<uint64_t>(total * 1.1);
}

double DeflatedShare(const uint8_t* text, uint64_t length, uint64_t pageSize, int threads) {
  // Each page is deflated on its own, which a long sample would flatter:
  // the sample is taken as pages too.
  constexpr uint64_t kSamplePages = 32;
  if (length == 0 || pageSize == 0) return 1;
  const uint64_t size = std::min(length, kSamplePages * pageSize);
  const uint64_t from = (length - size) / 2;
  // The sample's pages on the run's threads: one after another they held
  // the run up for some 6 ms, on every run.
  std::vector<uint64_t> deflated(static_cast<size_t>((size + pageSize - 1) / pageSize));
  ParallelFor(deflated.size(), threads, [&](size_t k) {
    const uint64_t at = k * pageSize;
    const uint64_t piece = std::min(pageSize, size - at);
    deflated[k] = archiver::PrepareEntry(std::span<const uint8_t>(text + from + at, static_cast<size_t>(piece)), 9, false)
                      .CompressedSize();
  });
  uint64_t total = 0;
  for (const uint64_t bytes : deflated) total += bytes;
  return static_cast<double>(total) / static_cast<double>(size);
}

}  // namespace book
