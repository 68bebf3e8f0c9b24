/*
 * Queries, creates, copies, lists and locks files and folders through POSIX calls. StatPath is the
 * base of the existence, size, age and attribute queries: it follows links and takes an empty path
 * as missing, whereas FolderWritable, ListFolder and TFolderLock take an empty folder as the
 * current one. AttributesOf maps a stat result to the attribute bits for both FileGetAttr and
 * ListFolder, so the two agree. System errors come back as false, an empty value or an invalid
 * mark.
 */
#include "platform/FileSystem.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <vector>

#include "platform/Path.h"
#include "platform/SystemInternal.h"

namespace platform {

bool LocalTime(std::time_t moment, std::tm& tm) { return localtime_r(&moment, &tm) != nullptr; }

namespace {

bool StatPath(std::string_view path, struct stat& st) {
  if (path.empty()) return false;
  return ::stat(std::string(path).c_str(), &st) == 0;
}

uint32_t AttributesOf(const struct stat& st, std::string_view name) {
  // A folder gets this bit alone: its write permission and a leading dot are not looked at, so a
  // folder named .cache does not count as hidden.
  if (S_ISDIR(st.st_mode)) return faDirectory;
  uint32_t attr = faArchive;
  if ((st.st_mode & S_IWUSR) == 0) attr |= faReadOnly;
  if (!name.empty() && name.front() == '.') attr |= faHidden;
  return attr;
}

struct DirCloser {
  void operator()(DIR* d) const { closedir(d); }
};

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  // Closes now and reports whether the close succeeded (a late write error).
  bool Close() {
    int fd = fd_;
    // Forgotten before the close, so the destructor cannot close the same number again when it may
    // already belong to another file.
    fd_ = -1;
    return fd < 0 || close(fd) == 0;
  }

