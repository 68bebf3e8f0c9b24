// Packing one volume into a midlet: the copied template reader becomes the
// volume's .jar, extended with everything in Temp/ (and the pictures), and a
// .jad descriptor that names it.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <unordered_map>
#include <string>
#include <string_view>

#include "app/core/TextBuffers.h"
#include "archiver/ZipSmallest.h"

namespace archiver {
struct TPreparedEntry;
}

namespace book {

class TDeflateAhead;
class TFileHold;
class TVolumeOutput;

// Each occurrence of pattern in text replaced by with, from left to right;
// inserted text is never searched again.
std::string ReplaceEach(std::string_view text, std::string_view pattern, std::string_view with);

// The manifest META-INF/MANIFEST.MF of the volume named name (UTF-8): eight
// lines ended by CR LF.
std::string ManifestText(std::string_view name);
// The .jad descriptor of the volume: eight lines ended by CR LF, with the
// size of the finished .jar in bytes.
std::string DescriptorText(std::string_view name, uint32_t jarSize);
// The content of RSData.txt: "ets\" and the volume name in cp1251 (the tail
// of "Midlets\" + name from its fifth character, at most 100 bytes), with no
// line end.
std::string RSDataText(std::string_view name);

// The part of a later volume's name before its number: the book name, and
// an underscore after it when the name ends in a digit or an underscore, so
// that the volumes of two books never share a name (volume 2 of "Scale2" is
// "Scale2_2", of "Tom" "Tom2", of "Tom_" "Tom__2").
std::string VolumeStem(std::string_view bookName);

// The volume name: the midlet name for volume 1, the stem followed by the
// number for every later volume; classic (exact mode) puts the number right
// after the name, whatever it ends with.
std::string VolumeName(std::string_view bookName, int volume, bool classic = false);

// Which volume of which book a midlet is, as its descriptor says.
struct TVolumeOwner {
  int Volume = 0;
  int Count = 0;
  std::string Book;  // the midlet name of the book (UTF-8)
};
// The descriptor's line that names it: "Zandora-Volume: 2 3 Book" and CR LF.
std::string VolumeOwnerLine(const TVolumeOwner& owner);
// The owner a descriptor text names; nullopt when it names none (a
// descriptor of exact mode, or none of ours).
std::optional<TVolumeOwner> ParseVolumeOwner(std::string_view descriptor);

// The folders and files one volume is packed from and into.
struct TMidletPaths {
  std::string TempDir;      // the volume's pages, Data0.txt; RSData.txt and META-INF/ go here
  std::string MidletsDir;   // where <name>.jar and <name>.jad are written
  std::string TemplatePath; // the template reader copied to <name>.jar
  std::string PictDir;      // PNG pictures added below it; empty for none
  std::string BookPictDir;  // the book's own pictures, added before PictDir's; empty for none
  std::string ScratchDir;   // the archiver's tail file of a commit; empty: the system's
  int Threads = 1;          // deflate threads of the archiver; 0: every core
  // How deflated entries are made: zlib's level 9 by default.
  archiver::TZipDeflater Deflater = archiver::TZipDeflater::dfZlib;
  // Files of TempDir deflated already, by full path (see
  // TZipBaseArchiver::SetPreparedFiles); empty: all are deflated in packing.
  std::shared_ptr<const std::unordered_map<std::string, std::shared_ptr<const archiver::TPreparedEntry>>> Prepared;
  // The hold of TempDir's files (HeldFiles.h), or nullptr: the volume is
  // packed from what it holds when nothing else lies in TempDir, and from
  // TempDir, after the held files are written there, when something does.
  TFileHold* Held = nullptr;
  // The commit keeps what it cuts off the copied template in memory and
  // writes no marker (TZipBaseArchiver::SetScratchArchive): the archive is
  // the volume's temporary, which goes when its packing fails or a kill
  // ends it. Off: the commit's tail file and marker, as always.
  bool ScratchArchive = false;
  // What was deflated of this volume's files while they were written
  // (DeflateAhead.h), or nullptr; taken over when the volume is packed.
  TDeflateAhead* Ahead = nullptr;
};

// What a run watches while a volume is packed.
struct TPackWatch {
  const std::atomic<bool>* Cancel = nullptr;  // set: the packing stops (ERunCancelled)
  std::function<void(double share)> Progress;  // share of the volume packed, 0 to 1
};

// The packing failed in a way that is not a file write (a missing template,
// the archive refused or aborted); the message is for the log.
// ArchiverError() is the archiver's own number when it refused, else 0.
class EMidletError : public std::runtime_error {
 public:
  explicit EMidletError(const std::string& what, int archiverError = 0)
      : std::runtime_error(what), ArchiverError_(archiverError) {}
  int ArchiverError() const { return ArchiverError_; }

 private:
  int ArchiverError_ = 0;
};

// The template reader is missing, no file, or no sound template.
class ETemplateError : public EMidletError {
 public:
  using EMidletError::EMidletError;
};

// Packs the volume named name (UTF-8) from paths.TempDir into a temporary
// in paths.MidletsDir: copies the template to it, writes RSData.txt and
// META-INF/MANIFEST.MF into TempDir, adds everything below TempDir (and the
// PNG pictures below PictDir) to the archive and removes the manifest
// again. Returns the volume's output with its .jar complete (not flushed)
// and no descriptor yet; the run's set puts it in place (see TVolumeSet).
// A failed write ends the packing: no question is asked. Throws
// EBookFileError for a file that cannot be written, EMidletError for a
// missing or damaged template, a file whose stored name is not ASCII, or an
// archive the component aborted or refused (a Russian line with the
// archiver's number), ERunCancelled when watch.Cancel was set, and lets the
// platform's stream errors through; on any throw the temporaries are gone
// and <name>.jar and <name>.jad are what they were.
std::unique_ptr<TVolumeOutput> MakeMidlet(const std::string& name, const TMidletPaths& paths,
                                          const TPackWatch& watch = {});

// Throws EMidletError when the template at path is missing, no file, no
// sound archive, or no template a phone's midlet can be made from (see
// TemplateProblem) for volumes of up to pageLimit pages; reads it without
// changing it.
void CheckTemplate(const std::string& path, int pageLimit = kMaxPagesPerVolume);

}  // namespace book
