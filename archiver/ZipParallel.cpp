/*
 * Compresses or copies an entry's source whole in memory, notes where each chunk's output ends,
 * and later writes those chunks out with the progress reports and errors of a direct compression.
 * Pool workers claim jobs in order through nextJob_, load and compress the source without holding
 * the mutex, and leave the result in the job's slot. The writer calls Take in the same order,
 * which advances nextTaken_, and can pass the result to WritePreparedEntry. Both sides share the
 * slots, the two counters and held_ under one mutex. A nullptr result means that nothing was
 * prepared and the caller has to handle the entry itself.
 */
#include "archiver/ZipParallel.h"

#include <algorithm>
#include <memory>

#include "archiver/ZipConst.h"
#include "archiver/ZipExcept.h"
#include "archiver/ZipSmaller.h"
#include "archiver/ZipZlib.h"
#include "platform/Stream.h"
#include "platform/SystemFile.h"

namespace archiver {
// Zero and negative settings alike select the usable core count.
int ResolveThreads(int threads) {
  return threads > 0 ? threads : platform::UsableCores();
}

TPreparedEntry PrepareEntry(std::span<const uint8_t> source, int level, bool stored, TZipDeflater deflater) {
  TPreparedEntry entry;
  entry.SourceSize = source.size();
  entry.Stored = stored;
  entry.Level = level;
  // The writer recomputes this capacity from entry.Level, so ChunkEnds must hold one end for each
  // chunk of this size; a different split here would make it index the wrong slices.
  const size_t capacity = CompressChunkCapacity(level);
  uint32_t crc = 0xFFFFFFFF;
  Crc32Update(source.data(), static_cast<int64_t>(source.size()), crc);
  entry.Crc32 = ~crc;
  if (!stored && DeflatesWholeSource(deflater) && !source.empty()) {
    entry.Deflater = deflater;
    entry.Data = deflater == TZipDeflater::dfSmallest ? SmallestDeflate(source) : SmallerDeflate(source);
    // The writer goes chunk by chunk through the source: each chunk gets
    // its share of the stream, the last one the rest.
    const size_t chunks = (source.size() + capacity - 1) / capacity;
    // Multiplying before dividing makes the last end exactly Data.size(): 10 bytes over 3 chunks
    // end at 3, 6 and 10.
    for (size_t k = 1; k <= chunks; ++k) entry.ChunkEnds.push_back(entry.Data.size() * k / chunks);
    return entry;
  }
  if (stored) {
    entry.Data.assign(source.begin(), source.end());
    for (size_t done = 0; done < source.size();) {
      done += std::min(capacity, source.size() - done);
      entry.ChunkEnds.push_back(done);
    }
    return entry;
  }
  // An empty source gets neither data nor chunk ends, and WritePreparedEntry then records it as
  // stored. The size arithmetic below also needs at least one chunk, since chunks - 1 is unsigned.
  if (source.empty()) return entry;
  // Room for every chunk's worst case at once, so that no chunk's output
  // is ever moved; the unused tail is given back at the end.
  const size_t chunks = (source.size() + capacity - 1) / capacity;
  // Between 1 and capacity: a source of exactly two capacities gives two chunks and a last chunk
  // of full size, not an empty third one.
  const size_t lastChunk = source.size() - (chunks - 1) * capacity;
  entry.Data.resize((chunks - 1) * CompressOutputCapacity(capacity) + CompressOutputCapacity(lastChunk));
  TDeflateStream zip(level);
  size_t written = 0;
  for (size_t done = 0; done < source.size();) {
    const size_t chunk = std::min(capacity, source.size() - done);
    // Only the final chunk finishes the stream; the sync flush after the others brings their
    // output out completely, so that written is a true chunk boundary.
    const bool last = done + chunk == source.size();
    written += zip.Deflate(source.data() + done, chunk, entry.Data.data() + written,
                           CompressOutputCapacity(chunk), last ? TDeflateFlush::Finish : TDeflateFlush::SyncFlush);
    done += chunk;
    entry.ChunkEnds.push_back(written);
  }
  ZlibCheck(zip.End());
  entry.Data.resize(written);
  entry.Data.shrink_to_fit();
  return entry;
}

std::pair<TPreparedEntry, TPreparedEntry> PrepareEntryPair(std::span<const uint8_t> first, std::span<const uint8_t> second,
                                                           size_t common, int level, TZipDeflater deflater) {
  const size_t capacity = CompressChunkCapacity(level);
  // Clamping to the shorter source keeps the comparison below within both spans.
  common = std::min({common, first.size(), second.size()});
  // The shared front works only with one chunk per source, because a longer source would need a
  // sync flush at each chunk boundary. The bytes are compared as well, so a wrong value of common
  // costs speed but not correctness.
  if (DeflatesWholeSource(deflater) || level <= 0 || common == 0 || first.size() > capacity || second.size() > capacity ||
      !std::equal(first.begin(), first.begin() + static_cast<std::ptrdiff_t>(common), second.begin())) {
    return {PrepareEntry(first, level, false, deflater), PrepareEntry(second, level, false, deflater)};
  }
  const auto made = [level](std::span<const uint8_t> source) {
    TPreparedEntry entry;
    entry.SourceSize = source.size();
    entry.Level = level;
    uint32_t crc = 0xFFFFFFFF;
    Crc32Update(source.data(), static_cast<int64_t>(source.size()), crc);
    entry.Crc32 = ~crc;
    // Room for the whole source's worst case in one call, as PrepareEntry gives it.
    entry.Data.resize(CompressOutputCapacity(source.size()));
    return entry;
  };
  TPreparedEntry one = made(first), two = made(second);
  TDeflateStream zip(level);
  // Without a flush zlib may keep most of the front inside its state, so front can be small or
  // even 0; the pending rest travels with the copied stream.
  const size_t front = zip.Deflate(first.data(), common, one.Data.data(), one.Data.size(), TDeflateFlush::None);
  // The copy has to be taken before the first finish call, which ends the original stream.
  const std::unique_ptr<TDeflateStream> other = zip.Copy();
  std::copy_n(one.Data.begin(), front, two.Data.begin());
  // Continues a stream behind the common front and appends to the front's output. When the source
  // is no longer than common, the call gets no input and just finishes the stream.
  const auto finish = [front](TDeflateStream& stream, std::span<const uint8_t> source, TPreparedEntry& entry, size_t common) {
    const size_t written = front + stream.Deflate(source.data() + common, source.size() - common, entry.Data.data() + front,
                                                  entry.Data.size() - front, TDeflateFlush::Finish);
    ZlibCheck(stream.End());
    entry.Data.resize(written);
    entry.Data.shrink_to_fit();
    entry.ChunkEnds.push_back(written);
  };
  finish(zip, first, one, common);
  finish(*other, second, two, common);
  return {std::move(one), std::move(two)};
}

namespace {

// Opens path and gives its size, or nothing when it cannot be read.
std::unique_ptr<platform::TFileStream> OpenSource(const std::string& path, uint64_t& size) {
  try {
    auto file = std::make_unique<platform::TFileStream>(path, platform::TFileMode::fmOpenRead);
    const int64_t bytes = file->Size();
    if (bytes < 0) return nullptr;
    size = static_cast<uint64_t>(bytes);
    return file;
  } catch (const platform::EStreamError&) {
    return nullptr;
  }
}

std::unique_ptr<TPreparedEntry> PrepareOpened(platform::TStream& file, uint64_t size, int level, bool stored,
                                              TZipDeflater deflater) {
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  // A source that has shrunk since its size was taken gives nullptr rather than an entry with
  // missing bytes.
  if (file.Read(bytes.data(), bytes.size()) != bytes.size()) return nullptr;
  return std::make_unique<TPreparedEntry>(PrepareEntry(bytes, level, stored, deflater));
}

}  // namespace

std::unique_ptr<TPreparedEntry> PrepareFileEntry(const std::string& path, int level, bool stored,
                                                 uint64_t maxSize, TZipDeflater deflater) {
  uint64_t size = 0;
  auto file = OpenSource(path, size);
  if (!file || size > maxSize) return nullptr;
  // Failures while reading, allocating or compressing all become nullptr here, whereas
  // PrepareStreamEntry lets exceptions through to its caller.
  try {
    return PrepareOpened(*file, size, level, stored, deflater);
  } catch (const std::exception&) {
    return nullptr;
  }
}

std::unique_ptr<TPreparedEntry> PrepareStreamEntry(platform::TStream& source, uint64_t size, int level,
                                                   bool stored, TZipDeflater deflater) {
  const int64_t start = source.Position();
  std::unique_ptr<TPreparedEntry> prepared = PrepareOpened(source, size, level, stored, deflater);
  if (!prepared) source.SetPosition(start);
  return prepared;
}

bool WritePreparedEntry(const TPreparedEntry& prepared, platform::TStream& output, TDirItem& item,
                        TCompressContext& context) {
  // Step for step the loop of CompressEntry, with the chunks made already.
  TCentralFileHeader image = item;
  const uint64_t size = prepared.SourceSize;
  const size_t capacity = CompressChunkCapacity(prepared.Level);
  const auto operation = static_cast<TZipProcessOperation>(item.Operation);
  uint64_t bytesRead = 0;
  uint64_t bytesWritten = 0;
  bool shortWrite = false;
  size_t chunkIndex = 0;
  while (bytesRead < size) {
    if (context.ProgressOn) {
      // The share done before this chunk, so four equal chunks report 0, 25, 50 and 75 percent;
      // 100 is not reported from here. For the overall figure, half of an item with DoneCount 1
      // and PendingCount 4 gives 37.5.
      const double done = static_cast<double>(bytesRead) / static_cast<double>(size);
      if (context.FileProgress)
        context.FileProgress(item.SourceFileName, done * 100, operation, TZipProgressPhase::ppProcess,
                             context.Cancel);
      if (context.Cancel) break;
      if (context.OverallProgress)
        context.OverallProgress((done + context.DoneCount) / std::max(context.PendingCount, 1) * 100,
                                operation, TZipProgressPhase::ppProcess, context.Cancel);
      if (context.Cancel) break;
    }
    const auto chunk = static_cast<size_t>(std::min<uint64_t>(capacity, size - bytesRead));
    // A chunk's output starts where the previous one ended. bytesRead counts source bytes, while
    // from and length are positions in the prepared data.
    const size_t from = chunkIndex == 0 ? 0 : prepared.ChunkEnds[chunkIndex - 1];
    const size_t length = prepared.ChunkEnds[chunkIndex] - from;
    if (output.Write(prepared.Data.data() + from, length) < length) {
      shortWrite = true;
      break;
    }
    bytesRead += chunk;
    bytesWritten += length;
    ++chunkIndex;
  }

  // A cancel or a short write leaves bytesRead behind size, since it advances only after a full
  // write. An empty source skips the loop and passes this test.
  if (bytesRead != size) {
    if (context.Cancel) {
      static_cast<TCentralFileHeader&>(item) = image;
      return false;
    }
    // The deflate call of the chunk that did not fit has run: before the
    // final chunk that leaves an unfinished stream.
    const bool lastChunk = chunkIndex + 1 == prepared.ChunkEnds.size();
    if (shortWrite && !prepared.Stored && !lastChunk) throw ECompressionError();
    RaiseZipError(ZipError::InvalidCompressedSize, context.ComponentName,
                  {static_cast<int64_t>(size), static_cast<int64_t>(bytesRead)});
  }

  SetEntrySizes(image, item, bytesWritten, size, context.Zip64Mode, context.ComponentName);
  image.Crc32 = prepared.Crc32;
  if (size == 0) image.Method = MethodStored;
  static_cast<TCentralFileHeader&>(item) = image;
  return true;
}

// slots_ is sized from jobs_, which must therefore stay declared before it. Neither vector changes
// size afterwards, so workers can keep references into them while unlocked. The budget is 16 MiB
// or 3 MiB per worker, whichever is more: 4 workers get 16 MiB, 8 get 24 MiB.
TDeflatePool::TDeflatePool(int workers, std::vector<TPrepareJob> jobs)
    : jobs_(std::move(jobs)), slots_(jobs_.size()) {
  workers = std::max(workers, 1);
  // Enough for every worker to hold a couple of full chunks ahead.
  budget_ = std::max<uint64_t>(uint64_t{16} << 20, static_cast<uint64_t>(workers) * (uint64_t{3} << 20));
  try {
    for (int i = 0; i < workers; ++i) {
      group_.Start([this] { Work(); });
      ++workers_;
    }
  } catch (...) {
    // No destructor runs for a pool that was never made: the workers
    // started so far are stopped here.
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    workCv_.notify_all();
    group_.Wait();
    throw;
  }
}

// Jobs not yet started are dropped. The flag is set under the mutex so that a worker about to
// sleep cannot miss the wake-up. doneCv_ is not signalled, so no Take may still be waiting.
TDeflatePool::~TDeflatePool() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  workCv_.notify_all();
  group_.Wait();
}

