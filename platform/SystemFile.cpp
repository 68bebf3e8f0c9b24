/*
 * Gives each open descriptor one owner: a move leaves -1 behind, and assignment closes the old
 * descriptor first. Close errors are dropped here, so a caller who needs them must call Close
 * itself.
 */
#include "platform/SystemFile.h"

#include <utility>

namespace platform {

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

}  // namespace platform
