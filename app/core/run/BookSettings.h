// The settings of one book's run, as RunBooks makes them from a request
// (request/RunRequest.h), and the log the old callers hear a run through.
// Apart from BookRun.h, so that the run's stages need not include the run.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "app/core/TextBuffers.h"
#include "app/core/request/RunRequest.h"
#include "archiver/ZipSmallest.h"

namespace book {

// Where a run reads its book and writes its midlets. Paths are file-system
// bytes (UTF-8); relative ones are taken from the process's current folder.

struct TBookSettings {
  std::string SourcePath;    // the book: text in any Cyrillic encoding, FB2, EPUB or HTML
  std::string BookName;      // midlet name (UTF-8); the run keeps its first 80 characters
  std::string PictDir;       // folder of PNG pictures to add; empty for none
  // The template reader; empty: "Zandora.dat" in WorkDir (RunBooks fills it
  // by DefaultTemplatePath, so this is for the old callers alone).
  std::string TemplatePath;
  std::string WorkDir;       // folder of Midlets/ and Temp/; empty: the current folder
  int PageLimit = kMaxPagesPerVolume;  // pages per volume, 1 to 9,999

  // Beyond the classic run, with the request's defaults (TRunOptions). Exact
  // turns every addition off, so that a cp1251 text book gives byte for
  // byte the classic output.
  bool Exact = TRunOptions{}.Exact;
  std::string Encoding = TRunOptions{}.Encoding;  // input encoding: "auto" or a code page name
  TReflowMode Reflow = TRunOptions{}.Reflow;      // re-flow of hard-wrapped text
  THyphenation Hyphenation = TRunOptions{}.Hyphenation;  // soft hyphens for narrow screens
  uint64_t MaxJarSize = TRunOptions{}.MaxJarSize;  // largest .jar of a volume in bytes; 0: no limit
  int Threads = TRunOptions{}.Threads;            // deflate workers; 0: every core, 1: one thread
  // How the pages, indexes and pictures are deflated: zlib's level 9 by
  // default, or smaller at some or at many times the time.
  archiver::TZipDeflater Deflater = archiver::TZipDeflater::dfZlib;
  // Set from another thread or a signal handler; the run stops at its next
  // safe point, removes what it half-wrote and returns rsCancelled.
  const std::atomic<bool>* Cancel = nullptr;
  // The book as the front end read it already (TBookOrder::Read).
  std::shared_ptr<const TBookRead> Read;
  // A book that names itself (FB2, EPUB, HTML: its title, else its first
  // author) gets its midlet name from that, in the same single read;
  // BookName is the name for a book that does not. A problem of BookName
  // then waits until the book is read.
  bool NameFromTitle = false;
  // Asked once the midlet's name is settled, before anything is written;
  // a non-empty answer (Russian) fails the run with it. Unset: no question.
  std::function<std::string(const std::string& name)> NameTaken;
  // The caller holds WorkDir for the run (a TWorkFolder: its lock, what
  // interrupted runs left already finished); otherwise the run is a batch
  // of one and holds it itself.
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

}  // namespace book
