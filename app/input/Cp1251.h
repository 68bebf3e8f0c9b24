// UTF-8 to cp1251 for the input stage: what cp1251 has is kept, what it
// lacks is written in a near form where one exists (é as e, a thin space as
// a blank, a stress mark dropped), and as '?' otherwise, counted.
#pragma once

#include <atomic>
#include <cstddef>
#include <string>
#include <string_view>

namespace bookinput {

class TCp1251Encoder {
 public:
  // Appends the cp1251 form of utf8 to out. A byte that is not part of a
  // valid UTF-8 sequence counts as one character cp1251 lacks. A zero
  // character is dropped: the run's text ends at its first zero byte.
  void Append(std::string_view utf8, std::string& out);
  // FoldSpaces and then Append in one pass: runs of blanks, TABs, line
  // ends and form and vertical feeds become one blank, none at either end.
  // False, and nothing appended, for a text of nothing else.
  bool AppendFolded(std::string_view utf8, std::string& out);
  std::string Encode(std::string_view utf8) {
    std::string out;
    Append(utf8, out);
    return out;
  }
  // Characters written as '?' so far.
  size_t Replaced() const { return Replaced_; }
  // A set flag stops a long text after its next MiB with EInputCancelled.
  void SetCancel(const std::atomic<bool>* cancel) { Cancel_ = cancel; }

 private:
  size_t Replaced_ = 0;
  const std::atomic<bool>* Cancel_ = nullptr;
};

// The cp1251 byte of code point cp, or -1 when the page lacks it.
int Cp1251Byte(char32_t cp);

}  // namespace bookinput
