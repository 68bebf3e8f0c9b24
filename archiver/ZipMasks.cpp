#include "archiver/ZipMasks.h"

#include <algorithm>

#include "archiver/ZipConst.h"
#include "archiver/ZipExcept.h"
#include "platform/CodePage.h"
#include "platform/Path.h"
#include "platform/Utf8.h"

namespace archiver {

namespace {

constexpr size_t kNoMatch = static_cast<size_t>(-1);

uint8_t AsciiUpper(uint8_t c) { return (c >= 'a' && c <= 'z') ? static_cast<uint8_t>(c - 'a' + 'A') : c; }
uint8_t AsciiLower(uint8_t c) { return (c >= 'A' && c <= 'Z') ? static_cast<uint8_t>(c - 'A' + 'a') : c; }

std::string AsciiLowerCase(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(AsciiLower(static_cast<uint8_t>(c)));
  return out;
}

bool SameIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (AsciiLower(static_cast<uint8_t>(a[i])) != AsciiLower(static_cast<uint8_t>(b[i]))) return false;
  return true;
}

// Bytes of name that step takes at pos, or kNoMatch. The end step takes
// nothing and fits only at the end of the name.
size_t MatchStepAt(const TMaskStep& step, std::string_view name, size_t pos) {
  const bool atEnd = pos >= name.size();
  switch (step.Kind) {
    case TMaskKind::mkLiteral:
      if (step.Literal == 0) return atEnd ? 0 : kNoMatch;
      return !atEnd && AsciiUpper(static_cast<uint8_t>(name[pos])) == step.Literal ? 1 : kNoMatch;
    case TMaskKind::mkAnyChar:
      return atEnd ? kNoMatch : platform::Utf8CharLength(name, pos);
    case TMaskKind::mkDoubleByte:
      return pos + 1 < name.size() && static_cast<uint8_t>(name[pos]) == step.LeadByte &&
                     static_cast<uint8_t>(name[pos + 1]) == step.TrailByte
                 ? 2
                 : kNoMatch;
  }
  return kNoMatch;
}

// Where a step that follows a '*' can first fit at or after pos: the first
// byte equal to the literal (the end for the end step), the first lead and
// trail pair for a double-byte step, or the end of the name.
size_t SkipToCandidate(const TMaskStep& step, std::string_view name, size_t pos) {
  switch (step.Kind) {
    case TMaskKind::mkLiteral:
      if (step.Literal == 0) return name.size();
      while (pos < name.size() && AsciiUpper(static_cast<uint8_t>(name[pos])) != step.Literal) ++pos;
      return pos;
    case TMaskKind::mkAnyChar:
      return pos;
    case TMaskKind::mkDoubleByte:
      while (pos < name.size() && MatchStepAt(step, name, pos) == kNoMatch) ++pos;
      return pos;
  }
  return pos;
}

// Walks the mask text once and hands every step to emit, the end step last.
// The parse runs twice (count, then fill), so the limit is checked here.
template <typename Emit>
void ParseMask(std::string_view mask, TMask::TLeadBytePredicate isLeadByte, Emit&& emit) {
  bool afterStar = false;
  int runs = 0;
  // position: 0-based index of the character the step is made from.
  auto append = [&](TMaskStep step, size_t position) {
    step.AfterStar = afterStar;
    if (afterStar && ++runs > MaxMaskStarRuns) {
      throw EInvalidMask(
          FormatZipText(SInvalidMask, {std::string(mask), static_cast<int64_t>(position + 1)}));
    }
    afterStar = false;
    emit(step);
  };
  for (size_t i = 0; i < mask.size(); ++i) {
    const auto c = static_cast<uint8_t>(mask[i]);
    TMaskStep step;
    if (c == '*') {
      afterStar = true;
    } else if (c == '?') {
      // '*?' is '*': the run already takes any character.
      if (!afterStar) {
        step.Kind = TMaskKind::mkAnyChar;
        append(step, i);
      }
    } else if (isLeadByte(c) && i + 1 < mask.size()) {
      step.Kind = TMaskKind::mkDoubleByte;
      step.LeadByte = c;
      step.TrailByte = static_cast<uint8_t>(mask[i + 1]);
      append(step, i);
      ++i;
    } else {
      step.Literal = AsciiUpper(c);
      append(step, i);
    }
  }
  append(TMaskStep{}, mask.size());
}

// The folder part: everything up to and including the last '/'.
std::string_view FolderPart(std::string_view path) {
  const size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash + 1);
}

std::string_view NamePart(std::string_view path) { return path.substr(FolderPart(path).size()); }

// The non-empty folder names of a folder part.
std::vector<std::string_view> FolderNames(std::string_view folder) {
  std::vector<std::string_view> names;
  size_t i = 0;
  while (i < folder.size()) {
    size_t j = folder.find('/', i);
    if (j == std::string_view::npos) j = folder.size();
    if (j > i) names.push_back(folder.substr(i, j - i));
    i = j + 1;
  }
  return names;
}

// target relative to the folder base, folders compared without regard to
// ASCII case (masks ignore case, so their folders do too). An absolute and a
// relative path share no root: target comes back unchanged.
std::string RelativeToFolder(std::string_view base, std::string_view target) {
  if (platform::IsAbsolutePath(base) != platform::IsAbsolutePath(target)) return std::string(target);
  const std::vector<std::string_view> from = FolderNames(FolderPart(base));
  const std::vector<std::string_view> to = FolderNames(FolderPart(target));
  size_t common = 0;
  while (common < from.size() && common < to.size() && SameIgnoringAsciiCase(from[common], to[common]))
    ++common;
  std::string result;
  for (size_t i = common; i < from.size(); ++i) result += "../";
  for (size_t i = common; i < to.size(); ++i) {
    result += to[i];
    result += '/';
  }
  result += NamePart(target);
  return result;
}

