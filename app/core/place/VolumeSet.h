// A run owns its set of volumes: every volume of a book is made under a
// temporary name first, and the set replaces the old one in Midlets/ only
// when all are made, by one journalled step. A cancel or a failure before
// that step leaves the previous set whole; a kill inside it leaves a journal
// from which the next run (of any book) finishes the step before it removes
// anything; higher volumes of an earlier run of the same book, as their
// descriptors name them, go once the new set is in place.
//
// The journal (.zandora-set.XXXXXX.journal in Midlets/, written whole under
// a temporary name and renamed) lists each volume's finished names, its
// temporaries and their sizes, and the higher volumes to remove. It is
// written only once every new file is complete and on disk, so the step
// always goes forward: a temporary still there means its rename is still
// to do, one gone means it is done.
#pragma once

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/core/place/RunFiles.h"
#include "app/core/TextBuffers.h"
#include "app/core/run/RunEvents.h"

namespace book {

// A step of putting the set in place failed after its journal was written:
// the folder holds neither the old set nor the new one until the next run
// finishes the step.
class EIncompleteSet : public EBookFileError {
 public:
  using EBookFileError::EBookFileError;
};

class TVolumeSet {
 public:
  // The set of bookName's volumes in midletsDir; classic: exact mode (the
  // classic volume names, descriptors that name no book).
  TVolumeSet(std::string midletsDir, std::string bookName, bool classic);
  // Removes the temporaries of volumes not put in place. Never throws.
  ~TVolumeSet();
  TVolumeSet(const TVolumeSet&) = delete;
  TVolumeSet& operator=(const TVolumeSet&) = delete;

  // Finishes the step a killed run left in midletsDir, before anything
  // there is removed. Returns lines for the log (none when there was
  // nothing to finish). A journal that does not fit what lies there is left
  // with every file it names, and a line says so.
  static std::vector<std::string> Recover(const std::string& midletsDir);
  // The temporaries a journal left in midletsDir names (to be kept).
  static std::set<std::string> JournalledNames(const std::string& midletsDir);

  // Throws EMidletError when the volume name is taken in midletsDir by a
  // volume of another book (its descriptor says so), or by files whose name
  // differs from it only in letter case (they would be one file on a
  // memory card).
  void CheckName(const std::string& volumeName) const;
  // CheckName for each name, in order, from one look at the folder; at,
  // when given, is left at the index of the name refused.
  void CheckNames(const std::vector<std::string>& volumeNames, size_t* at = nullptr) const;

  // Takes a made volume (its .jar temporary complete) of pages pages, with
  // the warnings told of it once it is in place (wkIndexFull).
  void Add(std::unique_ptr<TVolumeOutput> volume, int pages, std::vector<std::string> indexNotes = {});
  int Count() const { return static_cast<int>(Volumes_.size()); }
  // Threads the set's files are put on disk with (0: every core); 1 by default.
  void SetThreads(int threads) { Threads_ = threads; }

  // Writes every descriptor, puts the whole set on disk in one pass,
  // journals the step and puts every volume in place; then removes the
  // higher volumes of an earlier run of this book; then tells events (as
  // book) each volume made, with its warnings, and a wkOldVolume warning for
  // each higher volume removed or left. Returns the volumes made, in order.
  // Throws EMidletError or EBookFileError; before the journal stands,
  // nothing in place has changed, after it the next run finishes the step.
  std::vector<TVolumeMade> PutInPlace(TRunEvents& events, size_t book);

 private:
  struct TVolume {
    std::unique_ptr<TVolumeOutput> Output;
    int Pages = 0;
    std::vector<std::string> IndexNotes;
  };

  std::string Folder_;
  std::string Book_;
  bool Classic_;
  int Threads_ = 1;
  std::vector<TVolume> Volumes_;
};

}  // namespace book
