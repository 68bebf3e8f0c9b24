// Several books in one call, converted several at a time: a batch of small
// books would otherwise spend most of its time waiting on one book's disk
// writes while the cores idle. Each book's log still reads as if the books
// had run one after the other: a book's lines reach its log only once every
// book before it has finished, and then in the order the run wrote them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "app/core/BookRun.h"

namespace book {

// Converts one book; called on the batch's threads, several at once, each
// call with a log of its own. The default is a TBookBuilder per thread.
using TConvertFunction = std::function<TRunStatus(const TBookSettings&, TRunLog&)>;

struct TBatchOptions {
  // Books at once; 0: one per core this process may use.
  int BooksAtOnce = 0;
  // Bytes of book files being converted at once: a larger book waits until
  // the others are through (and one alone always runs), so that memory
  // stays that of a few books whatever the batch.
  uint64_t ByteBudget = uint64_t{64} << 20;
  TConvertFunction Convert;  // empty: TBookBuilder::ConvertBook
};

// Converts books[i] into logFor(i) for every i; finished(i, status) follows
// book i's last line, in book order, on whichever thread finished it.
// Calls to the logs and to finished never overlap. Books that share a
// WorkDir run at once under one lock of that folder, taken here, after what
// interrupted runs left in it is removed (TBookSettings::WorkFolderHeld);
// when another run holds it, its books run one at a time and each says so.
// Once a book's Cancel is set, no further book is begun; those get no
// log and no finished call. Returns every book's status, rsNotStarted for
// those never begun.
// The same batch told as events (each book's through a TLogWriter of its
// own, in book order, as TRunEvents promises); returns every book's result.
// A book never begun gets no event and its result stays rsNotStarted.
std::vector<TBookResult> RunBatch(const std::vector<TBookSettings>& books, TRunEvents& events,
                                  const TBatchOptions& options = {});

std::vector<TRunStatus> ConvertBooks(const std::vector<TBookSettings>& books,
                                     const std::function<TRunLog&(size_t)>& logFor,
                                     const std::function<void(size_t, TRunStatus)>& finished,
                                     const TBatchOptions& options = {});

}  // namespace book
