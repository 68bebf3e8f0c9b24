#include "platform/ReadOnlyFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace platform {

TReadOnlyFile TReadOnlyFile::Open(std::string_view path) {
  TReadOnlyFile file;
  const std::string name(path);
  // O_NONBLOCK: a FIFO put in the file's place must not hang the opener;
  // it is refused below as not a regular file.
  const int fd = ::open(name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return file;
  file.fd_ = fd;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0) {
    file.Close();
    return file;
  }
  // Reads of a regular file ignore O_NONBLOCK, but whoever takes the
  // descriptor gets it in the usual blocking state.
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  file.size_ = static_cast<uint64_t>(st.st_size);
  return file;
}

std::optional<std::string> TReadOnlyFile::ReadAll(uint64_t limit) const {
  if (fd_ < 0 || size_ > limit) return std::nullopt;
  std::string bytes(static_cast<size_t>(size_), '\0');
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t got = ::pread(fd_, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return std::nullopt;  // shorter than it was when opened
    done += static_cast<size_t>(got);
  }
  return bytes;
}

}  // namespace platform
