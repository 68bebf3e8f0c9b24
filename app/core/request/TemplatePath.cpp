// Where the template reader is found when the request names none.
#include "app/core/request/RunRequest.h"
#include "platform/FileSystem.h"
#include "platform/Path.h"

namespace book {
namespace {

constexpr const char* kTemplateName = "Zandora.dat";

// The installed build's data folder: relative to the program's folder
// (../share/zandora beside bin/), so that a tree unpacked anywhere finds its
// own template; empty where the template lives beside the program.
#ifdef ZANDORA_DATA_DIR
constexpr const char* kDataDir = ZANDORA_DATA_DIR;
#else
constexpr const char* kDataDir = "";
#endif

}  // namespace

std::string TemplatePathAmong(const std::string& workDir, const std::string& programDir, const std::string& dataDir) {
  const std::string local = workDir.empty() ? std::string(kTemplateName)
                                            : platform::IncludeTrailingPathDelimiter(workDir) + kTemplateName;
  if (platform::FileExists(local)) return local;
  const std::string beside = platform::IncludeTrailingPathDelimiter(programDir) + kTemplateName;
  if (!dataDir.empty() && !platform::FileExists(beside)) {
    const std::string folder =
        platform::IsAbsolutePath(dataDir) ? dataDir : platform::IncludeTrailingPathDelimiter(programDir) + dataDir;
    const std::string installed = platform::ExpandFileName(platform::IncludeTrailingPathDelimiter(folder) + kTemplateName);
    if (platform::FileExists(installed)) return installed;
  }
  return beside;
}

std::string DefaultTemplatePath(const std::string& workDir) {
  return TemplatePathAmong(workDir, platform::ProgramDir(), kDataDir);
}

}  // namespace book
