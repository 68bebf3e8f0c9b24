#include "app/gui/Dialogs.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QFileDialog>
#include <QMessageBox>
#include <QUrl>

namespace gui {

QStringList IDialogs::GetOpenFileNames(QWidget* parent, const QString& title,
                                       const QString& folder, const QStringList& filters) {
  const std::optional<QString> one = GetOpenFileName(parent, title, folder, filters);
  return one ? QStringList{*one} : QStringList{};
}

std::optional<QString> TQtDialogs::GetOpenFileName(QWidget* parent, const QString& title,
                                                   const QString& folder,
                                                   const QStringList& filters) {
  QString selectedFilter = filters.value(0);
  const QString path =
      QFileDialog::getOpenFileName(parent, title, folder, filters.join(";;"), &selectedFilter);
  if (path.isEmpty()) return std::nullopt;
  return path;
}

QStringList TQtDialogs::GetOpenFileNames(QWidget* parent, const QString& title,
                                         const QString& folder, const QStringList& filters) {
  QString selectedFilter = filters.value(0);
  return QFileDialog::getOpenFileNames(parent, title, folder, filters.join(";;"), &selectedFilter);
}

std::optional<QString> TQtDialogs::GetExistingDirectory(QWidget* parent, const QString& title,
                                                        const QString& folder) {
  const QString path = QFileDialog::getExistingDirectory(parent, title, folder);
  if (path.isEmpty()) return std::nullopt;
  return path;
}

int TQtDialogs::ExecDialog(QDialog& dialog) { return dialog.exec(); }

void TQtDialogs::ShowError(QWidget* parent, const QString& message) {
  QMessageBox box(QMessageBox::Critical, QApplication::applicationName(), message,
                  QMessageBox::Ok, parent);
  box.setTextFormat(Qt::PlainText);  // a file name in the message is no markup
  box.exec();
}

bool TQtDialogs::Confirm(QWidget* parent, const QString& question) {
  QMessageBox box(QMessageBox::Question, QApplication::applicationName(), question,
                  QMessageBox::Yes | QMessageBox::No, parent);
  box.setTextFormat(Qt::PlainText);
  box.setDefaultButton(QMessageBox::No);
  return box.exec() == QMessageBox::Yes;
}

bool TQtDialogs::OpenInFileManager(const QString& folder) {
  return QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}

}  // namespace gui
