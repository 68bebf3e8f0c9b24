/*
 * Routes questions to one process-wide prompt: the installed one, or a built-in default that
 * refuses. The scripted prompt records each text, then takes the next queued answer of that kind,
 * asking the default for its fallback.
 */
#include "platform/Prompt.h"

namespace platform {

namespace {

// With nobody to ask, every answer keeps what is there: no overwrite, stop
// after a failure, no password.
class TDefaultPrompt : public IPrompt {
 public:
  TOverwriteAnswer ConfirmOverwrite(const std::string&, const std::string&) override {
    return TOverwriteAnswer::No;
  }
  TFailureAnswer ProcessFailure(const std::string&, const std::string&) override { return TFailureAnswer::Abort; }
  std::optional<std::string> Password(const std::string&, const std::string&) override { return std::nullopt; }
};

TDefaultPrompt& DefaultPrompt() {
  static TDefaultPrompt prompt;
  return prompt;
}

// Not owned, so a prompt must outlive its installation; access is not synchronized between
// threads.
IPrompt* installed = nullptr;

// Callers compute fallback even when an answer is queued, which costs nothing here because the
// default prompt has no side effects.
template <typename T>
T Pop(std::deque<T>& queue, T fallback) {
  if (queue.empty()) return fallback;
  T value = std::move(queue.front());
  queue.pop_front();
  return value;
}

}  // namespace

IPrompt& CurrentPrompt() { return installed != nullptr ? *installed : DefaultPrompt(); }

IPrompt* SetPrompt(IPrompt* prompt) {
  IPrompt* previous = installed;
  installed = prompt;
  // Handing back the previous prompt lets nested guards restore each other in reverse order.
  return previous;
}

TOverwriteAnswer TScriptedPrompt::ConfirmOverwrite(const std::string& caption, const std::string& text) {
  Asked.push_back(text);
  return Pop(OverwriteAnswers, DefaultPrompt().ConfirmOverwrite(caption, text));
}

TFailureAnswer TScriptedPrompt::ProcessFailure(const std::string& caption, const std::string& text) {
  Asked.push_back(text);
  return Pop(FailureAnswers, DefaultPrompt().ProcessFailure(caption, text));
}

std::optional<std::string> TScriptedPrompt::Password(const std::string& caption, const std::string& text) {
  Asked.push_back(text);
  // A queued nullopt is an answer too: it cancels once and uses up its entry.
  return Pop(PasswordAnswers, DefaultPrompt().Password(caption, text));
}

}  // namespace platform
