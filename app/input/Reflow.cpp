#include "app/input/Reflow.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include "app/input/InputCancel.h"

namespace bookinput {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\f' || c == '\xA0'; }

std::vector<std::string_view> SplitLines(std::string_view text, const std::atomic<bool>* cancel) {
  std::vector<std::string_view> lines;
  size_t at = 0;
  while (at < text.size()) {
    if (lines.size() % 65536 == 0) CheckInputCancel(cancel);
    size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(at, end - at);
    while (!line.empty() && (line.back() == '\r' || IsBlank(line.back()))) line.remove_suffix(1);
    lines.push_back(line);
    at = end + 1;
  }
  return lines;
}

// The wrap width: the length that nineteen in twenty non-empty lines do
// not pass.
size_t WrapWidth(const std::vector<std::string_view>& lines) {
  std::vector<size_t> lengths;
  for (std::string_view line : lines) {
    if (!line.empty()) lengths.push_back(line.size());
  }
  if (lengths.empty()) return 0;
  const size_t at = lengths.size() * 95 / 100;
  std::nth_element(lengths.begin(), lengths.begin() + at, lengths.end());
  return lengths[at];
}

bool StartsIndented(std::string_view line) { return !line.empty() && IsBlank(line.front()); }

// The run makes a line that starts with "[[" a bracket line (a picture);
// an indented "[[" is ordinary text.
bool IsPictureLine(std::string_view line) { return line.starts_with("[["); }

// Lines of this length and longer are counted together: the look needs
// exact lengths only up to the widest wrap it accepts.
constexpr size_t kLongLine = 128;

// How many lines of each length (the length of a line without its line end
// and trailing blanks; kLongLine and beyond in the last place) a stretch
// holds, not counting empty ones.
struct TLineCensus {
  std::array<uint64_t, kLongLine + 1> Lengths{};
  std::array<uint64_t, kLongLine + 1> Punctuated{};  // of those, ending in , . ; : ! ?
  // Lines that do not start indented, by the length of the line before
  // (empty ones counted there too); the text's first line has none.
  std::array<uint64_t, kLongLine + 1> After{};

  void Add(const TLineCensus& other) {
    for (size_t i = 0; i <= kLongLine; ++i) {
      Lengths[i] += other.Lengths[i];
      Punctuated[i] += other.Punctuated[i];
      After[i] += other.After[i];
    }
  }

  // The length that nineteen in twenty of the count lines do not pass, as
  // WrapWidth finds it; kLongLine when it lies there or beyond.
  size_t WrapWidth(uint64_t count) const {
    const uint64_t at = count * 95 / 100;
    uint64_t seen = 0;
    for (size_t length = 0; length < kLongLine; ++length) {
      seen += Lengths[length];
      if (seen > at) return length;
    }
    return kLongLine;
  }
};

size_t TrimmedLength(const char* line, size_t length) {
  while (length > 0 && (line[length - 1] == '\r' || IsBlank(line[length - 1]))) --length;
  return length;
}

bool IsPunctuation(char c) { return std::string_view(",.;:!?").find(c) != std::string_view::npos; }

// Counts the lines that start in [from, to): from is 0 or just after a line
// end, to just after one or the text's end.
void CountLines(std::string_view text, size_t from, size_t to, TLineCensus& census, const std::atomic<bool>* cancel) {
  const char* bytes = text.data();
  constexpr size_t kNone = ~size_t{0};
  size_t before = kNone;  // the length of the line before
  if (from > 0) {
    size_t start = from - 1;
    while (start > 0 && bytes[start - 1] != '\n') --start;
    before = TrimmedLength(bytes + start, from - 1 - start);
  }
  size_t lines = 0;
  for (size_t at = from; at < to;) {
    if (lines++ % 65536 == 0) CheckInputCancel(cancel);
    const void* lf = std::memchr(bytes + at, '\n', to - at);
    const size_t end = lf ? static_cast<size_t>(static_cast<const char*>(lf) - bytes) : to;
    const size_t length = TrimmedLength(bytes + at, end - at);
    if (length > 0) {
      const size_t place = std::min(length, kLongLine);
      ++census.Lengths[place];
      if (IsPunctuation(bytes[at + length - 1])) ++census.Punctuated[place];
      if (before != kNone && !IsBlank(bytes[at])) ++census.After[std::min(before, kLongLine)];
    }
    before = length;
    at = end + 1;
  }
}

}  // namespace

