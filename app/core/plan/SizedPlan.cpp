/*
 * Turns a finished plan of volumes cut by .jar size into files, one volume at a time, with the
 * entries already deflated. For each volume CutNext makes the files, BeforePacking hands the
 * entries to the packing, and Packed checks the archive's size and moves on to the next volume.
 * CutFixed and CheckFixed do that work for a volume given by index and leave the planner's own
 * position alone. The free functions at the end make the pages, closing forms, index and
 * Volume.txt text from which the plan is sized.
 */
#include "app/core/plan/SizedPlan.h"

#include <optional>

#include "app/core/pack/FileWriter.h"
#include "app/core/pack/HeldFiles.h"
#include "app/core/pages/FullIndex.h"
#include "app/core/place/RunFiles.h"
#include "archiver/ZipArchiver.h"
#include "platform/FileSystem.h"
#include "platform/Path.h"

namespace book {
namespace {

// The planned volumes, replayed page by page into the one sink road; the
// archiver takes the entries deflated while planning instead of deflating
// the files again.
class TSizedPlan : public TVolumePlanner {
 public:
  TSizedPlan(std::vector<TBookPage> pages, std::vector<TEntry> deflated, std::vector<TPlannedVolume> plan,
             std::vector<std::pair<std::vector<uint8_t>, size_t>> goesOnWith, std::string tempDir)
      : Pages_(std::move(pages)), Deflated_(std::move(deflated)), Plan_(std::move(plan)),
        GoesOnWith_(std::move(goesOnWith)), TempDir_(std::move(tempDir)) {
    // Counts the page bytes ahead of each volume: volumes of 300, 200 and 100 bytes give
    // DoneBefore_ 0, 300 and 500. The loop reads the members because the parameters have been
    // moved from by now.
    uint64_t done = 0;
    for (const TPlannedVolume& planned : Plan_) {
      Need_ += planned.JarSize + kPerVolumeFiles;
      DoneBefore_.push_back(done);
      for (size_t i = planned.First; i <= planned.Last; ++i) done += Pages_[i].Bytes.size();
    }
  }

  bool More() const override { return Next_ < Plan_.size(); }
  uint64_t Done() const override { return DoneBytes_; }
  uint64_t Need() const override { return Need_; }

  // Makes the volume at Next_ without moving past it, so a second call before Packed would make
  // the same volume again.
  int CutNext(TPageFiles& files) override {
    TFixedCut cut = CutFixed(Next_, files);
    Prepared_ = std::move(cut.Prepared);
    // Replaced rather than added to, so a volume with room for all its chapters clears the notes
    // of the one before.
    Notes_ = std::move(cut.Notes);
    DoneBytes_ = cut.DoneAfter;
    return cut.Pages;
  }

  void BeforePacking(TMidletPaths& paths) override { paths.Prepared = Prepared_; }

  // Next_ goes up before CheckFixed runs, so it has moved on even when the check throws.
  void Packed(const TVolumeOutput& output) override { CheckFixed(Next_++, output); }

  std::vector<std::string> Notes() const override { return Notes_; }

  size_t FixedCount() const override { return Plan_.size(); }

  // Reads only what the plan fixed; what it makes goes into the files (the
  // thread's hold) and the result.
  TFixedCut CutFixed(size_t index, TPageFiles& files) const override {
    const TPlannedVolume& planned = Plan_[index];
    TFixedCut cut;
    cut.DoneBefore = DoneBefore_[index];
    platform::CreateDir(TempDir_);
    auto prepared = std::make_shared<archiver::TZipBaseArchiver::TPreparedFiles>();
    const auto prepare = [&](std::string_view fileName, const TEntry& entry) {
      (*prepared)[platform::ExpandFileName(platform::JoinPath(TempDir_, fileName))] = entry;
    };
    // Index.txt goes on from the pages before, as one index of the whole
    // book sees them.
    TFullIndex full(TempDir_);
    // GoesOnWith_ goes by page, not by volume: a volume that begins at page 40 takes entry 40.
    // Page 0 has nothing before it to go on from.
    if (planned.First > 0) full.GoOnFrom(GoesOnWith_[planned.First].first, GoesOnWith_[planned.First].second);
    TPageSinks sinks{&files, &full};
    // First and Last both belong to the volume: pages 40 to 44 make 5, numbered 1 to 5, and number
    // k is page 40 + k - 1 of the book.
    const int count = static_cast<int>(planned.Last - planned.First + 1);
    uint64_t done = cut.DoneBefore;
    for (int k = 1; k <= count; ++k) {
      const TBookPage& page = Pages_[planned.First + static_cast<size_t>(k - 1)];
      TPage told;
      told.Number = k;
      told.Last = k == count;
      told.Final = page.Final;
      // A seam joins a page to the next one in the same volume, so the last page drops its seam
      // and Glued with it. The planner leaves out that seam too when it makes Index.txt, and the
      // two must agree.
      told.Seam = page.Seam && !told.Last;
      told.Glued = told.Seam && page.Glued;
      // The last page goes out in its closing form. The entry chosen below follows the same test,
      // so that the archive holds the bytes the file has.
      told.Bytes = told.Last ? std::span<const uint8_t>(planned.ClosingBytes) : std::span<const uint8_t>(page.Bytes);
      told.Chapters = page.Chapters;
      sinks.Page(told);
      prepare(TPageFiles::PageName(k), told.Last ? planned.Closing : Deflated_[planned.First + static_cast<size_t>(k - 1)]);
      // Counts the page as it was cut, even where its closing form was written, so that DoneAfter
      // equals the next volume's DoneBefore.
      done += page.Bytes.size();
    }
    sinks.VolumeEnd(count);
    // The entries were made from the planner's bytes: the files must be those.
    if (files.Index() != planned.IndexBytes)
      throw EMidletError("том " + std::to_string(index + 1) + ": оглавление разошлось с рассчитанным");
    prepare(kIndexName, planned.Index);
    prepare(kFullIndexName, planned.FullIndex);
    // This is the text planned.VolumeList was deflated from, so the file and its entry agree.
    WriteBookFile(platform::JoinPath(TempDir_, kVolumeListName), planned.VolumeListText);
    prepare(kVolumeListName, planned.VolumeList);
    if (const size_t leftOut = full.LeftOut(); leftOut > 0) {
      cut.Notes.push_back("   в оглавление тома не вошли глав: " + std::to_string(leftOut) +
                          " (файл «Index.txt» достиг предела 256 КБ)");
    }
    cut.Pages = count;
    cut.DoneAfter = done;
    cut.Prepared = std::move(prepared);
    return cut;
  }

