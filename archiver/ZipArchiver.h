// The archive component: TZipBaseArchiver opens one ZIP archive file, keeps
// its directory in memory, takes changes in batches (BeginUpdate/EndUpdate)
// and writes each finished batch into the file in place (the commit).
// TZipArchiver is the ZIP-format component the book builder uses.
//
// One thread drives a component; its events run on that thread. The only
// shared state is ArchiverLock, held while files are added because that
// changes the process's current folder.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "archiver/SharedBytes.h"
#include "archiver/ZipDirManager.h"
#include "archiver/ZipDirectory.h"
#include "archiver/ZipOptions.h"
#include "archiver/ZipSmallest.h"
#include "platform/SystemFile.h"

namespace platform {
class TStream;
class TFileStream;
struct TSearchRec;
}  // namespace platform

namespace archiver {

// Process-wide lock of the archiver; AddFiles holds it while it changes the
// current folder, so that two components never search at the same moment.
extern std::recursive_mutex ArchiverLock;

class TZipBaseArchiver;
class TCommitJournal;
class TDeflatePool;
struct TPreparedEntry;
struct TCompressContext;
struct TMemoryFile;

// Event types. Arguments marked in/out are passed by reference; file names
// are UTF-8 (disk paths as the file system gives them, stored names
// converted from ANSI).
using TNotifyEvent = std::function<void(TZipBaseArchiver& sender)>;
using TZipProgressEvent = std::function<void(TZipBaseArchiver& sender, double progress,
                                             TZipProcessOperation operation,
                                             TZipProgressPhase phase, bool& cancel)>;
using TZipFileProgressEvent =
    std::function<void(TZipBaseArchiver& sender, const std::string& fileName, double progress,
                       TZipProcessOperation operation, TZipProgressPhase phase, bool& cancel)>;
using TZipCopyTempFileProgressEvent = std::function<void(
    TZipBaseArchiver& sender, double progress, TZipProgressPhase phase, bool& cancel)>;
using TZipConfirmOverwriteEvent =
    std::function<void(TZipBaseArchiver& sender, const std::string& sourceFileName,
                       std::string& destFileName, bool& confirm)>;
using TZipConfirmProcessFileEvent =
    std::function<void(TZipBaseArchiver& sender, const std::string& fileName,
                       TZipProcessOperation operation, bool& confirm)>;
using TZipOnPasswordEvent =
    std::function<void(TZipBaseArchiver& sender, const std::string& fileName,
                       std::string& newPassword, bool& skipFile)>;
using TZipProcessFileFailureEvent = std::function<void(
    TZipBaseArchiver& sender, const std::string& fileName, TZipProcessOperation operation,
    int nativeError, int errorCode, const std::string& errorMessage, TZipAction& action)>;
// Volume requests of multi-volume archives: the volume number (where one
// applies), the volume's file name in/out, Cancel in/out.
using TZipRequestVolumeEvent = std::function<void(
    TZipBaseArchiver& sender, int volumeNumber, std::string& volumeFileName, bool& cancel)>;
using TZipDiskFullEvent =
    std::function<void(TZipBaseArchiver& sender, int volumeNumber, int64_t sizeRequired,
                       int64_t sizeAvailable, std::string& volumeFileName, bool& cancel)>;
using TZipProcessVolumeFailureEvent =
    std::function<void(TZipBaseArchiver& sender, int volumeNumber, bool& cancel)>;
using TZipOnStoreFileEvent =
    std::function<void(TZipBaseArchiver& sender, std::string& fileName, uint32_t& fileAttr,
                       std::string& comment, const std::string& originalFileName)>;
using TZipOnExtractFileEvent =
    std::function<void(TZipBaseArchiver& sender, std::string& fileName, uint32_t& fileAttr,
                       const std::string& comment)>;

// Volume numbering of multi-volume archives (0 and 0 for a single file).
struct TZipVolumeNumberInfo {
  int VolumeNumber = 0;
  int LastVolumeNumber = 0;
};

// How the archive file is (to be) opened.
enum class TZipStreamMode {
  stCreate,     // make a new file, or empty an existing one; read and write
  stReadWrite,  // an existing file; others may read but not write
  stReadOnly,   // an existing file; others may read and write
};

class TZipBaseArchiver : public IZipDirOwner {
 public:
  // Compression level clFastest (mode 1), nothing open, damaged archives
  // opened through a rebuild, SpanningMode smNone, Zip64Mode zmAuto.
  TZipBaseArchiver();
  // Closes the archive (committing a pending batch, errors discarded).
  ~TZipBaseArchiver() override;
  TZipBaseArchiver(const TZipBaseArchiver&) = delete;
  TZipBaseArchiver& operator=(const TZipBaseArchiver&) = delete;