bool LooksHardWrapped(std::string_view text, bool strict, const std::atomic<bool>* cancel, const TSpread& spread,
                      size_t piece) {
  // The look asks only how many lines have each length, how many of them
  // end in punctuation, and how long the line before each is: counted in
  // pieces that start after a line end, on as many threads as there are,
  // without a list of the lines.
  std::vector<size_t> starts{0};
  piece = std::max<size_t>(piece, 1);
  for (size_t target = piece; target < text.size(); target += piece) {
    if (target <= starts.back()) continue;
    const size_t lineEnd = text.find('\n', target);
    if (lineEnd == std::string_view::npos) break;
    starts.push_back(lineEnd + 1);
  }
  starts.push_back(text.size());
  std::vector<TLineCensus> pieces(starts.size() - 1);
  CheckInputCancel(cancel);
  Spread(spread, pieces.size(), [&](size_t k) { CountLines(text, starts[k], starts[k + 1], pieces[k], cancel); });
  TLineCensus census;
  for (const TLineCensus& piece : pieces) census.Add(piece);

  uint64_t nonEmpty = 0;
  for (const uint64_t count : census.Lengths) nonEmpty += count;
  if (nonEmpty == 0) return false;
  const size_t width = census.WrapWidth(nonEmpty);
  // Below 40 it is verse or a table; above 120 nobody cut the lines.
  if (width < 40 || width > 120) return false;
  uint64_t nearWidth = 0, beyond = 0, continued = 0, punctuated = 0, commonest = 0;
  for (size_t length = 0; length <= kLongLine; ++length) {
    const bool near = length * 4 >= width * 3 && length <= width;
    if (near) {
      nearWidth += census.Lengths[length];
      punctuated += census.Punctuated[length];
      commonest = std::max(commonest, census.Lengths[length]);
    }
    if (length > width + 2) beyond += census.Lengths[length];
    // A line that goes on from a full line before it: the mark of a cut.
    if (length * 4 >= width * 3) continued += census.After[length];
  }
  const uint64_t least = strict ? 50 : 20;
  if (nonEmpty < least) return false;
  // A wrapped book has most lines near the width and almost none beyond,
  // and many of them go on from the line before.
  const uint64_t share = strict ? 70 : 50;
  const uint64_t beyondShare = strict ? 1 : 3;  // per cent
  if (nearWidth * 100 < nonEmpty * share || beyond * 100 > nonEmpty * beyondShare) return false;
  if (continued * 100 < nonEmpty * (strict ? 40 : 25)) return false;
  // Verse ends its lines at punctuation; a cut falls between any two words.
  if (punctuated * 2 > nearWidth) return false;
  // Lines cut between words end at many lengths; lines all of one length
  // are a table, a listing or justified text, and are left alone when the
  // book is cp1251.
  return !strict || commonest * 2 < nearWidth;
}

std::string Reflow(std::string_view text, const std::atomic<bool>* cancel) {
  const std::vector<std::string_view> lines = SplitLines(text, cancel);
  const size_t width = WrapWidth(lines);
  // A line shorter than this ends its paragraph.
  const size_t shortLine = width * 3 / 4;
  std::string out;
  out.reserve(text.size());
  bool open = false;  // a paragraph is being joined
  auto close = [&] {
    if (open) out.append("\r\n");
    open = false;
  };
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i % 65536 == 0) CheckInputCancel(cancel);
    const std::string_view line = lines[i];
    if (line.empty()) {
      close();
      out.append("\r\n");
      continue;
    }
    const bool picture = IsPictureLine(line);
    if (picture || StartsIndented(line)) close();
    if (open) {
      // A word cut at a hyphen keeps it: "кто-" and "нибудь" are one word.
      if (out.back() != '-') out.push_back(' ');
      size_t from = 0;
      while (from < line.size() && IsBlank(line[from])) ++from;
      out.append(line.substr(from));
    } else {
      out.append(line);
      open = true;
    }
    if (picture || line.size() < shortLine) close();
  }
  close();
  return out;
}

}  // namespace bookinput
