#include "platform/SystemFile.h"

#include <fcntl.h>
#include <pthread.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#if defined(__linux__) && !defined(__EMSCRIPTEN__)
#include <linux/fs.h>
#endif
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

namespace {

// 0 when the open descriptor is a regular file (or a folder, where folders
// are taken), which then gets its usual blocking state back; else the
// reason it is refused.
int OnlyRegular(int fd, bool folderTaken) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return errno;
  if (S_ISDIR(st.st_mode) && !folderTaken) return EISDIR;
  if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) return ENXIO;
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return 0;
}

}  // namespace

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
  // O_NONBLOCK: a FIFO or a device put in a file's place must not hang the
  // opener; it is refused below.
  do file.fd_ = ::open(name.c_str(), flags | O_NONBLOCK, 0666);
  while (file.fd_ < 0 && errno == EINTR);
  if (file.fd_ < 0) {
    error = errno;
    return file;
  }
  if (const int refused = OnlyRegular(file.fd_, how == TFileOpen::Read)) {
    error = refused;
    ::close(std::exchange(file.fd_, -1));
  }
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
  const int flags = O_CLOEXEC | O_NONBLOCK | (mode == TFileMode::fmOpenRead ? O_RDONLY : O_RDWR) | (create ? O_CREAT : 0);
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
  if (const int refused = OnlyRegular(fd, false)) return fail(refused);
  struct stat st {};
  if (::fstat(fd, &st) != 0) return fail(errno);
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
  // mkdtemp overwrites the trailing XXXXXX of the pattern in place, so it needs a writable,
  // terminated copy, which then holds the real name.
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
  do fd = ::open(name.c_str(), (folder ? O_RDONLY | O_DIRECTORY : O_RDONLY) | O_CLOEXEC | O_NONBLOCK);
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

namespace {

// The system's own lock on a file or folder: immutable or append-only.
// Where the file system keeps no such flags, nothing is locked.
bool KeptFromChange(const std::string& path) {
#if defined(__linux__) && !defined(__EMSCRIPTEN__)
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  int flags = 0;
  const bool known = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  ::close(fd);
  return known && (flags & (FS_IMMUTABLE_FL | FS_APPEND_FL)) != 0;
#else
  (void)path;
  return false;
#endif
}

}  // namespace

bool CanReplace(std::string_view path, int& error) {
  const std::string name(path);
  const size_t slash = name.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : name.substr(0, slash);
  struct stat st {};
  if (::lstat(name.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) {
      error = EISDIR;
      return false;
    }
    if (!S_ISREG(st.st_mode)) {
      error = ENXIO;
      return false;
    }
    if (KeptFromChange(name)) {
      error = EPERM;
      return false;
    }
  } else if (errno != ENOENT) {
    error = errno;
    return false;
  }
  struct statvfs fs {};
  if (::statvfs(folder.c_str(), &fs) == 0 && (fs.f_flag & ST_RDONLY) != 0) {
    error = EROFS;
    return false;
  }
  if (::access(folder.c_str(), W_OK | X_OK) != 0) {
    error = errno;
    return false;
  }
  if (KeptFromChange(folder)) {
    error = EPERM;
    return false;
  }
  return true;
}

TPathKind PathKind(std::string_view path) {
  struct stat st {};
  if (::stat(std::string(path).c_str(), &st) != 0) return TPathKind::Missing;
  if (S_ISDIR(st.st_mode)) return TPathKind::Folder;
  return S_ISREG(st.st_mode) ? TPathKind::File : TPathKind::Special;
}

TEntryKind EntryKind(std::string_view path, uint64_t* size) {
  struct stat st {};
  // lstat does not follow links, so a symbolic link is Other even when it points to a file. Any
  // failure counts as Missing, and size is written only for a File.
  if (::lstat(std::string(path).c_str(), &st) != 0) return TEntryKind::Missing;
  if (S_ISDIR(st.st_mode)) return TEntryKind::Folder;
  if (!S_ISREG(st.st_mode)) return TEntryKind::Other;
  if (size) *size = st.st_size < 0 ? 0 : static_cast<uint64_t>(st.st_size);
  return TEntryKind::File;
}

bool SameFileSystem(std::string_view a, std::string_view b) {
  struct stat first {}, second {};
  if (::stat(std::string(a).c_str(), &first) != 0 || ::stat(std::string(b).c_str(), &second) != 0) return true;
  return first.st_dev == second.st_dev;
}

std::optional<uint64_t> FreeSpace(std::string_view folder) {
  struct statvfs st {};
  const std::string name = folder.empty() ? std::string(".") : std::string(folder);
  if (::statvfs(name.c_str(), &st) != 0) return std::nullopt;
  // f_bavail counts the blocks open to ordinary users, in f_frsize units: 1000 blocks of 4096 are
  // 4096000 bytes. Both are widened first so that the product is not cut to 32 bits.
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

size_t WriteGathering() {
#ifdef __EMSCRIPTEN_PTHREADS__
  return size_t{1} << 20;
#else
  // A long book's archive is some 6,000 entries of a few KiB, each its own
  // header and data: one call a write took some 20 ms of a 48 MB run.
  return size_t{256} << 10;
#endif
}

void OnForkChild(void (*forkedChild)()) { pthread_atfork(nullptr, nullptr, forkedChild); }

void CloseDescriptor(int fd) {
  if (fd >= 0) ::close(fd);
}

}  // namespace platform
