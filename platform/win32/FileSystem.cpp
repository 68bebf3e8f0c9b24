/*
 * Answers questions about files and folders, and creates, copies, lists and deletes them through
 * the wide Win32 calls. Paths come in as UTF-8 and are widened for each call, and names read back
 * are turned into UTF-8. Most queries rest on one attribute lookup, whose empty result means that
 * the path could not be examined. Failures show as false, an empty value or a special constant
 * rather than as exceptions of their own. A folder lock is the one object here that holds a system
 * handle beyond a single call.
 */
#include "platform/FileSystem.h"

#include "platform/win32/Windows.h"

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <random>
#include <vector>

#include "platform/Path.h"
#include "platform/SystemInternal.h"
#include "platform/win32/Wide.h"

namespace platform {

using win32::Utf8;
using win32::Wide;

bool LocalTime(std::time_t moment, std::tm& tm) { return localtime_s(&tm, &moment) == 0; }

namespace {

std::optional<WIN32_FILE_ATTRIBUTE_DATA> DataOf(std::string_view path) {
  if (path.empty()) return std::nullopt;
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExW(Wide(path).c_str(), GetFileExInfoStandard, &data)) return std::nullopt;
  return data;
}

bool IsFolder(DWORD attributes) { return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0; }

// The same bits as on POSIX: a folder, else a file that may be read-only
// and is hidden when its name starts with '.' or the system says so.
uint32_t AttributesOf(DWORD attributes, std::string_view name) {
  // A folder carries this bit alone, even when it is hidden or read-only, so the hidden test in
  // ListFolder does not drop hidden folders.
  if (IsFolder(attributes)) return faDirectory;
  uint32_t attr = faArchive;
  if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) attr |= faReadOnly;
  if ((!name.empty() && name.front() == '.') || (attributes & FILE_ATTRIBUTE_HIDDEN) != 0) attr |= faHidden;
  return attr;
}

// Widened before the shift, as a 32-bit value would lose its bits: high 1 and low 0 give
// 4294967296.
uint64_t SizeOf(DWORD high, DWORD low) { return static_cast<uint64_t>(high) << 32 | low; }

// 100-nanosecond steps since 1601 to seconds since 1970.
std::time_t TimeOf(const FILETIME& time) {
  const uint64_t ticks = SizeOf(time.dwHighDateTime, time.dwLowDateTime);
  constexpr uint64_t kEpochDifference = 116444736000000000ULL;
  // Unsigned subtraction would wrap for a moment before 1970, so such times become 0. A tick count
  // of 116444736010000000 is 10000000 past the difference and gives 1 second.
  if (ticks < kEpochDifference) return 0;
  return static_cast<std::time_t>((ticks - kEpochDifference) / 10000000ULL);
}

std::string WithSlashes(std::string path) {
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  return path;
}

}  // namespace

bool FileExists(std::string_view path) {
  const auto data = DataOf(path);
  return data && !IsFolder(data->dwFileAttributes);
}

bool DirectoryExists(std::string_view path) {
  const auto data = DataOf(path);
  return data && IsFolder(data->dwFileAttributes);
}

bool FolderWritable(std::string_view path) {
  const std::string folder = path.empty() ? std::string(".") : std::string(path);
  const auto data = DataOf(folder);
  // Windows keeps no write right on a folder's attributes; trying is the
  // only sure test.
  if (!data || !IsFolder(data->dwFileAttributes)) return false;
  // The probe really creates a file under a random name, so it cannot touch an existing one; it
  // has to be deleted again before the answer is given.
  const std::string probe = CreateTempFile(folder, "ZW");
  if (probe.empty()) return false;
  DeleteFile(probe);
  return true;
}

uint32_t FileGetAttr(std::string_view path) {
  const auto data = DataOf(path);
  if (!data) return kInvalidAttributes;
  // Without the trailing delimiter removed, the name of "books/" would be empty and a leading dot
  // would go unnoticed.
  return AttributesOf(data->dwFileAttributes, ExtractFileName(ExcludeTrailingPathDelimiter(path)));
}

std::optional<uint64_t> FileSize(std::string_view path) {
  const auto data = DataOf(path);
  if (!data || IsFolder(data->dwFileAttributes)) return std::nullopt;
  return SizeOf(data->nFileSizeHigh, data->nFileSizeLow);
}

std::optional<uint32_t> FileAge(std::string_view path) {
  const auto data = DataOf(path);
  if (!data) return std::nullopt;
  return DateTimeToDosDateTime(TimeOf(data->ftLastWriteTime));
}

bool CreateDir(std::string_view path) {
  if (path.empty()) return false;
  if (CreateDirectoryW(Wide(path).c_str(), nullptr)) return true;
  // A folder that is already there counts as success, but a file of the same name does not.
  return GetLastError() == ERROR_ALREADY_EXISTS && DirectoryExists(path);
}

bool RemoveDir(std::string_view path) {
  if (path.empty()) return false;
  return RemoveDirectoryW(Wide(path).c_str()) != 0;
}

bool DeleteFile(std::string_view path) {
  if (path.empty() || DirectoryExists(path)) return false;
  return DeleteFileW(Wide(path).c_str()) != 0;
}

