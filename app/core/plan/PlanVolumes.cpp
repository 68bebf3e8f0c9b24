/*
 * Estimates how much disk room a book's volumes will take and chooses the planner that cuts them.
 * Both functions test the same condition, a .jar size limit outside exact mode, so the estimate
 * counts volumes the way the chosen planner makes them. The estimate is handed to the page count
 * planner, which reports it as its need; the planner by size adds up its own from the volumes it
 * has planned.
 */
#include "app/core/plan/PlanVolumes.h"

#include <algorithm>

#include "app/core/plan/DiskSpace.h"
#include "app/core/pack/HeldFiles.h"
#include "app/core/pages/Paging.h"
#include "app/core/plan/SizedVolumes.h"
#include "app/core/plan/PageCountPlan.h"
#include "archiver/ZipParallel.h"
#include "platform/FileSystem.h"
#include "platform/Path.h"

namespace book {
namespace {

// Bytes of the PNG pictures directly in folder (empty: none).
uint64_t PictureBytes(const std::string& folder) {
  uint64_t bytes = 0;
  if (folder.empty()) return bytes;
  for (const platform::TSearchRec& found : platform::ListFolder(platform::JoinPath(folder, "*.png"), platform::faFilesOnly))
    bytes += platform::FileSize(platform::JoinPath(folder, found.Name)).value_or(0);
  return bytes;
}

}  // namespace

uint64_t SetEstimate(const TBookSettings& settings, const TMidletPaths& paths, const std::vector<uint8_t>& text,
                     uint64_t textLength, const bookinput::TBookInput& input) {
  uint64_t fixed = platform::FileSize(paths.TemplatePath).value_or(0) + PictureBytes(paths.PictDir);
  for (const bookinput::TBookPicture& picture : input.Pictures) fixed += picture.Png.size();
  // A page limit of zero or less counts as one page, which also keeps the divisor below from being
  // zero.
  const uint64_t volumeText = static_cast<uint64_t>(std::max(settings.PageLimit, 1)) * kMaxPageFile;
  const double share = DeflatedShare(text.data(), textLength, kMaxPageFile, archiver::ResolveThreads(settings.Threads));
  // Rounded up by adding one: with a limit of 2 pages and a text of 5 * kMaxPageFile bytes, 5 / 2
  // gives 2, plus 1 makes 3 volumes. An empty text still counts as one.
  uint64_t volumes = textLength / volumeText + 1;
  uint64_t need = EstimateSetSize(textLength, share, kMaxPageFile, volumes, fixed);
  // Volumes cut by size each carry the template and the pictures again.
  if (settings.MaxJarSize > 0 && !settings.Exact) {
    // A set first put at 2500 bytes under a limit of 1000 makes 2500 / 1000 + 1 = 3 volumes.
    volumes = std::max(volumes, need / settings.MaxJarSize + 1);
    need = EstimateSetSize(textLength, share, kMaxPageFile, volumes, fixed);
  }
  if (settings.Exact) need += std::min(textLength, volumeText);
  return need;
}

std::unique_ptr<TVolumePlanner> PlanVolumes(const TBookSettings& settings, const std::string& bookName,
                                            TTextBuffers& buffers, uint64_t textLength, uint64_t estimate,
                                            TMidletPaths& paths, std::optional<TDeflateAhead>& ahead,
                                            TProgressMeter& progress) {
  if (settings.MaxJarSize > 0 && !settings.Exact)
    return PlanSizedVolumes(buffers, bookName, paths, settings.MaxJarSize, settings.Threads, settings.Cancel, progress);
  const int threads = archiver::ResolveThreads(settings.Threads);
  // The workers are built in the caller's optional, and both paths and the hold keep a plain
  // pointer to them, so ahead must stay in place for as long as either is used.
  if (paths.Held && threads > 1) {
    paths.Ahead = &ahead.emplace(threads, paths.Deflater, TDeflateAhead::kVolumeBudget, settings.Cancel);
    paths.Held->Ahead = paths.Ahead;
  }
  return std::make_unique<TPageCountPlan>(buffers, textLength, settings.PageLimit, !settings.Exact, paths.TempDir,
                                          paths.Held, progress, settings.Cancel, estimate, threads);
}

}  // namespace book
