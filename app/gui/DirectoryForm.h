// The picture-folder chooser: a path field across the top, a folder list, a
// drive list, OK and Cancel.
// Created once and shown again for every pick, so that it opens at the
// folder of the previous pick.
#pragma once

#include <QDialog>
#include <QSize>

namespace gui {

class TDirectoryListBox;
class TDriveComboBox;
class TEdit;

inline constexpr QSize kDirectoryFormClientSize{400, 246};

class TDirectoryForm : public QDialog {
 public:
  // Opens the folder list at startFolder (the current folder when empty).
  explicit TDirectoryForm(QWidget* parent = nullptr, const QString& startFolder = QString());

  // The folder chosen in the list (its full path).
  QString SelectedDirectory() const;
  // Opens the list at folder; a path that names no folder changes nothing.
  void OpenAt(const QString& folder);

  // OnChange of the drive list: the folder list moves to the chosen drive.
  void DriveComboBoxChange();

  void accept() override;

 private:
  TDirectoryListBox* DirectoryListBox;
  TDriveComboBox* DriveComboBox;
  TEdit* PathEdit;
};

}  // namespace gui
