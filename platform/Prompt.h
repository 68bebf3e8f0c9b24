// The questions the archiver's default event handlers ask a person. The
// archiver never shows anything itself: the window installs message boxes,
// the command line asks on the terminal, tests install scripted answers.
#pragma once

#include <deque>
#include <optional>
#include <string>

namespace platform {

enum class TOverwriteAnswer { Yes, No, NoToAll, YesToAll, Closed };
enum class TFailureAnswer { Abort, Retry, Ignore };

class IPrompt {
 public:
  virtual ~IPrompt() = default;
  // Yes / No / No to all / Yes to all; text is UTF-8.
  virtual TOverwriteAnswer ConfirmOverwrite(const std::string& caption, const std::string& text) = 0;
  // Abort / Retry / Ignore after a failure; text is UTF-8.
  virtual TFailureAnswer ProcessFailure(const std::string& caption, const std::string& text) = 0;
  // One-line input; nullopt when cancelled.
  virtual std::optional<std::string> Password(const std::string& caption, const std::string& text) = 0;
};

// The prompt in force. Until one is installed, every question is answered
// as safely as possible without a person: No, Abort, cancelled.
IPrompt& CurrentPrompt();
// Installs prompt (not owned; nullptr restores the default). Returns the
// previous one.
IPrompt* SetPrompt(IPrompt* prompt);

// Answers from queues, and records what was asked; for tests. An empty queue
// answers like the default prompt.
class TScriptedPrompt : public IPrompt {
 public:
  std::deque<TOverwriteAnswer> OverwriteAnswers;
  std::deque<TFailureAnswer> FailureAnswers;
  std::deque<std::optional<std::string>> PasswordAnswers;
  std::deque<std::string> Asked;  // the texts, in order

  TOverwriteAnswer ConfirmOverwrite(const std::string& caption, const std::string& text) override;
  TFailureAnswer ProcessFailure(const std::string& caption, const std::string& text) override;
  std::optional<std::string> Password(const std::string& caption, const std::string& text) override;
};

// Installs a prompt for the lifetime of the guard.
class TPromptGuard {
 public:
  explicit TPromptGuard(IPrompt* prompt) : previous_(SetPrompt(prompt)) {}
  ~TPromptGuard() { SetPrompt(previous_); }
  TPromptGuard(const TPromptGuard&) = delete;
  TPromptGuard& operator=(const TPromptGuard&) = delete;

 private:
  IPrompt* previous_;
};

}  // namespace platform
