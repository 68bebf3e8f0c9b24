/*
 * Holds the life cycle of an archive component: its settings, opening and closing, the nesting of
 * batches, and the handing of questions and progress to event handlers or the prompt. Open picks a
 * mode and OpenArchive builds a stream with a directory manager on top of it. The outermost
 * BeginUpdate copies the directory for rollback, changes then collect in the current directory,
 * and the outermost EndUpdate or Close passes them to CommitUpdate. The directory manager refers
 * to both the stream and this component, so it must be dropped before the stream it reads.
 */
#include "archiver/ZipArchiver.h"

#include "archiver/ZipCommitJournal.h"

#include <array>
#include <charconv>
#include <stdexcept>

#include "archiver/ZipConst.h"
#include "archiver/ZipExcept.h"
#include "archiver/ZipMasks.h"
#include "platform/CodePage.h"
#include "platform/FileSystem.h"
#include "platform/Path.h"
#include "platform/Prompt.h"
#include "platform/Stream.h"

namespace archiver {

// Recursive, so a thread that already holds it can take it again without blocking itself.
std::recursive_mutex ArchiverLock;

namespace {

// The caption of the component's confirmation questions.
constexpr const char* kConfirmCaption = "Confirm";

// Indexed by the numeric value of the level, so the entries must keep the order of the
// enumerators.
constexpr std::array<uint8_t, 4> kModeOfLevel = {0, 1, 6, 9};

// The reverse of kModeOfLevel, by ranges: 1 to 3 give clFastest, 4 to 6 clNormal, 7 to 9 clMax.
// Each mode in the table leads back to its own level, but the modes between do not survive the
// round trip: 4 gives clNormal, and setting clNormal gives 6.
TZipCompressionLevel LevelOfMode(int mode) {
  if (mode == 0) return TZipCompressionLevel::clNone;
  if (mode <= 3) return TZipCompressionLevel::clFastest;
  if (mode <= 6) return TZipCompressionLevel::clNormal;
  return TZipCompressionLevel::clMax;
}

}  // namespace

TZipBaseArchiver::TZipBaseArchiver() { SetCompressionLevel(TZipCompressionLevel::clFastest); }

// For a TZipArchiver the derived destructor has closed the archive by now, so no commit runs from
// here, where the overrides can no longer be reached.
TZipBaseArchiver::~TZipBaseArchiver() { Close(); }

void TZipBaseArchiver::SetCompressionLevel(TZipCompressionLevel value) {
  compressionLevel_ = value;
  compressionMode_ = kModeOfLevel[static_cast<size_t>(value)];
  UpdateMethod();
}

void TZipBaseArchiver::SetCompressionMode(int value) {
  if (value < 0 || value > 9) RaiseZipError(ZipError::InvalidCompressionMode, name_);
  compressionMode_ = static_cast<uint8_t>(value);
  compressionLevel_ = LevelOfMode(value);
  UpdateMethod();
}

std::string TZipBaseArchiver::CurrentVersion() const {
  // Written from whole numbers: no locale can change the separator, and the
  // browser build's C++ library has no to_chars for a double.
  constexpr int kVersionHundredths = 268;
  constexpr const char* kBuild = "";
  const int fraction = kVersionHundredths % 100;
  // 268 splits into 2 and 68 and gives "2.68". A fraction below 10 needs the extra zero: 205 would
  // otherwise read "2.5" instead of "2.05".
  return std::to_string(kVersionHundredths / 100) + (fraction < 10 ? ".0" : ".") + std::to_string(fraction) + " " +
         kBuild;
}

// The mode lasts only until an existing archive is opened, as OpenArchive then sets it back to
// smNone.
void TZipBaseArchiver::SetSpanningMode(TZipSpanningMode value) {
  if (isOpen_) throw std::runtime_error(std::string(SSpanningModeOnOpen));
  spanningMode_ = value;
}

void TZipBaseArchiver::SetInMemory(bool value) {
  if (value == inMemory_) return;
  // With nothing open there is nothing to move; the flag alone decides what the next Open creates.
  if (!isOpen_) {
    inMemory_ = value;
    return;
  }
  // Moving an open archive between file and memory drops and re-reads the
  // directory, which would lose the pending items of a batch.
  if (batchLevel_ > 0) RaiseZipError(26, name_);
  if (!value && fileName_.empty()) RaiseZipError(ZipError::InMemoryBlankName, name_);

  // The new stream and directory are built in locals and the members change only after the copy
  // and the directory read have succeeded. An exception before that leaves the component on its
  // old stream and directory.
  auto target = value ? std::unique_ptr<platform::TStream>(std::make_unique<platform::TMemoryStream>())
                      : std::unique_ptr<platform::TStream>(std::make_unique<platform::TFileStream>(
                            fileName_, platform::TFileMode::fmCreate));
  archiveStream_->SetPosition(0);
  const int64_t size = archiveStream_->Size();
  if (size > 0) target->CopyFrom(*archiveStream_, size);
  target->SetPosition(0);

  auto directory = std::make_unique<TZipDirManager>(*target, *this, false);
  if (size > 0) directory->ReadDirectory();
  // An empty archive has no directory at its end yet, and a rebuilt one was put together without
  // reading one, so neither counts as valid.
  oldDirectoryValid_ = size > 0 && !directory->Rebuilt();
  // The directory goes first: the assignment destroys the old manager while the stream it refers
  // to still exists. The new manager stays good when target is moved, because the stream object
  // itself does not change its address.
  directory_ = std::move(directory);
  archiveStream_ = std::move(target);
  inMemory_ = value;
  // FileName may have been set anew since the archive was opened, so the name is taken again.
  openedName_ = fileName_;
  // An archive in memory counts as stCreate, the one mode OpenArchive accepts for it. A file that
  // was open read-only can therefore be changed once it has been moved to memory, since
  // BeginUpdate refuses only stReadOnly.
  streamMode_ = value ? TZipStreamMode::stCreate : TZipStreamMode::stReadWrite;
}

void TZipBaseArchiver::SetVolumeNumbers(int current, int last) {
  volumeInfo_.VolumeNumber = current;
  volumeInfo_.LastVolumeNumber = last;
}

void TZipBaseArchiver::UpdateMethod() { FMethod = 0xFFFF; }

// ---- Open and close ----

void TZipBaseArchiver::Open() {
  if (!inMemory_ && platform::ExtractFileName(fileName_).empty())
    RaiseZipError(ZipError::BlankFileName, name_);
  TZipStreamMode mode = TZipStreamMode::stCreate;
  // A commit ended abruptly (the process killed) is undone first.
  if (!inMemory_ && platform::FileExists(fileName_)) TCommitJournal::Recover(fileName_, options_.FlushBuffers());
  // Asked afresh, because Recover has worked on the file since the last test.
  if (!inMemory_ && platform::FileExists(fileName_)) {
    // The probe fails while another handle (this component's own among
    // them) holds the file or when it cannot be written.
    try {
      // The probe lives only inside the try block, so its hold on the file is gone before
      // OpenArchive opens the file itself.
      platform::TFileStream probe(fileName_, platform::TFileMode::fmOpenReadWriteDenyWrite);
      mode = TZipStreamMode::stReadWrite;
    } catch (const platform::EStreamError&) {
      mode = TZipStreamMode::stReadOnly;
    }
  }
  OpenArchive(mode);
}

void TZipBaseArchiver::OpenArchive(TZipStreamMode mode) {
  if (!inMemory_ && platform::ExtractFileName(fileName_).empty())
    RaiseZipError(ZipError::BlankFileNameOpenMode, name_);
  if (mode != TZipStreamMode::stCreate && spanningMode_ != TZipSpanningMode::smSpanning &&
      !platform::FileExists(fileName_))
    RaiseZipError(ZipError::ArchiveNotFound, name_, {fileName_});
  if (mode != TZipStreamMode::stCreate && inMemory_)
    RaiseZipError(ZipError::InMemoryCreateOnly, name_);

  // The checks above come before this, so a request they refuse leaves the earlier archive open.
  // From here on a failure leaves the component closed, because isOpen_ is set only once the
  // stream and directory are in place.
  Close();
  foreignStream_ = false;
  streamMode_ = mode;

  // Declared in this order so that an exception destroys the directory before the stream it refers
  // to.
  std::unique_ptr<platform::TStream> stream;
  std::unique_ptr<TZipDirManager> directory;
  if (mode == TZipStreamMode::stCreate) {
    if (inMemory_)
      stream = std::make_unique<platform::TMemoryStream>();
    else
      stream = std::make_unique<platform::TFileStream>(fileName_, platform::TFileMode::fmCreate);
    openedName_ = fileName_;
    directory = std::make_unique<TZipDirManager>(*stream, *this, true);
  } else {
    // The directory manager asks its owner for the spanning mode and volume number, so values left
    // from an earlier archive are cleared before it is made.
    spanningMode_ = TZipSpanningMode::smNone;
    volumeInfo_ = TZipVolumeNumberInfo{};
    stream = std::make_unique<platform::TFileStream>(
        fileName_, mode == TZipStreamMode::stReadWrite ? platform::TFileMode::fmOpenReadWriteDenyWrite
                                                       : platform::TFileMode::fmOpenRead);
    openedName_ = fileName_;
    directory = std::make_unique<TZipDirManager>(*stream, *this, false);
    // With damaged opens on, HasEndRecord always says yes; hold them off to
    // learn whether the record is really there.
    const bool openDamaged = FOpenDamaged;
    FOpenDamaged = false;
    bool found = false;
    try {
      found = directory->HasEndRecord();
    } catch (...) {
      // The setting outlives this call. Without this, one failed open would leave damaged opens
      // switched off for the next ones.
      FOpenDamaged = openDamaged;
      throw;
    }
    FOpenDamaged = openDamaged;
    // With damaged opens on, a missing end record is let through and ReadDirectory has to rebuild
    // the directory.
    if (!found && !FOpenDamaged) RaiseZipError(ZipError::DamagedArchive, name_);
    directory->ReadDirectory();
  }
  oldDirectoryValid_ = !directory->Rebuilt();
  // Each entry is a write of its own; where a file call is dear they go
  // out together (the commit drains them before it stands).
  if (auto* file = dynamic_cast<platform::TFileStream*>(stream.get())) file->GatherWrites(writeGathering_);
  archiveStream_ = std::move(stream);
  directory_ = std::move(directory);
  isOpen_ = true;
  // Comes last, so that the handler meets a fully open archive and may start a batch at once.
  if (AfterOpen) AfterOpen(*this);
}

void TZipBaseArchiver::Close() {
  if (isOpen_) {
    try {
      // Commits at whatever depth the batch stands. isOpen_ is still true here, so handlers called
      // during the commit find the archive open.
      CommitUpdate();
      if (archiveStream_ && archiveStream_->Size() == 0) directory_->WriteDirectory(true);
    } catch (...) {
      // Close never raises: a failed commit has already restored the file.
    }
    isOpen_ = false;
  }
  // Also reached after a failed commit. A level left over would make the next BeginUpdate skip
  // opening the archive and taking the rollback copy.
  batchLevel_ = 0;
  ReleaseArchive();
}

void TZipBaseArchiver::ReleaseArchive() {
  sourceStream_.reset();
  DropTail();
  directory_.reset();  // it refers to the stream
  archiveStream_.reset();
}

void TZipBaseArchiver::SetOpen(bool value) {
  // Unlike Open, which closes and reopens an open archive, this leaves one alone; BeginUpdate
  // relies on that.
  if (value == isOpen_) return;
  if (value)
    Open();
  else
    Close();
}

// ---- Batches ----

void TZipBaseArchiver::BeginUpdate() {
  if (batchLevel_ == 0) {
    SetOpen(true);
    if (streamMode_ == TZipStreamMode::stReadOnly && !foreignStream_)
      RaiseZipError(ZipError::ReadOnlyArchive, name_);
    TZipDirArray& current = CurrentDir();
    // Cleared before the copy, so that both the working directory and the rollback copy start with
    // nothing pending, and only items marked from now on belong to the batch.
    for (int i = 0; i < current.Count(); ++i) current.ItemPtr(i).Pending = false;
    RollbackDir().Assign(current);
  }
  // Raised last: when the open or the copy fails, the level stays 0 and no EndUpdate is owed.
  ++batchLevel_;
}

void TZipBaseArchiver::EndUpdate() {
  if (batchLevel_ <= 0) return;
  // The last level is not taken off here, because CommitUpdate does nothing outside a batch and
  // must still find it. From depth 3, two calls only count down and the third commits.
  if (batchLevel_ == 1)
    CommitUpdate();
  else
    --batchLevel_;
}

void TZipBaseArchiver::CancelUpdate() {
  if (batchLevel_ <= 0) return;
  // Ends every nesting level at once. EndUpdate calls still owed by outer callers then find 0 and
  // return without committing.
  batchLevel_ = 0;
  // Items recorded before the cancel were never written; a later commit
  // must not take them for entries of the file.
  if (directory_) CurrentDir().Assign(RollbackDir());
}

void TZipBaseArchiver::CheckOpen() const {
  if (!isOpen_) RaiseZipError(ZipError::NotOpen, name_);
}

void TZipBaseArchiver::CheckNotMultiVolume() const {
  // Without an open archive the count is 0 and the check passes; reporting that state is left to
  // CheckOpen.
  const int count = directory_ ? directory_->CurrentDir().Count() : 0;
  if (batchLevel_ == 0 && count > 0 && spanningMode_ != TZipSpanningMode::smNone)
    RaiseZipError(ZipError::MultiVolumeModify, name_);
}

// ---- Events ----

void TZipBaseArchiver::DoOverallProgress(double progress, TZipProcessOperation operation,
                                         TZipProgressPhase phase, bool& cancel) {
  if (OnOverallProgress) OnOverallProgress(*this, progress, operation, phase, cancel);
}

void TZipBaseArchiver::DoFileProgress(const std::string& fileName, double progress,
                                      TZipProcessOperation operation, TZipProgressPhase phase,
                                      bool& cancel) {
  if (OnFileProgress) OnFileProgress(*this, fileName, progress, operation, phase, cancel);
}

void TZipBaseArchiver::DoCopyTempFileProgress(double progress, TZipProgressPhase phase,
                                              bool& cancel) {
  if (OnCopyTempFileProgress) OnCopyTempFileProgress(*this, progress, phase, cancel);
}

void TZipBaseArchiver::DoConfirmOverwrite(const std::string& sourceFileName,
                                          std::string& destFileName, bool& confirm) {
  // An assigned handler replaces the prompt altogether, and its answer does not touch
  // OverwriteMode.
  if (OnConfirmOverwrite) {
    OnConfirmOverwrite(*this, sourceFileName, destFileName, confirm);
    return;
  }
  const std::string text =
      FormatZipText(SConfirmOverwrite, {destFileName, sourceFileName});
  switch (platform::CurrentPrompt().ConfirmOverwrite(kConfirmCaption, text)) {
    case platform::TOverwriteAnswer::Yes:
      confirm = true;
      break;
    case platform::TOverwriteAnswer::YesToAll:
      confirm = true;
      // The answer is stored in the component's options, so it stays beyond this file and this
      // batch until OverwriteMode is set again.
      options_.SetOverwriteMode(TZipOverwriteMode::omAlways);
      break;
    case platform::TOverwriteAnswer::NoToAll:
      confirm = false;
      options_.SetOverwriteMode(TZipOverwriteMode::omNever);
      break;
    case platform::TOverwriteAnswer::No:
    case platform::TOverwriteAnswer::Closed:
      confirm = false;
      break;
  }
}

void TZipBaseArchiver::DoConfirmProcessFile(const std::string& fileName,
                                            TZipProcessOperation operation, bool& confirm) {
  if (OnConfirmProcessFile) OnConfirmProcessFile(*this, fileName, operation, confirm);
}

void TZipBaseArchiver::DoPassword(const std::string& fileName, std::string& newPassword,
                                  bool& skipFile) {
  if (OnPassword) {
    OnPassword(*this, fileName, newPassword, skipFile);
    return;
  }
  auto answer = platform::CurrentPrompt().Password(FormatZipText(SPasswordCaption, {fileName}),
                                                   std::string(SEnterPassword));
  // Tests whether an answer was given, not whether it is empty: an empty password that was
  // confirmed is passed on, and only a cancelled input skips the file.
  if (answer)
    newPassword = *answer;
  else
    skipFile = true;
}

void TZipBaseArchiver::DoProcessFileFailure(const std::string& fileName,
                                            TZipProcessOperation operation, int nativeError,
                                            int errorCode, const std::string& errorMessage,
                                            TZipAction& action) {
  if (OnProcessFileFailure) {
    OnProcessFileFailure(*this, fileName, operation, nativeError, errorCode, errorMessage, action);
    return;
  }
  // Reached only without a handler; an assigned one receives this error like any other and chooses
  // the action itself.
  if (nativeError == ZipError::VolumeRequestAborted) {
    action = TZipAction::uaAbort;
    return;
  }
  // The question shows the error message alone, so a file name appears in it only if the message
  // carries one.
  const std::string text = FormatZipText(SProcessFileFailure, {errorMessage});
  switch (platform::CurrentPrompt().ProcessFailure(kConfirmCaption, text)) {
    case platform::TFailureAnswer::Retry:
      action = TZipAction::uaRetry;
      break;
    case platform::TFailureAnswer::Ignore:
      action = TZipAction::uaSkip;
      break;
    case platform::TFailureAnswer::Abort:
      action = TZipAction::uaAbort;
      break;
  }
}

void TZipBaseArchiver::DoRequestBlankVolume(int volumeNumber, std::string& volumeFileName,
                                            bool& cancel) {
  // Cancel is forced only when no handler is assigned. A handler that leaves it alone returns the
  // value the caller passed in, and the same holds for the volume events below.
  if (OnRequestBlankVolume)
    OnRequestBlankVolume(*this, volumeNumber, volumeFileName, cancel);
  else
    cancel = true;
}

void TZipBaseArchiver::DoRequestFirstVolume(std::string& volumeFileName, bool& cancel) {
  if (OnRequestFirstVolume)
    OnRequestFirstVolume(*this, 0, volumeFileName, cancel);
  else
    cancel = true;
}

void TZipBaseArchiver::DoRequestLastVolume(std::string& volumeFileName, bool& cancel) {
  // The number is the one last recorded through SetVolumeNumbers, or 0 when none has been since an
  // existing archive was opened.
  if (OnRequestLastVolume)
    OnRequestLastVolume(*this, volumeInfo_.LastVolumeNumber, volumeFileName, cancel);
  else
    cancel = true;
}

void TZipBaseArchiver::DoRequestMiddleVolume(int volumeNumber, std::string& volumeFileName,
                                             bool& cancel) {
  if (OnRequestMiddleVolume)
    OnRequestMiddleVolume(*this, volumeNumber, volumeFileName, cancel);
  else
    cancel = true;
}

void TZipBaseArchiver::DoDiskFull(int volumeNumber, int64_t sizeRequired, int64_t sizeAvailable,
                                  std::string& volumeFileName, bool& cancel) {
  if (OnDiskFull)
    OnDiskFull(*this, volumeNumber, sizeRequired, sizeAvailable, volumeFileName, cancel);
  else
    cancel = true;
}

void TZipBaseArchiver::DoProcessVolumeFailure(int volumeNumber, bool& cancel) {
  if (OnProcessVolumeFailure)
    OnProcessVolumeFailure(*this, volumeNumber, cancel);
  else
    cancel = true;
}

void TZipBaseArchiver::DoStoreFile(std::string& fileName, uint32_t& fileAttr,
                                   std::string& comment, const std::string& originalFileName) {
  if (OnStoreFile) OnStoreFile(*this, fileName, fileAttr, comment, originalFileName);
}

void TZipBaseArchiver::DoExtractFile(std::string& fileName, uint32_t& fileAttr,
                                     const std::string& comment) {
  if (OnExtractFile) OnExtractFile(*this, fileName, fileAttr, comment);
}

bool TZipBaseArchiver::MatchPathMask(const std::string& path, const std::string& mask,
                                     bool isFolder) const {
  // The qualifier is needed: inside the class the bare name finds this three-argument member,
  // which hides the free function.
  return archiver::MatchPathMask(path, mask, isFolder, baseDir_);
}

// ---- The ZIP component ----

TZipArchiver::TZipArchiver() {
  // The base constructor ran the base's UpdateMethod; give mode 1 its method.
  UpdateMethod();
  // Replaces the base's zmAuto, so Zip64 records have to be asked for through SetZip64Mode.
  FZip64Mode = TZip64Mode::zmDisabled;
}

// Both compression setters call this after storing the mode, so FMethod follows each change:
// clNormal stores mode 6 and gives 8, clNone stores 0 and gives 0.
void TZipArchiver::UpdateMethod() { FMethod = CompressionMode() > 0 ? 8 : 0; }

}  // namespace archiver
