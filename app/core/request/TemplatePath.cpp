// Where the template reader is found when the request names none.
#include "app/core/request/RunRequest.h"
#include "platform/FileSystem.h"
#include "platform/Path.h"

namespace book {
namespace {

constexpr const char* kTemplateName = "Zandora.dat";

}  // namespace

std::string DefaultTemplatePath(const std::string& workDir) {
  const std::string local = workDir.empty() ? std::string(kTemplateName)
                                            : platform::IncludeTrailingPathDelimiter(workDir) + kTemplateName;
  if (platform::FileExists(local)) return local;
  const std::string beside = platform::ProgramDir() + kTemplateName;
#ifdef ZANDORA_DATA_DIR
  if (!platform::FileExists(beside)) {
    const std::string installed = platform::IncludeTrailingPathDelimiter(ZANDORA_DATA_DIR) + kTemplateName;
    if (platform::FileExists(installed)) return installed;
  }
#endif
  return beside;
}

}  // namespace book
