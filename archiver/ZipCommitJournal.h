// The marker of a commit in progress. While a commit has the archive cut, the
// only copy of what lay behind the cut is the commit's tail file ("FC...").
// A small marker file beside the archive names that tail file, so that the
// next Open of an archive whose commit was ended abruptly (the process
// killed) puts the old archive back from it, byte for byte.
//
// The marker passes two states, each written whole (a temporary file renamed
// over it): "saving" while the tail file is filled, before the archive is
// touched; "saved" once the tail file holds all of it, with its length and
// CRC-32. Only then is the archive cut. It goes when the commit stands or
// has been undone, right after the tail file is deleted; a "saved" marker
// whose tail file is gone therefore means the archive is whole.
#pragma once

#include <cstdint>
#include <string>

namespace platform {
class TStream;
}

namespace archiver {

class TCommitJournal {
 public:
  // The marker's path for an archive: beside it, its name + ".commit".
  static std::string MarkerPath(const std::string& archive);

  // Starts a journal for a commit of archive whose tail goes to tailFile;
  // durable: the marker and the tail file are flushed to disk before the
  // archive is cut. Writes nothing yet.
  TCommitJournal(std::string archive, std::string tailFile, bool durable);

  // The marker says "saving", with the CRC-32 of the archive's bytes just
  // in front of tailStart (so that a marker is never applied to another file
  // put at the archive's path since). False when it could not be written (a
  // folder that takes no file): the commit then goes on without one.
  bool Saving(platform::TStream& archive, int64_t tailStart, int64_t tailLength);
  // The marker says "saved", with the tail's CRC-32 (final value).
  bool Saved(uint32_t tailCrc);
  // Removes the marker (the commit stands, or the old archive is back).
  void Close();
  bool Active() const { return active_; }

  // Undoes, from its marker, a commit of archive that was ended abruptly;
  // does nothing when there is no marker. Returns true when the archive was
  // put back. Never raises: a marker that cannot be used is removed and the
  // archive is opened as it is. durable: the archive put back is flushed to
  // disk before the marker goes.
  static bool Recover(const std::string& archive, bool durable);

 private:
  bool Write(const std::string& state, uint32_t crc);

  std::string archive_;
  std::string tailFile_;
  bool durable_;
  bool active_ = false;
  int64_t tailStart_ = 0;
  int64_t tailLength_ = 0;
  uint32_t headCrc_ = 0;
};

}  // namespace archiver
