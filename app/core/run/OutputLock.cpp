/*
 * Takes the folder locks one by one in the constructor and keeps them in Locks_ until destruction.
 * It is all or nothing: the first busy folder is named in BusyFolder_ and the locks taken before
 * it are dropped.
 */
#include "app/core/run/OutputLock.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "platform/FileSystem.h"
#include "platform/Path.h"

namespace book {

TOutputLock::TOutputLock(const std::string& workDir) {
  const std::string work = workDir.empty() ? std::string(".") : workDir;
  std::vector<std::string> held;
  for (const std::string& folder : {work, platform::JoinPath(work, "Midlets"), platform::JoinPath(work, "Temp")}) {
    if (folder != work && !platform::DirectoryExists(folder)) continue;
    // A folder already locked under another name would count as busy.
    std::error_code ignored;
    if (std::any_of(held.begin(), held.end(),
                    [&](const std::string& other) { return std::filesystem::equivalent(other, folder, ignored); }))
      continue;
    held.push_back(folder);
    auto lock = std::make_unique<platform::TFolderLock>(folder);
    if (lock->Busy()) {
      BusyFolder_ = folder;
      Locks_.clear();
      return;
    }
    Locks_.push_back(std::move(lock));
  }
}

// Defined here because unique_ptr needs the complete TFolderLock to delete it, and the header only
// declares it.
TOutputLock::~TOutputLock() = default;

}  // namespace book
