// RunBooks: the request checked book by book, then the books that pass run
// as one batch; a refused book is told in its place among the others.
#include <cerrno>

#include "app/core/BookBatch.h"
#include "app/core/request/RunRequest.h"
#include "app/core/run/RunEvents.h"
#include "platform/FileSystem.h"
#include "platform/Path.h"
#include "platform/SystemFile.h"

namespace book {
namespace {

// The batch's books are numbered among those that run; the front end knows
// them by their place in the request, refused ones included.
class TRequestOrder : public TRunEvents {
 public:
  TRequestOrder(TRunEvents& next, const std::vector<size_t>& orderOf, std::vector<TBookResult>& refused)
      : Next_(next), OrderOf_(orderOf), Refused_(refused) {}

  // Tells the refusals up to the next book that runs.
  void TellRefusals() {
    for (; Told_ < Refused_.size() && Refused_[Told_].Status == TRunStatus::rsNotStarted &&
           Refused_[Told_].Error.Kind != TErrorKind::ekNone;
         ++Told_)
      Next_.BookDone(Told_, Refused_[Told_]);
  }

  void BookStarted(size_t book, const std::string& path) override { Next_.BookStarted(OrderOf_[book], path); }
  void NameSettled(size_t book, const std::string& name) override { Next_.NameSettled(OrderOf_[book], name); }
  void BookRead(size_t book, const std::string& fileName, const std::vector<std::string>& notes) override {
    Next_.BookRead(OrderOf_[book], fileName, notes);
  }
  void Line(size_t book, const std::string& utf8) override { Next_.Line(OrderOf_[book], utf8); }
  void Warning(size_t book, TWarningKind kind, const std::string& utf8) override {
    Next_.Warning(OrderOf_[book], kind, utf8);
  }
  void Progress(size_t book, uint64_t done, uint64_t total, int volume) override {
    Next_.Progress(OrderOf_[book], done, total, volume);
  }
  void VolumePacked(size_t book, int volume) override { Next_.VolumePacked(OrderOf_[book], volume); }
  void VolumeMade(size_t book, const TVolumeMade& volume) override { Next_.VolumeMade(OrderOf_[book], volume); }
  void BookDone(size_t book, const TBookResult& result) override {
    Next_.BookDone(OrderOf_[book], result);
    Told_ = OrderOf_[book] + 1;
    // Once a run is cancelled no further book is begun, nor told.
    if (result.Status != TRunStatus::rsCancelled) TellRefusals();
  }

 private:
  TRunEvents& Next_;
  const std::vector<size_t>& OrderOf_;
  std::vector<TBookResult>& Refused_;
  size_t Told_ = 0;
};

TRunError Refusal(int code, std::string text) { return {TErrorKind::ekUsage, code, {}, std::move(text)}; }

// The run's settings of one book: the request's paths and options, its
// name as the rules propose it before the book is read.
TBookSettings SettingsOf(const TBookOrder& order, const TRunRequest& request, const std::string& templatePath) {
  const TRunOptions& options = request.Options;
  TBookSettings settings;
  settings.SourcePath = order.SourcePath;
  settings.Exact = options.Exact;
  settings.Encoding = options.Encoding;
  settings.Reflow = options.Reflow;
  settings.Hyphenation = options.Hyphenation;
  // Given, or in exact mode the file name's; else the book may name itself
  // and the run settles it once read (the file name's name until then).
  const TNameProposal proposed = ProposeName(order, options);
  settings.NameFromTitle = proposed.Source == TNameSource::nsNone;
  settings.BookName = settings.NameFromTitle ? FileNameMidletName(BookFileName(order.SourcePath), options.Exact)
                                             : proposed.Name;
  settings.PictDir = request.PictDir;
  settings.TemplatePath = templatePath;
  settings.WorkDir = request.WorkDir;
  settings.MaxJarSize = options.Exact ? 0 : options.MaxJarSize;
  settings.Threads = options.Threads;
  settings.Deflater = options.Compression == TCompression::cmSmallest  ? archiver::TZipDeflater::dfSmallest
                      : options.Compression == TCompression::cmSmaller ? archiver::TZipDeflater::dfSmaller
                                                                        : archiver::TZipDeflater::dfZlib;
  if (options.PageLimit > 0) settings.PageLimit = options.PageLimit;
  settings.Cancel = request.Cancel;
  settings.Read = order.Read;
  return settings;
}

}  // namespace

std::vector<TBookResult> RunBooks(const TRunRequest& request, TRunEvents& events) {
  std::vector<TBookResult> results(request.Books.size());
  std::vector<TBookSettings> runs;
  std::vector<size_t> orderOf;
  const std::string templatePath =
      request.TemplatePath.empty() ? DefaultTemplatePath(request.WorkDir) : request.TemplatePath;
  // A later book of the same name would overwrite the midlet of an earlier
  // one, and both would be reported done. A name from the title is known
  // only once the run has read the book: the run claims it then.
  TNameRegistry names;
  for (size_t index = 0; index < request.Books.size(); ++index) {
    TBookSettings settings = SettingsOf(request.Books[index], request, templatePath);
    const auto claim = [&names, index, path = settings.SourcePath](const std::string& name) {
      return names.Claim(name, index, path);
    };
    TBookResult& result = results[index];
    const platform::TPathKind kind = platform::PathKind(settings.SourcePath);
    if (kind == platform::TPathKind::Folder) {
      result.Error = Refusal(EISDIR, "«" + platform::ShownPath(settings.SourcePath) + "» — папка, а не файл книги");
    } else if (kind == platform::TPathKind::Special) {
      // Reading a FIFO or a device as a book would wait, or never end.
      result.Error = Refusal(ENXIO, "«" + platform::ShownPath(settings.SourcePath) +
                                        "» — не файл книги, а именованный канал, устройство или сокет; такое не читается");
    } else if (kind == platform::TPathKind::Missing) {
      result.Error = Refusal(ENOENT, "файл «" + platform::ShownPath(settings.SourcePath) + "» не найден");
    } else if (settings.BookName.empty() && !settings.NameFromTitle) {
      result.Error = Refusal(0, "из имени «" + platform::ShownPath(settings.SourcePath) + "» не выходит имя мидлета");
    } else if (settings.NameFromTitle) {
      settings.NameTaken = claim;
    } else if (std::string problem = claim(settings.BookName); !problem.empty()) {
      result.Error = Refusal(EEXIST, std::move(problem));
      result.Name = settings.BookName;
    }
    result.Error.File = settings.SourcePath;
    if (result.Error.Kind == TErrorKind::ekNone) {
      orderOf.push_back(index);
      runs.push_back(std::move(settings));
    }
  }
  TRequestOrder ordered(events, orderOf, results);
  ordered.TellRefusals();
  TBatchOptions batch;
  // One thread in all keeps to one book at a time; otherwise as many books
  // at once as threads.
  batch.BooksAtOnce = request.Options.Threads;
  const std::vector<TBookResult> made = RunBatch(runs, ordered, batch);
  for (size_t run = 0; run < made.size(); ++run) results[orderOf[run]] = made[run];
  return results;
}

}  // namespace book
