// Volumes by page count: each volume takes pages as they are cut from the
// text until the page limit or the text's end, so a volume's pages are
// written while the next ones are not yet cut.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "app/core/pages/FullIndex.h"
#include "app/core/TextBuffers.h"
#include "app/core/pack/VolumeLoop.h"

namespace book {

class TFileHold;
class TProgressMeter;

class TPageCountPlan : public TVolumePlanner {
 public:
  // Cuts buffers.TextBuf (textLength bytes) into volumes of pageLimit pages;
  // fullIndex: Index.txt beside Data0.txt (outside exact mode), written
  // into tempDir; hold: the run's hold. With a hold the pages are laid into
  // the text itself and held there (see CutVolume): the plan takes the
  // buffers over from then on, and gives them back when it ends if they
  // are no larger than a small book's; a larger text goes once its last
  // volume is packed. threads: the pages are built on so many (the pages
  // are the same).
  TPageCountPlan(TTextBuffers& buffers, uint64_t textLength, int pageLimit, bool fullIndex, const std::string& tempDir,
                 TFileHold* hold, TProgressMeter& progress, const std::atomic<bool>* cancel, uint64_t need,
                 int threads = 1);

  ~TPageCountPlan() override;
  TPageCountPlan(const TPageCountPlan&) = delete;
  TPageCountPlan& operator=(const TPageCountPlan&) = delete;

  bool More() const override { return Position_.has_value(); }
  uint64_t Done() const override { return Position_ ? *Position_ : TextLength_; }
  int CutNext(TPageFiles& files) override;
  uint64_t Need() const override { return Need_; }
  void BeforePacking(TMidletPaths& paths) override;
  std::vector<std::string> Notes() const override;

 private:
  TTextBuffers& Buffers_;
  // The buffers while the pages laid into the text are held.
  std::shared_ptr<TTextBuffers> Laid_;
  uint64_t TextLength_;
  int PageLimit_;
  std::optional<TFullIndex> FullIndex_;
  TFileHold* Hold_;
  TProgressMeter& Progress_;
  const std::atomic<bool>* Cancel_;
  uint64_t Need_;
  int Threads_;
  std::optional<size_t> Position_ = 0;
};

}  // namespace book
