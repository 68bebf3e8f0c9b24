#include "app/core/run/WorkFolder.h"

#include "app/core/place/RunFiles.h"
#include "app/core/place/VolumeSet.h"
#include "platform/FileSystem.h"
#include "platform/Path.h"

namespace book {

TWorkFolder::TWorkFolder(const std::string& workDir) : Folder_(workDir.empty() ? std::string(".") : workDir) {
  // A folder that is not there holds nothing to finish; the run says what
  // is wrong with it.
  if (!platform::DirectoryExists(Folder_)) return;
  auto lock = std::make_unique<platform::TFolderLock>(Folder_);
  if (lock->Busy()) {
    Busy_ = true;
    return;
  }
  Lock_ = std::move(lock);
  // What interrupted runs left is nobody's while the lock is held: a
  // journalled step is finished, the rest is gone, before the first run
  // starts (whose own steps a later look would take for a killed run's).
  RemoveLeftoverRunFolders(platform::JoinPath(Folder_, "Temp"));
  const std::string midlets = platform::JoinPath(Folder_, "Midlets");
  if (platform::DirectoryExists(midlets)) {
    Recovered_ = TVolumeSet::Recover(midlets);
    RemoveLeftoverTemporaries(midlets, TVolumeSet::JournalledNames(midlets));
  }
}

TWorkFolder::~TWorkFolder() {
  if (Lock_) platform::RemoveDir(platform::JoinPath(Folder_, "Temp"));  // only when empty
}

std::vector<std::string> TWorkFolder::TakeRecovered() {
  std::vector<std::string> lines;
  lines.swap(Recovered_);
  return lines;
}

}  // namespace book
