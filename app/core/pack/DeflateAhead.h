// Pages deflated while the text is still being cut: each file the run holds
// for a volume (HeldFiles.h) is handed to worker threads the moment it is
// written, so that by the time the volume is packed most of its entries
// are made and the archiver only writes them (TZipBaseArchiver's prepared
// files). The bytes are those the archiver would make itself.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "archiver/SharedBytes.h"
#include "archiver/ZipSmallest.h"
#include "archiver/ZipWorkers.h"

namespace archiver {
struct TPreparedEntry;
}

namespace book {

class TDeflateAhead {
 public:
  using TPrepared = std::unordered_map<std::string, std::shared_ptr<const archiver::TPreparedEntry>>;

  static constexpr uint64_t kVolumeBudget = uint64_t{4} << 20;

  // threads workers (at least 1) deflate at level 9, or as deflater says.
  // At most budget bytes of sources are taken per volume: beyond them the
  // archiver's own pool deflates the rest as it writes, so that the made
  // entries held ahead stay a small part of the book. Once cancel is set,
  // no file is taken or begun any more: a stop waits at most for the one
  // file each worker is deflating (a call of the smallest deflater on a
  // page cannot be broken off without changing its bytes).
  TDeflateAhead(int threads, archiver::TZipDeflater deflater, uint64_t budget = kVolumeBudget,
                const std::atomic<bool>* cancel = nullptr);
  // Drops what is queued, waits for the workers.
  ~TDeflateAhead();
  TDeflateAhead(const TDeflateAhead&) = delete;
  TDeflateAhead& operator=(const TDeflateAhead&) = delete;

  // The file at path (as the run spells it) holds bytes: deflated by a
  // worker unless the volume's budget is spent.
  void Put(const std::string& path, archiver::TSharedBytes bytes);
  // Waits for every file put so far and hands the entries over, by the full
  // path of each file (ExpandFileName), for one volume; starts the next.
  // After a stop request it waits only for the files being deflated, and
  // hands over what is made.
  std::shared_ptr<const TPrepared> Finish();

 private:
  struct TJob {
    std::string Path;
    archiver::TSharedBytes Bytes;
  };
  void Work();

  int threads_;
  archiver::TZipDeflater deflater_;
  uint64_t budget_;
  const std::atomic<bool>* cancel_;
  uint64_t taken_ = 0;  // bytes of sources taken this volume
  std::mutex mutex_;
  std::condition_variable work_;  // workers: a job, or stop
  std::condition_variable idle_;  // Finish: the last job is done
  std::deque<TJob> jobs_;
  int busy_ = 0;
  bool stop_ = false;
  bool started_ = false;
  std::shared_ptr<TPrepared> made_;
  archiver::TTaskGroup group_;  // last: waits before the rest goes
};

}  // namespace book
