// The run's settings beyond the first window: where the midlets go, the
// book's encoding, re-flow of hard-wrapped lines and the largest volume JAR.
#pragma once

#include <QDialog>

#include "app/gui/WindowSettings.h"

class QComboBox;
class QLabel;
class QLineEdit;

namespace gui {

class IDialogs;

class TSettingsForm : public QDialog {
 public:
  // dialogs answers the folder chooser (not owned, must outlive the form).
  explicit TSettingsForm(IDialogs& dialogs, QWidget* parent = nullptr);

  // Fills the fields from settings.
  void SetSettings(const TWindowSettings& settings);
  // Writes the fields into settings (the folders of the picks stay). False,
  // and settings untouched, when the JAR size or the folder does not read.
  bool TakeSettings(TWindowSettings& settings) const;

  // Closes with Accepted only when the fields read; else says why.
  void accept() override;

 private:
  void PickOutputFolder();
  QString Problem() const;
  // The JAR size field as the request's grammar reads it.
  book::TJarSizeParse TypedJarSize() const;

  IDialogs& Dialogs;
  QLineEdit* OutputEdit;
  QComboBox* EncodingBox;
  QComboBox* ReflowBox;
  QComboBox* HyphenationBox;
  QComboBox* JarSizeBox;
  QComboBox* CompressionBox;
  QLabel* ProblemLabel;
};

}  // namespace gui
