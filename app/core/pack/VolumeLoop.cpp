#include "app/core/pack/VolumeLoop.h"

#include "app/core/MidletName.h"
#include "app/core/run/RunControl.h"
#include "app/core/place/RunFiles.h"
#include "app/core/place/VolumeSet.h"
#include "app/core/run/Progress.h"
#include "app/core/run/RunFault.h"

namespace book {

void MakeVolumes(TVolumePlanner& planner, const TVolumeLoop& loop, TProgressMeter& progress, TVolumeSet& set,
                 int& volume) {
  TPageFiles files(loop.Paths.TempDir);
  for (; planner.More(); ++volume) {
    const std::string name = VolumeName(loop.BookName, volume, loop.Exact);
    // A later volume's number can make a device name (COM2, LPT3).
    if (const std::string problem = MidletNameProblem(name); !problem.empty())
      throw ERunFault(TErrorKind::ekUsage, problem);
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
