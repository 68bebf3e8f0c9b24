// File masks of the archiver: TMask (a mask text parsed once into match
// steps), FitsMask (the one-shot test) and MatchPathMask (a mask that may
// carry a folder, applied to the full path of a found file or folder).
//
// A mask knows '*' (any run of characters, none included, '/' and '.'
// included) and '?' (exactly one character); every other character stands
// for itself, ASCII letters in either case. Only ASCII letters fold: every
// other byte, Cyrillic letters included, compares exactly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace archiver {

enum class TMaskKind { mkLiteral, mkAnyChar, mkDoubleByte };

// One element of a parsed mask.
struct TMaskStep {
  // One or more '*' stood directly before this element.
  bool AfterStar = false;
  TMaskKind Kind = TMaskKind::mkLiteral;
  // mkLiteral: the character, ASCII upper-cased; 0 is the end of the name.
  uint8_t Literal = 0;
  // mkDoubleByte: the two bytes of one character of a multi-byte code page.
  uint8_t LeadByte = 0;
  uint8_t TrailByte = 0;
};

// A mask refused while it is parsed (too many runs of '*'). Deliberately not
// an EZipException: it is not one of the component's numbered errors.
class EInvalidMask : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// At most this many runs of '*' in one mask (a run is one or more '*' with
// nothing but further '*' or '?' between them; a run at the end counts).
inline constexpr int MaxMaskStarRuns = 30;

class TMask {
 public:
  // Tells whether a byte starts a two-byte character of the code page.
  using TLeadBytePredicate = bool (*)(uint8_t);

  // Parses mask. Raises EInvalidMask "'<mask>' is an invalid mask at (<n>)"
  // when it holds more than MaxMaskStarRuns runs of '*'; n is the 1-based
  // position of the character that follows the run over the limit (the mask's
  // length + 1 when that run ends the mask). isLeadByte defaults to the
  // system code page, which has no lead bytes; a lead byte without a trail
  // byte at the end of the mask is taken as a literal.
  explicit TMask(std::string_view mask, TLeadBytePredicate isLeadByte = nullptr);

  // Whether the whole name fits the mask. Never fails, never allocates.
  bool IsMatch(std::string_view name) const;

  // The parsed steps; the last is always the end step (mkLiteral 0).
  const std::vector<TMaskStep>& Steps() const { return steps_; }

 private:
  // Matches steps [first, last) against name at pos; gives the position
  // behind them, or size_t(-1) when they do not fit there.
  size_t MatchSegment(std::string_view name, size_t pos, size_t first, size_t last) const;

  std::vector<TMaskStep> steps_;
};

// Whether the whole name fits mask (parsed anew on every call). Passes on
// EInvalidMask.
bool FitsMask(std::string_view name, std::string_view mask);

// Whether path, the full path of a found file or folder (isFolder), fits
// mask, which may name a folder: an absolute mask, "./..." or a mask with
// "../" is compared folder by folder with path (folder parts without regard
// to ASCII case; "folder/*.*" also takes every file of the folders below),
// any other mask is relative to the process's current folder and, failing
// that, to baseDir (the component's BaseDir; the current folder when empty).
// The exact mask "*.*" fits everything. Passes on EInvalidMask.
bool MatchPathMask(std::string_view path, std::string_view mask, bool isFolder, std::string_view baseDir);

}  // namespace archiver
