// TZipDirManager moves the directory of one open archive between the file
// and memory: it finds the end records, reads the central directory (or
// rebuilds it from the local headers of a damaged archive), measures a
// prefix in front of the entries, and writes the directory back.
#pragma once

#include <cstdint>
#include <string>

#include "archiver/ZipDirectory.h"
#include "archiver/ZipRecords.h"

namespace platform {
class TStream;
}

namespace archiver {

// What the manager needs of the component that owns it.
class IZipDirOwner {
 public:
  virtual ~IZipDirOwner() = default;
  // Names are stored in the OEM code page and held in ANSI.
  virtual bool OEMFileNames() const = 0;
  // A damaged archive is rebuilt from its local headers instead of refused.
  virtual bool OpenDamaged() const = 0;
  // Current volume number; 0 (or negative) for a single-file archive.
  virtual int VolumeNumber() const = 0;
  // Name put in front of messages; empty for none.
  virtual std::string ComponentName() const = 0;
  // The archive is spanned or split (SpanningMode other than smNone).
  virtual bool IsMultiVolume() const { return false; }
  // File named by SFXStub; empty for none.
  virtual std::string SFXStub() const { return {}; }
  // Receives the volume numbers read from the end records (current = disk
  // where the directory starts, last = last disk), and the first volume
  // (0, 0) when a new archive is made.
  virtual void SetVolumeNumbers(int current, int last) { (void)current, (void)last; }
};

class TZipDirManager {
 public:
  // stream and owner must outlive the manager. createNew: a new, empty
  // archive (volume numbers set to the first volume; SFXStub copied).
  TZipDirManager(platform::TStream& stream, IZipDirOwner& owner, bool createNew,
                 bool externalStream = false);
  TZipDirManager(const TZipDirManager&) = delete;
  TZipDirManager& operator=(const TZipDirManager&) = delete;

  // Empties the current directory and resets the end record image.
  void Reset();
  // Finds the end record: the last one whose comment reaches the end of the
  // stream, else the last one whose central directory checks out, whatever
  // bytes follow it (padding, a comment length that runs short or long).
  // Fills record, position and the archive comment (as far as the file
  // holds it). False when none.
  bool FindEndRecord(TEndRecord& record, int64_t& position);
  // FindEndRecord into the manager's end record; true also when the owner
  // opens damaged archives.
  bool HasEndRecord();
  // Reads the directory of the stream into the current directory. Raises
  // EZipException (40, 44, 35, 57, 58, 59) or, with damaged opens off, the
  // stream's read errors.
  void ReadDirectory();
  // Writes central directory, Zip64 end records when needed, end record and
  // archive comment; at the end of the stream when atEnd, else over the old
  // directory. A non-null stream becomes the manager's stream. Error 46 when
  // a write is cut short.
  void WriteDirectory(bool atEnd, platform::TStream* stream = nullptr);
  // Copies the file named by the owner's SFXStub to the start of the stream.
  void CopyStub();

  TZipDirArray& CurrentDir() { return currentDir_; }
  TZipDirArray& RollbackDir() { return rollbackDir_; }
  const TZipDirArray& CurrentDir() const { return currentDir_; }
  const TZipDirArray& RollbackDir() const { return rollbackDir_; }

  platform::TStream& Stream() { return *stream_; }
  bool ExternalStream() const { return externalStream_; }
  const std::string& ZipComment() const { return zipComment_; }
  void SetZipComment(const std::string& comment) { zipComment_ = comment; }
  uint64_t PrefixSize() const { return prefixSize_; }
  bool UsesZip64() const { return usesZip64_; }
  const TEndRecord& EndRecord() const { return endRecord_; }
  const TZip64EndRecord& Zip64EndRecord() const { return zip64EndRecord_; }
  const TZip64Locator& Zip64Locator() const { return zip64Locator_; }
  // True when the last ReadDirectory rebuilt the directory from local headers.
  bool Rebuilt() const { return rebuilt_; }
  // Where the end record read or written last begins; -1 when none.
  int64_t EndRecordPosition() const { return endRecordPosition_; }

  // What the manager knows of the end records, so that a commit that is
  // undone can put it back along with the file.
  struct TEndState {
    TEndRecord EndRecord;
    TZip64EndRecord Zip64EndRecord;
    TZip64Locator Zip64Locator;
    int64_t EndRecordPosition = -1;
    bool UsesZip64 = false;
    std::string ZipComment;
  };
  TEndState EndState() const {
    return {endRecord_, zip64EndRecord_, zip64Locator_, endRecordPosition_, usesZip64_, zipComment_};
  }
  void RestoreEndState(const TEndState& state) {
    endRecord_ = state.EndRecord;
    zip64EndRecord_ = state.Zip64EndRecord;
    zip64Locator_ = state.Zip64Locator;
    endRecordPosition_ = state.EndRecordPosition;
    usesZip64_ = state.UsesZip64;
    zipComment_ = state.ZipComment;
  }

 private:
  void ReadCentralItems(int64_t start, uint64_t count, uint64_t directorySize);
  bool DirectoryChecksOut(const TEndRecord& record, int64_t position);
  std::string DecodeName(const std::string& stored, uint16_t flags, bool& exact) const;
  void RebuildFromLocalHeaders();
  void MeasurePrefix(int64_t endPosition);
  int64_t FindSignature(uint32_t signature, int64_t from, size_t window, size_t minRemain);
  std::string StoredToAnsi(const std::string& stored) const;
  std::string AnsiToStored(const std::string& ansi) const;

  platform::TStream* stream_;
  bool externalStream_;
  IZipDirOwner& owner_;
  TZipDirArray rollbackDir_;
  TZipDirArray currentDir_;
  std::string zipComment_;
  TZip64Locator zip64Locator_;
  TZip64EndRecord zip64EndRecord_;
  TEndRecord endRecord_;
  uint64_t prefixSize_ = 0;
  bool usesZip64_ = false;
  bool rebuilt_ = false;
  int64_t endRecordPosition_ = -1;
};

}  // namespace archiver
