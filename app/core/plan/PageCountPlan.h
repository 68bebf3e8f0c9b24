// Volumes by page count: each volume takes pages as they are cut from the
// text until the page limit or the text's end, so a volume's pages are
// written while the next ones are not yet cut.
#pragma once

#include <cstdint>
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
  // into tempDir; hold: the run's hold, whose last volume lets the text go.
  TPageCountPlan(TTextBuffers& buffers, uint64_t textLength, int pageLimit, bool fullIndex, const std::string& tempDir,
                 TFileHold* hold, TProgressMeter& progress, const std::atomic<bool>* cancel, uint64_t need);

  bool More() const override { return Position_.has_value(); }
  uint64_t Done() const override { return Position_ ? *Position_ : TextLength_; }
  int CutNext(TPageFiles& files) override;
  uint64_t Need() const override { return Need_; }
  void BeforePacking(TMidletPaths& paths) override;
  std::vector<std::string> Notes() const override;

 private:
  TTextBuffers& Buffers_;
  uint64_t TextLength_;
  int PageLimit_;
  std::optional<TFullIndex> FullIndex_;
  TFileHold* Hold_;
  TProgressMeter& Progress_;
  const std::atomic<bool>* Cancel_;
  uint64_t Need_;
  std::optional<size_t> Position_ = 0;
};

}  // namespace book
