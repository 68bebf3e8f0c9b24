/*
 * Cuts volume 0 of a book in one pass, all in memory: a local sink receives the pages from
 * CutVolume, feeds them to the full index and collects page bytes and chapters, and its VolumeEnd
 * encodes the index once the page count is known.
 */
#include "app/core/pages/PreviewPages.h"

#include <algorithm>

#include "app/core/pages/FullIndex.h"

namespace book {

TPreviewPages PreviewPages(TTextBuffers& buffers, int pageLimit, int keepPages) {
  class TKeep : public TPageSink {
   public:
    TKeep(TPreviewPages& preview, int keep) : Preview_(preview), Keep_(keep) {}
    void Page(const TPage& page) override {
      // The index needs pages beyond Keep_ too; their bytes are not copied.
      Full_.Page(page);
      if (page.Number <= Keep_) Preview_.Pages.emplace_back(page.Bytes.begin(), page.Bytes.end());
      for (const TChapterEntry& entry : page.Chapters) {
        if (Preview_.Chapters.size() == static_cast<size_t>(kMaxChapters)) break;
        Preview_.Chapters.push_back(entry);
      }
    }
    void VolumeEnd(int pageCount) override {
      Preview_.PageCount = pageCount;
      // Its bytes alone: no file is written.
      Preview_.FullIndex = Full_.Encode(pageCount);
    }

   private:
    TPreviewPages& Preview_;
    int Keep_;
    TFullIndex Full_{std::string{}};
  };
  TPreviewPages preview;
  TKeep keep(preview, keepPages);
  // A limit of 0 or less becomes 1.
  preview.MoreVolumes = CutVolume(buffers, 0, std::clamp(pageLimit, 1, kMaxPagesPerVolume), keep).has_value();
  return preview;
}

}  // namespace book
