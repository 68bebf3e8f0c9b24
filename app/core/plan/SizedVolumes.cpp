#include "app/core/plan/SizedVolumes.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <map>
#include <set>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "app/core/plan/DiskSpace.h"
#include "app/core/plan/PageGate.h"
#include "app/core/plan/SizedPlan.h"
#include "app/core/pages/FullIndex.h"
#include "app/core/pack/HeldFiles.h"
#include "app/core/MidletName.h"
#include "app/core/pack/ParallelFor.h"
#include "app/core/run/RunControl.h"
#include "app/core/place/RunFiles.h"
#include "app/core/run/Progress.h"
#include "archiver/ZipArchiver.h"
#include "archiver/ZipParallel.h"
#include "archiver/ZipWorkers.h"
#include "platform/FileSystem.h"
#include "platform/LittleEndian.h"
#include "platform/SystemFile.h"
#include "platform/Path.h"

namespace book {
namespace {

// The level the volume's files get in the archive (clMax).
constexpr int kLevel = 9;

using archiver::TZipDeflater;

// As the archiver deflates the entry, so that the sizes worked out here
// are the sizes it writes.
TEntry Deflate(std::span<const uint8_t> bytes, TZipDeflater deflater) {
  return std::make_shared<const archiver::TPreparedEntry>(archiver::PrepareEntry(bytes, kLevel, false, deflater));
}

TEntry Deflate(std::string_view text, TZipDeflater deflater) {
  return Deflate(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()), deflater);
}

std::string PageName(size_t number) { return "Data" + std::to_string(number) + ".txt"; }

// The bytes of a volume's .jar that do not depend on its pages: the
// template, RSData.txt, the manifest and the pictures, measured by packing
// them without pages. The probe is packed as the volume itself will be,
// under a temporary name in Midlets/ that goes with it, so that a failure
// names the volume's own file and the free space of its own disk; one a
// kill leaves is a temporary the next run clears.
uint64_t MeasureFixedPart(const std::string& name, const TMidletPaths& paths, const TPackWatch& watch) {
  TMidletPaths probe = paths;
  probe.Prepared.reset();
  // Two small files to deflate: no pool of threads for them.
  probe.Threads = 1;
  std::optional<uint64_t> size;
  try {
    size = platform::FileSize(MakeMidlet(name, probe, watch)->JarTemp());
  } catch (...) {
    ClearVolumeFiles(paths.TempDir);
    throw;
  }
  ClearVolumeFiles(paths.TempDir);
  if (!size) {
    const std::string jar = platform::JoinPath(paths.MidletsDir, name + ".jar");
    throw EMidletError("не удалось прочитать размер пробного архива тома «" + platform::ShownPath(jar) + "»");
  }
  return *size;
}

class TJarSizePlanner {
 public:
  // closings: the pages' closing forms made already (nullptr where not).
  // goesOnWith: GoesOnWith(pages).
  // closings is written by the deflate of the pages, read through gate
  // while one is given.
  TJarSizePlanner(const std::vector<TBookPage>& pages, const std::vector<TEntry>& deflated, std::vector<TEntry>& closings,
                 std::vector<std::pair<std::vector<uint8_t>, size_t>> goesOnWith, const std::string& bookName,
                 uint64_t fixedFirst, uint64_t limit, TZipDeflater deflater, const std::atomic<bool>* cancel, int threads)
      : Pages_(pages), GoesOnWith_(std::move(goesOnWith)), Deflated_(deflated), BookName_(bookName), Limit_(limit),
        Deflater_(deflater), Cancel_(cancel), Closings_(closings), Threads_(threads) {
    FixedFirst_ = fixedFirst - NameDependent(1);
  }

