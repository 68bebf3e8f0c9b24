// Deflate ahead of the commit's writer: an entry's data made in memory
// (TPreparedEntry), written later exactly as CompressEntry would have
// written it, and a fixed pool of worker threads that prepares the pending
// entries of a commit in directory order while the one writer writes them.
//
// The bytes never depend on who compressed them: an entry is deflated with
// the same level, the same chunks and the same flush after each chunk, by
// one deflate stream, whether on a worker or on the writer. Only the writer
// touches the archive, the directory and the events; a worker owns nothing
// but its zlib state and the buffers of the entry it is preparing.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "archiver/SharedBytes.h"
#include "archiver/ZipCompress.h"
#include "archiver/ZipDirectory.h"
#include "archiver/ZipSmallest.h"
#include "archiver/ZipWorkers.h"

namespace platform {
class TStream;
}

namespace archiver {

// The data of one new entry, compressed from a source of SourceSize bytes.
struct TPreparedEntry {
  uint64_t SourceSize = 0;
  uint32_t Crc32 = 0;   // finished (already inverted)
  bool Stored = false;  // Data is a copy of the source
  int Level = 0;        // zlib level it was made with (chunk capacity)
  TZipDeflater Deflater = TZipDeflater::dfZlib;  // how Data was made
  std::vector<uint8_t> Data;         // the entry's data as it goes into the archive
  std::vector<size_t> ChunkEnds;     // end of each chunk's output in Data
  // The bytes held in memory it was made from, when it was: an entry of
  // those very bytes is written from it without reading them again.
  TSharedBytes::TWitness MadeFrom;

  size_t CompressedSize() const { return Data.size(); }
};

// Compresses source as CompressEntry compresses a stream of these bytes:
// stored (a copy) when stored is set, else raw Deflate at level in chunks of
// CompressChunkCapacity(level), a sync flush after every chunk but the last.
// Raises ECompressionError when zlib fails. With dfSmallest or dfSmaller a
// deflated source becomes one Deflate stream of that kind instead, its
// bytes shared out over the same chunks.
TPreparedEntry PrepareEntry(std::span<const uint8_t> source, int level, bool stored,
                            TZipDeflater deflater = TZipDeflater::dfZlib);

// PrepareEntry of two sources that begin with the same common bytes, each
// deflated at level by deflater: with zlib, when each fits in one chunk,
// the common front is deflated once for both (the bytes are those made
// separately); otherwise each is made on its own.
std::pair<TPreparedEntry, TPreparedEntry> PrepareEntryPair(std::span<const uint8_t> first, std::span<const uint8_t> second,
                                                           size_t common, int level,
                                                           TZipDeflater deflater = TZipDeflater::dfZlib);

// The same for a file: reads it whole. Returns nullptr when the file cannot
// be opened or read, or holds more than maxSize bytes; the caller then
// compresses it the ordinary way, which reports the fault in its place.
std::unique_ptr<TPreparedEntry> PrepareFileEntry(const std::string& path, int level, bool stored,
                                                 uint64_t maxSize, TZipDeflater deflater = TZipDeflater::dfZlib);

// The same for size bytes of a stream from its position; nullptr, the
// position as it was, when fewer are there.
std::unique_ptr<TPreparedEntry> PrepareStreamEntry(platform::TStream& source, uint64_t size, int level,
                                                   bool stored, TZipDeflater deflater);

// Writes prepared into output at its position with CompressEntry's whole
// contract: the same progress reports before every chunk (and the same
// cancel checks), the same item fields afterwards, the same errors for a
// short write (native error 34 for the last chunk of a deflated entry and
// for a stored one, ECompressionError for an earlier chunk of a deflated
// one) and native error 41 under zmDisabled. REQUIRES: prepared was made for
// item's level and method from a source of the size item's header carries.
bool WritePreparedEntry(const TPreparedEntry& prepared, platform::TStream& output, TDirItem& item,
                        TCompressContext& context);

// One entry for the pool: a disk file of a pending item, or its bytes when
// they are held in memory (the worker lets them go once it has used them).
struct TPrepareJob {
  std::string SourceFileName;
  int Level = 0;
  bool Stored = false;
  TSharedBytes Bytes;
  TZipDeflater Deflater = TZipDeflater::dfZlib;
};

// A fixed pool of worker threads preparing jobs in their order, as far
// ahead of the writer as ByteBudget() allows: at most that many bytes of
// sources are held by prepared entries not yet taken (the job the writer
// waits for is always let through), so memory stays bounded whatever the
// batch. No count of jobs holds the workers back: a writer that takes small
// entries faster than one worker makes them would otherwise keep all but a
// few workers asleep. A source above PrepareLimit() bytes is left to the
// writer.
class TDeflatePool {
 public:
  static constexpr uint64_t PrepareLimit() { return uint64_t{4} << 20; }

  // Starts workers threads (at least 1) on jobs.
  TDeflatePool(int workers, std::vector<TPrepareJob> jobs);
  // Stops the workers (a job being compressed is finished first) and joins.
  ~TDeflatePool();
  TDeflatePool(const TDeflatePool&) = delete;
  TDeflatePool& operator=(const TDeflatePool&) = delete;

  // The writer's side, in job order: when the next job not yet taken is for
  // sourceFileName, waits for it and returns its prepared entry, or nullptr
  // when it could not be prepared. Returns nullptr at once, taking nothing,
  // when the next job is for another file (an item without a job, or a
  // retry of a job already taken).
  std::unique_ptr<TPreparedEntry> Take(const std::string& sourceFileName);

  uint64_t ByteBudget() const { return budget_; }
  int Workers() const { return workers_; }

 private:
  struct TSlot {
    bool Done = false;
    uint64_t Held = 0;  // source bytes counted against the budget
    std::unique_ptr<TPreparedEntry> Result;
  };

  void Work();

  std::vector<TPrepareJob> jobs_;
  std::vector<TSlot> slots_;
  std::mutex mutex_;
  std::condition_variable workCv_;  // workers: a job may start, or stop
  std::condition_variable doneCv_;  // the writer: a job is done
  int budgetWaiters_ = 0;
  size_t nextJob_ = 0;    // first job no worker has started
  size_t nextTaken_ = 0;  // first job the writer has not taken
  uint64_t held_ = 0;
  uint64_t budget_ = 0;
  bool stop_ = false;
  int workers_ = 0;
  TTaskGroup group_;  // the workers, on the process's threads (ZipWorkers.h); last, so it waits first
};

// Workers for a Threads setting: 0 means every core this process may use.
int ResolveThreads(int threads);

}  // namespace archiver
