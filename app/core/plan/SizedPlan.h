// What a plan of volumes cut by size lays out, volume by volume, and the
// planner that replays it into the one road from pages to volumes: the
// archiver takes the entries deflated while planning instead of deflating
// the files again.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/core/pack/VolumeLoop.h"
#include "app/core/plan/SizedVolumes.h"
#include "archiver/ZipParallel.h"

namespace book {

using TEntry = std::shared_ptr<const archiver::TPreparedEntry>;

constexpr const char* kIndexName = "Data0.txt";
constexpr const char* kVolumeListName = "Volume.txt";

// One planned volume: pages First to Last, its .jar's size, and the
// entries made while it was sized (its closing page and its index).
struct TPlannedVolume {
  size_t First = 0;
  size_t Last = 0;
  uint64_t JarSize = 0;
  TEntry Closing;
  TEntry Index;
  TEntry VolumeList;
  TEntry FullIndex;
  std::vector<uint8_t> ClosingBytes;
  std::vector<uint8_t> IndexBytes;
  std::vector<uint8_t> FullIndexBytes;
  std::string VolumeListText;
};

// The planner of the volumes of plan, made of pages (deflated: each page's
// entry; goesOnWith: by page, what a volume that begins there goes on
// with), their files made in tempDir.
std::unique_ptr<TVolumePlanner> ReplaySizedPlan(std::vector<TBookPage> pages, std::vector<TEntry> deflated,
                                                std::vector<TPlannedVolume> plan,
                                                std::vector<std::pair<std::vector<uint8_t>, size_t>> goesOnWith,
                                                std::string tempDir);

}  // namespace book
