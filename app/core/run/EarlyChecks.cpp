#include "app/core/run/EarlyChecks.h"

#include "platform/FileSystem.h"
#include "platform/Path.h"

namespace book {
namespace {

constexpr size_t kMaxFileNameBytes = 255;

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
  if (!platform::FolderWritable(midletsDir)) return "в папку \"" + midletsDir + "\" нельзя записывать файлы";
  const std::string temp = platform::JoinPath(workDir.empty() ? "." : workDir, "Temp");
  const std::string scratch = platform::DirectoryExists(temp) ? temp : (workDir.empty() ? "." : workDir);
  if (!platform::FolderWritable(scratch)) return "в папку \"" + scratch + "\" нельзя записывать файлы";
  return "";
}

}  // namespace book
