// The commit of an update batch: the archive is rewritten in place from the
// first changed entry on. Everything in front of that point stays untouched;
// what lies behind it is parked in a temporary tail file, from which kept
// entries are copied back byte for byte, while new and replaced entries are
// compressed from their sources. A failure or a cancel before the new
// directory stands brings back the old file.
#include <algorithm>
#include <limits>
#include <system_error>
#include <vector>

#include "archiver/ZipArchiver.h"
#include "archiver/ZipCommitJournal.h"
#include "archiver/ZipCompress.h"
#include "archiver/ZipConst.h"
#include "archiver/ZipExcept.h"
#include "archiver/ZipParallel.h"
#include "archiver/ZipRecords.h"
#include "archiver/ZipZlib.h"
#include "platform/CodePage.h"
#include "platform/FileSystem.h"
#include "platform/Path.h"
#include "platform/Stream.h"

namespace archiver {

namespace {

bool IsFolder(const TDirItem& item) { return (item.ExternalAttributes & platform::faDirectory) != 0; }

// Pending items with these operations keep their data: they are copied.
bool IsCopyOperation(uint8_t operation) { return operation == opRename || operation == 7 || operation == 8; }

// Raised when a kept entry is not where its directory record says. Like
// the directory reader's error of the same number, it names no component.
[[noreturn]] void RaiseBadKeptEntry() { RaiseZipError(ZipError::NoLocalHeader); }

// The bytes an entry takes in stream from its local header at `at` on:
// the header, its name and extra field, the data and a data descriptor if
// one follows; 0 when no local header is there. The local header's own
// lengths count, as they may differ from the central record's.
uint64_t EntryExtent(platform::TStream& stream, uint64_t at, const TDirItem& item, TLocalFileHeader& header) {
  const uint64_t size = static_cast<uint64_t>(stream.Size());
  if (at > size || size - at < LocalFileHeaderSize) return 0;
  uint8_t image[LocalFileHeaderSize];
  stream.SetPosition(static_cast<int64_t>(at));
  stream.ReadBuffer(image, sizeof image);
  header = TLocalFileHeader::Unpack(image);
  if (header.Signature != LocalFileHeaderSignature) return 0;

  uint64_t length = LocalFileHeaderSize + header.NameLength + header.ExtraLength;
  const uint64_t compressed = item.ActualCompressedSize();
  if (compressed > size) return length + compressed;
  length += compressed;
  if (header.Flags & FlagDataDescriptor) {
    // Some writers put the CRC and sizes behind the data, with or without
    // the descriptor's signature, sizes in 8 bytes when the header marks
    // Zip64. The descriptor travels with its entry.
    const uint64_t sizesLength =
        (header.CompressedSize == Zip64Marker32 || header.UncompressedSize == Zip64Marker32) ? 16 : 8;
    uint8_t probe[8] = {};
    if (at + length + sizeof probe <= size) {
      stream.SetPosition(static_cast<int64_t>(at + length));
      stream.ReadBuffer(probe, sizeof probe);
      if (GetLE32(probe) == DataDescriptorSignature && GetLE32(probe + 4) == item.Crc32)
        length += 4 + 4 + sizesLength;
      else if (GetLE32(probe) == item.Crc32)
        length += 4 + sizesLength;
      else if (GetLE32(probe) == DataDescriptorSignature)
        length += 4 + 4 + sizesLength;
    }
  }
  return length;
}

}  // namespace

std::string TZipBaseArchiver::ProgressName(const TDirItem& item) const {
  if (item.Operation == opAdd || item.Operation == opMove) return item.SourceFileName;
  return platform::AnsiToUtf8(item.Name);
}

int TZipBaseArchiver::FindFirstChange() {
  const TZipDirArray& rollback = RollbackDir();
  TZipDirArray& current = CurrentDir();
  const int n = std::min(rollback.Count(), current.Count());
  for (int i = 0; i < n; ++i) {
    const TDirItem& item = current.ItemPtr(i);
    if (item.Pending || item.Name != rollback.ItemPtr(i).Name) return i;
  }
  return n;
}

int64_t TZipBaseArchiver::OldDirectoryStart() {
  platform::TStream& archive = *archiveStream_;
  const int64_t size = archive.Size();
  // Without a directory of its own (rebuilt from local headers) the file is
  // appended to as it stands; nothing in it is known to be expendable.
  if (!oldDirectoryValid_) return size;
  if (RollbackDir().Count() == 0) return std::min<int64_t>(static_cast<int64_t>(directory_->PrefixSize()), size);

  // Back from the end record, where the reader found it (bytes may follow
  // it) or the last commit wrote it, over the Zip64 records if any.
  int64_t p = directory_->EndRecordPosition();
  if (p < 0 || p > size) return size;
  uint64_t directorySize = directory_->EndRecord().DirectorySize;
  if (p >= static_cast<int64_t>(Zip64LocatorSize)) {
    uint8_t image[Zip64LocatorSize];
    archive.SetPosition(p - static_cast<int64_t>(Zip64LocatorSize));
    archive.ReadBuffer(image, sizeof image);
    if (GetLE32(image) == Zip64LocatorSignature) {
      p -= static_cast<int64_t>(Zip64LocatorSize + Zip64EndRecordSize);
      directorySize = directory_->Zip64EndRecord().DirectorySize;
    }
  }
  if (p < 0) return size;
  return directorySize > static_cast<uint64_t>(p) ? 0 : p - static_cast<int64_t>(directorySize);
}

int64_t TZipBaseArchiver::PlanRewrite(int& firstChange) {
  const TZipDirArray& rollback = RollbackDir();
  const int n = rollback.Count();
  platform::TStream& archive = *archiveStream_;
  const int64_t size = archive.Size();
  auto offsetOf = [&](int i) {
    return static_cast<int64_t>(std::min<uint64_t>(rollback.ItemPtr(i).ActualLocalHeaderOffset(),
                                                   static_cast<uint64_t>(size)));
  };
  // start[k]: where the rewrite begins when it begins with entry k: the
  // lowest offset of the entries from k on (the old directory for k = n).
  // Directory order need not be file order, so the lowest is taken rather
  // than entry k's own offset; otherwise a later entry lying in front of it
  // would be cut off without being saved.
  std::vector<int64_t> start(static_cast<size_t>(n) + 1);
  start[static_cast<size_t>(n)] = OldDirectoryStart();
  for (int i = n - 1; i >= 0; --i)
    start[static_cast<size_t>(i)] = std::min(offsetOf(i), start[static_cast<size_t>(i) + 1]);

  // An entry in front of the rewrite start stays where it is, so it must
  // lie wholly in front of it, its data included, or cutting the file would
  // destroy it: start earlier until that holds. A damaged directory can
  // give a later entry an offset inside an earlier entry's data.
  // The central figures give a lower bound of each end without reading;
  // only an entry that might reach the start has its local header read,
  // whose name and extra field may be longer than the central ones. An
  // entry that claims more than the file holds cannot be read whole as it
  // stands, so cutting it loses nothing; moving it would fail the commit.
  constexpr uint64_t kMostUnseen = 2 * 0xFFFFull + 4 + 4 + 16;  // name, extra, descriptor
  const uint64_t fileSize = static_cast<uint64_t>(size);
  auto lowerEnd = [&](int i) {
    const uint64_t compressed = std::min<uint64_t>(rollback.ItemPtr(i).ActualCompressedSize(), fileSize + 1);
    return static_cast<uint64_t>(offsetOf(i)) + LocalFileHeaderSize + compressed;
  };
  std::vector<int64_t> exactEnd(static_cast<size_t>(n), -1);
  auto reaches = [&](int i, int64_t at) {
    const uint64_t bound = lowerEnd(i);
    if (bound > fileSize) return false;
    if (bound + kMostUnseen <= static_cast<uint64_t>(at)) return false;
    int64_t& end = exactEnd[static_cast<size_t>(i)];
    if (end < 0) {
      const uint64_t offset = static_cast<uint64_t>(offsetOf(i));
      TLocalFileHeader header;
      const uint64_t length = EntryExtent(archive, offset, rollback.ItemPtr(i), header);
      // Without a local header nothing there reads, and moving it would fail.
      end = static_cast<int64_t>(length == 0 ? 0 : offset + length);
    }
    return end > at && static_cast<uint64_t>(end) <= fileSize;
  };
  std::vector<int64_t> maxBefore(static_cast<size_t>(n) + 1, -1);
  std::vector<uint64_t> maxReach(static_cast<size_t>(n) + 1, 0);
  for (int i = 0; i < n; ++i) {
    maxBefore[static_cast<size_t>(i) + 1] = std::max(maxBefore[static_cast<size_t>(i)], offsetOf(i));
    maxReach[static_cast<size_t>(i) + 1] = std::max(maxReach[static_cast<size_t>(i)], lowerEnd(i) + kMostUnseen);
  }
  int k = std::min(firstChange, n);
  while (k > 0) {
    const int64_t at = start[static_cast<size_t>(k)];
    bool overlap = maxBefore[static_cast<size_t>(k)] >= at;
    if (maxReach[static_cast<size_t>(k)] > static_cast<uint64_t>(at))
      for (int i = 0; i < k && !overlap; ++i) overlap = reaches(i, at);
    if (!overlap) break;
    --k;
  }
  firstChange = k;
  return start[static_cast<size_t>(k)];
}

std::string TZipBaseArchiver::MakeTempName() {
  return platform::CreateTempFile(tempDir_.empty() ? platform::SystemTempDir() : tempDir_, "FC");
}

void TZipBaseArchiver::SaveTail(int64_t offset) {
  // Measured before the tail file exists: between its making and its
  // marker, a kill would leave it behind unknown to anyone.
  platform::TStream& archive = *archiveStream_;
  const int64_t count = archive.Size() - offset;
  const bool durable = options_.FlushBuffers();
  if (scratchArchive_ && count <= ScratchTailLimit) {
    // Nothing outlives a kill that needs the tail: the archive goes too.
    tailName_.clear();
    tailStream_ = std::make_unique<platform::TMemoryStream>();
  } else {
    const std::string name = MakeTempName();
    if (name.empty()) {
      const std::string dir = tempDir_.empty() ? platform::SystemTempDir() : tempDir_;
      RaiseZipError(19, name_, {dir + "/FC"});
    }
    tailName_ = name;
    tailStream_ = std::make_unique<platform::TFileStream>(name, platform::TFileMode::fmCreate);
    if (auto* file = dynamic_cast<platform::TFileStream*>(&archive)) {
      journal_ = std::make_unique<TCommitJournal>(file->FileName(), name, durable);
      journal_->Saving(archive, offset, count);
    }
  }
  archive.SetPosition(offset);
  // Copied through a buffer of its own for the CRC the marker records.
  uint32_t crc = 0xFFFFFFFF;
  std::vector<uint8_t> buffer(static_cast<size_t>(std::clamp<int64_t>(count, 1, 1 << 16)));
  for (int64_t left = count; left > 0;) {
    const size_t n = static_cast<size_t>(std::min<int64_t>(left, static_cast<int64_t>(buffer.size())));
    archive.ReadBuffer(buffer.data(), n);
    tailStream_->WriteBuffer(buffer.data(), n);
    Crc32Update(buffer.data(), static_cast<int64_t>(n), crc);
    left -= static_cast<int64_t>(n);
  }
  if (journal_) {
    if (durable) tailStream_->Flush();
    journal_->Saved(crc ^ 0xFFFFFFFF);
  }
}

void TZipBaseArchiver::RestoreTail() {
  if (!tailStream_) RaiseZipError(ZipError::NoTailFile, name_);
  platform::TStream& archive = *archiveStream_;
  archive.SetPosition(tailStart_);
  archive.SetSize(tailStart_);
  const int64_t count = tailStream_->Size();
  tailStream_->SetPosition(0);
  try {
    if (count > 0) archive.CopyFrom(*tailStream_, count);
    DrainArchive();
  } catch (...) {
    // The tail file now holds the only copy of the old entries: it stays
    // on disk instead of being deleted with the failed commit, and so does
    // the marker that points at it, for the next Open.
    tailStream_.reset();
    tailName_.clear();
    journal_.reset();
    throw;
  }
  DropTail();
}

void TZipBaseArchiver::DropTail() {
  // The tail goes before its marker: the archive is whole at this point
  // (the commit stands, or is undone, or never cut it), so a marker whose
  // tail is gone only tells the next Open to leave the archive as it is,
  // whereas a kill between the two the other way round would leave a full
  // copy of the archive's tail in the temporary folder for good.
  tailStream_.reset();
  if (!tailName_.empty()) platform::DeleteFile(tailName_);
  tailName_.clear();
  if (journal_) journal_->Close();
  journal_.reset();
}

void TZipBaseArchiver::Rollback() {
  CurrentDir().Assign(RollbackDir());
  if (!archiveStream_) return;
  // A directory write that failed half-way has changed what the manager
  // knows of the end records; the file goes back, and so does that.
  directory_->RestoreEndState(endState_);
  if (tailStream_) {
    RestoreTail();
    return;
  }
  platform::TStream& archive = *archiveStream_;
  archive.SetPosition(tailStart_);
  archive.SetSize(tailStart_);
  // A file that had no directory of its own is left as it was.
  if (oldDirectoryValid_) directory_->WriteDirectory(true);
  DrainArchive();
}

void TZipBaseArchiver::CloseSource(TDirItem& item) {
  if (item.SourceStream) {
    item.SourceStream->SetPosition(sourceStreamPosition_);
    return;
  }
  sourceStream_.reset();
}

void TZipBaseArchiver::CommitUpdate() {
  if (batchLevel_ <= 0) return;
  batchLevel_ = 0;
  if (!directory_) return;

  TZipDirArray& current = CurrentDir();
  TZipDirArray& rollback = RollbackDir();
  FDoneCount = 0;
  FPendingCount = 0;
  FCancel = false;
  FProgressOn = true;
  rollbackNames_.clear();
  rollbackNamesBuilt_ = false;
  TZipProcessOperation batchOperation = TZipProcessOperation::poNothing;
  for (int i = 0; i < current.Count(); ++i) {
    const TDirItem& item = current.ItemPtr(i);
    if (!item.Pending) continue;
    if (FPendingCount == 0) batchOperation = static_cast<TZipProcessOperation>(item.Operation);
    ++FPendingCount;
  }

  int firstChange = FindFirstChange();
  endState_ = directory_->EndState();
  DoOverallProgress(0, batchOperation, TZipProgressPhase::ppStart, FCancel);
  if (FCancel) {
    // Nothing is written; the unwritten items must not pass for entries.
    current.Assign(rollback);
    FProgressOn = false;
    return;
  }

  platform::TStream& archive = *archiveStream_;
  tailStart_ = PlanRewrite(firstChange);
  // Also a pure append parks what it cuts off (the old directory, the end
  // record and whatever follows it) in a tail file: a failed commit then
  // puts those bytes back as they were, and one ended by a kill can be
  // undone from them.
  {
    try {
      SaveTail(tailStart_);
    } catch (...) {
      // The file is untouched; an incomplete tail must not be restored.
      DropTail();
      current.Assign(rollback);
      throw;
    }
  }

  action_ = TZipAction::uaSkip;
  bool directoryWritten = false;
  // Workers deflate the new entries ahead while this thread writes them in
  // order; the pool ends with the commit, on every path.
  std::unique_ptr<TDeflatePool> pool = StartDeflatePool(firstChange);
  struct TPoolRelease {
    TZipBaseArchiver& Owner;
    ~TPoolRelease() {
      Owner.pool_ = nullptr;
      Owner.prepared_.reset();
    }
  } poolRelease{*this};
  pool_ = pool.get();
  try {
    archive.SetPosition(tailStart_);
    archive.SetSize(tailStart_);

    int i = firstChange;
    while (i < current.Count() && !FCancel) {
      bool written = true;
      do {
        action_ = TZipAction::uaSkip;
        written = true;
        const TDirItem& item = current.ItemPtr(i);
        if (item.Pending && !IsCopyOperation(item.Operation))
          written = WriteNewEntry(i);
        else
          CopyKeptEntry(i);
      } while (action_ == TZipAction::uaRetry);
      if (action_ == TZipAction::uaAbort || FCancel) break;

      TDirItem& item = current.ItemPtr(i);
      if (written) {
        if (item.Pending) ++FDoneCount;
        // Bytes held in memory for this entry are not needed again.
        if (!memorySources_.empty()) memorySources_.erase(item.SourceFileName);
        ++i;
      } else if (item.Operation == opAdd || (item.Operation == opMove && FindOldEntry(i) < 0)) {
        current.Delete(i);
      } else {
        CopyKeptEntry(i);  // the old entry comes back
        ++i;
      }
    }

    if (!FCancel && action_ != TZipAction::uaAbort) {
      directory_->WriteDirectory(true);
      DrainArchive();
      directoryWritten = true;
      oldDirectoryValid_ = true;
      DropTail();
    }
  } catch (...) {
    if (!directoryWritten) Rollback();
    FProgressOn = false;
    throw;
  }

  if (!directoryWritten) {
    Rollback();
    FProgressOn = false;
    return;
  }

  // The new archive stands from here on: a cancel or an abort now keeps it.
  DeleteMovedSources();
  bool cancel = false;
  DoOverallProgress(100, batchOperation, TZipProgressPhase::ppEnd, cancel);
  FProgressOn = false;
  if (options_.FlushBuffers()) FlushArchive();
}

TZipDeflater TZipBaseArchiver::DeflaterFor(const TDirItem& item) const {
  if (item.Method == MethodStored || item.CompressionMode <= 0) return TZipDeflater::dfZlib;
  return deflater_;
}

bool TZipBaseArchiver::PreparedFits(const TPreparedEntry& prepared, const TDirItem& item) const {
  const bool stored = item.Method == MethodStored;
  // An empty source is written the same way by either deflater.
  return prepared.Level == item.CompressionMode && prepared.Stored == stored &&
         (stored || prepared.SourceSize == 0 || prepared.Deflater == DeflaterFor(item));
}

bool TZipBaseArchiver::SourceHolds(platform::TStream& source, const TPreparedEntry& prepared) {
  // A file the caller prepared has been on disk since: what is written must
  // be what it holds now, so its bytes are checked (reading is cheap beside
  // deflating them). A source too large to hold is compressed as usual.
  if (prepared.SourceSize > TDeflatePool::PrepareLimit()) return false;
  std::vector<uint8_t> bytes(static_cast<size_t>(prepared.SourceSize));
  source.SetPosition(0);
  const bool whole = source.Read(bytes.data(), bytes.size()) == bytes.size();
  source.SetPosition(0);
  uint32_t crc = 0xFFFFFFFF;
  Crc32Update(bytes.data(), static_cast<int64_t>(bytes.size()), crc);
  return whole && ~crc == prepared.Crc32;
}

std::unique_ptr<TDeflatePool> TZipBaseArchiver::StartDeflatePool(int firstChange) {
  const int threads = ResolveThreads(threads_);
  if (threads <= 1) return nullptr;
  std::vector<TPrepareJob> jobs;
  TZipDirArray& current = CurrentDir();
  for (int i = firstChange; i < current.Count(); ++i) {
    const TDirItem& item = current.ItemPtr(i);
    if (!item.Pending || IsCopyOperation(item.Operation) || IsFolder(item) || item.SourceStream) continue;
    // What the caller has deflated already is not deflated again.
    if (preparedFiles_ && preparedFiles_->count(platform::ExpandFileName(item.SourceFileName))) continue;
    jobs.push_back({item.SourceFileName, item.CompressionMode, item.Method == MethodStored, MemorySource(item),
                    DeflaterFor(item)});
  }
  if (jobs.size() < 2) return nullptr;
  try {
    return std::make_unique<TDeflatePool>(threads, std::move(jobs));
  } catch (const std::system_error&) {
    return nullptr;  // no threads to be had: the writer deflates alone
  }
}

void TZipBaseArchiver::FlushArchive() {
  if (archiveStream_) archiveStream_->Flush();
}

void TZipBaseArchiver::DrainArchive() {
  if (auto* file = dynamic_cast<platform::TFileStream*>(archiveStream_.get())) file->Drain();
}

void TZipBaseArchiver::DeleteMovedSources() {
  TZipDirArray& current = CurrentDir();
  for (int i = 0; i < current.Count(); ++i) {
    const TDirItem& item = current.ItemPtr(i);
    if (!item.Pending || item.Operation != opMove || IsFolder(item)) continue;
    for (;;) {
      if (platform::DeleteFile(item.SourceFileName)) break;
      const EZipException error(ZipError::CannotDeleteSource, {item.SourceFileName}, name_);
      TZipAction action = TZipAction::uaSkip;
      DoProcessFileFailure(item.SourceFileName, TZipProcessOperation::poMove, error.NativeError(),
                           error.ErrorCode(), error.what(), action);
      if (action == TZipAction::uaRetry) continue;
      if (action == TZipAction::uaAbort) return;
      break;
    }
  }
}

TCompressContext TZipBaseArchiver::MakeCompressContext() {
  TCompressContext context;
  context.Zip64Mode = FZip64Mode;
  context.ComponentName = name_;
  context.ProgressOn = FProgressOn;
  context.DoneCount = FDoneCount;
  context.PendingCount = FPendingCount;
  context.FileProgress = [this](const std::string& fileName, double progress,
                                TZipProcessOperation operation, TZipProgressPhase phase,
                                bool& cancel) { DoFileProgress(fileName, progress, operation, phase, cancel); };
  context.OverallProgress = [this](double progress, TZipProcessOperation operation,
                                   TZipProgressPhase phase,
                                   bool& cancel) { DoOverallProgress(progress, operation, phase, cancel); };
  context.Cancel = FCancel;
  return context;
}

namespace {

// Takes what a prepared entry's chunks would write and keeps only its
// length: the record is written from the entry's own bytes.
class TCountingSink : public platform::TStream {
 public:
  size_t Read(void*, size_t) override { return 0; }
  size_t Write(const void*, size_t count) override {
    end_ = std::max(end_, at_ += static_cast<int64_t>(count));
    return count;
  }
  int64_t Seek(int64_t offset, platform::TSeekOrigin origin) override {
    const int64_t from = origin == platform::TSeekOrigin::soBeginning ? 0
                         : origin == platform::TSeekOrigin::soCurrent ? at_
                                                                      : end_;
    if (from + offset < 0) throw platform::EStreamError("Ошибка позиционирования в потоке");
    return at_ = from + offset;
  }
  void SetSize(int64_t size) override {
    end_ = size;
    at_ = std::min(at_, size);
  }