  // What a volume that begins at page i goes on with: the whole title of
  // the chapter it is inside and the empty lines before it, as one index
  // over the whole book sees them.
  static std::vector<std::pair<std::vector<uint8_t>, size_t>> GoesOnWith(const std::vector<TBookPage>& pages) {
    std::vector<std::pair<std::vector<uint8_t>, size_t>> goesOnWith;
    TFullIndex whole(std::string{});
    for (size_t i = 0; i < pages.size(); ++i) {
      goesOnWith.push_back({whole.LastTitle(), whole.CarriedCRs()});
      if (pages[i].Seam) whole.PageSeam(static_cast<int>(i + 1), pages[i].Glued);
      whole.PageWritten(static_cast<int>(i + 1), pages[i].Bytes);
    }
    return goesOnWith;
  }

  // Plans every volume, assuming count volumes in all (Volume.txt names
  // the count); nullopt when one page does not fit.
  std::optional<std::vector<TPlannedVolume>> Plan(int count) {
    return Plan([count](int, size_t) { return count; });
  }

  // Plans while the pages are still being deflated, reading each through
  // gate, for what it leaves made: the parts and closing pages the plan
  // proper then finds ready. The count is unknown yet; it is guessed from
  // the volumes planned so far, which is right for nearly every volume's
  // sizes (only the count's digits weigh). Stops quietly when the deflate
  // ends without a page.
  void PlanAhead(TPageGate& gate) {
    Gate_ = &gate;
    try {
      const size_t pages = Pages_.size();
      Plan([pages](int volume, size_t first) {
        return first == 0 ? 1 : static_cast<int>((static_cast<uint64_t>(volume - 1) * pages + first - 1) / first);
      });
    } catch (const TPageGate::EClosed&) {
    }
    Gate_ = nullptr;
  }

  template <typename TCountAt>
  std::optional<std::vector<TPlannedVolume>> Plan(TCountAt countAt) {
    std::vector<TPlannedVolume> plan;
    size_t first = 0;
    for (int volume = 1; first < Pages_.size(); ++volume) {
      const int count = countAt(volume, first);
      const uint64_t fixed = Fixed(volume, count);
      // Worth it only where the closing pages are still to be deflated: a
      // part made of deflated pages costs less than waking the threads.
      if (Threads_ > 1 && archiver::DeflatesWholeSource(Deflater_) && !Warmed_.count(first))
        WarmUp(first, volume, count);
      // A first guess from the pages as they are, then exact sizes from
      // there: the guess is off by a few bytes at most, so only a page or
      // two are tried in their closing form.
      // An end whose bytes before its indexes are over the limit already is
      // not tried: its exact size could only be larger.
      size_t last = GuessLast(first, fixed);
      while (last > first && Below(first, last, fixed) > Limit_) --last;
      TPlannedVolume sized = Size(first, last, volume, count, fixed);
      while (sized.JarSize > Limit_ && last > first) {
        for (--last; last > first && Below(first, last, fixed) > Limit_;) --last;
        sized = Size(first, last, volume, count, fixed);
      }
      if (sized.JarSize > Limit_) return std::nullopt;
      while (last + 1 < Pages_.size() && last + 1 - first < static_cast<size_t>(kMaxPagesPerVolume)) {
        if (Below(first, last + 1, fixed) > Limit_) break;
        TPlannedVolume more = Size(first, last + 1, volume, count, fixed);
        if (more.JarSize > Limit_) break;
        sized = std::move(more);
        ++last;
      }
      IndexesSeen_ = NewEntrySize(std::string_view(kIndexName).size(), sized.Index->CompressedSize()) +
                     NewEntrySize(std::string_view(kFullIndexName).size(), sized.FullIndex->CompressedSize());
      plan.push_back(std::move(sized));
      first = last + 1;
    }
    return plan;
  }

