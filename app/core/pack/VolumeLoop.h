// The one loop that makes a book's volumes, whatever cuts them: each volume's
// pages go through the one sink road into its folder, the volume is packed
// into its midlet and handed to the run's set. What differs between volumes
// cut by page count and by .jar size is the planner the loop runs over.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <string>
#include <vector>

#include "app/core/pack/Midlet.h"
#include "app/core/pages/Paging.h"

namespace book {

class TProgressMeter;
class TVolumeSet;

// The volumes of a book as a planner lays them out.
class TVolumePlanner {
 public:
  virtual ~TVolumePlanner() = default;
  // Whether a volume is still to be made.
  virtual bool More() const = 0;
  // Where the book stands for progress (in the meter's units), before the
  // next volume is cut; and after it, once it is.
  virtual uint64_t Done() const = 0;
  // Cuts the next volume's pages into files (and into the planner's own
  // sinks: the full index, progress); returns its page count.
  virtual int CutNext(TPageFiles& files) = 0;
  // Bytes the whole set will take on the output's file system.
  virtual uint64_t Need() const = 0;
  // Before the volume just cut is packed: what the packing may use (the
  // planner's deflated entries).
  virtual void BeforePacking(TMidletPaths& /*paths*/) {}
  // After it is packed: the planner's check of what came out.
  virtual void Packed(const TVolumeOutput& /*output*/) {}
  // Lines for the volume's log (chapters the full index left out).
  virtual std::vector<std::string> Notes() const { return {}; }

  // Planners that lay out every volume before any is cut let the loop cut
  // and pack several at once: how many volumes there are then (0: the
  // volumes come one after another, through CutNext).
  virtual size_t FixedCount() const { return 0; }
  // Volume index (from 0) of a fixed layout cut into files, as CutNext
  // would cut it were it next; callable from several threads at once, each
  // with files of its own.
  struct TFixedCut {
    int Pages = 0;
    uint64_t DoneBefore = 0;  // Done() before and after it, in order
    uint64_t DoneAfter = 0;
    std::shared_ptr<const std::unordered_map<std::string, std::shared_ptr<const archiver::TPreparedEntry>>> Prepared;
    std::vector<std::string> Notes;
  };
  virtual TFixedCut CutFixed(size_t /*index*/, TPageFiles& /*files*/) const { return {}; }
  // The planner's check of volume index once it is packed (as Packed).
  virtual void CheckFixed(size_t /*index*/, const TVolumeOutput& /*output*/) const {}
};

struct TVolumeLoop {
  std::string BookName;
  bool Exact = false;
  TMidletPaths Paths;
  TPackWatch Watch;
  const std::atomic<bool>* Cancel = nullptr;
};

// Makes every volume the planner gives into set, numbering them from volume
// on (volume is the number of the one being made, for a failure's line).
void MakeVolumes(TVolumePlanner& planner, const TVolumeLoop& loop, TProgressMeter& progress, TVolumeSet& set,
                 int& volume);

}  // namespace book
