#include "app/input/Reflow.h"

#include <algorithm>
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

}  // namespace

bool LooksHardWrapped(std::string_view text, bool strict, const std::atomic<bool>* cancel) {
  const std::vector<std::string_view> lines = SplitLines(text, cancel);
  const size_t width = WrapWidth(lines);
  // Below 40 it is verse or a table; above 120 nobody cut the lines.
  if (width < 40 || width > 120) return false;
  size_t nonEmpty = 0, nearWidth = 0, beyond = 0, continued = 0, punctuated = 0;
  std::vector<size_t> nearLengths(width + 1, 0);
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string_view line = lines[i];
    if (line.empty()) continue;
    ++nonEmpty;
    if (line.size() * 4 >= width * 3 && line.size() <= width) {
      ++nearWidth;
      ++nearLengths[line.size()];
      if (std::string_view(",.;:!?").find(line.back()) != std::string_view::npos) ++punctuated;
    }
    if (line.size() > width + 2) ++beyond;
    // A line that goes on from a full line before it: the mark of a cut.
    if (i > 0 && !StartsIndented(line) && lines[i - 1].size() * 4 >= width * 3) ++continued;
  }
  const size_t least = strict ? 50 : 20;
  if (nonEmpty < least) return false;
  // A wrapped book has most lines near the width and almost none beyond,
  // and many of them go on from the line before.
  const size_t share = strict ? 70 : 50;
  const size_t beyondShare = strict ? 1 : 3;  // per cent
  if (nearWidth * 100 < nonEmpty * share || beyond * 100 > nonEmpty * beyondShare) return false;
  if (continued * 100 < nonEmpty * (strict ? 40 : 25)) return false;
  // Verse ends its lines at punctuation; a cut falls between any two words.
  if (punctuated * 2 > nearWidth) return false;
  // Lines cut between words end at many lengths; lines all of one length
  // are a table, a listing or justified text, and are left alone when the
  // book is cp1251.
  const size_t commonest = *std::max_element(nearLengths.begin(), nearLengths.end());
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