  // Makes ahead, on the planner's threads, what the plan of count volumes
  // will most likely try for a few volumes from page first on (volume
  // volume): a page either side of each volume end the guesses give, from
  // the ends guessed before it. The plan warms up again where it leaves
  // what was guessed; what it tries beyond that is made as it comes.
  void WarmUp(size_t first, int volume, int count) {
    std::vector<std::pair<size_t, size_t>> tries;
    for (int ahead = 0; first < Pages_.size() && ahead < std::max(Threads_ / 3, 2); ++ahead, ++volume) {
      Warmed_.insert(first);
      const size_t last = GuessLast(first, Fixed(volume, count), IndexesSeen_);
      for (size_t end = last > first ? last - 1 : first; end <= std::min(last + 1, Pages_.size() - 1); ++end)
        if (!Parts_.count({first, end}) && Below(first, end, Fixed(volume, count)) <= Limit_) tries.push_back({first, end});
      first = last + 1;
    }
    // The closing pages first, each once, so that the parts only read them.
    std::vector<size_t> closings;
    for (const auto& [first, last] : tries)
      if (!Pages_[last].Final && !Closings_[last]) closings.push_back(last);
    std::sort(closings.begin(), closings.end());
    closings.erase(std::unique(closings.begin(), closings.end()), closings.end());
    ParallelFor(closings.size(), Threads_, [&](size_t i) {
      CheckCancel(Cancel_);
      Closings_[closings[i]] = Deflate(ClosingPage(Pages_[closings[i]]), Deflater_);
    });
    std::vector<std::shared_ptr<const TPart>> made(tries.size());
    ParallelFor(tries.size(), Threads_, [&](size_t i) {
      CheckCancel(Cancel_);
      made[i] = MakePart(tries[i].first, tries[i].second);
    });
    for (size_t i = 0; i < tries.size(); ++i) Parts_[tries[i]] = std::move(made[i]);
  }

  // The count of volumes the guesses give, with the fixed part of the first
  // volume for every one: the count Plan is first tried with, which it
  // mostly bears out, so that the volumes are sized once instead of twice.
  int EstimateCount() const {
    const uint64_t fixed = Fixed(1, 1);
    int count = 0;
    for (size_t first = 0; first < Pages_.size(); first = GuessLast(first, fixed) + 1) ++count;
    return std::max(count, 1);
  }

  // The smallest limit under which every page fits into a volume of its
  // own (for the message that refuses a limit too small).
  uint64_t SmallestLimit(int threads) const {
    const int count = static_cast<int>(Pages_.size());
    const uint64_t fixed = std::max(Fixed(1, count), Fixed(count, count));
    std::vector<uint64_t> sizes(Pages_.size());
    ParallelFor(Pages_.size(), threads, [&](size_t i) {
      CheckCancel(Cancel_);
      const TBookPage& page = Pages_[i];
      const std::vector<uint8_t> closing = ClosingPage(page);
      TFullIndex full(std::string{});
      if (i > 0) full.GoOnFrom(GoesOnWith_[i].first, GoesOnWith_[i].second);
      full.PageWritten(1, closing);
      sizes[i] = NewEntrySize(PageName(1).size(), Deflate(closing, Deflater_)->CompressedSize()) +
                 NewEntrySize(9, Deflate(VolumeIndex(std::span<const TBookPage>(&page, 1)), Deflater_)->CompressedSize()) +
                 NewEntrySize(std::string_view(kFullIndexName).size(), Deflate(full.Encode(1), Deflater_)->CompressedSize());
    });
    return fixed + *std::max_element(sizes.begin(), sizes.end());
  }

  // Where each page's volume would go on from, by page index.
  const std::vector<std::pair<std::vector<uint8_t>, size_t>>& GoesOnWith() const { return GoesOnWith_; }

  // What the volume's own files add beyond the template, the pictures and
  // the pages: RSData.txt and the manifest name the volume, Volume.txt the
  // count as well.
  uint64_t Fixed(int volume, int count) const {
    return FixedFirst_ + NameDependent(volume) +
           NewEntrySize(std::string_view(kVolumeListName).size(), VolumeList(volume, count)->CompressedSize());
  }

 private:
  // Each made once: the plan asks for them again in every round and trial.
  uint64_t NameDependent(int volume) const {
    uint64_t& bytes = NameDependent_[volume];
    if (bytes == 0) {
      const std::string name = VolumeName(BookName_, volume);
      bytes = Deflate(RSDataText(name), Deflater_)->CompressedSize() + Deflate(ManifestText(name), Deflater_)->CompressedSize();
    }
    return bytes;
  }
  const TEntry& VolumeList(int volume, int count) const {
    TEntry& entry = VolumeLists_[{volume, count}];
    if (!entry) entry = Deflate(VolumeListText(volume, count, BookName_), Deflater_);
    return entry;
  }

