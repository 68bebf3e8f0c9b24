/*
 * Lists the open branch of the folder tree and the roots of the mounted file systems. Each list
 * item carries its full path and depth as item data: the delegate turns the depth into an indent,
 * while activation and selection read the path back. SetDirectory is where the open folder
 * changes, and it rebuilds the list through Fill before it raises OnChange. An owner can link the
 * two controls through their callbacks, and ShowDriveOf stays silent so that such a link does not
 * loop.
 */
#include "app/gui/DirectoryControls.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QPainter>
#include <QSignalBlocker>
#include <QStorageInfo>
#include <QStyle>
#include <QStyledItemDelegate>

namespace gui {
namespace {

constexpr int kPathRole = Qt::UserRole;
constexpr int kDepthRole = Qt::UserRole + 1;
constexpr int kIndent = 10;  // pixels per folder level

// Draws each item shifted right by its depth, at a fixed height.
class TIndentDelegate : public QStyledItemDelegate {
 public:
  // Holds a reference, not a copy, so a height set later through SetItemHeight reaches the
  // delegate without another call.
  TIndentDelegate(const int& itemHeight, QObject* parent)
      : QStyledItemDelegate(parent), itemHeight_(itemHeight) {}

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    QStyleOptionViewItem shifted(option);
    shifted.rect.adjust(index.data(kDepthRole).toInt() * kIndent, 0, 0, 0);
    QStyledItemDelegate::paint(painter, shifted, index);
  }
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    size.rwidth() += index.data(kDepthRole).toInt() * kIndent;
    size.setHeight(itemHeight_);
    return size;
  }

 private:
  const int& itemHeight_;
};

QString CleanAbsolute(const QString& path) {
  return QDir::cleanPath(QDir(path).absolutePath());
}

// True when folder is root or lies below it.
bool IsBelow(const QString& folder, const QString& root) {
  // The '/' added below keeps "/media/ab" from counting as below "/media/a"; for "/" it would give
  // "//", which no clean absolute path here starts with.
  if (root == "/") return folder.startsWith('/');
  return folder == root || folder.startsWith(root + '/');
}

}  // namespace

TDirectoryListBox::TDirectoryListBox(QWidget* parent) : QListWidget(parent) {
  setItemDelegate(new TIndentDelegate(itemHeight_, this));
  setUniformItemSizes(true);
  // toString gives a string of its own, which matters because Fill deletes the activated item.
  connect(this, &QListWidget::itemActivated, this,
          [this](QListWidgetItem* item) { SetDirectory(item->data(kPathRole).toString()); });
  SetDirectory(QDir::currentPath());
}

void TDirectoryListBox::SetDirectory(const QString& path) {
  const QString folder = CleanAbsolute(path);
  if (!QFileInfo(folder).isDir()) return;
  const bool changed = folder != directory_;
  directory_ = folder;
  // Runs for an unchanged folder too, which reads the disk again and moves the selection back to
  // the open folder.
  Fill();
  if (changed && OnChange) OnChange();
}

QString TDirectoryListBox::SelectedDirectory() const {
  if (const QListWidgetItem* item = currentItem()) return item->data(kPathRole).toString();
  return directory_;
}

void TDirectoryListBox::SetItemHeight(int height) {
  itemHeight_ = height;
  doItemsLayout();
}

void TDirectoryListBox::Fill() {
  clear();
  const QIcon openIcon = style()->standardIcon(QStyle::SP_DirOpenIcon);
  const QIcon closedIcon = style()->standardIcon(QStyle::SP_DirClosedIcon);
  auto add = [this](const QString& name, const QString& path, int depth, const QIcon& icon) {
    auto* item = new QListWidgetItem(icon, name, this);  // owned by the list
    item->setData(kPathRole, path);
    item->setData(kDepthRole, depth);
    return item;
  };

  // "/", then every folder on the way down to the open one.
  QStringList parts = directory_.split('/', Qt::SkipEmptyParts);
  // For "/usr/lib" the rows are "/", "usr" and "lib" at depths 0, 1 and 2, and its subfolders get
  // depth 3.
  add("/", "/", 0, openIcon);
  QString path;
  for (int i = 0; i < parts.size(); ++i) {
    path += '/' + parts[i];
    add(parts[i], path, i + 1, openIcon);
  }
  // Must come before the subfolders are added, while the last row is still the open folder.
  setCurrentRow(count() - 1);

  const QDir dir(directory_);
  const QStringList children =
      dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase);
  for (const QString& child : children) {
    add(child, dir.filePath(child), static_cast<int>(parts.size()) + 1, closedIcon);
  }
}

TDriveComboBox::TDriveComboBox(QWidget* parent) : QComboBox(parent) {
  SetDrives(MountedRoots());
  connect(this, &QComboBox::currentIndexChanged, this, [this] {
    if (OnChange) OnChange();
  });
}

QString TDriveComboBox::Drive() const { return currentData().toString(); }

void TDriveComboBox::ShowDriveOf(const QString& path) {
  const QString folder = CleanAbsolute(path);
  int best = -1;
  qsizetype bestLength = -1;
  for (int i = 0; i < count(); ++i) {
    const QString root = itemData(i).toString();
    // For "/home/a" both "/" and "/home" match, and the longer wins with 5 characters against 1.
    if (IsBelow(folder, root) && root.size() > bestLength) {
      best = i;
      bestLength = root.size();
    }
  }
  const QSignalBlocker quiet(this);
  // When no root holds the path, best is still -1, which leaves nothing chosen and makes Drive
  // return an empty string.
  setCurrentIndex(best);
}

void TDriveComboBox::SetDrives(const QStringList& roots) {
  const QSignalBlocker quiet(this);
  clear();
  for (const QString& root : roots) addItem(root, root);
}

QStringList MountedRoots() {
  QStringList roots;
  for (const QStorageInfo& volume : QStorageInfo::mountedVolumes()) {
    if (!volume.isValid() || !volume.isReady()) continue;
    const QString root = volume.rootPath();
    if (!QFileInfo(root).isDir()) continue;  // a single file mounted over another
    if (!roots.contains(root)) roots.append(root);
  }
  roots.sort();
  // Taken out first so that the prepend leaves "/" in the list once.
  roots.removeAll("/");
  roots.prepend("/");  // the root of the tree is always there
  return roots;
}

}  // namespace gui
