/*
 * Owns one descriptor, closes it on destruction and passes it on by move or Release; -1 marks an
 * object that holds none.
 */
#include "platform/ReadOnlyFile.h"

#include <utility>

#include "platform/SystemFile.h"

namespace platform {

TReadOnlyFile::~TReadOnlyFile() { Close(); }

TReadOnlyFile::TReadOnlyFile(TReadOnlyFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), size_(other.size_) {}

TReadOnlyFile& TReadOnlyFile::operator=(TReadOnlyFile&& other) noexcept {
  if (this != &other) {
    // The old descriptor would leak if overwritten unclosed.
    Close();
    fd_ = std::exchange(other.fd_, -1);
    size_ = other.size_;
  }
  return *this;
}

void TReadOnlyFile::Close() {
  CloseDescriptor(fd_);
  fd_ = -1;
}

int TReadOnlyFile::Release() { return std::exchange(fd_, -1); }

}  // namespace platform