bool EndsWith(std::string_view s, char c) { return !s.empty() && s.back() == c; }

// The name part of a file path; for a folder path (ending with '/') the
// folder's own name followed by '/'.
std::string LastElement(std::string_view path, bool isFolder) {
  if (!isFolder || !EndsWith(path, '/')) return std::string(NamePart(path));
  path.remove_suffix(1);
  return std::string(NamePart(path)) + '/';
}

}  // namespace

TMask::TMask(std::string_view mask, TLeadBytePredicate isLeadByte) {
  if (isLeadByte == nullptr) isLeadByte = &platform::IsLeadByte;
  size_t count = 0;
  ParseMask(mask, isLeadByte, [&](const TMaskStep&) { ++count; });
  steps_.reserve(count);
  ParseMask(mask, isLeadByte, [&](const TMaskStep& step) { steps_.push_back(step); });
}

size_t TMask::MatchSegment(std::string_view name, size_t pos, size_t first, size_t last) const {
  for (size_t step = first; step < last; ++step) {
    const size_t taken = MatchStepAt(steps_[step], name, pos);
    if (taken == kNoMatch) return kNoMatch;
    pos += taken;
  }
  return pos;
}

bool TMask::IsMatch(std::string_view name) const {
  // The steps fall into segments, each begun by a step with AfterStar (the
  // first may be anchored at the start of the name instead). A segment
  // that a '*' precedes may begin anywhere from the end of the one before;
  // what follows it begins with a '*' again, so the earliest end it can
  // reach is the only one worth going on from. The earliest end is not
  // the end of the earliest start: a '?' takes a whole UTF-8 character,
  // so a later start can end sooner. Each segment is thus tried at every
  // start once, never in combination with the others: time linear in the
  // name per step, and no allocation.
  size_t pos = 0;
  for (size_t first = 0; first < steps_.size();) {
    size_t last = first + 1;
    while (last < steps_.size() && !steps_[last].AfterStar) ++last;
    if (!steps_[first].AfterStar) {
      pos = MatchSegment(name, pos, first, last);
      if (pos == kNoMatch) return false;
    } else {
      // Every step of a segment takes at least one byte, except the end
      // step, which closes the last segment: no start at or behind the
      // best end found can better it, and the last segment ends only at
      // the end of the name.
      size_t best = kNoMatch;
      for (size_t start = SkipToCandidate(steps_[first], name, pos); start <= name.size() && start < best;
           start = SkipToCandidate(steps_[first], name, start + 1)) {
        best = std::min(best, MatchSegment(name, start, first, last));
        if (start >= name.size()) break;
      }
      if (best == kNoMatch) return false;
      pos = best;
    }
    first = last;
  }
  return true;
}

bool FitsMask(std::string_view name, std::string_view mask) { return TMask(mask).IsMatch(name); }

bool MatchPathMask(std::string_view pathIn, std::string_view maskIn, bool isFolder,
                   std::string_view baseDir) {
  if (maskIn == "*.*") return true;

  const std::string current = platform::GetCurrentDir();
  const std::string currentSlash = platform::IncludeTrailingPathDelimiter(current);

  std::string path(pathIn);
  std::string mask(maskIn);
  if (isFolder) {
    path = path.empty() ? currentSlash : platform::IncludeTrailingPathDelimiter(path);
    if (!mask.empty() && !EndsWith(mask, '*')) mask = platform::IncludeTrailingPathDelimiter(mask);
  }

  std::string fullMask;
  bool relative = false;
  if (mask.empty()) {
    // Stays empty: only a path without folder can fit it.
  } else if (platform::IsAbsolutePath(mask)) {
    fullMask = mask;
  } else if (mask.starts_with("./")) {
    fullMask = currentSlash + mask.substr(2);
  } else if (mask.find("../") != std::string::npos) {
    // Folded against the current folder so that its folders can be compared
    // with those of the full path; left as it stands, such a mask could never
    // fit a full path.
    fullMask = platform::ExpandFileName(mask);
    if (EndsWith(mask, '/')) fullMask = platform::IncludeTrailingPathDelimiter(fullMask);
  } else {
    relative = true;
    fullMask = currentSlash + mask;
  }

  if (relative) {
    std::string rel = RelativeToFolder(currentSlash, path);
    // A mask without a folder fits the last element of the path in any
    // folder: the file's name, or the folder's own name with its '/'.
    if (mask.find('/') == std::string::npos) rel = LastElement(rel, isFolder);
    // The mask is compared whole: cut to its name part, "sub/a.txt" could
    // never fit sub/a.txt, "sub/*.txt" would fit every .txt file, and a
    // folder mask (which ends with '/') would fit nothing.
    if (FitsMask(rel, mask)) return true;
    const std::string base = baseDir.empty() ? currentSlash : platform::IncludeTrailingPathDelimiter(baseDir);
    return FitsMask(rel, RelativeToFolder(base, mask));
  }

  const std::string folder = AsciiLowerCase(FolderPart(path));
  const std::string maskFolder = AsciiLowerCase(FolderPart(fullMask));
  if (folder == maskFolder) return FitsMask(path, fullMask);
  // "folder/*.*" takes every file in the folders below folder.
  return NamePart(fullMask) == "*.*" && folder.starts_with(maskFolder);
}

}  // namespace archiver
