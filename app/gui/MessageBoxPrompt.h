// The archiver's questions as Qt message boxes: overwrite confirmation,
// Abort/Retry/Ignore after a failed file, and the password input. May be
// asked from any thread: the boxes always show on the window's thread, and
// a question from another thread waits there for the answer.
#pragma once

#include "platform/Prompt.h"

class QWidget;

namespace gui {

class TMessageBoxPrompt : public platform::IPrompt {
 public:
  // The boxes are modal to parent (may be null; not owned).
  explicit TMessageBoxPrompt(QWidget* parent = nullptr) : parent_(parent) {}

  // Yes / No / No to all / Yes to all; closing the box answers Closed.
  platform::TOverwriteAnswer ConfirmOverwrite(const std::string& caption,
                                              const std::string& text) override;
  // Abort / Retry / Ignore; closing the box answers Abort.
  platform::TFailureAnswer ProcessFailure(const std::string& caption,
                                          const std::string& text) override;
  // A one-line input that hides what is typed.
  std::optional<std::string> Password(const std::string& caption, const std::string& text) override;

 private:
  QWidget* parent_;
};

}  // namespace gui
