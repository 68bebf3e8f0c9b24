#include "app/gui/Controls.h"

#include <QFocusEvent>
#include <QKeyEvent>

namespace gui {
namespace {

// Narrow sans-serif fonts come before the generic fallback, so that the
// logo fits its panel and a volume's log line fits the log box on a machine
// without the fonts the window was drawn with.
bool InstallSubstitutes() {
  const QStringList narrow = {"Liberation Sans", "Arimo", "Nimbus Sans", "DejaVu Sans Condensed"};
  QFont::insertSubstitutions("Arial", narrow);
  QFont::insertSubstitutions("MS Sans Serif", narrow);
  return true;
}

}  // namespace

QFont DesignFont(const QString& family, int pixelSize, bool bold, bool italic) {
  static const bool substitutesInstalled = InstallSubstitutes();
  (void)substitutesInstalled;
  QFont font(family);
  font.setStyleHint(QFont::SansSerif);
  font.setPixelSize(pixelSize);
  font.setBold(bold);
  font.setItalic(italic);
  return font;
}

void TEdit::focusOutEvent(QFocusEvent* event) {
  QLineEdit::focusOutEvent(event);
  const Qt::FocusReason reason = event->reason();
  if (reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason) return;
  if (OnExit) OnExit();
}

void TEdit::keyPressEvent(QKeyEvent* event) {
  // Qt's line edit takes Alt+letter as the letter. Ctrl+Alt is left alone:
  // Windows gives AltGr, which types letters on many keyboards, as that.
  const Qt::KeyboardModifiers mods = event->modifiers();
  if ((mods & Qt::AltModifier) && !(mods & Qt::ControlModifier) && !event->text().isEmpty()) {
    event->ignore();
    return;
  }
  QLineEdit::keyPressEvent(event);
}

TSpeedButton::TSpeedButton(const QString& caption, QWidget* parent) : QToolButton(parent) {
  setText(caption);
  setFocusPolicy(Qt::TabFocus);
  setToolButtonStyle(Qt::ToolButtonTextOnly);
}

}  // namespace gui