  // The last page of a volume from first on by the pages as they are, with
  // rough index sizes; first when not even that page fits.
  // indexes, when given, is what the two indexes of a volume add, as a
  // volume planned already had them: no further share per page is guessed.
  size_t GuessLast(size_t first, uint64_t fixed, std::optional<uint64_t> indexes = std::nullopt) const {
    size_t last = first;
    uint64_t guess = fixed + indexes.value_or(NewEntrySize(9, 4 + 8) + NewEntrySize(9, 12 + 8));
    for (size_t i = first; i < Pages_.size() && i - first < static_cast<size_t>(kMaxPagesPerVolume); ++i) {
      guess += NewEntrySize(PageName(i - first + 1).size(), Deflated(i)->CompressedSize()) +
               (indexes ? 0 : kChapterEntrySize * Pages_[i].Chapters.size() + 2);
      if (guess > Limit_) break;
      last = i;
    }
    return last;
  }

  // What the volume of pages first to last takes at least: its pages and
  // its closing page as deflated, its indexes as if their data took no
  // bytes at all. 0 (nothing known) while its closing page is not deflated.
  uint64_t Below(size_t first, size_t last, uint64_t fixed) const {
    Await(last);
    if (!Closings_[last] && !Pages_[last].Final) return 0;
    uint64_t size = fixed + NewEntrySize(std::string_view(kIndexName).size(), 0) +
                    NewEntrySize(std::string_view(kFullIndexName).size(), 0);
    for (size_t i = first; i < last; ++i)
      size += NewEntrySize(PageName(i - first + 1).size(), Deflated(i)->CompressedSize());
    const TEntry& closing = Pages_[last].Final ? Deflated_[last] : Closings_[last];
    return size + NewEntrySize(PageName(last - first + 1).size(), closing->CompressedSize());
  }

  // What a volume of pages first to last carries whatever its number: its
  // closing page, Data0.txt and Index.txt, and the bytes of its pages.
  struct TPart {
    uint64_t Size = 0;  // the entries of its pages and indexes
    TEntry Closing;
    TEntry Index;
    TEntry FullIndex;
    std::vector<uint8_t> ClosingBytes;
    std::vector<uint8_t> IndexBytes;
    std::vector<uint8_t> FullIndexBytes;
  };

  // Reads only the pages and what Closings_ holds for last (WarmUp fills
  // it first when parts are made on several threads).
  std::shared_ptr<const TPart> MakePart(size_t first, size_t last) const {
    auto part = std::make_shared<TPart>();
    uint64_t size = 0;
    for (size_t i = first; i < last; ++i)
      size += NewEntrySize(PageName(i - first + 1).size(), Deflated(i)->CompressedSize());
    Await(last);
    part->ClosingBytes = ClosingPage(Pages_[last]);
    part->Closing = Pages_[last].Final ? Deflated_[last] : Closing(last, part->ClosingBytes);
    size += NewEntrySize(PageName(last - first + 1).size(), part->Closing->CompressedSize());
    part->IndexBytes = VolumeIndex(std::span<const TBookPage>(Pages_).subspan(first, last - first + 1));
    part->Index = Deflate(part->IndexBytes, Deflater_);
    size += NewEntrySize(std::string_view(kIndexName).size(), part->Index->CompressedSize());
    // Index.txt, the full chapter index beside Data0.txt, from the same pages.
    TFullIndex full(std::string{});
    if (first > 0) full.GoOnFrom(GoesOnWith_[first].first, GoesOnWith_[first].second);
    for (size_t i = first; i < last; ++i) {
      // The volume's last page goes on into no page of it.
      if (Pages_[i].Seam) full.PageSeam(static_cast<int>(i - first + 1), Pages_[i].Glued);
      full.PageWritten(static_cast<int>(i - first + 1), Pages_[i].Bytes);
    }
    full.PageWritten(static_cast<int>(last - first + 1), part->ClosingBytes);
    part->FullIndexBytes = full.Encode(static_cast<int>(last - first + 1));
    part->FullIndex = Deflate(part->FullIndexBytes, Deflater_);
    size += NewEntrySize(std::string_view(kFullIndexName).size(), part->FullIndex->CompressedSize());
    part->Size = size;
    return part;
  }

