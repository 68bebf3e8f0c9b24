// The generation run of the book builder: reads a book, normalises it, cuts it
// into volumes of numbered pages and packs each volume into a midlet (.jar and
// .jad in Midlets/). The window and the command line both drive a run through
// this header; the run reports its progress as Russian log lines.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "app/core/Paging.h"
#include "app/core/TextBuffers.h"
#include "app/core/run/LogWriter.h"
#include "app/core/run/RunEvents.h"
#include "archiver/ZipSmallest.h"

namespace book {

// Where a run reads its book and writes its midlets. Paths are file-system
// bytes (UTF-8); relative ones are taken from the process's current folder.

struct TBookSettings {
  std::string SourcePath;    // the book: text in any Cyrillic encoding, FB2, EPUB or HTML
  std::string BookName;      // midlet name (UTF-8); the run keeps its first 80 characters
  std::string PictDir;       // folder of PNG pictures to add; empty for none
  std::string TemplatePath;  // the template reader; empty: "Zandora.dat" in WorkDir
  std::string WorkDir;       // folder of Midlets/ and Temp/; empty: the current folder
  int PageLimit = kMaxPagesPerVolume;  // pages per volume, 1 to 9,999

  // Beyond the classic run. Exact turns every addition off, so that a cp1251
  // text book gives byte for byte the classic output.
  bool Exact = false;
  std::string Encoding = "auto";          // input encoding: "auto" or a code page name
  TReflowMode Reflow = TReflowMode::rfAuto;  // re-flow of hard-wrapped text
  uint64_t MaxJarSize = 0;                // largest .jar of a volume in bytes; 0: no limit
  int Threads = 0;                        // deflate workers; 0: every core, 1: one thread
  // How the pages, indexes and pictures are deflated: zlib's level 9 by
  // default, or smaller at some or at many times the time.
  archiver::TZipDeflater Deflater = archiver::TZipDeflater::dfZlib;
  // Set from another thread or a signal handler; the run stops at its next
  // safe point, removes what it half-wrote and returns rsCancelled.
  const std::atomic<bool>* Cancel = nullptr;
  // A book that names itself (FB2, EPUB, HTML: its title, else its first
  // author) gets its midlet name from that, in the same single read;
  // BookName is the name for a book that does not. A problem of BookName
  // then waits until the book is read.
  bool NameFromTitle = false;
  // Asked once the midlet's name is settled, before anything is written;
  // a non-empty answer (Russian) fails the run with it. Unset: no question.
  std::function<std::string(const std::string& name)> NameTaken;
  // The caller holds WorkDir's lock (platform::TFolderLock) for several runs
  // at once and has removed what interrupted runs left in Midlets/ and Temp/
  // (see TBookBatch); the run then neither takes the lock nor removes them.
  bool WorkFolderHeld = false;
};

// Receives the run's log. Lines are UTF-8 without a line end.
class TRunLog {
 public:
  virtual ~TRunLog() = default;
  // Empties the log; called once when a run starts.
  virtual void Clear() = 0;
  // Appends one line.
  virtual void AddLine(const std::string& utf8) = 0;
  // Called once per finished volume, so that a window can show progress.
  virtual void Repaint() {}
  // The share of the book done: done of total bytes of the normalised text,
  // while volume (1, 2, ...) is being made. May be called often.
  virtual void Progress(uint64_t done, uint64_t total, int volume) {
    (void)done, (void)total, (void)volume;
  }
};

// Runs generations; keeps its two text buffers from one run to the next, as
// the window keeps them for the program's lifetime. Not thread-safe.
class TBookBuilder {
 public:
  TBookBuilder() = default;
  TBookBuilder(const TBookBuilder&) = delete;
  TBookBuilder& operator=(const TBookBuilder&) = delete;

  // One press of Start. With an empty name or nothing at SourcePath nothing
  // happens (rsNotStarted); a folder at SourcePath fails with a line that
  // says so. Otherwise clears the log and first checks, before the book is
  // read: the name (its first 80 characters, with a line when it was cut;
  // refused as MidletNameProblem says, with a warning line beyond ASCII),
  // that PictDir names a folder, that no other run works in WorkDir (see
  // platform::TFolderLock), that the template is a sound archive, and that
  // Midlets/ can be made. Then reads the whole source file (at most
  // kMaxBookSize bytes), normalises it and makes every volume in a folder of
  // the run's own below Temp/ (see TRunFolder): pages and index written,
  // midlet packed and put in place (see TVolumeOutput), one log line per
  // volume. Any failure ends the run with a line "Ошибка: ..." (rsFailed).
  // A set settings.Cancel stops the run at its next safe point (between
  // page files, between volumes, during packing) with a line "Отменено: ..."
  // (rsCancelled). In both cases the volume being made leaves nothing
  // behind and its previous .jar and .jad stay as they were; finished
  // volumes stay. log.Progress is called after each page file, while a
  // volume is packed and after each volume. Never throws for a fault of the
  // book or the file system.
  TRunStatus ConvertBook(const TBookSettings& settings, TRunLog& log);

  // The same run, told as events of book (see TRunEvents; the log lines
  // come only through a TLogWriter among them). recovered: the lines of
  // what finishing a killed run's step did, told first as wkRecovered.
  TBookResult Run(const TBookSettings& settings, TRunEvents& events, size_t book,
                  const std::vector<std::string>& recovered = {});

 private:
  TTextBuffers Buffers_;
  TChapterTable Chapters_;
};

}  // namespace book
