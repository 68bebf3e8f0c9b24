// Parses a mask and tests a name against it. The input is the mask, a zero
// byte, then the name. The result is compared with a plain dynamic
// programming matcher of the same language, and a refused mask must be one
// with more than 30 runs of '*'.
//
// The language: '*' any run of bytes; '?' one character, where a well-formed
// UTF-8 sequence (file-system names are UTF-8) is one character and any
// other byte one on its own; '?' directly after '*' adds nothing; every other
// byte itself, ASCII letters in either case.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "archiver/ZipMasks.h"
#include "fuzz/ZipCheck.h"

namespace {

uint8_t Fold(uint8_t c) { return c >= 'a' && c <= 'z' ? static_cast<uint8_t>(c - 32) : c; }

// Bytes of the character at name[at] (at < size): the length of a
// well-formed UTF-8 sequence, else 1.
size_t CharBytes(std::string_view name, size_t at) {
  const auto byte = [&](size_t i) { return static_cast<uint8_t>(name[i]); };
  const uint8_t b0 = byte(at);
  size_t length;
  uint32_t least;  // smallest code point of that length, against overlong forms
  if (b0 >= 0xC0 && b0 < 0xE0) length = 2, least = 0x80;
  else if (b0 >= 0xE0 && b0 < 0xF0) length = 3, least = 0x800;
  else if (b0 >= 0xF0 && b0 < 0xF8) length = 4, least = 0x10000;
  else return 1;
  if (at + length > name.size()) return 1;
  uint32_t code = b0 & (0x7F >> length);
  for (size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return 1;
    code = code << 6 | (byte(at + i) & 0x3F);
  }
  if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 1;
  return length;
}

// Gives the mask's elements ('*' once per run) and the number of runs.
std::string Elements(std::string_view mask, int& runs) {
  std::string out;
  runs = 0;
  bool afterStar = false;
  for (const char c : mask) {
    if (c == '*') {
      afterStar = true;
    } else if (c == '?' && afterStar) {
      // swallowed by the run
    } else {
      if (afterStar) out += '*', ++runs;
      afterStar = false;
      out += c;
    }
  }
  if (afterStar) out += '*', ++runs;
  return out;
}

bool Reference(std::string_view elements, std::string_view name) {
  // fits[j]: the elements so far fit the first j name characters.
  std::vector<char> fits(name.size() + 1, 0), next(name.size() + 1);
  fits[0] = 1;
  for (const char e : elements) {
    if (e == '*') {
      for (size_t j = 1; j <= name.size(); ++j) fits[j] = fits[j] || fits[j - 1];
      continue;
    }
    std::fill(next.begin(), next.end(), 0);
    for (size_t j = 0; j < name.size(); ++j) {
      if (!fits[j]) continue;
      if (e == '?') next[j + CharBytes(name, j)] = 1;
      else if (Fold(static_cast<uint8_t>(e)) == Fold(static_cast<uint8_t>(name[j]))) next[j + 1] = 1;
    }
    fits.swap(next);
  }
  return fits[name.size()];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const size_t split = input.find('\0');
  if (split == std::string_view::npos) return 0;
  const std::string_view mask = input.substr(0, split);
  std::string_view name = input.substr(split + 1);
  name = name.substr(0, name.find('\0'));  // names never hold a zero byte

  int runs = 0;
  const std::string elements = Elements(mask, runs);
  try {
    const archiver::TMask parsed(mask);
    if (runs > archiver::MaxMaskStarRuns)
      fuzzcheck::Fail("a mask with " + std::to_string(runs) + " runs of '*' was accepted");
    const bool got = parsed.IsMatch(name);
    if (got != Reference(elements, name))
      fuzzcheck::Fail(std::string("IsMatch says ") + (got ? "fits" : "does not fit") + " for mask '" +
                      std::string(mask) + "' and name '" + std::string(name) + "'");
    if (archiver::FitsMask(name, mask) != got) fuzzcheck::Fail("FitsMask and IsMatch disagree");
  } catch (const archiver::EInvalidMask& error) {
    if (runs <= archiver::MaxMaskStarRuns)
      fuzzcheck::Fail("a mask with " + std::to_string(runs) + " runs of '*' was refused");
    const std::string prefix = "'" + std::string(mask) + "' is an invalid mask at (";
    if (std::string_view(error.what()).substr(0, prefix.size()) != prefix)
      fuzzcheck::Fail(std::string("message of a refused mask: ") + error.what());
  }
  return 0;
}
