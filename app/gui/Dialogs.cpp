#include "app/gui/Dialogs.h"

#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QMessageBox>

namespace gui {

std::optional<QString> TQtDialogs::GetOpenFileName(QWidget* parent, const QString& title,
                                                   const QString& folder,
                                                   const QStringList& filters) {
  QString selectedFilter = filters.value(0);
  const QString path =
      QFileDialog::getOpenFileName(parent, title, folder, filters.join(";;"), &selectedFilter);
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

}  // namespace gui
