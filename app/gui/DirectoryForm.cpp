#include "app/gui/DirectoryForm.h"

#include <QDir>
#include <QPushButton>
#include <QStyle>

#include "app/gui/Controls.h"
#include "app/gui/DirectoryControls.h"

namespace gui {

TDirectoryForm::TDirectoryForm(QWidget* parent, const QString& startFolder)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint) {
  setObjectName("DirectoryForm");
  setWindowTitle(QString::fromUtf8(" Путь к  изображениям"));
  setFont(DesignFont("MS Sans Serif", 11));
  // The place is the frame's, the size the client area's.
  move(262, 168);
  setFixedSize(265, 196);

  DirectoryListBox = new TDirectoryListBox(this);
  DirectoryListBox->setObjectName("DirectoryListBox");
  DirectoryListBox->setGeometry(16, 8, 145, 149);
  DirectoryListBox->SetItemHeight(16);
  DirectoryListBox->SetDirectory(startFolder.isEmpty() ? QDir::currentPath() : startFolder);

  DriveComboBox = new TDriveComboBox(this);
  DriveComboBox->setObjectName("DriveComboBox");
  DriveComboBox->setGeometry(16, 163, 145, 19);
  DriveComboBox->ShowDriveOf(DirectoryListBox->Directory());
  DriveComboBox->OnChange = [this] { DriveComboBoxChange(); };
  DirectoryListBox->OnChange = [this] { DriveComboBox->ShowDriveOf(DirectoryListBox->Directory()); };

  auto* ok = new QPushButton(style()->standardIcon(QStyle::SP_DialogOkButton), "OK", this);
  ok->setObjectName("BitBtn1");
  ok->setGeometry(179, 116, 67, 25);
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);

  auto* cancel =
      new QPushButton(style()->standardIcon(QStyle::SP_DialogCancelButton), "Cancel", this);
  cancel->setObjectName("BitBtn2");
  cancel->setGeometry(179, 156, 67, 25);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

QString TDirectoryForm::SelectedDirectory() const { return DirectoryListBox->SelectedDirectory(); }

void TDirectoryForm::DriveComboBoxChange() {
  const QString drive = DriveComboBox->Drive();
  if (!drive.isEmpty()) DirectoryListBox->SetDirectory(drive);
}

void TDirectoryForm::accept() {
  // The next pick starts at the folder chosen now.
  DirectoryListBox->SetDirectory(DirectoryListBox->SelectedDirectory());
  QDialog::accept();
}

}  // namespace gui
