#include "app/core/plan/PageCountPlan.h"

#include "app/core/run/RunControl.h"
#include "app/core/run/Progress.h"

namespace book {

TPageCountPlan::TPageCountPlan(TTextBuffers& buffers, uint64_t textLength, int pageLimit, bool fullIndex,
                               const std::string& tempDir, TFileHold* hold, TProgressMeter& progress,
                               const std::atomic<bool>* cancel, uint64_t need, int threads)
    : Buffers_(buffers), TextLength_(textLength), PageLimit_(pageLimit), Hold_(hold), Progress_(progress),
      Cancel_(cancel), Need_(need), Threads_(threads) {
  if (fullIndex) FullIndex_.emplace(tempDir);
}

TPageCountPlan::~TPageCountPlan() {
  // Nothing holds a page any more: a small book's buffers serve the next.
  if (Laid_ && Laid_.use_count() == 1) Buffers_ = std::move(*Laid_);
}

int TPageCountPlan::CutNext(TPageFiles& files) {
  // After each page file: the run's progress, and a stop request.
  class TWatch : public TPageSink {
   public:
    TWatch(TProgressMeter& progress, const std::atomic<bool>* cancel) : Progress_(progress), Cancel_(cancel) {}
    void Page(const TPage& page) override {
      Progress_.PageWritten(page.Position);
      CheckCancel(Cancel_);
    }
    void VolumeEnd(int pageCount) override { Pages = pageCount; }
    int Pages = 0;

   private:
    TProgressMeter& Progress_;
    const std::atomic<bool>* Cancel_;
  } watch(Progress_, Cancel_);
  TPageSinks sinks{&files, FullIndex_ ? &*FullIndex_ : nullptr, &watch};
  if (Hold_ && !Laid_) Laid_ = std::make_shared<TTextBuffers>(std::move(Buffers_));
  Position_ = CutVolume(Laid_ ? *Laid_ : Buffers_, *Position_, PageLimit_, sinks, Threads_, Laid_);
  return watch.Pages;
}

void TPageCountPlan::BeforePacking(TMidletPaths&) {
  // The last volume's pages are the text now: a large one goes as soon as
  // they are packed, and is not kept for the next book.
  if (Laid_ && !Position_ && Laid_->TextBuf.capacity() > TextRoom(kMinBufferSize)) Laid_.reset();
}

std::vector<std::string> TPageCountPlan::Notes() const {
  // The reader lists what Index.txt holds; a volume whose chapters did not
  // all fit says how many it lacks.
  std::vector<std::string> notes;
  if (FullIndex_ && FullIndex_->LeftOut() > 0)
    notes.push_back("   в оглавление тома не вошли глав: " + std::to_string(FullIndex_->LeftOut()) +
                    " (файл «Index.txt» достиг предела 256 КБ)");
  return notes;
}

}  // namespace book
