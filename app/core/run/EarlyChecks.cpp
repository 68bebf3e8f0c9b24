#include "app/core/run/EarlyChecks.h"

#include <cerrno>

#include "platform/FileSystem.h"
#include "platform/Path.h"

namespace book {
namespace {

constexpr size_t kMaxFileNameBytes = 255;

// The line for a folder that takes no files, with the system's reason
// (read-only file system, no rights) when it gave one.
std::string NotWritable(const std::string& folder, int error) {
  std::string line = "в папку «" + platform::ShownPath(folder) + "» нельзя записывать файлы";
  if (error != 0) line += ": " + platform::SystemReason(error);
  return line;
}

}  // namespace

size_t LongestFileNameBytes(std::string_view bookName) {
  // The leading dot, four digits of a volume, ".jar.", six unique
  // characters and ".tmp".
  return 1 + bookName.size() + 4 + 5 + 6 + 4;
}

std::string NameBytesProblem(std::string_view bookName) {
  const size_t longest = LongestFileNameBytes(bookName);
  if (longest <= kMaxFileNameBytes) return "";
  const size_t room = kMaxFileNameBytes - (longest - bookName.size());
  return "Имя мидлета занимает " + std::to_string(bookName.size()) + " байт в UTF-8, а файлам мидлета остаётся " +
         std::to_string(room) + ": такие имена файлов не записать; сократите имя.";
}

std::string OutputFoldersProblem(const std::string& workDir, const std::string& midletsDir) {
  errno = 0;
  if (!platform::FolderWritable(midletsDir)) return NotWritable(midletsDir, errno);
  const std::string temp = platform::JoinPath(workDir.empty() ? "." : workDir, "Temp");
  const std::string scratch = platform::DirectoryExists(temp) ? temp : (workDir.empty() ? "." : workDir);
  errno = 0;
  if (!platform::FolderWritable(scratch)) return NotWritable(scratch, errno);
  return "";
}

}  // namespace book