  std::shared_ptr<const TPart> Part(size_t first, size_t last) const {
    std::shared_ptr<const TPart>& part = Parts_[{first, last}];
    if (!part) part = MakePart(first, last);
    return part;
  }

  TPlannedVolume Size(size_t first, size_t last, int volume, int count, uint64_t fixed) const {
    // Each trial not made ahead deflates a closing page and two indexes,
    // one after the other on this thread: with the smallest deflater the
    // plan of a large book takes seconds, which a stop request does not
    // wait out.
    CheckCancel(Cancel_);
    const std::shared_ptr<const TPart> part = Part(first, last);
    TPlannedVolume sized;
    sized.First = first;
    sized.Last = last;
    sized.Closing = part->Closing;
    sized.Index = part->Index;
    sized.FullIndex = part->FullIndex;
    sized.ClosingBytes = part->ClosingBytes;
    sized.IndexBytes = part->IndexBytes;
    sized.FullIndexBytes = part->FullIndexBytes;
    sized.VolumeListText = VolumeListText(volume, count, BookName_);
    sized.VolumeList = VolumeList(volume, count);
    sized.JarSize = fixed + part->Size;
    return sized;
  }

  void Await(size_t page) const {
    if (Gate_) Gate_->Wait(page);
  }
  const TEntry& Deflated(size_t page) const {
    Await(page);
    return Deflated_[page];
  }

  // A page in its closing form is tried for several volume ends and plan
  // rounds; it is deflated once.
  TEntry Closing(size_t page, std::span<const uint8_t> bytes) const {
    if (!Closings_[page]) Closings_[page] = Deflate(bytes, Deflater_);
    return Closings_[page];
  }

  const std::vector<TBookPage>& Pages_;
  std::vector<std::pair<std::vector<uint8_t>, size_t>> GoesOnWith_;  // by page index
  const std::vector<TEntry>& Deflated_;
  const std::string& BookName_;
  uint64_t Limit_;
  TZipDeflater Deflater_;
  const std::atomic<bool>* Cancel_;
  std::vector<TEntry>& Closings_;
  TPageGate* Gate_ = nullptr;
  int Threads_ = 1;
  std::set<size_t> Warmed_;  // first pages WarmUp has made the tries of
  std::optional<uint64_t> IndexesSeen_;  // what the last volume planned had of indexes
  mutable std::map<int, uint64_t> NameDependent_;           // by volume
  mutable std::map<std::pair<int, int>, TEntry> VolumeLists_;  // by volume and count
  mutable std::map<std::pair<size_t, size_t>, std::shared_ptr<const TPart>> Parts_;  // by first and last page
  uint64_t FixedFirst_ = 0;  // the measured fixed part less what names volume 1
};

}  // namespace

