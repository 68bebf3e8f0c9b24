// The generation run of the book builder: reads a book, normalises it, cuts it
// into volumes of numbered pages and packs each volume into a midlet (.jar and
// .jad in Midlets/). The window and the command line both drive a run through
// this header; the run reports its progress as typed events (and, for the
// old callers, as Russian log lines). Its settings are run/BookSettings.h.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "app/core/TextBuffers.h"
#include "app/core/run/BookSettings.h"
#include "app/core/run/LogWriter.h"
#include "app/core/run/RunEvents.h"

namespace book {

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
};

}  // namespace book
