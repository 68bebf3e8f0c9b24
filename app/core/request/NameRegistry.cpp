// Midlet names within one call: two books of one name would write one
// .jar over the other, and both would be reported done.
#include <filesystem>
#include <system_error>

#include "app/core/request/RunRequest.h"
#include "platform/CodePage.h"
#include "platform/FsPath.h"
#include "platform/Path.h"

namespace book {
namespace {

// What a memory card's file system compares: the name without regard to
// letter case, Cyrillic too. A name with characters cp1251 lacks is
// compared as it stands, since folding would make them all '?'.
std::string Folded(const std::string& name) {
  const std::string ansi = platform::Utf8ToAnsi(name);
  if (platform::AnsiToUtf8(ansi) != name) return name;
  return platform::AnsiUpperCase(ansi);
}

// The same file, however its path is spelt ("./x" and "x", a link).
bool SameFile(const std::string& a, const std::string& b) {
  if (a == b) return true;
  std::error_code error;
  return std::filesystem::equivalent(platform::FsPath(a), platform::FsPath(b), error) && !error;
}

}  // namespace

std::string TNameRegistry::Claim(const std::string& name, size_t index, const std::string& sourcePath) {
  const std::string folded = Folded(name);
  std::lock_guard<std::mutex> guard(Mutex_);
  for (const TClaim& claim : Claims_) {
    if (Folded(claim.Name) != folded) continue;
    if (SameFile(claim.SourcePath, sourcePath)) return {};
    const std::string spelt = claim.Name == name ? "«" + name + "»" : "«" + name + "» (как «" + claim.Name + "»)";
    return "«" + platform::ShownPath(sourcePath) + "»: имя мидлета " + spelt + " уже занято книгой «" + claim.SourcePath +
           "» (книга " + std::to_string(claim.Index + 1) +
           " этого вызова); задайте этой книге другое имя или преобразуйте её отдельно";
  }
  Claims_.push_back({name, sourcePath, index});
  return {};
}

}  // namespace book