  // ---- Published properties ----

  // Component name, put in front of error messages ("ZipF: ...").
  const std::string& Name() const { return name_; }
  void SetName(const std::string& name) { name_ = name; }

  bool ExtractCorruptedFiles() const { return extractCorruptedFiles_; }
  void SetExtractCorruptedFiles(bool value) { extractCorruptedFiles_ = value; }

  // Coarse level; setting it also sets CompressionMode (0, 1, 6, 9).
  TZipCompressionLevel CompressionLevel() const { return compressionLevel_; }
  void SetCompressionLevel(TZipCompressionLevel value);
  // zlib level 0..9 of new entries; setting it also sets CompressionLevel.
  // Above 9: native error 5, nothing changes.
  uint8_t CompressionMode() const { return compressionMode_; }
  void SetCompressionMode(int value);

  // "2.68 ", whatever the locale; writing it has no effect.
  std::string CurrentVersion() const;
  void SetCurrentVersion(const std::string& value) { (void)value; }

  // A non-empty password marks new entries as encrypted.
  const std::string& Password() const { return password_; }
  void SetPassword(const std::string& value) { password_ = value; }
  // Path of the archive file; writing it reopens nothing.
  const std::string& FileName() const { return fileName_; }
  void SetFileName(const std::string& value) { fileName_ = value; }
  // Folder stored names are made relative to; empty: the current folder.
  const std::string& BaseDir() const { return baseDir_; }
  void SetBaseDir(const std::string& value) { baseDir_ = value; }
  // Folder of the commit's temporary tail file; empty: the system's.
  const std::string& TempDir() const { return tempDir_; }
  void SetTempDir(const std::string& value) { tempDir_ = value; }

  TZipSpanningMode SpanningMode() const { return spanningMode_; }
  // Raises "Cannot set spanning mode on open archive" while one is open.
  void SetSpanningMode(TZipSpanningMode value);
  TZipSpanningOptions& SpanningOptions() { return spanningOptions_; }
  const TZipSpanningOptions& SpanningOptions() const { return spanningOptions_; }
  void SetSpanningOptions(const TZipSpanningOptions& value) { spanningOptions_.Assign(value); }

  // Self-extracting stub copied in front of a new archive.
  std::string SFXStub() const override { return sfxStub_; }
  void SetSFXStub(const std::string& value) { sfxStub_ = value; }

  TZipOptions& Options() { return options_; }
  const TZipOptions& Options() const { return options_; }
  void SetOptions(const TZipOptions& value) { options_.Assign(value); }

  // Stored only; adding does not read them.
  const std::vector<std::string>& FileMasks() const { return fileMasks_; }
  void SetFileMasks(const std::vector<std::string>& value) { fileMasks_ = value; }
  const std::vector<std::string>& ExclusionMasks() const { return exclusionMasks_; }
  void SetExclusionMasks(const std::vector<std::string>& value) { exclusionMasks_ = value; }
  // Files matching one of these are stored without compression.
  const std::vector<std::string>& NoCompressionMasks() const { return noCompressionMasks_; }
  void SetNoCompressionMasks(const std::vector<std::string>& value) { noCompressionMasks_ = value; }

  // The archive lives in memory instead of a file. Switching it on while a
  // file archive is open loads the file into memory (the file is left as it
  // is); switching it off writes the memory archive to FileName (native
  // error 29 when FileName is empty) and goes on with that file.
  bool InMemory() const { return inMemory_; }
  void SetInMemory(bool value);

  // Threads that deflate the new entries of a commit ahead of the writer:
  // 0 every core of the machine, 1 the writer alone. The archive's bytes,
  // the events and their order are the same for every value.
  int Threads() const { return threads_; }
  void SetThreads(int value) { threads_ = value < 0 ? 0 : value; }

  // The archive is a temporary of the caller's, who removes it when a
  // commit fails or the process ends in one: a commit then keeps the part
  // it cuts off (up to ScratchTailLimit bytes) in memory instead of a tail
  // file, and writes no marker beside the archive. A failed commit still
  // puts the archive back as it was.
  static constexpr int64_t ScratchTailLimit = int64_t{4} << 20;
  bool ScratchArchive() const { return scratchArchive_; }
  void SetScratchArchive(bool value) { scratchArchive_ = value; }

