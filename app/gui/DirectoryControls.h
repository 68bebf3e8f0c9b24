// The folder list and the drive list of the picture-folder chooser. On this
// system a "drive" is the root of a mounted file system.
#pragma once

#include <QComboBox>
#include <QListWidget>
#include <QString>
#include <QStringList>
#include <functional>

namespace gui {

// The open folder with each of its parent folders above it and its
// subfolders below it, indented by depth. Activating an item (double click
// or Enter) opens that folder.
class TDirectoryListBox : public QListWidget {
 public:
  explicit TDirectoryListBox(QWidget* parent = nullptr);

  // The open folder: absolute, without a trailing '/' (except "/").
  const QString& Directory() const { return directory_; }
  // Opens path (made absolute and clean); a path that is no folder is
  // ignored. Selects the open folder's own item.
  void SetDirectory(const QString& path);
  // The folder of the highlighted item, else the open folder.
  QString SelectedDirectory() const;
  // The height of one item in pixels.
  void SetItemHeight(int height);

  // Raised after the open folder changed.
  std::function<void()> OnChange;

 private:
  void Fill();

  QString directory_;
  int itemHeight_ = 16;
};

// The roots of the mounted file systems ("/" first); the chosen one is the
// drive.
class TDriveComboBox : public QComboBox {
 public:
  explicit TDriveComboBox(QWidget* parent = nullptr);

  // The root of the chosen file system.
  QString Drive() const;
  // Chooses the file system that holds path (the longest root that is a
  // parent of it), without raising OnChange.
  void ShowDriveOf(const QString& path);
  // Replaces the roots (the mounted ones are read at creation).
  void SetDrives(const QStringList& roots);

  // Raised when the person chooses another drive.
  std::function<void()> OnChange;
};

// The roots of the mounted, ready file systems, "/" first, the rest sorted.
QStringList MountedRoots();

}  // namespace gui