bool CopyFile(std::string_view src, std::string_view dst, bool overwrite) {
  const auto from = DataOf(src);
  if (!from || IsFolder(from->dwFileAttributes)) return false;
  // These checks matter only for an existing target; they run before CopyFileW so that a refusal
  // leaves the target as it was.
  if (const auto to = DataOf(dst)) {
    if (!overwrite || IsFolder(to->dwFileAttributes)) return false;
    if ((to->dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0) return false;
    // Truncating the target would destroy the source when both are one file.
    if (ExpandFileName(src) == ExpandFileName(dst)) return false;
  }
  // CopyFileW keeps the last-write time; a copy of a read-only template
  // must be writable, as a new file on POSIX is.
  const std::wstring target = Wide(dst);
  // The last parameter means "fail if the target exists", the reverse of overwrite.
  if (!CopyFileW(Wide(src).c_str(), target.c_str(), overwrite ? FALSE : TRUE)) return false;
  const DWORD attributes = GetFileAttributesW(target.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0)
    SetFileAttributesW(target.c_str(), attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
  return true;
}

std::vector<TSearchRec> ListFolder(std::string_view pattern, uint32_t includeAttr) {
  std::vector<TSearchRec> result;
  const std::string folder = ExtractFilePath(pattern);
  const std::string mask = ExtractFileName(pattern);
  // Every name is listed and matched here, so that the rules are ours and
  // not the system's (which also matches short 8.3 names).
  WIN32_FIND_DATAW found{};
  // A pattern without a folder part leaves just "*", which lists the current folder.
  HANDLE search = FindFirstFileW(Wide(folder + "*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return result;
  const uint32_t selective = faHidden | faSysFile | faDirectory;
  do {
    const std::string name = Utf8(found.cFileName);
    if (name == "." || name == ".." || !WildcardMatch(name, mask)) continue;
    TSearchRec rec;
    rec.Name = name;
    rec.Attr = AttributesOf(found.dwFileAttributes, name);
    // Drops an entry that has a selective bit the caller did not ask for. With includeAttr 0 a
    // hidden file is skipped, while a read-only one stays, since faReadOnly is not among the
    // selective bits.
    if ((rec.Attr & selective & ~includeAttr) != 0) continue;
    rec.Size = IsFolder(found.dwFileAttributes) ? 0 : SizeOf(found.nFileSizeHigh, found.nFileSizeLow);
    rec.Time = DateTimeToDosDateTime(TimeOf(found.ftLastWriteTime));
    result.push_back(std::move(rec));
  } while (FindNextFileW(search, &found));
  FindClose(search);
  return SortedByName(std::move(result));
}

std::string SystemTempDir() {
  wchar_t buffer[MAX_PATH + 2] = {};
  const DWORD n = GetTempPathW(MAX_PATH + 1, buffer);
  // A result above the buffer's size is the length needed, not the length written, so the buffer
  // must not be read then.
  if (n == 0 || n > MAX_PATH + 1) return ".";
  return ExcludeTrailingPathDelimiter(WithSlashes(Utf8(std::wstring_view(buffer, n))));
}

std::string CreateTempFile(std::string_view dir, std::string_view prefix) {
  static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  thread_local std::mt19937 random{std::random_device{}()};
  // sizeof counts the closing zero: 62 letters make 63 bytes, and 63 - 2 = 61 is the last valid
  // index.
  std::uniform_int_distribution<size_t> pick(0, sizeof kLetters - 2);
  const std::string folder = IncludeTrailingPathDelimiter(ExpandFileName(dir.empty() ? SystemTempDir() : std::string(dir)));
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string unique(6, ' ');
    for (char& c : unique) c = kLetters[pick(random)];
    const std::string path = folder + std::string(prefix) + unique + ".tmp";
    // CREATE_NEW tests for the name and takes it in one step, so two programs cannot both get the
    // same file. The file is left behind, empty and closed, for the caller to use and delete.
    HANDLE file = CreateFileW(Wide(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      CloseHandle(file);
      return path;
    }
    // Only a name already taken is worth another try; a missing folder or a denied right would
    // fail the same way each time.
    if (GetLastError() != ERROR_FILE_EXISTS) return std::string();
  }
  return std::string();
}

std::string ProgramDir() {
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return std::string();
    // A result equal to the buffer's size means the path was cut off, so the buffer doubles, from
    // 260 to 520 characters and on, until the path fits with its closing zero.
    if (n < buffer.size()) return ExtractFilePath(WithSlashes(Utf8(std::wstring_view(buffer.data(), n))));
    buffer.resize(buffer.size() * 2);
  }
}

// A lock file inside the folder, opened without sharing: a second opener is
// refused while the first holds it, and the system lets go when the process
// ends, however it ends.
TFolderLock::TFolderLock(std::string_view folder) {
  const std::string path = JoinPath(folder.empty() ? std::string_view(".") : folder, ".zandora.lock");
  HANDLE file = CreateFileW(Wide(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                            FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    // Tells a folder held by another opener from one where the lock file cannot be made at all.
    busy_ = GetLastError() == ERROR_SHARING_VIOLATION;
    return;
  }
  handle_ = file;
}

TFolderLock::~TFolderLock() {
  // Closing the handle releases the lock and also removes the file, as it was opened with
  // FILE_FLAG_DELETE_ON_CLOSE.
  if (handle_ != nullptr) CloseHandle(static_cast<HANDLE>(handle_));
}

}  // namespace platform