  // Writes to the archive file of fewer than this many bytes go out
  // together (TFileStream::GatherWrites), from the next Open on; 0 writes
  // each at once. The default is the platform's (platform::WriteGathering).
  // The archive's bytes are the same for every value; a failed write may
  // come to light at a later entry or at the directory, and the commit is
  // undone all the same.
  size_t WriteGathering() const { return writeGathering_; }
  void SetWriteGathering(size_t bytes) { writeGathering_ = bytes; }

  // How deflated entries are made: zlib at the entry's level (the default),
  // or one stream of the whole source (ZipSmallest.h, ZipSmaller.h) for
  // every source of at most TDeflatePool::PrepareLimit() bytes, larger ones
  // still by zlib.
  TZipDeflater Deflater() const { return deflater_; }
  void SetDeflater(TZipDeflater value) { deflater_ = value; }

  // Entries the caller has compressed already, by the full path
  // (ExpandFileName) of the file each was made from. A pending file whose
  // bytes are still those (the same size and CRC-32) is written from its
  // prepared entry instead of being compressed again; the bytes written are
  // the same either way. Any other file is compressed as usual.
  using TPreparedFiles = std::unordered_map<std::string, std::shared_ptr<const TPreparedEntry>>;
  void SetPreparedFiles(std::shared_ptr<const TPreparedFiles> files) { preparedFiles_ = std::move(files); }

  // Adds, in one batch, files that lie in memory as if they lay in BaseDir
  // and AddByMask("*.*") with every file and folder attribute had found
  // them there (ZipMemoryEntries.h): the same items, names, events and
  // order. Each file's bytes are held until its entry is written.
  void AddMemoryFiles(const std::vector<TMemoryFile>& files);

  // ---- Events (called by the Do operations below) ----

  TNotifyEvent AfterOpen;
  TZipFileProgressEvent OnFileProgress;
  TZipProgressEvent OnOverallProgress;
  TZipCopyTempFileProgressEvent OnCopyTempFileProgress;
  TZipConfirmOverwriteEvent OnConfirmOverwrite;
  TZipConfirmProcessFileEvent OnConfirmProcessFile;
  TZipOnPasswordEvent OnPassword;
  TZipProcessFileFailureEvent OnProcessFileFailure;
  TZipRequestVolumeEvent OnRequestBlankVolume;
  TZipRequestVolumeEvent OnRequestFirstVolume;
  TZipRequestVolumeEvent OnRequestLastVolume;
  TZipRequestVolumeEvent OnRequestMiddleVolume;
  TZipDiskFullEvent OnDiskFull;
  TZipProcessVolumeFailureEvent OnProcessVolumeFailure;
  TZipOnStoreFileEvent OnStoreFile;
  TZipOnExtractFileEvent OnExtractFile;

  // ---- Operations ----

  // Opens the archive named by FileName: creates it when it does not exist,
  // else opens it for reading and writing, or read-only when another handle
  // holds it or it cannot be written. An archive open before is closed
  // first (committing its pending batch). Native error 9 for a blank file
  // name; see OpenArchive for the rest.
  void Open();
  // Commits a pending batch, gives a new empty archive its end record,
  // closes the file and drops the directory. Never raises.
  void Close();
  bool IsOpen() const { return isOpen_; }
  // Opens (Open) or closes (Close) when the state differs.
  void SetOpen(bool value);

  // Starts or nests a batch. The outermost call opens the archive when
  // needed, refuses a read-only open (native error 32) and takes the
  // rollback copy of the directory.
  void BeginUpdate();
  // Ends one nesting level; the outermost commits the batch. Raises what
  // the commit raises (after restoring the old file).
  void EndUpdate();
  // Drops the batch without writing: the nesting depth becomes 0 and the
  // directory is what it was at the outermost BeginUpdate.
  void CancelUpdate();
  // Nesting depth of BeginUpdate; 0 outside a batch.
  int BatchLevel() const { return batchLevel_; }

  // Native error 13 when no archive is open.
  void CheckOpen() const;
  // Native error 52 when a multi-volume archive with entries is modified
  // outside a batch.
  void CheckNotMultiVolume() const;

  // ---- Adding files ----

