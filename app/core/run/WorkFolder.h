// The work folder of runs (Midlets/ and Temp/ below it), held for them: the
// one place that takes its lock and finishes or removes what interrupted
// runs left, before any run of this holder starts. A batch holds each folder
// once for all its books; a single run is a batch of one.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace platform {
class TFolderLock;
}

namespace book {

class TWorkFolder {
 public:
  // Takes workDir's lock (empty: the current folder). When no other run
  // holds it: removes the run folders interrupted runs left in Temp/, and in
  // Midlets/ finishes a journalled step and removes the other temporaries.
  explicit TWorkFolder(const std::string& workDir);
  // Removes Temp/ when it is empty, if this holder had the folder.
  ~TWorkFolder();
  TWorkFolder(const TWorkFolder&) = delete;
  TWorkFolder& operator=(const TWorkFolder&) = delete;

  // Another run holds the folder: nothing was touched.
  bool Busy() const { return Busy_; }
  // The folder is held: its runs share it (and their Temp/) under this lock.
  bool Held() const { return Lock_ != nullptr; }
  // The lines of what finishing a killed run's step did; once.
  std::vector<std::string> TakeRecovered();

 private:
  std::string Folder_;
  std::unique_ptr<platform::TFolderLock> Lock_;
  bool Busy_ = false;
  std::vector<std::string> Recovered_;
};

}  // namespace book
