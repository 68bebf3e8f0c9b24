// The archiver's questions on the command line: asked on the terminal when
// standard input is one, otherwise answered as safely as possible (Abort,
// so that the commit rolls back and nothing is lost; No for overwriting).
#pragma once

#include <functional>
#include <mutex>

#include "platform/Prompt.h"

namespace cli {

class TTerminalPrompt : public platform::IPrompt {
 public:
  TTerminalPrompt();

  platform::TOverwriteAnswer ConfirmOverwrite(const std::string& caption,
                                              const std::string& text) override;
  platform::TFailureAnswer ProcessFailure(const std::string& caption,
                                          const std::string& text) override;
  std::optional<std::string> Password(const std::string& caption, const std::string& text) override;

  // Called before a question is written, so that a progress line can make
  // room for it.
  std::function<void()> BeforeQuestion;

 private:
  // One line typed by the user; nullopt at the end of input or when standard
  // input is not a terminal.
  std::optional<std::string> Ask(const std::string& question);

  bool interactive_;
  // Books converted at once may each ask: one question at a time, with its
  // answer, before the next is put.
  std::mutex asking_;
};

}  // namespace cli
