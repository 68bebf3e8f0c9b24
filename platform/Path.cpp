/*
 * Handles paths purely as text; the one thing taken from the system is the current folder, when
 * ExpandFileName has to complete a name. Most of the work splits a path in two: RootLength
 * measures the root, and SplitComponents cuts the rest into names. ExpandFileName and
 * ExtractRelativePath rebuild their results from those pieces, while the simpler routines only
 * look for the last delimiter. Either slash is accepted as input on Windows, but joined paths are
 * written with PathDelim.
 */
#include "platform/Path.h"

#include <algorithm>
#include <string>
#include <vector>

namespace platform {

namespace {

// Windows takes either slash between folders, and no name holds a backslash.
#ifdef _WIN32
constexpr std::string_view kDelimiters = "/\\";
#else
constexpr std::string_view kDelimiters = "/";
#endif

// The length of the root: "/", and on Windows "C:/" or "//server/share/"
// (either slash); 0 for a relative path.
size_t RootLength(std::string_view path) {
#ifdef _WIN32
  // Plain ASCII ranges, so the answer doesn't depend on the C locale.
  const auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
  if (path.size() >= 3 && letter(path[0]) && path[1] == ':' && IsPathDelimiter(path[2])) return 3;
  // Must be tested before the single slash below, which would otherwise take "//server/share/dir"
  // for a root of length 1. Here server is 8 and share 14, so the root is the first 15 characters.
  // With no slash after the share, the whole text is root.
  if (path.size() >= 2 && IsPathDelimiter(path[0]) && IsPathDelimiter(path[1])) {
    const size_t server = path.find_first_of(kDelimiters, 2);
    if (server == std::string_view::npos) return path.size();
    const size_t share = path.find_first_of(kDelimiters, server + 1);
    return share == std::string_view::npos ? path.size() : share + 1;
  }
#endif
  // On Windows a result of 1 means a path with a root but no drive, which ExpandFileName
  // completes.
  return !path.empty() && IsPathDelimiter(path.front()) ? 1 : 0;
}

// A root with '/' for its slashes and one at its end, as every path we make
// writes it.
std::string RootOf(std::string_view path) {
  std::string root(path.substr(0, RootLength(path)));
  for (char& c : root) {
    if (IsPathDelimiter(c)) c = PathDelim;
  }
  // "//server/share" gets its closing slash here, so it compares equal to the root of
  // "//server/share/dir" and a name can be appended directly.
  if (!root.empty() && root.back() != PathDelim) root += PathDelim;
  return root;
}

// The non-empty components between slashes.
std::vector<std::string_view> SplitComponents(std::string_view path) {
  // The parts are views into path's characters, so the text behind it must outlive them. "a//b/"
  // gives "a" and "b": an empty run between slashes has j == i and is skipped.
  std::vector<std::string_view> parts;
  size_t i = 0;
  while (i < path.size()) {
    size_t j = path.find_first_of(kDelimiters, i);
    if (j == std::string_view::npos) j = path.size();
    if (j > i) parts.push_back(path.substr(i, j - i));
    i = j + 1;
  }
  return parts;
}

}  // namespace

bool IsPathDelimiter(char c) { return kDelimiters.find(c) != std::string_view::npos; }

bool IsAbsolutePath(std::string_view path) { return RootLength(path) > 0; }

std::string ExpandFileName(std::string_view name) {
  std::string full;
  if (IsAbsolutePath(name)) {
    full = name;
#ifdef _WIN32
    // "/folder" is on the current folder's drive.
    if (RootLength(name) == 1) {
      const std::string current = GetCurrentDir();
      // The current root without its final slash goes in front: from "C:/work", "/folder" becomes
      // "C:" + "/folder".
      full = current.substr(0, RootLength(current) > 1 ? RootLength(current) - 1 : 0) + full;
    }
#endif
  } else {
    full = GetCurrentDir();
    if (!name.empty()) {
      full += PathDelim;
      full += name;
    }
  }

  const std::string root = RootOf(full);
  // These views point into full, which must not change until result is built.
  std::vector<std::string_view> kept;
  for (std::string_view part : SplitComponents(std::string_view(full).substr(RootLength(full)))) {
    if (part == ".") continue;
    if (part == "..") {
      // With nothing left to drop, ".." is ignored, so the path can't climb above its root:
      // "/a/../../b" gives "/b".
      if (!kept.empty()) kept.pop_back();
      continue;
    }
    kept.push_back(part);
  }

  // A non-empty root already ends with a delimiter, so one is added only between components.
  std::string result = root;
  for (size_t i = 0; i < kept.size(); ++i) {
    if (i > 0) result += PathDelim;
    result += kept[i];
  }
  // A name given as a folder ("sub/") stays one.
  if (result.empty() || (!name.empty() && IsPathDelimiter(name.back()) && result.back() != PathDelim))
    result += PathDelim;
  return result;
}

// For base "/a/b" and target "/a/c/d.txt", one leading folder is shared: "b" gives "../", then
// "c/" and "d.txt" follow, making "../c/d.txt".
std::string ExtractRelativePath(std::string_view base, std::string_view target) {
  // Like paths on different drives, an absolute and a relative path share no
  // root to measure from.
  if (RootOf(base) != RootOf(target)) return std::string(target);

  std::vector<std::string_view> from = SplitComponents(base.substr(RootLength(base)));
  target = target.substr(RootLength(target));
  // With no delimiter, find_last_of gives npos and adding 1 wraps to 0: the folder is empty and
  // everything is the name.
  std::string_view targetFolder = target.substr(0, target.find_last_of(kDelimiters) + 1);
  std::string_view targetName = target.substr(targetFolder.size());
  std::vector<std::string_view> to = SplitComponents(targetFolder);

  // The target's last name is not in to, so it never counts as shared: "/a/b" relative to "/a/b"
  // is "../b".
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
  if (result.empty() || !IsPathDelimiter(result.back())) result += PathDelim;
  return result;
}

std::string JoinPath(std::string_view folder, std::string_view name) {
  // Must come first: an empty folder would turn into "/" below and make the name absolute.
  if (folder.empty()) return std::string(name);
  std::string path = IncludeTrailingPathDelimiter(folder);
  path += name;
  return path;
}

std::string ExcludeTrailingPathDelimiter(std::string_view path) {
  // The root's own slash is kept, so "C:/" does not shrink to "C:" on Windows. The minimum of 1
  // leaves a lone delimiter in place.
  const size_t keep = std::max<size_t>(1, RootLength(path));
  while (path.size() > keep && IsPathDelimiter(path.back())) path.remove_suffix(1);
  return std::string(path);
}

std::string ExtractFileName(std::string_view path) {
  size_t slash = path.find_last_of(kDelimiters);
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string ExtractFilePath(std::string_view path) {
  size_t slash = path.find_last_of(kDelimiters);
  return slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash + 1));
}

bool IsReservedFileName(std::string_view name) {
#ifdef _WIN32
  // The device is what comes before the first dot, blanks after it ignored.
  std::string_view stem = name.substr(0, name.find('.'));
  while (!stem.empty() && stem.back() == ' ') stem.remove_suffix(1);
  std::string upper(stem);
  for (char& c : upper) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
  if (upper == "CON" || upper == "PRN" || upper == "AUX" || upper == "NUL") return true;
  // The length test comes first, so upper[3] exists; "COM10" and "COM0" are not matched.
  return upper.size() == 4 && (upper.compare(0, 3, "COM") == 0 || upper.compare(0, 3, "LPT") == 0) &&
         upper[3] >= '1' && upper[3] <= '9';
#else
  (void)name;
  return false;
#endif
}

std::string ShownPath(std::string_view path) {
  std::string shown(path);
#ifdef _WIN32
  for (char& c : shown) {
    if (c == '/') c = '\\';
  }
#endif
  return shown;
}

}  // namespace platform
