#include "app/gui/DirectoryForm.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QStyle>

#include "app/gui/Controls.h"
#include "app/gui/DirectoryControls.h"

namespace gui {

TDirectoryForm::TDirectoryForm(QWidget* parent, const QString& startFolder)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint) {
  setObjectName("DirectoryForm");
  setWindowTitle(QString::fromUtf8("Путь к изображениям"));
  setFont(DesignFont("MS Sans Serif", 11));
  // The place is the frame's, the size the client area's: the path field
  // above the list takes the whole width, so that a path shows whole.
  move(262, 168);
  setFixedSize(kDirectoryFormClientSize);

  DirectoryListBox = new TDirectoryListBox(this);
  DirectoryListBox->setObjectName("DirectoryListBox");
  DirectoryListBox->setGeometry(16, 54, 260, 149);
  DirectoryListBox->SetItemHeight(16);
  DirectoryListBox->SetDirectory(startFolder.isEmpty() ? QDir::currentPath() : startFolder);

  DriveComboBox = new TDriveComboBox(this);
  DriveComboBox->setObjectName("DriveComboBox");
  DriveComboBox->setGeometry(16, 211, 260, 22);
  DriveComboBox->ShowDriveOf(DirectoryListBox->Directory());
  DriveComboBox->OnChange = [this] { DriveComboBoxChange(); };
  DirectoryListBox->OnChange = [this] { DriveComboBox->ShowDriveOf(DirectoryListBox->Directory()); };

  // The toolkit's own captions, in the language of its translation.
  auto* ok = new QPushButton(style()->standardIcon(QStyle::SP_DialogOkButton),
                             QCoreApplication::translate("QPlatformTheme", "OK"), this);
  ok->setObjectName("BitBtn1");
  ok->setGeometry(292, 176, 92, 25);
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);

  auto* cancel = new QPushButton(style()->standardIcon(QStyle::SP_DialogCancelButton),
                                 QCoreApplication::translate("QPlatformTheme", "Cancel"), this);
  cancel->setObjectName("BitBtn2");
  cancel->setGeometry(292, 208, 92, 25);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

  // A path can also be typed or pasted: Enter opens it in the list.
  auto* pathLabel = new QLabel(QString::fromUtf8("П&уть:"), this);
  pathLabel->setObjectName("PathLabel");
  pathLabel->move(16, 8);
  pathLabel->adjustSize();
  PathEdit = new TEdit(this);
  PathEdit->setObjectName("PathEdit");
  PathEdit->setGeometry(16, 24, kDirectoryFormClientSize.width() - 32, 22);
  pathLabel->setBuddy(PathEdit);
  auto showPath = [this] {
    PathEdit->setText(DirectoryListBox->SelectedDirectory());
    PathEdit->setToolTip(PathEdit->text());
    PathEdit->setCursorPosition(PathEdit->text().size());  // the end of a path says the most
  };
  connect(DirectoryListBox, &QListWidget::currentRowChanged, this, showPath);
  const auto onChange = DirectoryListBox->OnChange;
  DirectoryListBox->OnChange = [onChange, showPath] {
    if (onChange) onChange();
    showPath();
  };
  showPath();
}

QString TDirectoryForm::SelectedDirectory() const { return DirectoryListBox->SelectedDirectory(); }

void TDirectoryForm::OpenAt(const QString& folder) {
  if (QFileInfo(folder).isDir()) DirectoryListBox->SetDirectory(folder);
}

void TDirectoryForm::DriveComboBoxChange() {
  const QString drive = DriveComboBox->Drive();
  if (!drive.isEmpty()) DirectoryListBox->SetDirectory(drive);
}

void TDirectoryForm::accept() {
  // A typed path is the choice when it names a folder; a path that names
  // none keeps the chooser open, so that no other folder is taken for it.
  const QString typed = QDir::cleanPath(PathEdit->text().trimmed());
  if (typed != DirectoryListBox->SelectedDirectory()) {
    if (!QFileInfo(typed).isDir()) {
      PathEdit->setFocus(Qt::OtherFocusReason);
      PathEdit->selectAll();
      return;
    }
    DirectoryListBox->SetDirectory(typed);
  }
  // The next pick starts at the folder chosen now.
  DirectoryListBox->SetDirectory(DirectoryListBox->SelectedDirectory());
  QDialog::accept();
}

}  // namespace gui
