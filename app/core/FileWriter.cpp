#include "app/core/FileWriter.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "app/core/HeldFiles.h"
#include "app/core/TextBuffers.h"
#include "platform/FaultInjection.h"
#include "platform/FileSystem.h"

namespace book {

std::string SystemReason(int error) { return platform::SystemReason(error); }

bool WriteAll(int fd, const void* data, size_t size, int& error) {
  const auto* bytes = static_cast<const char*>(data);
  const size_t allowed = platform::fault::WriteAllowance(size);
  size_t done = 0;
  while (done < allowed) {
    const ssize_t n = write(fd, bytes + done, allowed - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error = n < 0 ? errno : ENOSPC;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  if (allowed < size) {
    platform::fault::AfterShortWrite();
    error = ENOSPC;
    return false;
  }
  return true;
}

void WriteBookFile(const std::string& path, const void* data, size_t size) {
  // These files lie in the run's own folder, which nothing else writes: no
  // lock is needed, and O_TRUNC costs nothing on a file just created.
  const auto fail = [&path](int error) {
    throw EBookFileError(path, "не удалось записать файл «" + path + "»: " + SystemReason(error));
  };
  if (TFileHold* hold = TFileHold::Active(); hold && hold->Put(path, data, size)) return;
  int fd;
  do fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) fail(errno);
  if (int error = 0; !WriteAll(fd, data, size, error)) {
    close(fd);
    fail(error);
  }
  // A full disk on some file systems shows only when the file is closed.
  if (close(fd) != 0 && errno != EINTR) fail(errno);
}

}  // namespace book
