// The picture-folder chooser: a folder list, a drive list, a path field, OK
// and Cancel.
// Created once and shown again for every pick, so that it opens at the
// folder of the previous pick.
#pragma once

#include <QDialog>

class QLineEdit;

namespace gui {

class TDirectoryListBox;
class TDriveComboBox;

class TDirectoryForm : public QDialog {
 public:
  // Opens the folder list at startFolder (the current folder when empty).
  explicit TDirectoryForm(QWidget* parent = nullptr, const QString& startFolder = QString());

  // The folder chosen in the list (its full path).
  QString SelectedDirectory() const;

  // OnChange of the drive list: the folder list moves to the chosen drive.
  void DriveComboBoxChange();

  void accept() override;

 private:
  TDirectoryListBox* DirectoryListBox;
  TDriveComboBox* DriveComboBox;
  QLineEdit* PathEdit;
};

}  // namespace gui
