#include "platform/SystemFile.h"

#include <fcntl.h>
#include <pthread.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#ifndef __EMSCRIPTEN__
#include <sched.h>
#endif

#include <cerrno>
#include <thread>
#include <utility>
#include <vector>

#include "platform/SystemInternal.h"

namespace platform {

TSystemFile TSystemFile::Open(std::string_view path, TFileOpen how, int& error) {
  int flags = O_CLOEXEC;
  switch (how) {
    case TFileOpen::Read: flags |= O_RDONLY; break;
    case TFileOpen::Write: flags |= O_WRONLY | O_CREAT | O_TRUNC; break;
    case TFileOpen::WriteExisting: flags |= O_WRONLY | O_TRUNC; break;
    case TFileOpen::CreateNew: flags |= O_WRONLY | O_CREAT | O_EXCL; break;
  }
  const std::string name(path);
  TSystemFile file;
  do file.fd_ = ::open(name.c_str(), flags, 0666);
  while (file.fd_ < 0 && errno == EINTR);
  if (file.fd_ < 0) error = errno;
  return file;
}

bool TSystemFile::Describe(uint64_t& size, bool& folder, int& error) const {
  struct stat st {};
  if (::fstat(fd_, &st) != 0) {
    error = errno;
    return false;
  }
  folder = S_ISDIR(st.st_mode);
  size = st.st_size < 0 ? 0 : static_cast<uint64_t>(st.st_size);
  return true;
}

int SystemOpenStream(const std::string& path, TFileMode mode, int& error, bool& busy) {
  const bool create = mode == TFileMode::fmCreate;
  const int flags = O_CLOEXEC | (mode == TFileMode::fmOpenRead ? O_RDONLY : O_RDWR) | (create ? O_CREAT : 0);
  const int fd = ::open(path.c_str(), flags, 0666);
  if (fd < 0) {
    error = errno;
    return -1;
  }
  const auto fail = [fd, &error](int reason) {
    error = reason;
    ::close(fd);
    return -1;
  };
  struct stat st {};
  if (::fstat(fd, &st) != 0) return fail(errno);
  if (S_ISDIR(st.st_mode)) return fail(EISDIR);
  if (mode != TFileMode::fmOpenRead) {
    int rc;
    do rc = ::flock(fd, LOCK_EX | LOCK_NB);
    while (rc != 0 && errno == EINTR);
    if (rc != 0) {
      busy = errno == EWOULDBLOCK;
      return fail(errno);
    }
  }
  // Only a file with bytes is cut: on some file systems a truncation marks
  // the file so that closing it forces its data to disk, which would make
  // every fresh small file (a page that lives a moment) wait for the disk.
  if (create && st.st_size > 0 && ::ftruncate(fd, 0) != 0) return fail(errno);
  return fd;
}

int64_t SystemRead(int fd, void* buffer, size_t count, int& error) {
  for (;;) {
    const ssize_t n = ::read(fd, buffer, count);
    if (n >= 0) return n;
    if (errno != EINTR) {
      error = errno;
      return -1;
    }
  }
}

int64_t SystemWrite(int fd, const void* buffer, size_t count, int& error) {
  for (;;) {
    const ssize_t n = ::write(fd, buffer, count);
    if (n > 0) return n;
    if (n == 0) {
      // Nothing moved and nothing said why: the disk is taken to be full,
      // since going on would loop forever.
      error = ENOSPC;
      return -1;
    }
    if (errno != EINTR) {
      error = errno;
      return -1;
    }
  }
}

int64_t SystemSeek(int fd, int64_t offset, TSeekOrigin origin, int& error) {
  const off_t pos = ::lseek(fd, static_cast<off_t>(offset), SeekWhence(origin));
  if (pos < 0) error = errno;
  return pos;
}

bool SystemResize(int fd, int64_t size, int& error) {
  if (::ftruncate(fd, static_cast<off_t>(size)) == 0) return true;
  error = errno;
  return false;
}

bool SystemSync(int fd, int& error) {
  if (::fsync(fd) == 0) return true;
  error = errno;
  return false;
}

bool SystemClose(int fd, int& error) {
  // After EINTR the descriptor is gone on Linux; closing again could close
  // a file another thread has just opened.
  if (::close(fd) == 0 || errno == EINTR) return true;
  error = errno;
  return false;
}

bool MakeFolder(std::string_view path, int& error) {
  if (::mkdir(std::string(path).c_str(), 0777) == 0) return true;
  error = errno;
  return false;
}

std::string MakeUniqueFolder(std::string_view pattern, int& error) {
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (::mkdtemp(buffer.data()) == nullptr) {
    error = errno;
    return {};
  }
  return buffer.data();
}

bool SystemRenameOver(std::string_view from, std::string_view to, int& error) {
  if (::rename(std::string(from).c_str(), std::string(to).c_str()) == 0) return true;
  error = errno;
  return false;
}

bool SystemRemoveFileIfAny(std::string_view path, int& error) {
  if (::unlink(std::string(path).c_str()) == 0 || errno == ENOENT) return true;
  error = errno;
  return false;
}

bool SystemSyncPath(std::string_view path, bool folder, int& error) {
  const std::string name = path.empty() ? std::string(".") : std::string(path);
  int fd;
  do fd = ::open(name.c_str(), (folder ? O_RDONLY | O_DIRECTORY : O_RDONLY) | O_CLOEXEC);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    error = errno;
    return false;
  }
  const bool synced = ::fsync(fd) == 0;
  if (!synced) error = errno;
  ::close(fd);
  return synced;
}

TEntryKind EntryKind(std::string_view path, uint64_t* size) {
  struct stat st {};
  if (::lstat(std::string(path).c_str(), &st) != 0) return TEntryKind::Missing;
  if (S_ISDIR(st.st_mode)) return TEntryKind::Folder;
  if (!S_ISREG(st.st_mode)) return TEntryKind::Other;
  if (size) *size = st.st_size < 0 ? 0 : static_cast<uint64_t>(st.st_size);
  return TEntryKind::File;
}

std::optional<uint64_t> FreeSpace(std::string_view folder) {
  struct statvfs st {};
  const std::string name = folder.empty() ? std::string(".") : std::string(folder);
  if (::statvfs(name.c_str(), &st) != 0) return std::nullopt;
  return static_cast<uint64_t>(st.f_bavail) * static_cast<uint64_t>(st.f_frsize);
}

int UsableCores() {
  // The cores this process may run on (taskset, a container's share), not
  // every core of the machine.
#ifndef __EMSCRIPTEN__  // the browser has no affinity to ask, only the core count
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return CPU_COUNT(&set);
#endif
  const unsigned cores = std::thread::hardware_concurrency();
  return cores == 0 ? 1 : static_cast<int>(cores);
}

void OnForkChild(void (*forkedChild)()) { pthread_atfork(nullptr, nullptr, forkedChild); }

void CloseDescriptor(int fd) {
  if (fd >= 0) ::close(fd);
}

}  // namespace platform
