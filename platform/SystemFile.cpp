// TSystemFile and the steps of putting files in place over the system's
// calls: here, and only here, they ask the test hooks, so that a test can
// fail any of them or stop the process right there.

#include "platform/SystemFile.h"

#include <cerrno>
#include <utility>

#include "platform/FaultInjection.h"
#include "platform/SystemInternal.h"

namespace platform {

namespace {

// A step of putting files in place that a test fails: it fails as an I/O
// error would.
bool StepFails(int& error) {
  if (fault::Allow(fault::TOperation::foStep)) return false;
  error = fault::Reason();
  return true;
}

}  // namespace

TSystemFile::~TSystemFile() {
  int ignored = 0;
  Close(ignored);
}

TSystemFile::TSystemFile(TSystemFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

TSystemFile& TSystemFile::operator=(TSystemFile&& other) noexcept {
  if (this != &other) {
    int ignored = 0;
    Close(ignored);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

int64_t TSystemFile::Read(void* buffer, size_t count, int& error) {
  if (!fault::Allow(fault::TOperation::foRead)) {
    error = fault::Reason();
    return -1;
  }
  return SystemRead(fd_, buffer, count, error);
}

bool TSystemFile::WriteAll(const void* data, size_t size, int& error) {
  const auto* bytes = static_cast<const char*>(data);
  const size_t allowed = fault::WriteAllowance(size);
  size_t done = 0;
  while (done < allowed) {
    const int64_t n = SystemWrite(fd_, bytes + done, allowed - done, error);
    if (n < 0) return false;
    done += static_cast<size_t>(n);
  }
  if (allowed < size) {
    fault::AfterShortWrite();
    error = ENOSPC;
    return false;
  }
  return true;
}

bool TSystemFile::Sync(int& error) { return !StepFails(error) && SystemSync(fd_, error); }

bool TSystemFile::Close(int& error) {
  if (fd_ < 0) return true;
  return SystemClose(std::exchange(fd_, -1), error);
}

bool RenameOver(std::string_view from, std::string_view to, int& error) {
  return !StepFails(error) && SystemRenameOver(from, to, error);
}

bool RemoveFileIfAny(std::string_view path, int& error) {
  return !StepFails(error) && SystemRemoveFileIfAny(path, error);
}

bool SyncPath(std::string_view path, bool folder, int& error) {
  return !StepFails(error) && SystemSyncPath(path, folder, error);
}

}  // namespace platform
