// The lock a run holds on where it writes: its work folder, and the
// folders Midlets/ and Temp/ in it as they really are. A Midlets/ or Temp/
// that is a link to another work folder's is one folder with two names;
// each run would remove the other's temporaries as leftovers of a killed
// run. Locking the folders themselves (the lock follows the link) keeps the
// second run out whichever name it came by.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace platform {
class TFolderLock;
}

namespace book {

class TOutputLock {
 public:
  // Locks workDir (empty: the current folder), then its Midlets/ and Temp/
  // where they are there. Busy() when another holder has any of them.
  explicit TOutputLock(const std::string& workDir);
  ~TOutputLock();
  TOutputLock(const TOutputLock&) = delete;
  TOutputLock& operator=(const TOutputLock&) = delete;

  bool Busy() const { return !BusyFolder_.empty(); }
  // The folder another holder has, as this run names it; empty when none.
  const std::string& BusyFolder() const { return BusyFolder_; }

 private:
  std::vector<std::unique_ptr<platform::TFolderLock>> Locks_;
  std::string BusyFolder_;
};

}  // namespace book
