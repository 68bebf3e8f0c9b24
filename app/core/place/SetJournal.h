// The journal of the step that puts a book's set of volumes in place: what
// it names, and how it is written and read. It is outside input when it is
// read back: the folder it lies in may hold a journal a user copied there,
// one of another program, one cut short by a full disk, or one planted to
// make the next run delete or rename files that are not a book's. A journal
// is therefore taken only when it is whole (a header with its version, a
// checksum of its bytes) and when every name in it is one that a run of the
// book it names writes or removes; the folder's files are checked against
// it by the caller (TVolumeSet), which alone touches the disk.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace book {

// One volume of the step: its finished names in the folder, its temporaries
// and the sizes of the new files.
struct TJournalPut {
  std::string Jar, JarTemp, Jad, JadTemp;
  uint64_t JarSize = 0, JadSize = 0;
};

struct TSetJournal {
  std::string Book;      // the midlet name of the book (UTF-8)
  bool Classic = false;  // exact mode: the classic volume names, descriptors without an owner line
  std::vector<TJournalPut> Puts;     // volume 1, 2, ... in order
  std::vector<std::string> Removes;  // higher volumes of an earlier run: NAME.jar before NAME.jad
};

// Most volumes a journal may name, and bytes it may have: far above any
// book, far below what would make reading one a burden.
constexpr size_t kMaxJournalVolumes = 10000;
constexpr size_t kMaxJournalBytes = size_t{4} << 20;

// The journal's bytes: the header line with the version, the body, and a
// last line with the CRC-32 of every byte before it.
std::string EncodeJournal(const TSetJournal& journal);

// The journal in bytes; nullopt when they are not a whole journal of this
// version (another header, a line cut off, a checksum that does not match,
// a field out of place, more than kMaxJournalVolumes volumes).
std::optional<TSetJournal> DecodeJournal(std::string_view bytes);

// Empty when every name of the journal is one a run of its book writes: a
// valid midlet name for the book; for volume k, VolumeName(book, k) with
// ".jar" and ".jad" and temporaries of those names; removes only of
// volumes above the set's count. Otherwise what is wrong, in Russian, for
// the log line.
std::string JournalNamesProblem(const TSetJournal& journal);

// Whether name is the temporary of the finished file target
// (".<target>.XXXXXX.tmp", six letters or digits).
bool IsTemporaryOf(std::string_view name, std::string_view target);

}  // namespace book
