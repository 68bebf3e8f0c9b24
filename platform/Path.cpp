#include "platform/Path.h"

#include <string>
#include <vector>

namespace platform {

namespace {

// The non-empty components between slashes.
std::vector<std::string_view> SplitComponents(std::string_view path) {
  std::vector<std::string_view> parts;
  size_t i = 0;
  while (i < path.size()) {
    size_t j = path.find(PathDelim, i);
    if (j == std::string_view::npos) j = path.size();
    if (j > i) parts.push_back(path.substr(i, j - i));
    i = j + 1;
  }
  return parts;
}

}  // namespace

bool IsPathDelimiter(char c) { return c == PathDelim; }

bool IsAbsolutePath(std::string_view path) { return !path.empty() && path.front() == PathDelim; }

std::string ExpandFileName(std::string_view name) {
  std::string full;
  if (IsAbsolutePath(name)) {
    full = name;
  } else {
    full = GetCurrentDir();
    if (!name.empty()) {
      full += PathDelim;
      full += name;
    }
  }

  std::vector<std::string_view> kept;
  for (std::string_view part : SplitComponents(full)) {
    if (part == ".") continue;
    if (part == "..") {
      if (!kept.empty()) kept.pop_back();
      continue;
    }
    kept.push_back(part);
  }

  std::string result;
  for (std::string_view part : kept) {
    result += PathDelim;
    result += part;
  }
  // A name given as a folder ("sub/") stays one.
  if (result.empty() || (!name.empty() && name.back() == PathDelim)) result += PathDelim;
  return result;
}

std::string ExtractRelativePath(std::string_view base, std::string_view target) {
  // Like paths on different drives, an absolute and a relative path share no
  // root to measure from.
  if (IsAbsolutePath(base) != IsAbsolutePath(target)) return std::string(target);

  std::vector<std::string_view> from = SplitComponents(base);
  std::string_view targetFolder = target.substr(0, target.rfind(PathDelim) + 1);
  std::string_view targetName = target.substr(targetFolder.size());
  std::vector<std::string_view> to = SplitComponents(targetFolder);

  size_t common = 0;
  while (common < from.size() && common < to.size() && from[common] == to[common]) ++common;

  std::string result;
  for (size_t i = common; i < from.size(); ++i) result += "../";
  for (size_t i = common; i < to.size(); ++i) {
    result += to[i];
    result += PathDelim;
  }
  result += targetName;
  return result;
}

std::string IncludeTrailingPathDelimiter(std::string_view path) {
  std::string result(path);
  if (result.empty() || result.back() != PathDelim) result += PathDelim;
  return result;
}

std::string ExcludeTrailingPathDelimiter(std::string_view path) {
  while (path.size() > 1 && path.back() == PathDelim) path.remove_suffix(1);
  return std::string(path);
}

std::string ExtractFileName(std::string_view path) {
  size_t slash = path.rfind(PathDelim);
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string ExtractFilePath(std::string_view path) {
  size_t slash = path.rfind(PathDelim);
  return slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash + 1));
}

}  // namespace platform
