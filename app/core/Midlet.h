// Packing one volume into a midlet: the copied template reader becomes the
// volume's .jar, extended with everything in Temp/ (and the pictures), and a
// .jad descriptor that names it.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <unordered_map>
#include <string>
#include <string_view>

namespace archiver {
struct TPreparedEntry;
}

namespace book {

class TDeflateAhead;
class TFileHold;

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

// The volume name: the midlet name for volume 1, the name followed by the
// number for every later volume.
std::string VolumeName(std::string_view bookName, int volume);

// The folders and files one volume is packed from and into.
struct TMidletPaths {
  std::string TempDir;      // the volume's pages, Data0.txt; RSData.txt and META-INF/ go here
  std::string MidletsDir;   // where <name>.jar and <name>.jad are written
  std::string TemplatePath; // the template reader copied to <name>.jar
  std::string PictDir;      // PNG pictures added below it; empty for none
  std::string BookPictDir;  // the book's own pictures, added before PictDir's; empty for none
  std::string ScratchDir;   // the archiver's tail file of a commit; empty: the system's
  int Threads = 1;          // deflate threads of the archiver; 0: every core
  bool Smallest = false;    // the smallest Deflate data instead of zlib's level 9
  // Files of TempDir deflated already, by full path (see
  // TZipBaseArchiver::SetPreparedFiles); empty: all are deflated in packing.
  std::shared_ptr<const std::unordered_map<std::string, std::shared_ptr<const archiver::TPreparedEntry>>> Prepared;
  // The hold of TempDir's files (HeldFiles.h), or nullptr: the volume is
  // packed from what it holds when nothing else lies in TempDir, and from
  // TempDir, after the held files are written there, when something does.
  TFileHold* Held = nullptr;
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
class EMidletError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Packs the volume named name (UTF-8) from paths.TempDir into
// paths.MidletsDir: copies the template to a temporary beside <name>.jar,
// writes RSData.txt and META-INF/MANIFEST.MF into TempDir, adds everything
// below TempDir (and the PNG pictures below PictDir) to the archive, writes
// the descriptor with the archive's size, puts both in place as <name>.jar
// and <name>.jad (see TVolumeOutput) and removes the manifest again. Throws
// EBookFileError for a file that cannot be written, EMidletError for a
// missing or damaged template, a file whose stored name is not ASCII, or an
// archive the component aborted or refused, ERunCancelled when watch.Cancel
// was set, and lets the platform's stream errors through; on any throw the
// temporaries are gone and <name>.jar and <name>.jad are what they were.
void MakeMidlet(const std::string& name, const TMidletPaths& paths, const TPackWatch& watch = {});

// Throws EMidletError when the template at path is missing, no file, or no
// sound archive; reads it without changing it.
void CheckTemplate(const std::string& path);

}  // namespace book