  // Records the files below BaseDir that match mask (search attributes as
  // Windows attribute bits; files matching exclusionMask left out) as
  // pending items, new names appended and existing names replaced in place,
  // and commits them unless an outer batch is open. Requires an open
  // archive.
  void AddByMask(const std::string& mask, uint32_t searchAttr,
                 const std::string& exclusionMask);

  // Does path (a folder when isFolder) match mask, seen from BaseDir?
  bool MatchPathMask(const std::string& path, const std::string& mask, bool isFolder) const;

 protected:
  // The worker of AddByMask; holds ArchiverLock and works with BaseDir as
  // the current folder.
  void AddFiles(const std::vector<std::string>& masks, uint32_t searchAttr,
                const std::vector<std::string>& exclusions, bool move, bool recurse);
  // Full path of name seen from folder (the current folder when empty).
  std::string ResolvePath(const std::string& folder, const std::string& name);
  // Full search path for mask below folder; relative tells whether the mask
  // was relative.
  std::string BuildSearchPath(const std::string& mask, const std::string& folder, bool& relative);
  void SearchFolder(const std::string& folder, const std::string& base, const std::string& mask,
                    bool recurse);
  // True when the found file or folder was not excluded (and was offered).
  bool ProcessFound(const platform::TSearchRec& found, const std::string& folder,
                    const std::string& base);
  void AddFoundFile(const std::string& path, const std::string& base,
                    const platform::TSearchRec& found);
  // Index of the item for path (appended or replaced), or -1 when kept.
  int FindOrCreateItem(const std::string& path, const std::string& base);
  void FillNewItem(int index, const std::string& path);
  std::string MakeStoredName(const std::string& path, const std::string& base,
                             TZipStorePathMode storePath);

  // State of the AddFiles call in progress.
  uint32_t FAddSearchAttr = 0;
  std::vector<std::string> FAddExclusions;
  bool FAddMove = false;
  // Folders (as the file system resolves them) on the current descent;
  // a folder already on it is never entered again (link loops).
  std::vector<std::string> FAddDescent;
  // The open archive file as the file system resolves its folder, so that
  // it is never added to itself under a second spelling of its path.
  std::string FAddArchiveFolder;
  std::string FAddArchiveName;

  // ---- For the adding and the commit ----

 protected:
  // Recomputes FMethod from CompressionMode; the base has no method (0xFFFF).
  virtual void UpdateMethod();

  // The Do operations: each calls the event of its name when one is
  // assigned and otherwise applies the default stated at it.

  // Default: Cancel stays as it is.
  virtual void DoOverallProgress(double progress, TZipProcessOperation operation,
                                 TZipProgressPhase phase, bool& cancel);
  virtual void DoFileProgress(const std::string& fileName, double progress,
                              TZipProcessOperation operation, TZipProgressPhase phase,
                              bool& cancel);
  virtual void DoCopyTempFileProgress(double progress, TZipProgressPhase phase, bool& cancel);
  // destFileName: the stored name (UTF-8, like every event's names), which
  // a handler may change. Default: the prompt's Yes/No/No to all/Yes to all
  // question. Yes (and Yes to all) confirm; No to all and Yes to all also
  // set OverwriteMode to omNever and omAlways; a closed question keeps the
  // old entry.
  virtual void DoConfirmOverwrite(const std::string& sourceFileName, std::string& destFileName,
                                  bool& confirm);
  // Default: Confirm stays as it is.
  virtual void DoConfirmProcessFile(const std::string& fileName, TZipProcessOperation operation,
                                    bool& confirm);
  // Default: the prompt's password input; cancelled skips the file.
  virtual void DoPassword(const std::string& fileName, std::string& newPassword, bool& skipFile);
  // Default: native error 45 aborts; otherwise the prompt's
  // Abort/Retry/Ignore question: Retry retries, Ignore skips, Abort aborts.
  virtual void DoProcessFileFailure(const std::string& fileName, TZipProcessOperation operation,
                                    int nativeError, int errorCode,
                                    const std::string& errorMessage, TZipAction& action);
  // Volume requests (multi-volume only). Default: cancelled, as no volume
  // can be asked for without a person at a drive.
  virtual void DoRequestBlankVolume(int volumeNumber, std::string& volumeFileName, bool& cancel);
  virtual void DoRequestFirstVolume(std::string& volumeFileName, bool& cancel);
  virtual void DoRequestLastVolume(std::string& volumeFileName, bool& cancel);
  virtual void DoRequestMiddleVolume(int volumeNumber, std::string& volumeFileName,
                                     bool& cancel);
  virtual void DoDiskFull(int volumeNumber, int64_t sizeRequired, int64_t sizeAvailable,
                          std::string& volumeFileName, bool& cancel);
  virtual void DoProcessVolumeFailure(int volumeNumber, bool& cancel);
  // Default: nothing changes.
  virtual void DoStoreFile(std::string& fileName, uint32_t& fileAttr, std::string& comment,
                           const std::string& originalFileName);
  virtual void DoExtractFile(std::string& fileName, uint32_t& fileAttr,
                             const std::string& comment);