std::unique_ptr<TVolumePlanner> PlanSizedVolumes(TTextBuffers& buffers, const std::string& bookName,
                                                 const TMidletPaths& paths, uint64_t limit, int threads,
                                                 const std::atomic<bool>* cancel, TProgressMeter& progress) {
  threads = archiver::ResolveThreads(threads);
  const TZipDeflater deflater = paths.Deflater;
  std::vector<TBookPage> pages = CutBookPages(buffers, 0, threads);
  // From here on the pages hold the text.
  std::vector<uint8_t>(kMinBufferSize).swap(buffers.TextBuf);

  CheckCancel(cancel);
  std::vector<TEntry> deflated(pages.size());
  // Where a page and its closing form can share the deflate of all but
  // their last bytes (zlib's streams), both are made at once: the plan then
  // tries any page as a volume's last without deflating it again. The
  // whole-buffer deflaters make a closing form only when the plan tries it.
  std::vector<TEntry> closings(pages.size());
  const bool paired = !archiver::DeflatesWholeSource(deflater);
  TPageGate gate(pages.size());
  const auto deflate = [&] {
    // One thread fewer where the plan runs behind on the calling thread:
    // it would otherwise take its core from a deflate thread.
    ParallelFor(pages.size(), paired && threads > 2 ? threads - 1 : threads, [&](size_t i) {
      CheckCancel(cancel);
      const std::vector<uint8_t>& page = pages[i].Bytes;
      if (!paired || pages[i].Final || page.empty()) {
        deflated[i] = Deflate(page, deflater);
        gate.Done(i);
        return;
      }
      const std::vector<uint8_t> closing = ClosingPage(pages[i]);
      auto [alone, closed] = archiver::PrepareEntryPair(page, closing, page.size() - 1, kLevel, deflater);
      deflated[i] = std::make_shared<const archiver::TPreparedEntry>(std::move(alone));
      closings[i] = std::make_shared<const archiver::TPreparedEntry>(std::move(closed));
      gate.Done(i);
    });
  };
  uint64_t totalBytes = 0;
  for (const TBookPage& page : pages) totalBytes += page.Bytes.size();
  progress.SetTotal(totalBytes);

  // While the pages are deflated, this thread measures what the pages do
  // not decide and where each volume's index would go on from, then plans
  // behind the deflate as far as the pages are there.
  std::exception_ptr deflateFailure, measureFailure;
  std::optional<TJarSizePlanner> planner;
  {
    archiver::TTaskGroup group;
    bool aside = false;
    try {
      group.Start([&] {
        try {
          deflate();
        } catch (...) {
          deflateFailure = std::current_exception();
        }
        gate.Close();
      });
      aside = true;
    } catch (const std::system_error&) {
      // No thread to be had: the pages are deflated here, first.
    }
    try {
      if (!aside) {
        deflate();
        gate.Close();
      }
      platform::CreateDir(paths.TempDir);
      // Files an earlier run left in Temp/ would go into every volume unsized.
      ClearVolumeFiles(paths.TempDir);
      TPackWatch probeWatch;
      probeWatch.Cancel = cancel;
      const uint64_t fixed = MeasureFixedPart(VolumeName(bookName, 1), paths, probeWatch);
      planner.emplace(pages, deflated, closings, TJarSizePlanner::GoesOnWith(pages), bookName, fixed, limit, deflater,
                      cancel, threads);
      // Not with the whole-buffer deflaters: their plan warms up on the
      // threads the deflate holds, and makes the closing pages itself.
      if (paired) planner->PlanAhead(gate);
    } catch (...) {
      measureFailure = std::current_exception();
    }
  }
  if (deflateFailure) std::rethrow_exception(deflateFailure);
  if (measureFailure) std::rethrow_exception(measureFailure);

  // Volume.txt names the count, whose digits change the sizes a little:
  // plan until the count planned is the count assumed.
  std::optional<std::vector<TPlannedVolume>> plan;
  int count = planner->EstimateCount();
  for (int attempt = 0; attempt < 8; ++attempt) {
    plan = planner->Plan(count);
    if (!plan || static_cast<int>(plan->size()) == count) break;
    count = static_cast<int>(plan->size());
  }
  if (!plan) {
    const uint64_t smallest = planner->SmallestLimit(threads);
    throw EMidletError("предел размера тома " + std::to_string(limit) +
                       " байт меньше шаблона читалки, изображений и одной страницы; наименьший предел для этой книги — " +
                       std::to_string(smallest) + " байт (" + std::to_string((smallest + 1023) / 1024) + "K)");
  }
  if (static_cast<int>(plan->size()) != count) {
    throw EMidletError("не удалось разбить книгу на тома по " + std::to_string(limit) + " байт");
  }
  return ReplaySizedPlan(std::move(pages), std::move(deflated), std::move(*plan), planner->GoesOnWith(), paths.TempDir);
}

}  // namespace book
