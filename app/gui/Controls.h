// Small pieces shared by the windows: fonts given by family and pixel height,
// an edit that reports when the focus leaves it, and a speed button.
#pragma once

#include <QFont>
#include <QLineEdit>
#include <QToolButton>
#include <functional>

namespace gui {

// A font of the given family and height in pixels. A family the machine
// lacks falls back to Qt's substitute of the matching kind; height and
// weight stay.
QFont DesignFont(const QString& family, int pixelSize, bool bold = false, bool italic = false);

// A single-line edit with an OnExit event: raised when the focus moves from
// the edit to another control of the same window, not when the window
// itself loses the focus or a menu pops up. Alt with a letter is a shortcut,
// never text: one whose control is disabled or missing types nothing.
class TEdit : public QLineEdit {
 public:
  explicit TEdit(QWidget* parent = nullptr) : QLineEdit(parent) {}

  std::function<void()> OnExit;

 protected:
  void focusOutEvent(QFocusEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
};

// A button that a click never gives the keyboard focus, so that pressing it
// leaves the focus, and any editing, where it was; Tab reaches it, and Space
// presses it then.
class TSpeedButton : public QToolButton {
 public:
  explicit TSpeedButton(const QString& caption, QWidget* parent = nullptr);
};

}  // namespace gui