  // Opens FileName with mode: native error 10 for a blank file name, 12
  // when an existing archive is asked for and the file is missing, 28 for
  // an in-memory archive not created, 48 for a damaged archive when damaged
  // opens are off; the directory reader's errors and the platform's stream
  // errors pass through. The component stays closed on any error.
  void OpenArchive(TZipStreamMode mode);

  // The commit of the current batch (does nothing outside one).
  void CommitUpdate();
  // Puts the archive file's written bytes on disk; a commit that stands
  // calls it when Options.FlushBuffers is on.
  virtual void FlushArchive();
  // Sends the archive's gathered writes (platform::WriteGathering) to the
  // file: called before the bytes written are counted on, and before the
  // tail that could undo them goes.
  void DrainArchive();

  // The directory of the open archive (REQUIRES: open).
  TZipDirArray& CurrentDir() { return directory_->CurrentDir(); }
  TZipDirArray& RollbackDir() { return directory_->RollbackDir(); }
  TZipDirManager* Directory() { return directory_.get(); }
  platform::TStream* ArchiveStream() { return archiveStream_.get(); }

  // Method code given to new entries (from UpdateMethod).
  uint16_t FMethod = 0xFFFF;
  // Set by a progress handler to stop a running commit.
  bool FCancel = false;
  // Progress events are delivered during compression.
  bool FProgressOn = false;
  // Pending items written so far and in total, for overall progress.
  int FDoneCount = 0;
  int FPendingCount = 0;
  // An archive whose end record is missing is opened through a rebuild.
  bool FOpenDamaged = true;
  TZip64Mode FZip64Mode = TZip64Mode::zmAuto;

  TZipStreamMode StreamMode() const { return streamMode_; }
  const std::string& OpenedName() const { return openedName_; }

  // IZipDirOwner.
  bool OEMFileNames() const override { return options_.OEMFileNames(); }
  bool OpenDamaged() const override { return FOpenDamaged; }
  int VolumeNumber() const override { return volumeInfo_.VolumeNumber; }
  std::string ComponentName() const override { return name_; }
  bool IsMultiVolume() const override { return spanningMode_ != TZipSpanningMode::smNone; }
  void SetVolumeNumbers(int current, int last) override;

 private:
  // The commit's steps (ZipCommit.cpp).
  int FindFirstChange();
  // Lowers firstChange until no entry in front of it lies at or behind the
  // rewrite start, and gives that start.
  int64_t PlanRewrite(int& firstChange);
  int64_t OldDirectoryStart();
  void SaveTail(int64_t offset);
  void RestoreTail();
  void DropTail();
  void Rollback();
  bool WriteNewEntry(int index);
  void WriteEntryRecord(TDirItem& item, platform::TStream* source);
  bool CompressEntry(platform::TStream& source, platform::TStream& output, TDirItem& item);
  bool WritePreparedEntry(const TPreparedEntry& prepared, platform::TStream& output, TDirItem& item);
  // The deflater item's data is made with: the component's for a deflated
  // entry of a level above 0, zlib for every other.
  TZipDeflater DeflaterFor(const TDirItem& item) const;
  // Whether prepared holds the data item would get here.
  bool PreparedFits(const TPreparedEntry& prepared, const TDirItem& item) const;
  TCompressContext MakeCompressContext();
  // A pool for the pending file entries from firstChange on; none when one
  // thread is asked for or there is too little to share.
  std::unique_ptr<TDeflatePool> StartDeflatePool(int firstChange);
  bool SourceHolds(platform::TStream& source, const TPreparedEntry& prepared);
  // Writes item's whole local record from prepared in one write; false
  // (nothing done) when the record needs Zip64 fields or prepared does not
  // fit item. True also after a cancel among the reports.
  bool WritePreparedRecord(TDirItem& item, const TPreparedEntry& prepared);
  void CopyKeptEntry(int index);
  // Index in the rollback copy of the old entry behind current item index;
  // -1 when there is none.
  int FindOldEntry(int index);
  void CloseSource(TDirItem& item);
  void DeleteMovedSources();
  std::string MakeTempName();
  std::string ProgressName(const TDirItem& item) const;
  void ReleaseArchive();