 private:
  int fd_;
};

// write may take fewer bytes than offered, so the loop goes on behind those taken: after 4096 of
// 65536, 61440 are left.
bool WriteAll(int fd, const char* data, size_t count) {
  while (count > 0) {
    ssize_t n = write(fd, data, count);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    count -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

bool FileExists(std::string_view path) {
  struct stat st;
  return StatPath(path, st) && S_ISREG(st.st_mode);
}

bool DirectoryExists(std::string_view path) {
  struct stat st;
  return StatPath(path, st) && S_ISDIR(st.st_mode);
}

bool FolderWritable(std::string_view path) {
  const std::string folder = path.empty() ? std::string(".") : std::string(path);
  // Creating an entry in a folder needs both write and search permission on it.
  return DirectoryExists(folder) && access(folder.c_str(), W_OK | X_OK) == 0;
}

uint32_t FileGetAttr(std::string_view path) {
  struct stat st;
  if (!StatPath(path, st)) return kInvalidAttributes;
  return AttributesOf(st, ExtractFileName(ExcludeTrailingPathDelimiter(path)));
}

std::optional<uint64_t> FileSize(std::string_view path) {
  struct stat st;
  if (!StatPath(path, st) || S_ISDIR(st.st_mode)) return std::nullopt;
  return static_cast<uint64_t>(st.st_size);
}

std::optional<uint32_t> FileAge(std::string_view path) {
  struct stat st;
  if (!StatPath(path, st)) return std::nullopt;
  return DateTimeToDosDateTime(st.st_mtime);
}

bool CreateDir(std::string_view path) {
  if (path.empty()) return false;
  if (mkdir(std::string(path).c_str(), 0777) == 0) return true;
  // A folder that is already there counts as success, even if another process made it a moment
  // ago; a file of that name does not.
  return errno == EEXIST && DirectoryExists(path);
}

bool RemoveDir(std::string_view path) {
  if (path.empty()) return false;
  return rmdir(std::string(path).c_str()) == 0;
}

bool DeleteFile(std::string_view path) {
  // The check follows links, so a link to a folder is refused; for a link to a file, unlink
  // removes the link and not its target.
  if (path.empty() || DirectoryExists(path)) return false;
  return unlink(std::string(path).c_str()) == 0;
}

bool CopyFile(std::string_view src, std::string_view dst, bool overwrite) {
  struct stat from;
  if (!StatPath(src, from) || !S_ISREG(from.st_mode)) return false;
  struct stat to;
  if (StatPath(dst, to)) {
    if (!overwrite || !S_ISREG(to.st_mode)) return false;
    // Truncating the target would destroy the source when both are one file.
    if (to.st_dev == from.st_dev && to.st_ino == from.st_ino) return false;
    // A read-only target is refused, as the original service refuses it.
    if ((to.st_mode & S_IWUSR) == 0) return false;
  }

  // Without O_NONBLOCK, opening a FIFO that took the file's place after the check would wait for a
  // writer.
  Fd in(open(std::string(src).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (in.get() < 0) return false;
  // With O_EXCL the open itself fails when the target has appeared since the check above, so
  // nothing is overwritten unasked.
  int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (overwrite ? O_TRUNC : O_EXCL);
  Fd out(open(std::string(dst).c_str(), flags, 0666));
  if (out.get() < 0) return false;

  std::vector<char> buf(1 << 16);
  for (;;) {
    ssize_t n = read(in.get(), buf.data(), buf.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) break;
    if (!WriteAll(out.get(), buf.data(), static_cast<size_t>(n))) return false;
  }
  // The copy keeps the source's last-write time, as the original service does.
  struct timespec times[2] = {from.st_atim, from.st_mtim};
  // Done after the last write, which would set the time anew. A failure here does not fail the
  // copy.
  futimens(out.get(), times);
  return out.Close();
}

std::vector<TSearchRec> ListFolder(std::string_view pattern, uint32_t includeAttr) {
  std::vector<TSearchRec> result;
  std::string folder = ExtractFilePath(pattern);
  std::string mask = ExtractFileName(pattern);
  std::unique_ptr<DIR, DirCloser> dir(opendir(folder.empty() ? "." : folder.c_str()));
  if (!dir) return result;

  // Entries with these bits are listed only when includeAttr asks for them; read-only and archive
  // never exclude one. With includeAttr = faDirectory, folders and plain files stay, while the
  // file .profile is dropped for faHidden.
  const uint32_t selective = faHidden | faSysFile | faDirectory;
  while (dirent* entry = readdir(dir.get())) {
    std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    if (!WildcardMatch(name, mask)) continue;
    struct stat st;
    std::string full = folder + std::string(name);
    // A dangling link still shows as an entry, with the link's own data.
    if (::stat(full.c_str(), &st) != 0 && ::lstat(full.c_str(), &st) != 0) continue;
    TSearchRec rec;
    rec.Name = name;
    rec.Attr = AttributesOf(st, name);
    if ((rec.Attr & selective & ~includeAttr) != 0) continue;
    rec.Size = S_ISDIR(st.st_mode) ? 0 : static_cast<uint64_t>(st.st_size);
    rec.Time = DateTimeToDosDateTime(st.st_mtime);
    result.push_back(std::move(rec));
  }

  // readdir promises no order, so the sorting gives callers a steady one.
  return SortedByName(std::move(result));
}

std::string SystemTempDir() {
  const char* env = std::getenv("TMPDIR");
  // TMPDIR counts only while it names an existing folder; unset, empty or stale, it gives way to
  // /tmp.
  if (env != nullptr && *env != '\0' && DirectoryExists(env)) return ExcludeTrailingPathDelimiter(env);
  return "/tmp";
}

std::string CreateTempFile(std::string_view dir, std::string_view prefix) {
  std::string folder = dir.empty() ? SystemTempDir() : std::string(dir);
  std::string templ = JoinPath(ExpandFileName(folder), std::string(prefix) + "XXXXXX.tmp");
  std::vector<char> buf(templ.begin(), templ.end());
  buf.push_back('\0');
  // The 4 is the length of ".tmp", the suffix behind the six X's; the two must change together.
  // The call writes the chosen name into buf, hence the writable copy, and creates the file, which
  // stays behind empty to keep the name taken.
  int fd = mkstemps(buf.data(), 4);
  if (fd < 0) return std::string();
  close(fd);
  return std::string(buf.data());
}

std::string ProgramDir() {
  std::vector<char> buf(4096);
  for (;;) {
    ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size());
    if (n < 0) return std::string();
    // readlink adds no terminator and does not tell when it cuts the path, so a full buffer is
    // taken as a cut and the read is repeated with 8192 bytes, then 16384.
    if (static_cast<size_t>(n) < buf.size()) return ExtractFilePath(std::string_view(buf.data(), static_cast<size_t>(n)));
    buf.resize(buf.size() * 2);
  }
}

// Tries for an exclusive lock on the folder itself and does not wait. Afterwards fd_ >= 0 means
// the lock is held for the object's life; busy_ tells a lock held elsewhere from other failures to
// lock.
TFolderLock::TFolderLock(std::string_view folder) {
  const std::string path(folder.empty() ? std::string_view(".") : folder);
  fd_ = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd_ < 0) return;
  int rc;
  do {
    rc = flock(fd_, LOCK_EX | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    // errno is read before close, which may change it.
    busy_ = errno == EWOULDBLOCK;
    close(fd_);
    fd_ = -1;
  }
}

TFolderLock::~TFolderLock() {
  if (fd_ >= 0) close(fd_);  // closing releases the lock
}

}  // namespace platform
