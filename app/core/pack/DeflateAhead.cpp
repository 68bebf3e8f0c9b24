#include "app/core/pack/DeflateAhead.h"

#include <algorithm>
#include <exception>
#include <system_error>

#include "app/core/run/RunControl.h"
#include "archiver/ZipParallel.h"
#include "platform/Path.h"

namespace book {
namespace {

// The level the volume's files get in the archive (clMax).
constexpr int kLevel = 9;
// Pages queued for each worker woken.
constexpr size_t kWakeEvery = 8;

}  // namespace

TDeflateAhead::TDeflateAhead(int threads, archiver::TZipDeflater deflater, uint64_t budget,
                             const std::atomic<bool>* cancel)
    : threads_(std::max(threads, 1)), deflater_(deflater), budget_(budget), cancel_(cancel),
      made_(std::make_shared<TPrepared>()) {}

TDeflateAhead::~TDeflateAhead() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
    jobs_.clear();
  }
  work_.notify_all();
  group_.Wait();
}

void TDeflateAhead::Put(const std::string& path, archiver::TSharedBytes bytes) {
  if (!bytes || bytes.size() > archiver::TDeflatePool::PrepareLimit() || CancelRequested(cancel_)) return;
  std::unique_lock<std::mutex> lock(mutex_);
  if (taken_ + bytes.size() > budget_) return;
  if (!started_) {
    // The workers come with the first file, so that a run that holds
    // nothing starts none.
    started_ = true;
    lock.unlock();
    try {
      for (int i = 0; i < threads_; ++i) group_.Start([this] { Work(); });
    } catch (const std::system_error&) {
      // Fewer workers, or none: what no worker takes the archiver deflates.
    }
    lock.lock();
  }
  taken_ += bytes.size();
  jobs_.push_back({platform::ExpandFileName(path), std::move(bytes)});
  // A worker woken for each page costs the cutting thread more than the
  // page takes to deflate: one is woken for every few pages, and it takes
  // what is queued; Finish wakes them all for the rest.
  const bool wake = jobs_.size() % kWakeEvery == 0;
  lock.unlock();
  if (wake) work_.notify_one();
}

std::shared_ptr<const TDeflateAhead::TPrepared> TDeflateAhead::Finish() {
  work_.notify_all();
  std::unique_lock<std::mutex> lock(mutex_);
  // A job no worker could be had for is left to the archiver.
  if (!started_) jobs_.clear();
  idle_.wait(lock, [&] { return jobs_.empty() && busy_ == 0; });
  std::shared_ptr<const TPrepared> made = std::move(made_);
  made_ = std::make_shared<TPrepared>();
  taken_ = 0;
  return made;
}

void TDeflateAhead::Work() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    work_.wait(lock, [&] { return stop_ || !jobs_.empty(); });
    if (stop_) return;
    if (CancelRequested(cancel_)) {
      // What no worker has begun is dropped: Finish waits only for the
      // files being deflated.
      jobs_.clear();
      if (busy_ == 0) idle_.notify_all();
      continue;
    }
    TJob job = std::move(jobs_.front());
    jobs_.pop_front();
    ++busy_;
    lock.unlock();
    std::shared_ptr<archiver::TPreparedEntry> entry;
    try {
      entry = std::make_shared<archiver::TPreparedEntry>(archiver::PrepareEntry(
          job.Bytes.Span(), kLevel, false, deflater_));
      entry->MadeFrom = job.Bytes.Witness();
    } catch (const std::exception&) {
      // The archiver deflates it itself and meets the fault in its place.
    }
    job.Bytes.reset();
    lock.lock();
    if (entry) (*made_)[job.Path] = std::move(entry);
    if (--busy_ == 0 && jobs_.empty()) idle_.notify_all();
  }
}

}  // namespace book
