#include "app/core/BookRun.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <optional>
#include <stdexcept>

#include "app/core/EarlyChecks.h"
#include "app/core/DiskSpace.h"
#include "app/core/DeflateAhead.h"
#include "app/core/FileWriter.h"
#include "app/core/FullIndex.h"
#include "app/core/HeldFiles.h"
#include "app/core/LogHeader.h"
#include "app/core/Midlet.h"
#include "app/core/MidletName.h"
#include "app/core/Paging.h"
#include "app/core/ParallelFor.h"
#include "app/core/PictureFolder.h"
#include "app/core/PrepareText.h"
#include "app/core/RunControl.h"
#include "app/core/RunFiles.h"
#include "app/input/BookInput.h"
#include "app/input/InputCancel.h"
#include "app/core/SizedVolumes.h"
#include "app/core/TitleName.h"
#include "app/core/VolumeSet.h"
#include "app/core/run/LogWriter.h"
#include "app/core/run/Progress.h"
#include "app/core/run/RunFault.h"
#include "archiver/ZipParallel.h"
#include "platform/FileSystem.h"
#include "platform/Path.h"
#include "platform/SystemFile.h"

namespace book {
namespace {

constexpr size_t kBookNameLength = 80;  // characters kept of the name field

bool IsContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The first count characters of a UTF-8 text.
std::string FirstChars(std::string_view text, size_t count) {
  size_t at = 0;
  for (size_t seen = 0; at < text.size(); ++at) {
    if (!IsContinuationByte(text[at]) && seen++ == count) break;
  }
  return std::string(text.substr(0, at));
}

std::string InFolder(const std::string& folder, std::string_view name) {
  if (folder.empty()) return std::string(name);
  return platform::IncludeTrailingPathDelimiter(folder) + std::string(name);
}

// Deletes every file directly in folder; subfolders and their files stay.
void ClearTempFolder(const std::string& folder) {
  if (TFileHold* hold = TFileHold::Active(); hold && hold->Folder() == platform::IncludeTrailingPathDelimiter(folder))
    hold->Clear();
  constexpr uint32_t kFilesOnly = 0x2F;
  for (const platform::TSearchRec& found : platform::ListFolder(InFolder(folder, "*.*"), kFilesOnly)) {
    platform::DeleteFile(InFolder(folder, found.Name));
  }
}

// Reads the whole source file into TextBuf, followed by a zero byte; returns
// its size. Throws with the system's reason when it cannot.
size_t ReadSource(const std::string& path, std::vector<uint8_t>& textBuf, const std::atomic<bool>* cancel) {
  const auto fail = [&path](int error) {
    throw ERunFault(TErrorKind::ekSystem, "не удалось прочитать книгу «" + path + "»: " + SystemReason(error), error,
                    path);
  };
  int error = 0;
  platform::TSystemFile file = platform::TSystemFile::Open(path, platform::TFileOpen::Read, error);
  if (!file.IsOpen()) fail(error);
  uint64_t size = 0;
  bool folder = false;
  if (!file.Describe(size, folder, error)) fail(error);
  if (folder) fail(EISDIR);
  if (size > kMaxBookSize) {
    throw EBookTooLarge("книга «" + path + "» длиннее " + std::to_string(kMaxBookSize) +
                        " байт (" + std::to_string(size) + " байт)");
  }
  const auto wanted = static_cast<size_t>(size);
  if (textBuf.size() < std::max(kMinBufferSize, wanted + 1)) {
    textBuf.resize(std::max(kMinBufferSize, wanted + 1));
  }
  // A read that stops short (an I/O error, or a file cut while it is read)
  // fails the run: a book silently cut short would be reported a success.
  // In parts, so that a stop request waits for one part only.
  constexpr size_t kReadPart = size_t{16} << 20;
  size_t done = 0;
  while (done < wanted) {
    CheckCancel(cancel);
    const int64_t n = file.Read(textBuf.data() + done, std::min(wanted - done, kReadPart), error);
    if (n < 0) fail(error);
    if (n == 0) {
      throw ERunFault(TErrorKind::ekBook, "не удалось прочитать книгу «" + path + "»: файл стал короче, пока его читали",
                      0, path);
    }
    done += static_cast<size_t>(n);
  }
  textBuf[wanted] = 0;
  return wanted;
}

// The input stage: the book as read, in any encoding or format, becomes the
// cp1251 text in TextBuf. Exact mode keeps the bytes as read.
bookinput::TBookInput ReadInput(const TBookSettings& settings, std::vector<uint8_t>& textBuf, size_t size) {
  bookinput::TInputSettings input;
  input.Exact = settings.Exact;
  input.Encoding = settings.Encoding;
  input.Reflow = settings.Reflow;
  input.Cancel = settings.Cancel;
  // A text that is the bytes as read stays where it was read: TextBuf.
  input.SourceKept = true;
  const int threads = archiver::ResolveThreads(settings.Threads);
  input.Spread = [threads](size_t count, const std::function<void(size_t)>& work) { ParallelFor(count, threads, work); };
  if (input.Exact) return {};
  bookinput::TBookInput book;
  try {
    book = bookinput::ConvertBook(std::span<const uint8_t>(textBuf.data(), size),
                                  platform::ExtractFileName(settings.SourcePath), input);
  } catch (const bookinput::EInputCancelled&) {
    throw ERunCancelled();
  }
  if (book.TextIsSource) return book;
  if (book.Text.size() + 1 > kMaxTextSize) throw EBookTooLarge("текст книги длиннее " + std::to_string(kMaxTextSize) + " байт");
  // The book is kept with its pictures for the whole run: its copy of the
  // text goes at once, or it would hold a second book's worth of memory to
  // the end. TextBuf is sized exactly, since a vector grown by resize
  // doubles its room.
  const size_t need = std::max(kMinBufferSize, book.Text.size() + 1);
  if (textBuf.size() < need) {
    if (textBuf.capacity() < need) {
      std::vector<uint8_t>().swap(textBuf);
      textBuf.reserve(need);
    }
    textBuf.resize(need);
  }
  // The text ends at its zero byte: what lies behind it from an earlier
  // book is never read, and is not cleared for every book of a batch.
  try {
    bookinput::CopyInParts(book.Text, textBuf.data(), settings.Cancel);
  } catch (const bookinput::EInputCancelled&) {
    throw ERunCancelled();
  }
  textBuf[book.Text.size()] = 0;
  std::vector<uint8_t>().swap(book.Text);
  return book;
}

// The book's own pictures, written once into a folder of the run's own
// (below its scratch folder, so never packed as pages) that every volume
// adds as it adds the picture folder; the folder goes with the run's.
// Returns the folder, empty when the book has no pictures.
std::string WriteBookPictures(const std::string& scratchDir, const std::vector<bookinput::TBookPicture>& pictures) {
  if (pictures.empty()) return "";
  const std::string folder = InFolder(scratchDir, "pictures");
  platform::CreateDir(folder);
  for (const bookinput::TBookPicture& picture : pictures) {
    WriteBookFile(InFolder(folder, picture.Name), picture.Png.data(), picture.Png.size());
  }
  return folder;
}

// Length of the normalised text: up to its first zero byte.
uint64_t TextLength(const std::vector<uint8_t>& text) {
  const void* zero = std::memchr(text.data(), 0, text.size());
  return zero ? static_cast<uint64_t>(static_cast<const uint8_t*>(zero) - text.data()) : text.size();
}

// A cancel leaves the previous set of volumes whole, however many of the
// new ones were made.
std::string CancelText(const std::string& bookName, int volume) {
  if (volume <= 1) return "мидлет «" + bookName + "» не создан, прежние его файлы не тронуты.";
  return "тома книги «" + bookName + "» не созданы, прежний набор её томов не тронут.";
}

// Bytes of the PNG pictures directly in folder (empty: none).
uint64_t PictureBytes(const std::string& folder) {
  uint64_t bytes = 0;
  if (folder.empty()) return bytes;
  for (const platform::TSearchRec& found : platform::ListFolder(InFolder(folder, "*.png"), 0x2F))
    bytes += platform::FileSize(InFolder(folder, found.Name)).value_or(0);
  return bytes;
}

// What the run will write into the output's file system, from above: the
// set's archives (its text deflated as a sample of it deflates) and, in
// exact mode, one volume's pages in Temp/ beside them.
uint64_t SetEstimate(const TBookSettings& settings, const TMidletPaths& paths, const std::vector<uint8_t>& text,
                     uint64_t textLength, const bookinput::TBookInput& input) {
  uint64_t fixed = platform::FileSize(paths.TemplatePath).value_or(0) + PictureBytes(paths.PictDir);
  for (const bookinput::TBookPicture& picture : input.Pictures) fixed += picture.Png.size();
  const uint64_t volumeText = static_cast<uint64_t>(std::max(settings.PageLimit, 1)) * kMaxPageFile;
  const double share = DeflatedShare(text.data(), textLength, kMaxPageFile);
  uint64_t volumes = textLength / volumeText + 1;
  uint64_t need = EstimateSetSize(textLength, share, kMaxPageFile, volumes, fixed);
  // Volumes cut by size each carry the template and the pictures again.
  if (settings.MaxJarSize > 0 && !settings.Exact) {
    volumes = std::max(volumes, need / settings.MaxJarSize + 1);
    need = EstimateSetSize(textLength, share, kMaxPageFile, volumes, fixed);
  }
  if (settings.Exact) need += std::min(textLength, volumeText);
  return need;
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
  std::string bookName = FirstChars(settings.BookName, kBookNameLength);
  if (bookName.empty() && !settings.NameFromTitle)
    return finish(TRunStatus::rsNotStarted, {TErrorKind::ekUsage, 0, settings.SourcePath, "нет имени мидлета"});
  // A folder is there but is no book: say so rather than nothing at all.
  if (!settings.SourcePath.empty() && platform::DirectoryExists(settings.SourcePath)) {
    events.BookStarted(book, settings.SourcePath);
    return refuse(TErrorKind::ekUsage, "«" + settings.SourcePath + "» — папка, а не файл книги.");
  }
  if (!platform::FileExists(settings.SourcePath))
    return finish(TRunStatus::rsNotStarted, {TErrorKind::ekUsage, ENOENT, settings.SourcePath, "нет файла книги"});

  events.BookStarted(book, settings.SourcePath);
  for (const std::string& line : recovered) events.Warning(book, TWarningKind::wkRecovered, line);
  if (bookName.size() < settings.BookName.size()) {
    events.Warning(book, TWarningKind::wkNameCut,
                   "Имя мидлета длиннее " + std::to_string(kBookNameLength) + " знаков; оставлены первые " +
                       std::to_string(kBookNameLength) + ": «" + bookName + "».");
  }
  // With a name from the title, the name given may still be replaced.
  std::string nameProblem;
  for (const std::string& problem : {MidletNameProblem(bookName), NameBytesProblem(bookName)}) {
    if (problem.empty()) continue;
    if (settings.NameFromTitle) {
      nameProblem = problem;
      break;
    }
    return refuse(TErrorKind::ekUsage, problem);
  }
  if (const std::string warning = MidletNameWarning(bookName); !warning.empty() && !settings.NameFromTitle)
    events.Warning(book, TWarningKind::wkNameNotAscii, warning);
  // A picture folder that is not there would give a midlet without its
  // pictures that the log calls a success.
  if (!settings.PictDir.empty() && !platform::DirectoryExists(settings.PictDir))
    return refuse(TErrorKind::ekUsage, "папка изображений «" + settings.PictDir + "» не найдена.");
  if (!settings.PictDir.empty()) {
    if (const std::string problem = PictureFolderProblem(settings.PictDir, !settings.Exact); !problem.empty())
      return refuse(TErrorKind::ekUsage, problem + ".");
  }

  // Two runs in one folder share Temp/ and the archives in Midlets/: each
  // would pack the other's pages, or delete the midlet the other has just
  // reported a success.
  std::optional<platform::TFolderLock> workLock;
  if (!settings.WorkFolderHeld) workLock.emplace(settings.WorkDir);
  if (workLock && workLock->Busy()) {
    return refuse(TErrorKind::ekBusy, "в папке «" + (settings.WorkDir.empty() ? std::string(".") : settings.WorkDir) +
                                          "» уже идёт другое преобразование; дождитесь его конца.");
  }

  TMidletPaths paths;
  paths.MidletsDir = InFolder(settings.WorkDir, "Midlets");
  paths.TemplatePath =
      settings.TemplatePath.empty() ? InFolder(settings.WorkDir, "Zandora.dat") : settings.TemplatePath;
  paths.PictDir = settings.PictDir;
  paths.Threads = settings.Threads;
  paths.Deflater = settings.Exact ? archiver::TZipDeflater::dfZlib : settings.Deflater;

  int volume = 1;
  uint64_t need = 0;  // what the run will write, once the book is read
  try {
    // First the checks that need no book: a bad template or an unwritable
    // Midlets/ fails at once, before a long book is read and paged.
    CheckTemplate(paths.TemplatePath, settings.PageLimit);
    if (int error = 0; !platform::MakeFolder(paths.MidletsDir, error) && error != EEXIST) {
      throw ERunFault(TErrorKind::ekSystem, "не удалось создать папку «" + paths.MidletsDir + "»: " + SystemReason(error),
                      error, paths.MidletsDir);
    }
    if (!platform::DirectoryExists(paths.MidletsDir)) {
      throw ERunFault(TErrorKind::ekSystem, "не удалось создать папку «" + paths.MidletsDir + "»: на её месте лежит файл",
                      EEXIST, paths.MidletsDir);
    }
    if (const std::string problem = OutputFoldersProblem(settings.WorkDir, paths.MidletsDir); !problem.empty())
      throw ERunFault(TErrorKind::ekUsage, problem);
    // What a killed run left is finished before anything is removed; the
    // temporaries a journal still names stay.
    // A batch that holds the folder has done this once for all its books.
    if (!settings.WorkFolderHeld) {
      for (const std::string& line : TVolumeSet::Recover(paths.MidletsDir))
        events.Warning(book, TWarningKind::wkRecovered, line);
      RemoveLeftoverTemporaries(paths.MidletsDir, TVolumeSet::JournalledNames(paths.MidletsDir));
    }
    // A name the book's title may still replace is checked once it is settled.
    std::optional<TVolumeSet> set(std::in_place, paths.MidletsDir, bookName, settings.Exact);
    if (!settings.NameFromTitle) set->CheckName(bookName);
    CheckCancel(settings.Cancel);

    const size_t sourceSize = ReadSource(settings.SourcePath, Buffers_.TextBuf, settings.Cancel);
    CheckCancel(settings.Cancel);
    const bookinput::TBookInput input = ReadInput(settings, Buffers_.TextBuf, sourceSize);
    CheckCancel(settings.Cancel);
    if (const std::string problem = SettleMidletName(settings, input, bookName, nameProblem); !problem.empty())
      throw ERunFault(TErrorKind::ekUsage, problem);
    result.Name = bookName;
    events.NameSettled(book, bookName);
    if (settings.NameFromTitle) {
      set.emplace(paths.MidletsDir, bookName, settings.Exact);
      set->CheckName(bookName);
    }
    if (Buffers_.WorkBuf.size() < kMinBufferSize) Buffers_.WorkBuf.resize(kMinBufferSize);
    TPrepareOptions prepare;
    prepare.Threads = archiver::ResolveThreads(settings.Threads);
    prepare.Cancel = settings.Cancel;
    PrepareText(Buffers_, prepare);
    CheckCancel(settings.Cancel);

    events.BookRead(book, platform::ExtractFileName(settings.SourcePath), input.LogLines);

    // Everything the volumes are packed from is written into a folder of
    // this run's own, so nothing another run left behind gets into a midlet.
    const TRunFolder runFolder(InFolder(settings.WorkDir, "Temp"), settings.WorkFolderHeld);
    paths.TempDir = runFolder.Path();
    paths.ScratchDir = runFolder.ScratchPath();
    paths.BookPictDir = WriteBookPictures(paths.ScratchDir, input.Pictures);
    // Outside exact mode the volume's files stay in memory on their way to
    // the archive, unless something else lies in Temp/ when it is packed.
    std::optional<TDeflateAhead> ahead;
    std::optional<TFileHold> hold;
    if (!settings.Exact) paths.Held = &hold.emplace(paths.TempDir);

    const uint64_t textLength = TextLength(Buffers_.TextBuf);
    need = SetEstimate(settings, paths, Buffers_.TextBuf, textLength, input);
    // The volumes cut by size know their sizes exactly and check them.
    if (settings.MaxJarSize == 0 || settings.Exact) CheckSpace(paths.MidletsDir, need);
    TProgressMeter progress(events, book, textLength);
    TSplitSettings split;
    split.TempDir = paths.TempDir;
    split.PageLimit = settings.PageLimit;
    int pages = 0;
    split.PagesWritten = &pages;
    std::optional<TFullIndex> fullIndex;
    if (!settings.Exact) split.Pages = &fullIndex.emplace(paths.TempDir);
    split.Threads = archiver::ResolveThreads(settings.Threads);
    split.Cancel = settings.Cancel;
    split.PageWritten = [&](size_t position) {
      progress.PageWritten(position);
      CheckCancel(settings.Cancel);
    };
    TPackWatch watch;
    watch.Cancel = settings.Cancel;
    watch.Progress = [&](double share) { progress.Packed(share); };
    std::optional<size_t> position = 0;
    if (settings.MaxJarSize > 0 && !settings.Exact)
      position = MakeSizedVolumes(Buffers_, bookName, paths, settings, progress, watch, *set, volume);
    // The pages go to the workers as they are cut; one thread deflates them
    // itself as it writes.
    if (position && paths.Held && archiver::ResolveThreads(settings.Threads) > 1) {
      paths.Ahead = &ahead.emplace(archiver::ResolveThreads(settings.Threads), paths.Deflater);
      paths.Held->Ahead = paths.Ahead;
    }
    while (position) {
      const std::string name = VolumeName(bookName, volume, settings.Exact);
      // A later volume's number can make a device name (COM2, LPT3).
      if (const std::string problem = MidletNameProblem(name); !problem.empty())
        throw ERunFault(TErrorKind::ekUsage, problem);
      set->CheckName(name);
      CheckCancel(settings.Cancel);
      progress.StartVolume(volume, *position);
      position = SplitVolume(Buffers_, *position, Chapters_, split);
      progress.VolumeCut(position ? *position : textLength);
      // The last volume's pages hold the rest of the text now: the text
      // buffer goes before they are packed, so that the book is in memory
      // about twice at most.
      if (paths.Held && !position && Buffers_.TextBuf.size() > kMinBufferSize)
        std::vector<uint8_t>(kMinBufferSize).swap(Buffers_.TextBuf);
      std::unique_ptr<TVolumeOutput> output = MakeMidlet(name, paths, watch);
      // The reader lists what Index.txt holds; a volume whose chapters did
      // not all fit says how many it lacks.
      std::vector<std::string> notes;
      if (fullIndex && fullIndex->LeftOut() > 0)
        notes.push_back("   в оглавление тома не вошли глав: " + std::to_string(fullIndex->LeftOut()) +
                        " (файл «Index.txt» достиг предела 256 КБ)");
      set->Add(std::move(output), pages, std::move(notes));
      ClearTempFolder(paths.TempDir);
      progress.VolumeDone();
      events.VolumePacked(book, volume);
      ++volume;
    }
    // The last safe point: from here on the set is put in place whole.
    CheckCancel(settings.Cancel);
    result.Volumes = set->PutInPlace(events, book);
  } catch (...) {
    // Every failure of a volume ends the run here, and no line says it
    // succeeded; the previous set of volumes stays as it was. What this
    // volume half-wrote is gone by now (the run folder and the midlet
    // temporaries went with their owners).
    TRunError error = CurrentRunError(need, paths.MidletsDir);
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
