/*
 * Turns the events of a run into the lines of its log. Each event is passed on to Next_, and those
 * a reader should see also become Line calls there, so one receiver gets both the structured event
 * and its text. Exact_ picks the classic wording.
 */
#include "app/core/run/LogWriter.h"

#include "app/core/run/LogHeader.h"

namespace book {

std::string VolumeMadeLine(const std::string& name, bool exact) {
  // The classic line keeps its tab; elsewhere it would leave ragged gaps.
  return "-- " + name + (exact ? "\t" : "") + " (jar,jad) - успешно";
}

std::string VolumeSizeLine(uint64_t jarSize, int pages) {
  return "   размер .jar: " + std::to_string(jarSize) + " байт, страниц: " + std::to_string(pages);
}

std::string ErrorLine(const TRunError& error) {
  const std::string_view prefix = error.Kind == TErrorKind::ekCancelled ? kCancelLinePrefix : kErrorLinePrefix;
  return std::string(prefix) + error.Text;
}

void TLogWriter::BookStarted(size_t book, const std::string& sourcePath) { Next_.BookStarted(book, sourcePath); }

void TLogWriter::NameSettled(size_t book, const std::string& name) { Next_.NameSettled(book, name); }

// Each note goes out three times: in the event's list, as a wkInput warning and as a log line. The
// empty line closes the header even when there are no notes.
void TLogWriter::BookRead(size_t book, const std::string& fileName, const std::vector<std::string>& notes) {
  Next_.BookRead(book, fileName, notes);
  Next_.Line(book, LogHeaderLine(fileName, Exact_));
  for (const std::string& note : notes) {
    Next_.Warning(book, TWarningKind::wkInput, note);
    Next_.Line(book, note);
  }
  Next_.Line(book, "");
}

void TLogWriter::Line(size_t book, const std::string& utf8) { Next_.Line(book, utf8); }

// Writes the log line itself, so a caller that also sent the text through Line would show it
// twice.
void TLogWriter::Warning(size_t book, TWarningKind kind, const std::string& utf8) {
  Next_.Warning(book, kind, utf8);
  Next_.Line(book, utf8);
}

void TLogWriter::Progress(size_t book, uint64_t done, uint64_t total, int volume) {
  Next_.Progress(book, done, total, volume);
}

void TLogWriter::VolumePacked(size_t book, int volume) { Next_.VolumePacked(book, volume); }

void TLogWriter::VolumeMade(size_t book, const TVolumeMade& volume) {
  Next_.VolumeMade(book, volume);
  Next_.Line(book, VolumeMadeLine(volume.Name, Exact_));
  if (!Exact_) Next_.Line(book, VolumeSizeLine(volume.JarSize, volume.Pages));
}

// Unlike the other events, this one is passed on after its lines, so the closing text is in the
// log before the receiver learns that the book is over.
void TLogWriter::BookDone(size_t book, const TBookResult& result) {
  switch (result.Status) {
    case TRunStatus::rsDone:
      Next_.Line(book, "");
      Next_.Line(book, "Завершено.");
      break;
    case TRunStatus::rsFailed:
    case TRunStatus::rsCancelled:
      Next_.Line(book, ErrorLine(result.Error));
      break;
    case TRunStatus::rsNotStarted:
      break;  // nothing was begun, so the log says nothing
  }
  Next_.BookDone(book, result);
}

}  // namespace book
