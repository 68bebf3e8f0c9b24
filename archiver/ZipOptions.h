// The archive component's enumerations and its two option objects: the
// behaviour switches (TZipOptions) and the multi-volume settings
// (TZipSpanningOptions), each with its construction defaults and Assign.
#pragma once

#include <cstdint>

#include "platform/FileSystem.h"

namespace archiver {

enum class TZipCompressionLevel { clNone, clFastest, clNormal, clMax };
enum class TZipStorePathMode { spNoPath, spRelativePath, spFullPath, spFullPathWithDrive };
enum class TZipFileShareMode {
  smShareCompat,
  smShareExclusive,
  smShareDenyWrite,
  smShareDenyRead,
  smShareDenyNone
};
enum class TZipOverwriteMode { omPrompt, omAlways, omNever, omIfNewer, omIfOlder };
enum class TZip64Mode { zmDisabled, zmAuto, zmAlways };
enum class TZipSpanningMode { smNone, smSpanning, smSplitting };
enum class TZipVolumeSize {
  vsAutoDetect,
  vsCustom,
  vs1_44MB,
  vs100MB,
  vs200MB,
  vs250MB,
  vs600MB,
  vs650MB,
  vs700MB,
  vs4700MB
};

// What a pending item does; the numbers are those of TDirItem::Operation.
enum class TZipProcessOperation : uint8_t {
  poAdd = 0,        // a new entry
  poMove = 1,       // a new entry whose source is deleted after the commit
  poNothing = 2,    // reported for a batch with no pending item
  poReplace = 3,    // a new file stored under an existing name
  poRename = 6,     // an existing entry under a new name
  poCopyEdit = 7,   // other edits that need only a copy of the data
  poCopyEdit2 = 8,
};
enum class TZipProgressPhase { ppStart, ppProcess, ppEnd };
// The answer to a failing item: retry it, skip it, abort the batch.
enum class TZipAction { uaRetry = 0, uaSkip = 1, uaAbort = 2 };

// Behaviour switches of the component. Every default is the constructor's.
class TZipOptions {
 public:
  // Copies every option from source.
  void Assign(const TZipOptions& source) { *this = source; }

  // Adding descends into subfolders.
  bool Recurse() const { return recurse_; }
  void SetRecurse(bool value) { recurse_ = value; }
  // How much of a file's path goes into its stored name.
  TZipStorePathMode StorePath() const { return storePath_; }
  void SetStorePath(TZipStorePathMode value) { storePath_ = value; }
  // Sharing asked for when a source file is opened (no effect on POSIX).
  TZipFileShareMode ShareMode() const { return shareMode_; }
  void SetShareMode(TZipFileShareMode value) { shareMode_ = value; }
  // What happens when an added file's stored name already exists.
  TZipOverwriteMode OverwriteMode() const { return overwriteMode_; }
  void SetOverwriteMode(TZipOverwriteMode value) { overwriteMode_ = value; }
  // Extraction settings: stored, read by nothing here.
  bool CreateDirs() const { return createDirs_; }
  void SetCreateDirs(bool value) { createDirs_ = value; }
  bool ReplaceReadOnly() const { return replaceReadOnly_; }
  void SetReplaceReadOnly(bool value) { replaceReadOnly_ = value; }
  bool SetAttributes() const { return setAttributes_; }
  void SetSetAttributes(bool value) { setAttributes_ = value; }
  // Stored only: adding takes its search attributes as an argument.
  int32_t SearchAttr() const { return searchAttr_; }
  void SetSearchAttr(int32_t value) { searchAttr_ = value; }
  // The archive file is flushed to disk after a successful commit.
  bool FlushBuffers() const { return flushBuffers_; }
  void SetFlushBuffers(bool value) { flushBuffers_ = value; }
  // Names are stored in the OEM code page; also selects the version fields.
  bool OEMFileNames() const { return oemFileNames_; }
  void SetOEMFileNames(bool value) { oemFileNames_ = value; }

 private:
  bool recurse_ = true;
  TZipStorePathMode storePath_ = TZipStorePathMode::spRelativePath;
  TZipFileShareMode shareMode_ = TZipFileShareMode::smShareDenyNone;
  TZipOverwriteMode overwriteMode_ = TZipOverwriteMode::omAlways;
  bool createDirs_ = true;
  bool replaceReadOnly_ = true;
  bool setAttributes_ = true;
  int32_t searchAttr_ = static_cast<int32_t>(platform::faAllAttributes);
  bool flushBuffers_ = true;
  bool oemFileNames_ = true;
};

// Multi-volume settings; kept so that stored settings load, used by nothing.
class TZipSpanningOptions {
 public:
  // The smallest custom volume size; smaller values are raised to it.
  static constexpr int64_t MinCustomVolumeSize = 65536;

  // Copies every setting from source.
  void Assign(const TZipSpanningOptions& source) { *this = source; }

  bool AdvancedNaming() const { return advancedNaming_; }
  void SetAdvancedNaming(bool value) { advancedNaming_ = value; }
  int64_t FirstVolumeSize() const { return firstVolumeSize_; }
  void SetFirstVolumeSize(int64_t value) { firstVolumeSize_ = value; }
  TZipVolumeSize VolumeSize() const { return volumeSize_; }
  void SetVolumeSize(TZipVolumeSize value) { volumeSize_ = value; }
  int64_t CustomVolumeSize() const { return customVolumeSize_; }
  void SetCustomVolumeSize(int64_t value) {
    customVolumeSize_ = value < MinCustomVolumeSize ? MinCustomVolumeSize : value;
  }

 private:
  bool advancedNaming_ = true;
  int64_t firstVolumeSize_ = 0;
  TZipVolumeSize volumeSize_ = TZipVolumeSize::vsAutoDetect;
  int64_t customVolumeSize_ = 0;
};

}  // namespace archiver
