/*
 * Puts questions to the user on standard error and reads the answers from standard input, a line
 * at a time. Each public question holds one mutex from its text to its accepted answer, so threads
 * cannot mix their dialogues. An answer that is not understood repeats the question. When no line
 * can be read, overwriting gets No, a failure gets Abort and a password gets nullopt.
 */
#include "app/cli/TerminalPrompt.h"

#include <cctype>
#include <cstdio>
#include <iostream>

#include "platform/Terminal.h"

namespace cli {

namespace {

// First letter of an answer, lower-cased for ASCII; Russian answers start
// with a two-byte letter and are compared as text.
std::string Normalise(std::string answer) {
  while (!answer.empty() && std::isspace(static_cast<unsigned char>(answer.back()))) answer.pop_back();
  size_t start = 0;
  while (start < answer.size() && std::isspace(static_cast<unsigned char>(answer[start]))) ++start;
  answer.erase(0, start);
  // The cast matters: bytes of Russian letters may be negative as char, and tolower is undefined
  // for such values.
  for (char& c : answer) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return answer;
}

}  // namespace

TTerminalPrompt::TTerminalPrompt() : interactive_(platform::InputIsTerminal()) {}

// Takes no lock itself: callers already hold asking_, which is not recursive, so locking here
// again would deadlock.
std::optional<std::string> TTerminalPrompt::Ask(const std::string& question) {
  if (!interactive_) return std::nullopt;
  if (BeforeQuestion) BeforeQuestion();
  std::cerr << question << std::flush;
  std::string line;
  if (!std::getline(std::cin, line)) {
    // Once input has ended, later questions get their fallback answer at once, without being
    // printed.
    interactive_ = false;
    return std::nullopt;
  }
  return line;
}

platform::TOverwriteAnswer TTerminalPrompt::ConfirmOverwrite(const std::string& caption,
                                                             const std::string& text) {
  const std::lock_guard<std::mutex> lock(asking_);
  using platform::TOverwriteAnswer;
  for (;;) {
    auto line = Ask(caption + ": " + text + "\n[y] да, [n] нет, [N] нет для всех, [A] да для всех: ");
    // This also ends the loop when input runs out, which would otherwise repeat the question
    // forever.
    if (!line) return TOverwriteAnswer::No;
    std::string raw = *line;
    while (!raw.empty() && std::isspace(static_cast<unsigned char>(raw.back()))) raw.pop_back();
    // The capitals are compared before Normalise, which would turn "N" into "n" and make an answer
    // for all files count for one.
    if (raw == "N") return TOverwriteAnswer::NoToAll;
    if (raw == "A") return TOverwriteAnswer::YesToAll;
    std::string a = Normalise(raw);
    if (a == "y" || a == "yes" || a == "да" || a == "д") return TOverwriteAnswer::Yes;
    if (a == "n" || a == "no" || a == "нет" || a == "н") return TOverwriteAnswer::No;
  }
}

platform::TFailureAnswer TTerminalPrompt::ProcessFailure(const std::string& caption,
                                                         const std::string& text) {
  const std::lock_guard<std::mutex> lock(asking_);
  using platform::TFailureAnswer;
  for (;;) {
    auto line = Ask(caption + ": " + text + "\n[a] прервать, [r] повторить, [i] пропустить: ");
    // No answer must not become Retry or Ignore, since either would carry on past a failure nobody
    // has seen.
    if (!line) return TFailureAnswer::Abort;
    std::string a = Normalise(*line);
    if (a == "a" || a == "abort" || a == "прервать") return TFailureAnswer::Abort;
    if (a == "r" || a == "retry" || a == "повторить") return TFailureAnswer::Retry;
    if (a == "i" || a == "ignore" || a == "пропустить") return TFailureAnswer::Ignore;
  }
}

std::optional<std::string> TTerminalPrompt::Password(const std::string& caption,
                                                     const std::string& text) {
  const std::lock_guard<std::mutex> lock(asking_);
  // Typed without echo and never logged; the book builder never asks for one.
  if (!interactive_) return std::nullopt;
  if (BeforeQuestion) BeforeQuestion();
  std::cerr << caption << ": " << text << " " << std::flush;
  std::string line;
  bool ok;
  {
    // Lives only for this block, so that echo is off just while the line is read, whether or not
    // reading succeeds.
    platform::TEchoOff quiet;
    ok = static_cast<bool>(std::getline(std::cin, line));
  }
  // The Enter that ended the password was not echoed, so the line is broken here.
  std::cerr << "\n";
  if (!ok) return std::nullopt;
  return line;
}

}  // namespace cli