void TDeflatePool::Work() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    // No jobs are added after construction, so once the last is claimed the workers sleep here
    // until stop_ is set.
    workCv_.wait(lock, [&] { return stop_ || nextJob_ < jobs_.size(); });
    if (stop_) return;
    const size_t j = nextJob_++;
    const TPrepareJob& job = jobs_[j];
    TSharedBytes bytes = std::move(jobs_[j].Bytes);
    lock.unlock();

    std::unique_ptr<TPreparedEntry> result;
    uint64_t size = 0;
    uint64_t held = 0;
    std::unique_ptr<platform::TFileStream> file;
    if (bytes)
      size = bytes.size();
    else
      file = OpenSource(job.SourceFileName, size);
    // An unreadable or oversized source skips the work, but its slot is still marked done with an
    // empty result; otherwise Take would wait for it forever.
    if ((bytes || file) && size <= PrepareLimit()) {
      lock.lock();
      ++budgetWaiters_;
      // Letting the writer's next job through prevents a deadlock: later jobs may have used up the
      // budget, and only Take gives bytes back. With 15 of 16 MiB held, a 2 MiB source waits
      // unless it is that job, which may exceed the budget.
      workCv_.wait(lock, [&] { return stop_ || held_ + size <= budget_ || j == nextTaken_; });
      --budgetWaiters_;
      if (stop_) return;
      held_ += size;
      held = size;
      lock.unlock();
      try {
        result = bytes ? std::make_unique<TPreparedEntry>(PrepareEntry(bytes.Span(), job.Level, job.Stored, job.Deflater))
                       : PrepareOpened(*file, size, job.Level, job.Stored, job.Deflater);
      } catch (const std::exception&) {
        // The writer compresses it itself and meets the fault in its place.
        result.reset();
      }
    }
    // The file is closed and the bytes are let go before the slot is marked done, so this worker
    // no longer holds the source when Take returns.
    file.reset();
    bytes.reset();

    lock.lock();
    slots_[j].Result = std::move(result);
    // The charge stays until Take, even when preparing failed, because it is recorded apart from
    // Result.
    slots_[j].Held = held;
    slots_[j].Done = true;
    // A job finished ahead of its turn needs no signal: Take finds Done already set when it gets
    // there.
    if (j == nextTaken_) doneCv_.notify_one();
  }
}

std::unique_ptr<TPreparedEntry> TDeflatePool::Take(const std::string& sourceFileName) {
  std::unique_lock<std::mutex> lock(mutex_);
  // A job whose name is not asked for stays at the head and blocks the later ones, so names must
  // arrive in job order.
  if (nextTaken_ >= jobs_.size() || jobs_[nextTaken_].SourceFileName != sourceFileName) return nullptr;
  const size_t j = nextTaken_;
  doneCv_.wait(lock, [&] { return slots_[j].Done; });
  std::unique_ptr<TPreparedEntry> result = std::move(slots_[j].Result);
  held_ -= slots_[j].Held;
  ++nextTaken_;
  // Bytes given back may let every worker that waits for the budget go on,
  // and the next job's worker may wait for being the writer's; no other
  // worker waits for anything the writer does.
  const bool wakeAll = budgetWaiters_ > 0;
  lock.unlock();
  // Idle workers and those waiting for budget sleep on the same condition variable, so waking just
  // one could reach a worker that cannot go on.
  if (wakeAll) workCv_.notify_all();
  return result;
}

}  // namespace archiver