  std::string name_;
  bool extractCorruptedFiles_ = false;
  TZipCompressionLevel compressionLevel_ = TZipCompressionLevel::clFastest;
  uint8_t compressionMode_ = 1;
  std::string password_;
  std::string fileName_;
  std::string baseDir_;
  std::string tempDir_;
  TZipSpanningMode spanningMode_ = TZipSpanningMode::smNone;
  TZipSpanningOptions spanningOptions_;
  std::string sfxStub_;
  TZipOptions options_;
  std::vector<std::string> fileMasks_;
  std::vector<std::string> exclusionMasks_;
  std::vector<std::string> noCompressionMasks_;
  bool inMemory_ = false;

  bool isOpen_ = false;
  int batchLevel_ = 0;
  TZipStreamMode streamMode_ = TZipStreamMode::stCreate;
  std::string openedName_;
  bool foreignStream_ = false;
  std::unique_ptr<platform::TStream> archiveStream_;
  std::unique_ptr<TZipDirManager> directory_;
  TZipVolumeNumberInfo volumeInfo_;
  // The file ends with a directory of its own (false after a rebuild from
  // local headers, until a commit has written one).
  bool oldDirectoryValid_ = true;

  // State of a running commit.
  int64_t tailStart_ = 0;
  std::string tailName_;
  std::unique_ptr<platform::TStream> tailStream_;
  // The marker beside the archive while the tail file holds its only copy
  // of what the commit cut off (ZipCommitJournal.h).
  std::unique_ptr<TCommitJournal> journal_;
  // The directory manager's end records as the commit found them.
  TZipDirManager::TEndState endState_;
  std::unique_ptr<platform::TStream> sourceStream_;
  int64_t sourceStreamPosition_ = 0;
  TZipAction action_ = TZipAction::uaSkip;
  // Deflate workers of the running commit, and the entry they prepared for
  // the item being written (ZipParallel.h).
  int threads_ = 1;
  bool scratchArchive_ = false;
  size_t writeGathering_ = platform::WriteGathering();
  TZipDeflater deflater_ = TZipDeflater::dfZlib;
  TDeflatePool* pool_ = nullptr;
  std::shared_ptr<const TPreparedEntry> prepared_;
  bool preparedByCaller_ = false;  // prepared_ came from preparedFiles_
  std::shared_ptr<const TPreparedFiles> preparedFiles_;
  // Data of the pending items added from memory, by their SourceFileName.
  using TMemoryBytes = TSharedBytes;
  std::unordered_map<std::string, TMemoryBytes> memorySources_;
  TMemoryBytes MemorySource(const TDirItem& item) const;
  void AddMemoryItem(const std::string& path, bool isFolder, const TMemoryFile* file, const std::string& base);
  // While an item from memory is recorded: what FindOrCreateItem and
  // FillNewItem would otherwise ask the disk.
  struct TMemoryFacts {
    bool Folder = false;
    uint32_t Attributes = 0;
    uint32_t DateTime = 0;
    std::string Base;  // the folder the item is named from
  };
  const TMemoryFacts* memoryFacts_ = nullptr;
  // First index of every exact name in the rollback copy.
  std::unordered_map<std::string, int> rollbackNames_;
  bool rollbackNamesBuilt_ = false;
};

// The ZIP-format component.
class TZipArchiver : public TZipBaseArchiver {
 public:
  // As the base, then Zip64Mode zmDisabled and method 8 for mode 1.
  TZipArchiver();
  // Closes while the whole object still stands, so that a pending batch is
  // committed with this class's method and the overrides of a subclass.
  ~TZipArchiver() override { Close(); }

  // Whether Zip64 records may be written: never (an entry that needs them
  // fails), where a size or offset does not fit, or for every new entry.
  TZip64Mode Zip64Mode() const { return FZip64Mode; }
  void SetZip64Mode(TZip64Mode value) { FZip64Mode = value; }

 protected:
  // 8 (Deflate) for CompressionMode above 0, else 0 (stored).
  void UpdateMethod() override;
};

}  // namespace archiver