  void CheckFixed(size_t index, const TVolumeOutput& output) const override {
    const TPlannedVolume& planned = Plan_[index];
    // An archive whose size cannot be read is refused as well, and the message gives it as 0
    // bytes.
    const std::optional<uint64_t> jarSize = platform::FileSize(output.JarTemp());
    // The size was worked out before packing; the file must bear it out.
    if (!jarSize || *jarSize != planned.JarSize) {
      throw EMidletError("том " + output.Name() + ": архив вышел " + std::to_string(jarSize.value_or(0)) +
                         " байт, а рассчитано " + std::to_string(planned.JarSize) +
                         " байт; книга не разбита по пределу");
    }
  }

 private:
  // A descriptor and its line of the journal, beside each .jar.
  static constexpr uint64_t kPerVolumeFiles = 1024;

  std::vector<TBookPage> Pages_;
  std::vector<TEntry> Deflated_;
  std::vector<TPlannedVolume> Plan_;
  std::vector<std::pair<std::vector<uint8_t>, size_t>> GoesOnWith_;
  std::string TempDir_;
  std::vector<uint64_t> DoneBefore_;  // page bytes of the volumes before, by volume
  std::shared_ptr<const archiver::TZipBaseArchiver::TPreparedFiles> Prepared_;
  std::vector<std::string> Notes_;
  size_t Next_ = 0;
  // Page bytes up to the end of the last volume cut; set when it is cut, before it is packed.
  uint64_t DoneBytes_ = 0;
  uint64_t Need_ = 0;
};

}  // namespace

// Collects the pages from position on in a single call with a page limit of 0; the volume ends are
// chosen later, by size.
std::vector<TBookPage> CutBookPages(TTextBuffers& buffers, size_t position, int threads) {
  class TCollect : public TPageSink {
   public:
    void Page(const TPage& page) override {
      TBookPage& made = Pages.emplace_back();
      // Copied because a TPage only views its bytes, and the sized plan replaces the text buffer
      // once the pages are collected.
      made.Bytes.assign(page.Bytes.begin(), page.Bytes.end());
      made.Chapters.assign(page.Chapters.begin(), page.Chapters.end());
      made.Seam = page.Seam;
      made.Glued = page.Glued;
      made.Final = page.Final;
    }
    std::vector<TBookPage> Pages;
  } collect;
  CutVolume(buffers, position, 0, collect, threads);
  // A member of a local object is not moved on return by itself; without std::move the pages would
  // be copied.
  return std::move(collect.Pages);
}

// Closes a copy, so that the page keeps its open form for volumes in which it is not the last. The
// book's final page comes back unchanged, and the planner relies on this when it uses that page's
// ordinary entry as the closing one.
std::vector<uint8_t> ClosingPage(const TBookPage& page) {
  std::vector<uint8_t> bytes = page.Bytes;
  if (!page.Final) ClosePage(bytes);
  return bytes;
}

std::vector<uint8_t> VolumeIndex(std::span<const TBookPage> pages) {
  std::vector<TChapterEntry> entries;
  // The limit is tested before each page, not each chapter, so the list can run past kMaxChapters
  // by the remaining chapters of the last page taken.
  for (size_t p = 0; p < pages.size() && entries.size() < static_cast<size_t>(kMaxChapters); ++p) {
    for (TChapterEntry entry : pages[p].Chapters) {
      // Pages are numbered within the volume: a chapter on the third page given gets 3, wherever
      // that page lies in the book. The loop works on a copy, so the page's own entry is
      // untouched.
      entry.Page = static_cast<uint16_t>(p + 1);
      entries.push_back(entry);
    }
  }
  return VolumeIndex(static_cast<int>(pages.size()), entries);
}

// Volume 2 of 12 gives "2 12 " and then the stem. The count's digits are part of the text, so a
// different count can change the entry's deflated size.
std::string VolumeListText(int volume, int count, std::string_view bookName) {
  // The reader names a later volume by this stem and its number.
  return std::to_string(volume) + " " + std::to_string(count) + " " + VolumeStem(bookName);
}

std::unique_ptr<TVolumePlanner> ReplaySizedPlan(std::vector<TBookPage> pages, std::vector<TEntry> deflated,
                                                std::vector<TPlannedVolume> plan,
                                                std::vector<std::pair<std::vector<uint8_t>, size_t>> goesOnWith,
                                                std::string tempDir) {
  return std::make_unique<TSizedPlan>(std::move(pages), std::move(deflated), std::move(plan), std::move(goesOnWith),
                                      std::move(tempDir));
}

}  // namespace book
