// What a run tells its front end, as typed events: the front ends show them
// and never read a log line back. The log lines themselves are one view of
// these events (TLogWriter writes them), so the window, the command line and
// the page print the same words.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/core/request/RunRequest.h"

namespace book {

enum class TRunStatus {
  rsDone,        // every volume was made and put in place
  rsNotStarted,  // refused before anything was written (see TBookResult::Error)
  rsFailed,      // the run stopped; nothing of this run is reported made
  rsCancelled,   // stopped through the request's Cancel; nothing half-written is left
};

// Where an error comes from, so that no one recognises it by its wording.
enum class TErrorKind {
  ekNone,
  ekUsage,      // the request itself: a name, a folder, a size
  ekBook,       // the book cannot be read (format, encoding, budgets)
  ekSystem,     // a system call failed: Code is its errno
  ekNoSpace,    // the disk is full: Code is ENOSPC or EDQUOT, Need/Free set
  ekArchiver,   // the archiver failed: Code is its native error number
  ekTemplate,   // the template reader is missing or unsound
  ekBusy,       // another run works in the folder
  ekMemory,
  ekCancelled,  // stopped through the request's Cancel: Text says what was kept
  ekOther,      // anything else; Text says what
};

struct TRunError {
  TErrorKind Kind = TErrorKind::ekNone;
  int Code = 0;          // errno or archiver number, by Kind
  std::string File;      // the file the user knows (a .jar, the book), UTF-8
  std::string Text;      // the Russian line, without "Ошибка: "
  uint64_t Need = 0, Free = 0;  // ekNoSpace: bytes the run needed and found free
  // The book's set of volumes is neither the old one nor the new one: a
  // step of putting it in place failed after its journal stood, and the
  // next run in the folder finishes it.
  bool SetIncomplete = false;
};

enum class TWarningKind {
  wkNameCut,       // the name was longer than 80 characters
  wkNameNotAscii,  // accepted, beyond ASCII
  wkInput,         // what the input stage found (encoding, replacements, pictures skipped)
  wkIndexFull,     // a volume's full chapter index reached its limit
  wkOldVolume,     // a higher volume of an earlier run removed or left
  wkRecovered,     // a killed run's step was finished or undone
  wkOther,
};

struct TVolumeMade {
  std::string Name;                // the volume's midlet name: Book, Book2, ...
  int Volume = 1, Count = 1;       // "Том Volume из Count"
  std::vector<std::string> Files;  // the paths put in place: the .jar, then the .jad
  uint64_t JarSize = 0;
  int Pages = 0;
};

struct TBookResult {
  TRunStatus Status = TRunStatus::rsNotStarted;
  std::string Name;                  // the midlet name settled (empty if none was)
  std::vector<TVolumeMade> Volumes;  // put in place by this run, in order
  TRunError Error;                   // Kind ekNone when Status is rsDone
};

// The events of one request. Book indexes are those of TRunRequest::Books.
// Calls never overlap; a book's events arrive in its order and whole books
// in book order (a later book's events wait until every earlier one is
// done), from whichever thread made them.
class TRunEvents {
 public:
  virtual ~TRunEvents() = default;
  // The book's run begins; name is what it will be called (may be empty
  // until a book that names itself is read).
  virtual void BookStarted(size_t /*book*/, const std::string& /*sourcePath*/) {}
  // The settled name, once known.
  virtual void NameSettled(size_t /*book*/, const std::string& /*name*/) {}
  // The book is read and prepared: fileName is its file's name, notes what
  // the input stage found (each also comes as a wkInput warning).
  virtual void BookRead(size_t /*book*/, const std::string& /*fileName*/,
                        const std::vector<std::string>& /*notes*/) {}
  // One line of the log (UTF-8, no line end), written from the events.
  virtual void Line(size_t /*book*/, const std::string& /*utf8*/) {}
  virtual void Warning(size_t /*book*/, TWarningKind /*kind*/, const std::string& /*utf8*/) {}
  // done of total bytes of the normalised text, while volume is made.
  virtual void Progress(size_t /*book*/, uint64_t /*done*/, uint64_t /*total*/, int /*volume*/) {}
  // Volume volume is packed; it is put in place with the rest of the set.
  virtual void VolumePacked(size_t /*book*/, int /*volume*/) {}
  // A volume is in place (told once the whole set is).
  virtual void VolumeMade(size_t /*book*/, const TVolumeMade& /*volume*/) {}
  // The book's last event.
  virtual void BookDone(size_t /*book*/, const TBookResult& /*result*/) {}
};

// Converts every book of the request, several at once, under one lock of
// each Midlets/ folder; a single book is a batch of one. Every problem is
// told through events: a refused book gets BookDone with rsNotStarted and its
// error, in its place among the others. Returns each book's result.
std::vector<TBookResult> RunBooks(const TRunRequest& request, TRunEvents& events);

}  // namespace book