 private:
  int64_t at_ = 0;
  int64_t end_ = 0;
};

// Runs one entry's step with the component's context; whatever the step
// does, a cancel its handlers asked for reaches the component.
template <class Step>
bool WithContext(TCompressContext context, bool& cancel, Step step) {
  try {
    const bool done = step(context);
    cancel = context.Cancel;
    return done;
  } catch (...) {
    cancel = context.Cancel;
    throw;
  }
}

}  // namespace

bool TZipBaseArchiver::CompressEntry(platform::TStream& source, platform::TStream& output,
                                     TDirItem& item) {
  return WithContext(MakeCompressContext(), FCancel, [&](TCompressContext& context) {
    return archiver::CompressEntry(source, output, item, context);
  });
}

bool TZipBaseArchiver::WritePreparedEntry(const TPreparedEntry& prepared, platform::TStream& output,
                                          TDirItem& item) {
  return WithContext(MakeCompressContext(), FCancel, [&](TCompressContext& context) {
    return archiver::WritePreparedEntry(prepared, output, item, context);
  });
}

bool TZipBaseArchiver::WriteNewEntry(int index) {
  TDirItem& item = CurrentDir().ItemPtr(index);
  const auto operation = static_cast<TZipProcessOperation>(item.Operation);
  UpdateMethod();
  const std::string progressName = ProgressName(item);
  DoFileProgress(progressName, 0, operation, TZipProgressPhase::ppStart, FCancel);
  if (FCancel) return false;
  prepared_.reset();
  preparedByCaller_ = false;
  if (pool_ && !item.SourceStream && !IsFolder(item)) prepared_ = pool_->Take(item.SourceFileName);
  if (!prepared_ && preparedFiles_ && !item.SourceStream && !IsFolder(item)) {
    const auto found = preparedFiles_->find(platform::ExpandFileName(item.SourceFileName));
    if (found != preparedFiles_->end()) {
      prepared_ = found->second;
      // Made from the very bytes this entry is held as: those cannot have
      // changed since, so nothing needs reading again.
      preparedByCaller_ = IsFolder(item) || !prepared_->MadeFrom.Of(MemorySource(item));
    }
  }

  platform::TStream& archive = *archiveStream_;
  const int64_t headerPosition = archive.Position();
  try {
    // A worker read this file whole a moment ago: its record goes out in
    // one write, without opening the file again.
    if (prepared_ && !preparedByCaller_ && WritePreparedRecord(item, *prepared_)) {
      prepared_.reset();
      if (FCancel) return false;
      DoFileProgress(progressName, 100, operation, TZipProgressPhase::ppEnd, FCancel);
      return true;
    }
    platform::TStream* source = nullptr;
    if (item.SourceStream) {
      sourceStreamPosition_ = item.SourceStream->Position();
      item.SourceStream->SetPosition(item.SourceStreamStart);
      source = item.SourceStream.get();
    } else if (const TMemoryBytes bytes = IsFolder(item) ? TMemoryBytes() : MemorySource(item)) {
      sourceStream_ = std::make_unique<platform::TMemoryStream>(std::vector<uint8_t>(bytes.begin(), bytes.end()));
      source = sourceStream_.get();
    } else if (!IsFolder(item)) {
      try {
        sourceStream_ = std::make_unique<platform::TFileStream>(item.SourceFileName,
                                                                platform::TFileMode::fmOpenRead);
      } catch (const platform::EStreamError&) {
        RaiseZipError(ZipError::CannotOpenSource, name_, {item.SourceFileName});
      }
      source = sourceStream_.get();
    }
    WriteEntryRecord(item, source);
    if (FCancel) {
      CloseSource(item);
      return false;
    }
    archive.Seek(0, platform::TSeekOrigin::soEnd);
    CloseSource(item);
  } catch (const EZipException& error) {
    CloseSource(item);
    // What the failed attempt wrote is cut off again: a retry or the next
    // entry starts where this one started.
    archive.SetSize(headerPosition);
    const std::string failedName =
        item.Operation == opReplace ? platform::AnsiToUtf8(item.Name) : item.SourceFileName;
    DoProcessFileFailure(failedName, operation, error.NativeError(), error.ErrorCode(), error.what(),
                         action_);
    return false;
  } catch (...) {
    CloseSource(item);
    throw;
  }
  DoFileProgress(progressName, 100, operation, TZipProgressPhase::ppEnd, FCancel);
  return true;
}

bool TZipBaseArchiver::WritePreparedRecord(TDirItem& item, const TPreparedEntry& prepared) {
  platform::TStream& archive = *archiveStream_;
  const int64_t headerPosition = archive.Position();
  // Records with Zip64 fields take the general way.
  if (FZip64Mode == TZip64Mode::zmAlways || static_cast<uint64_t>(headerPosition) >= Zip64Marker32 ||
      prepared.SourceSize >= Zip64Marker32 || !PreparedFits(prepared, item))
    return false;
  // As in WriteEntryRecord: a replacement may keep its entry's name bytes.
  const std::string stored = item.StoredName                 ? *item.StoredName
                             : options_.OEMFileNames() ? platform::AnsiToOem(item.Name)
                                                       : item.Name;
  if (stored.size() > std::numeric_limits<uint16_t>::max()) return false;

  // The reports come first, as a writer compressing chunk by chunk gives
  // them; a cancel among them writes nothing (the commit rolls back).
  TCompressContext context = MakeCompressContext();
  TDirItem finished = item;
  TCountingSink data;
  bool done = false;
  try {
    done = archiver::WritePreparedEntry(prepared, data, finished, context);
  } catch (...) {
    FCancel = context.Cancel;
    throw;
  }
  FCancel = context.Cancel;
  if (!done) return true;

  static_cast<TCentralFileHeader&>(item) = finished;
  item.NeedsZip64 = false;
  item.LocalHeaderOffset = static_cast<uint32_t>(headerPosition);
  const uint16_t version = options_.OEMFileNames() ? VersionOemNames : VersionAnsiNames;
  item.VersionNeeded = version;
  item.VersionMadeBy = version;

  TLocalFileHeader header;
  header.VersionNeeded = version;
  header.Flags = item.Flags;
  header.Method = item.Method;
  header.ModTime = item.ModTime;
  header.ModDate = item.ModDate;
  header.Crc32 = item.Crc32;
  header.CompressedSize = item.CompressedSize;
  header.UncompressedSize = static_cast<uint32_t>(prepared.SourceSize);
  header.NameLength = static_cast<uint16_t>(stored.size());
  header.ExtraLength = 0;
  const auto image = header.Pack();
  std::vector<uint8_t> record;
  record.reserve(image.size() + stored.size() + prepared.Data.size());
  record.insert(record.end(), image.begin(), image.end());
  record.insert(record.end(), stored.begin(), stored.end());
  record.insert(record.end(), prepared.Data.begin(), prepared.Data.end());
  const size_t written = archive.Write(record.data(), record.size());
  item.StoredName = stored;
  if (written == record.size()) return true;

  // Cut short: the error the header's or that chunk's own write would
  // have raised.
  const size_t head = image.size() + stored.size();
  if (written < head) RaiseZipError(ZipError::WriteFailed, name_);
  size_t chunk = 0;
  while (chunk + 1 < prepared.ChunkEnds.size() && prepared.ChunkEnds[chunk] <= written - head) ++chunk;
  if (!prepared.Stored && chunk + 1 < prepared.ChunkEnds.size()) throw ECompressionError();
  const uint64_t before = static_cast<uint64_t>(chunk) * CompressChunkCapacity(prepared.Level);
  RaiseZipError(ZipError::InvalidCompressedSize, name_,
                {static_cast<int64_t>(prepared.SourceSize), static_cast<int64_t>(before)});
}

void TZipBaseArchiver::WriteEntryRecord(TDirItem& item, platform::TStream* source) {
  platform::TStream& archive = *archiveStream_;
  item.NeedsZip64 = false;

  const int64_t headerPosition = archive.Position();
  const bool always = FZip64Mode == TZip64Mode::zmAlways;
  if (static_cast<uint64_t>(headerPosition) >= Zip64Marker32 || always) {
    item.NeedsZip64 = true;
    item.LocalHeaderOffset = Zip64Marker32;
    item.Zip64LocalHeaderOffset = static_cast<uint64_t>(headerPosition);
  } else {
    item.LocalHeaderOffset = static_cast<uint32_t>(headerPosition);
  }

  const uint64_t sourceSize = source ? static_cast<uint64_t>(source->Size()) : 0;
  if (sourceSize >= Zip64Marker32) item.NeedsZip64 = true;
  const bool sizesMarked = source != nullptr && (sourceSize >= Zip64Marker32 || always);

  const uint16_t version = item.NeedsZip64 ? VersionZip64
                           : options_.OEMFileNames() ? VersionOemNames
                                                     : VersionAnsiNames;
  item.VersionNeeded = version;
  item.VersionMadeBy = version;

  // A replacement that kept the name bytes of the entry it replaces (see
  // the adding of files) is written under them.
  const std::string stored = item.StoredName                 ? *item.StoredName
                             : options_.OEMFileNames() ? platform::AnsiToOem(item.Name)
                                                       : item.Name;
  if (stored.size() > std::numeric_limits<uint16_t>::max()) RaiseZipError(ZipError::WriteFailed, name_);

  TLocalFileHeader header;
  header.VersionNeeded = version;
  header.Flags = item.Flags;
  header.Method = item.Method;
  header.ModTime = item.ModTime;
  header.ModDate = item.ModDate;
  header.Crc32 = item.Crc32;
  header.CompressedSize = 0;
  header.UncompressedSize = sizesMarked ? Zip64Marker32 : static_cast<uint32_t>(sourceSize);
  header.NameLength = static_cast<uint16_t>(stored.size());
  header.ExtraLength = sizesMarked ? static_cast<uint16_t>(LocalZip64FieldSize) : 0;

  if (FZip64Mode == TZip64Mode::zmDisabled && item.NeedsZip64) {
    CloseSource(item);
    RaiseZipError(ZipError::Zip64NeededBeforeData, name_, {item.SourceFileName});
  }

  WriteRecord(archive, header, name_);
  WriteRecordBytes(archive, stored.data(), stored.size(), name_);
  item.StoredName = stored;
  if (sizesMarked) {
    // Room for the Zip64 field, filled once the sizes are known.
    const std::array<uint8_t, LocalZip64FieldSize> room{};
    WriteRecordBytes(archive, room.data(), room.size(), name_);
  }
  if (!source) return;

  // What a worker made from this file stands in for compressing it here
  // when it was made from a file of the size the header now carries.
  std::shared_ptr<const TPreparedEntry> prepared = std::move(prepared_);
  bool usePrepared = prepared && prepared->SourceSize == sourceSize && PreparedFits(*prepared, item) &&
                     (!preparedByCaller_ || SourceHolds(*source, *prepared));
  // One stream of the whole source needs the whole source at once; a
  // source that cannot be read whole is left to the ordinary way, which
  // reports it.
  if (!usePrepared && !item.SourceStream && DeflatesWholeSource(DeflaterFor(item)) && sourceSize > 0 &&
      sourceSize <= TDeflatePool::PrepareLimit()) {
    prepared = PrepareStreamEntry(*source, sourceSize, item.CompressionMode, false, DeflaterFor(item));
    usePrepared = prepared != nullptr;
  }
  if (!(usePrepared ? WritePreparedEntry(*prepared, archive, item) : CompressEntry(*source, archive, item)))
    return;
  header.Crc32 = item.Crc32;
  header.CompressedSize = item.CompressedSize;
  header.Method = item.Method;
  archive.SetPosition(headerPosition);
  WriteRecord(archive, header, name_);
  archive.Seek(static_cast<int64_t>(stored.size()), platform::TSeekOrigin::soCurrent);
  if (sizesMarked) {
    const auto field = PackLocalZip64Field(item.ActualUncompressedSize(), item.ActualCompressedSize());
    WriteRecordBytes(archive, field.data(), field.size(), name_);
  }
}

int TZipBaseArchiver::FindOldEntry(int index) {
  TZipDirArray& rollback = RollbackDir();
  const TDirItem& item = CurrentDir().ItemPtr(index);
  const bool renamed = item.Pending && item.Operation == opRename;
  const bool replaced = item.Pending && (item.Operation == opReplace || item.Operation == opMove);

  // Existing entries keep their positions, so the entry at the same index
  // is the one meant; looking up by name alone would take the first of two
  // entries of the same name twice, or miss a replacement whose name
  // differs from the old one in letter case.
  if (index < rollback.Count()) {
    const std::string& oldName = rollback.ItemPtr(index).Name;
    if (oldName == item.Name || (renamed && oldName == item.OldName) ||
        (replaced && platform::AnsiLowerCase(oldName) == platform::AnsiLowerCase(item.Name)))
      return index;
  }
  if (!rollbackNamesBuilt_) {
    for (int i = 0; i < rollback.Count(); ++i) rollbackNames_.emplace(rollback.ItemPtr(i).Name, i);
    rollbackNamesBuilt_ = true;
  }
  int old = -1;
  auto found = rollbackNames_.find(item.Name);
  if (found != rollbackNames_.end()) old = found->second;
  if (renamed) {
    auto byOld = rollbackNames_.find(item.OldName);
    if (byOld != rollbackNames_.end() && (old < 0 || byOld->second < old)) old = byOld->second;
  }
  return old;
}

void TZipBaseArchiver::CopyKeptEntry(int index) {
  TZipDirArray& current = CurrentDir();
  TZipDirArray& rollback = RollbackDir();
  TDirItem& item = current.ItemPtr(index);
  const bool renamed = item.Pending && item.Operation == opRename;
  const bool skippedReplacement = item.Pending && (item.Operation == opReplace || item.Operation == opMove);

  const int old = FindOldEntry(index);
  if (old < 0) RaiseZipError(ZipError::KeptEntryMissing, name_);

  const TDirItem& oldItem = rollback.ItemPtr(old);
  if (skippedReplacement) current.SetItem(index, oldItem);
  TDirItem& kept = current.ItemPtr(index);

  platform::TStream& archive = *archiveStream_;
  const int64_t newPosition = archive.Position();
  kept.SetActualLocalHeaderOffset(static_cast<uint64_t>(newPosition));

  // The record's extent comes from the file; every figure is checked
  // against what the tail file really holds.
  if (!tailStream_) RaiseBadKeptEntry();
  platform::TStream& tail = *tailStream_;
  const int64_t tailSize = tail.Size();
  const uint64_t oldOffset = oldItem.ActualLocalHeaderOffset();
  if (oldOffset < static_cast<uint64_t>(tailStart_)) RaiseBadKeptEntry();
  const uint64_t at = oldOffset - static_cast<uint64_t>(tailStart_);
  if (at + LocalFileHeaderSize > static_cast<uint64_t>(tailSize)) RaiseBadKeptEntry();

  TLocalFileHeader header;
  const uint64_t length = EntryExtent(tail, at, oldItem, header);
  if (length == 0 || at + length > static_cast<uint64_t>(tailSize)) RaiseBadKeptEntry();

  if (renamed && kept.Name != oldItem.Name) {
    // Only the name in the local header changes.
    const std::string stored = options_.OEMFileNames() ? platform::AnsiToOem(kept.Name) : kept.Name;
    if (stored.size() > std::numeric_limits<uint16_t>::max()) RaiseZipError(ZipError::WriteFailed, name_);
    const uint64_t skip = LocalFileHeaderSize + header.NameLength;
    header.NameLength = static_cast<uint16_t>(stored.size());
    WriteRecord(archive, header, name_);
    WriteRecordBytes(archive, stored.data(), stored.size(), name_);
    kept.StoredName = stored;
    kept.NameInexact = false;
    tail.SetPosition(static_cast<int64_t>(at + skip));
    archive.CopyFrom(tail, static_cast<int64_t>(length - skip));
    return;
  }
  tail.SetPosition(static_cast<int64_t>(at));
  archive.CopyFrom(tail, static_cast<int64_t>(length));
}

}  // namespace archiver
