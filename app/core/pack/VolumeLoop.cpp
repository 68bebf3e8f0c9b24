#include "app/core/pack/VolumeLoop.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>

#include "app/core/MidletName.h"
#include "app/core/pack/HeldFiles.h"
#include "app/core/run/RunControl.h"
#include "app/core/place/RunFiles.h"
#include "app/core/place/VolumeSet.h"
#include "app/core/run/Progress.h"
#include "app/core/run/RunFault.h"
#include "archiver/ZipParallel.h"
#include "archiver/ZipWorkers.h"
#include "platform/FileSystem.h"
#include "platform/Path.h"

namespace book {
namespace {

// The volume's name, refused when a later volume's number makes a device
// name (COM2, LPT3).
std::string UsableName(const TVolumeLoop& loop, int volume) {
  const std::string name = VolumeName(loop.BookName, volume, loop.Exact);
  if (const std::string problem = MidletNameProblem(name); !problem.empty())
    throw ERunFault(TErrorKind::ekUsage, problem);
  return name;
}

// How many volumes of a fixed layout are packed at once: one per thread the
// run has, as long as every volume's files stay in memory and nothing
// changes the process's current folder meanwhile (adding a picture folder
// does, and every relative path would then be read from there).
int SideBySide(const TVolumePlanner& planner, const TVolumeLoop& loop) {
  const size_t count = planner.FixedCount();
  if (count < 2 || !loop.Paths.Held || !loop.Paths.PictDir.empty() || !loop.Paths.BookPictDir.empty()) return 1;
  // Something else in Temp/ is packed from the folder, one volume at a time:
  // side by side, a volume that found it there would write its own files
  // into the folder the others share.
  if (!platform::ListFolder(platform::JoinPath(loop.Paths.TempDir, "*"), platform::faAllAttributes).empty()) return 1;
  return static_cast<int>(std::min<size_t>(count, static_cast<size_t>(archiver::ResolveThreads(loop.Paths.Threads))));
}

// One volume of a fixed layout as a worker leaves it for the run's thread.
struct TMadeVolume {
  enum class TState { Waiting, Done, Failed, Skipped } State = TState::Waiting;
  TVolumePlanner::TFixedCut Cut;
  std::unique_ptr<TVolumeOutput> Output;
  std::exception_ptr Failure;
};

// Cuts and packs the volumes of a fixed layout on workers threads, each
// volume on one thread with its files in a hold of that thread's own and
// its archive written by that thread alone; the run's thread takes them in
// order, so that the set, the progress and a failure's volume are what the
// loop one volume after another gives. A failure or a stop request starts
// no further volume; those begun are finished (each is short) before the
// first failure in order is raised again.
void MakeSideBySide(TVolumePlanner& planner, const TVolumeLoop& loop, TProgressMeter& progress, TVolumeSet& set,
                    int& volume, int workers) {
  const int first = volume;
  const size_t count = planner.FixedCount();
  std::vector<std::string> names;
  // A name refused fails the run at its own volume, as one after another.
  for (size_t k = 0; k < count; ++k, ++volume) names.push_back(UsableName(loop, volume));
  size_t refused = 0;
  volume = first;
  try {
    set.CheckNames(names, &refused);
  } catch (...) {
    volume = first + static_cast<int>(refused);
    throw;
  }
  CheckCancel(loop.Cancel);

  std::vector<TMadeVolume> made(count);
  std::mutex mutex;
  std::condition_variable ready;
  size_t next = 0;
  bool stop = false;
  TPackWatch watch;  // progress within a volume would come from several threads
  watch.Cancel = loop.Cancel;
  const std::function<std::time_t()> clock = loop.Paths.Held->Clock;

  const auto work = [&] {
    for (;;) {
      size_t k = 0;
      {
        std::lock_guard<std::mutex> lock(mutex);
        if (next >= count) return;
        k = next++;
        if (stop || CancelRequested(loop.Cancel)) {
          made[k].State = TMadeVolume::TState::Skipped;
          ready.notify_all();
          continue;
        }
      }
      TMadeVolume one;
      try {
        TFileHold hold(loop.Paths.TempDir);
        hold.Clock = clock;
        TPageFiles files(loop.Paths.TempDir);
        one.Cut = planner.CutFixed(k, files);
        TMidletPaths paths = loop.Paths;
        paths.Held = &hold;
        paths.Ahead = nullptr;
        paths.Prepared = one.Cut.Prepared;
        // The volume's own thread writes it: the entries are deflated
        // already but for the two small files that name the volume.
        paths.Threads = 1;
        // Volumes side by side would contend for Midlets/ with the markers
        // of their commits, which a temporary does without.
        paths.ScratchArchive = true;
        one.Output = MakeMidlet(names[k], paths, watch);
        planner.CheckFixed(k, *one.Output);
        one.State = TMadeVolume::TState::Done;
      } catch (...) {
        one.Output.reset();
        one.Failure = std::current_exception();
        one.State = TMadeVolume::TState::Failed;
      }
      std::lock_guard<std::mutex> lock(mutex);
      if (one.State == TMadeVolume::TState::Failed) stop = true;
      made[k] = std::move(one);
      ready.notify_all();
    }
  };

  std::exception_ptr failure;
  {
    archiver::TTaskGroup group;
    int started = 0;
    try {
      for (; started < workers; ++started) group.Start(work);
    } catch (...) {
      // A thread that cannot be had leaves its share to the others.
    }
    if (started == 0) work();
    try {
      for (size_t k = 0; k < count; ++k, ++volume) {
        TMadeVolume taken;
        {
          std::unique_lock<std::mutex> lock(mutex);
          ready.wait(lock, [&] { return made[k].State != TMadeVolume::TState::Waiting; });
          taken = std::move(made[k]);
        }
        if (taken.State == TMadeVolume::TState::Failed) std::rethrow_exception(taken.Failure);
        // Only a stop request skips a volume before every one in front of it is made.
        if (taken.State == TMadeVolume::TState::Skipped) {
          CheckCancel(loop.Cancel);
          throw ERunCancelled();
        }
        progress.StartVolume(volume, taken.Cut.DoneBefore);
        progress.VolumeCut(taken.Cut.DoneAfter);
        set.Add(std::move(taken.Output), taken.Cut.Pages, std::move(taken.Cut.Notes));
        progress.VolumeDone();
        progress.Events().VolumePacked(progress.Book(), volume);
      }
    } catch (...) {
      failure = std::current_exception();
      std::lock_guard<std::mutex> lock(mutex);
      stop = true;
    }
    // The group waits here for the volumes begun; their outputs go with made.
  }
  if (failure) std::rethrow_exception(failure);
}

}  // namespace

void MakeVolumes(TVolumePlanner& planner, const TVolumeLoop& loop, TProgressMeter& progress, TVolumeSet& set,
                 int& volume) {
  if (const int workers = SideBySide(planner, loop); workers > 1) {
    MakeSideBySide(planner, loop, progress, set, volume, workers);
    return;
  }
  TPageFiles files(loop.Paths.TempDir);
  for (; planner.More(); ++volume) {
    const std::string name = UsableName(loop, volume);
    set.CheckName(name);
    CheckCancel(loop.Cancel);
    progress.StartVolume(volume, planner.Done());
    const int pages = planner.CutNext(files);
    progress.VolumeCut(planner.Done());
    TMidletPaths paths = loop.Paths;
    planner.BeforePacking(paths);
    std::unique_ptr<TVolumeOutput> output = MakeMidlet(name, paths, loop.Watch);
    planner.Packed(*output);
    set.Add(std::move(output), pages, planner.Notes());
    ClearVolumeFiles(loop.Paths.TempDir);
    progress.VolumeDone();
    progress.Events().VolumePacked(progress.Book(), volume);
  }
}

}  // namespace book
