// The run of one book, as its stages one after another: check → read →
// prepare → plan → pack → put in place.
#include "app/core/BookRun.h"

#include <algorithm>
#include <optional>

#include "app/core/pack/DeflateAhead.h"
#include "app/core/plan/DiskSpace.h"
#include "app/core/pack/FileWriter.h"
#include "app/core/pack/HeldFiles.h"
#include "app/core/run/RunControl.h"
#include "app/core/place/RunFiles.h"
#include "app/core/TitleName.h"
#include "app/core/place/VolumeSet.h"
#include "app/core/pack/VolumeLoop.h"
#include "app/core/pages/Paging.h"
#include "app/core/plan/PlanVolumes.h"
#include "app/core/read/ReadBook.h"
#include "app/core/run/CheckBook.h"
#include "app/core/run/PictureNames.h"
#include "app/core/run/Progress.h"
#include "app/core/run/RunFault.h"
#include "app/core/run/WorkFolder.h"
#include "platform/FileSystem.h"
#include "platform/Path.h"
#include "platform/SystemFile.h"

namespace book {
namespace {

// The book's own pictures, written once into a folder of the run's own
// (below its scratch folder, so never packed as pages) that every volume
// adds as it adds the picture folder; the folder goes with the run's.
// Returns the folder, empty when the book has no pictures.
std::string WriteBookPictures(const std::string& scratchDir, const std::vector<bookinput::TBookPicture>& pictures) {
  if (pictures.empty()) return "";
  const std::string folder = platform::JoinPath(scratchDir, "pictures");
  platform::CreateDir(folder);
  for (const bookinput::TBookPicture& picture : pictures) {
    WriteBookFile(platform::JoinPath(folder, picture.Name), picture.Png.data(), picture.Png.size());
  }
  return folder;
}


// A cancel leaves the previous set of volumes whole, however many of the
// new ones were made.
std::string CancelText(const std::string& bookName, int volume) {
  if (volume <= 1) return "мидлет «" + bookName + "» не создан, прежние его файлы не тронуты.";
  return "тома книги «" + bookName + "» не созданы, прежний набор её томов не тронут.";
}

}  // namespace

TBookResult TBookBuilder::Run(const TBookSettings& settings, TRunEvents& events, size_t book,
                              const std::vector<std::string>& recovered) {
  TBookResult result;
  const auto finish = [&](TRunStatus status, TRunError error = {}) {
    result.Status = status;
    result.Error = std::move(error);
    if (status != TRunStatus::rsDone) result.Volumes.clear();
    events.BookDone(book, result);
    return result;
  };
  const auto refuse = [&](TErrorKind kind, std::string text) {
    return finish(TRunStatus::rsFailed, TRunError{kind, 0, settings.SourcePath, std::move(text)});
  };
  TCheckedBook checked = CheckBook(settings);
  if (!checked.Started) return finish(TRunStatus::rsNotStarted, *checked.Refusal);
  events.BookStarted(book, settings.SourcePath);
  if (checked.Refusal) return finish(TRunStatus::rsFailed, *checked.Refusal);
  for (const std::string& line : recovered) events.Warning(book, TWarningKind::wkRecovered, line);
  for (const auto& [kind, line] : checked.Warnings) events.Warning(book, kind, line);
  std::string& bookName = checked.BookName;

  // Two runs in one folder share Temp/ and the archives in Midlets/: each
  // would pack the other's pages, or delete the midlet the other has just
  // reported a success. A run its caller does not hold the folder for is a
  // batch of one and holds it itself.
  std::optional<TWorkFolder> workFolder;
  if (!settings.WorkFolderHeld) {
    workFolder.emplace(settings.WorkDir);
    if (workFolder->Busy()) {
      return refuse(TErrorKind::ekBusy, "в папке «" + workFolder->BusyFolder() +
                                            "» уже идёт другое преобразование; дождитесь его конца.");
    }
    for (const std::string& line : workFolder->TakeRecovered()) events.Warning(book, TWarningKind::wkRecovered, line);
  }

  int volume = 1;
  uint64_t need = 0;  // what the run will write, once the book is read
  std::string midletsDir = platform::JoinPath(settings.WorkDir, "Midlets");
  const bool hadMidlets = platform::DirectoryExists(midletsDir);
  try {
    // First the checks that need no book: a bad template or an unwritable
    // Midlets/ fails at once, before a long book is read and paged.
    TMidletPaths paths = PrepareOutput(settings);
    // A name the book's title may still replace is checked once it is settled.
    std::optional<TVolumeSet> set(std::in_place, paths.MidletsDir, bookName, settings.Exact);
    if (!settings.NameFromTitle) set->CheckName(bookName);
    CheckCancel(settings.Cancel);

    const bookinput::TBookInput input = ReadBook(settings, Buffers_);
    if (const std::string problem = SettleMidletName(settings, input, bookName, checked.NameProblem); !problem.empty())
      throw ERunFault(TErrorKind::ekUsage, problem);
    result.Name = bookName;
    events.NameSettled(book, bookName);
    if (settings.NameFromTitle) {
      set.emplace(paths.MidletsDir, bookName, settings.Exact);
      set->CheckName(bookName);
    }
    uint64_t textLength = PrepareBook(settings, Buffers_, input.Format);
    events.BookRead(book, platform::ExtractFileName(settings.SourcePath), input.LogLines);

    // Everything the volumes are packed from is written into a folder of
    // this run's own, so nothing another run left behind gets into a midlet.
    const TRunFolder runFolder(platform::JoinPath(settings.WorkDir, "Temp"));
    paths.TempDir = runFolder.Path();
    paths.ScratchDir = runFolder.ScratchPath();
    paths.BookPictDir = WriteBookPictures(paths.ScratchDir, input.Pictures);
    // A picture named in Cyrillic goes in under a Latin name, and the text
    // names it so; exact runs refuse it as they always have.
    if (!settings.Exact && !paths.PictDir.empty()) {
      TLatinPictures latin = LatinPictureFolder(paths.PictDir, platform::JoinPath(paths.ScratchDir, "named"));
      paths.PictDir = latin.Folder;
      textLength = RenamePictureLines(Buffers_.TextBuf, textLength, latin.Renames);
    }
    // Outside exact mode the volume's files stay in memory on their way to
    // the archive, unless something else lies in Temp/ when it is packed.
    std::optional<TDeflateAhead> ahead;
    std::optional<TFileHold> hold;
    if (!settings.Exact) paths.Held = &hold.emplace(paths.TempDir);

    TProgressMeter progress(events, book, textLength);
    // From above until a plan knows better, for what a full disk says.
    need = SetEstimate(settings, paths, Buffers_.TextBuf, textLength, input);
    const std::unique_ptr<TVolumePlanner> planner =
        PlanVolumes(settings, bookName, Buffers_, textLength, need, paths, ahead, progress);
    need = planner->Need();
    // Exact mode writes one volume's pages into Temp/ first. Where Temp/
    // lies on a file system of its own (a link, a small RAM disk), that
    // part is checked there first, and the line names the folder.
    if (settings.Exact && !platform::SameFileSystem(paths.ScratchDir, paths.MidletsDir)) {
      const uint64_t volumeText = static_cast<uint64_t>(std::max(settings.PageLimit, 1)) * kMaxPageFile;
      // Each file takes whole blocks there: the pages, the few small files,
      // and the commit's copy of the archive's tail (at most the template).
      const uint64_t text = std::min(textLength, volumeText);
      const uint64_t pages =
          text + (text / kMaxPageFile + 5) * 4096 + platform::FileSize(paths.TemplatePath).value_or(0);
      if (const std::optional<uint64_t> free = FreeSpace(paths.ScratchDir); free && pages > *free) {
        const std::string temp = platform::JoinPath(settings.WorkDir, "Temp");
        throw ENoSpace("на диске папки «" + temp + "» нет места: " + SpaceNumbers(pages, *free), pages, *free);
      }
      need -= std::min(need, text);  // what the estimate counted for Temp/ on the output disk
    }
    CheckSpace(paths.MidletsDir, need);

    TVolumeLoop loop;
    loop.BookName = bookName;
    loop.Exact = settings.Exact;
    loop.Paths = paths;
    loop.Watch.Cancel = settings.Cancel;
    loop.Watch.Progress = [&](double share) { progress.Packed(share); };
    loop.Cancel = settings.Cancel;
    MakeVolumes(*planner, loop, progress, *set, volume);
    // The last safe point: from here on the set is put in place whole.
    CheckCancel(settings.Cancel);
    set->SetThreads(settings.Threads);
    result.Volumes = set->PutInPlace(events, book);
  } catch (...) {
    // Every failure of a volume ends the run here, and no line says it
    // succeeded; the previous set of volumes stays as it was. What this
    // volume half-wrote is gone by now (the run folder and the midlet
    // temporaries went with their owners).
    TRunError error = CurrentRunError(need, midletsDir);
    // A first run that made nothing leaves no empty Midlets/ behind (a
    // batch's other books may be writing there).
    if (!hadMidlets && !settings.WorkFolderHeld) platform::RemoveDir(midletsDir);
    if (error.Kind == TErrorKind::ekCancelled) {
      error.Text = CancelText(bookName, volume);
      return finish(TRunStatus::rsCancelled, std::move(error));
    }
    return finish(TRunStatus::rsFailed, std::move(error));
  }
  return finish(TRunStatus::rsDone);
}

namespace {

// The old log interface, as one more listener of a run's events.
class TLogEvents : public TRunEvents {
 public:
  explicit TLogEvents(TRunLog& log) : Log_(log) {}
  void BookStarted(size_t, const std::string&) override { Log_.Clear(); }
  void Line(size_t, const std::string& utf8) override { Log_.AddLine(utf8); }
  void Progress(size_t, uint64_t done, uint64_t total, int volume) override { Log_.Progress(done, total, volume); }
  void VolumePacked(size_t, int) override { Log_.Repaint(); }

 private:
  TRunLog& Log_;
};

}  // namespace

TRunStatus TBookBuilder::ConvertBook(const TBookSettings& settings, TRunLog& log) {
  TLogEvents toLog(log);
  TLogWriter writer(toLog, settings.Exact);
  return Run(settings, writer, 0).Status;
}

}  // namespace book
