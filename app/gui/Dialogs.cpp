#include "app/gui/Dialogs.h"

#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QHeaderView>
#include <QMessageBox>
#include <QProcess>
#include <QTreeView>

namespace gui {

QStringList IDialogs::GetOpenFileNames(QWidget* parent, const QString& title,
                                       const QString& folder, const QStringList& filters) {
  const std::optional<QString> one = GetOpenFileName(parent, title, folder, filters);
  return one ? QStringList{*one} : QStringList{};
}

namespace {

// The smallest size of Qt's own file dialog, in its logical pixels: room for
// the name, size, type and date columns side by side.
constexpr QSize kFileDialogSize{760, 460};

// Qt's file dialog of the given mode. Its list of details gives the name
// what the other columns leave, and each of those the width of its longest
// entry, so that a size or a type is never cut to "147…KiB".
QStringList AskForFiles(QWidget* parent, const QString& title, const QString& folder,
                        const QStringList& filters, QFileDialog::FileMode mode) {
  QFileDialog dialog(parent, title, folder);
  dialog.setFileMode(mode);
  dialog.setNameFilters(filters);
  if (!filters.isEmpty()) dialog.selectNameFilter(filters.front());
  dialog.resize(dialog.size().expandedTo(kFileDialogSize));
  if (auto* details = dialog.findChild<QTreeView*>("treeView")) {
    QHeaderView* header = details->header();
    header->setStretchLastSection(false);
    header->setSectionResizeMode(0, QHeaderView::Stretch);
    for (int column = 1; column < header->count(); ++column) {
      header->setSectionResizeMode(column, QHeaderView::ResizeToContents);
    }
  }
  if (dialog.exec() != QDialog::Accepted) return {};
  return dialog.selectedFiles();
}

}  // namespace

std::optional<QString> TQtDialogs::GetOpenFileName(QWidget* parent, const QString& title,
                                                   const QString& folder,
                                                   const QStringList& filters) {
  const QStringList picked = AskForFiles(parent, title, folder, filters, QFileDialog::ExistingFile);
  if (picked.isEmpty()) return std::nullopt;
  return picked.front();
}

QStringList TQtDialogs::GetOpenFileNames(QWidget* parent, const QString& title, const QString& folder,
                                         const QStringList& filters) {
  return AskForFiles(parent, title, folder, filters, QFileDialog::ExistingFiles);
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
  Question_ = &box;
  const bool yes = box.exec() == QMessageBox::Yes;
  Question_ = nullptr;
  return yes;
}

void TQtDialogs::WithdrawQuestion() {
  if (Question_) Question_->done(QMessageBox::No);
}

void TQtDialogs::OpenInFileManager(const QString& folder, std::function<void(const QString& why)> failed) {
  // QDesktopServices reports only that it could launch xdg-open, not what
  // xdg-open found, so a machine without a file manager said nothing. The
  // process belongs to the application: xdg-open may stay as long as the
  // file manager it started.
  auto* opener = new QProcess(qApp);
  opener->setProgram("xdg-open");
  opener->setArguments({folder});
  opener->setStandardOutputFile(QProcess::nullDevice());
  opener->setProcessChannelMode(QProcess::ForwardedErrorChannel);
  QObject::connect(opener, &QProcess::errorOccurred, opener, [opener, failed](QProcess::ProcessError error) {
    if (error != QProcess::FailedToStart) return;
    failed(QString::fromUtf8("программа «xdg-open» не запускается (пакет xdg-utils)"));
    opener->deleteLater();
  });
  QObject::connect(opener, &QProcess::finished, opener,
                   [opener, failed](int code, QProcess::ExitStatus status) {
                     if (status != QProcess::NormalExit) {
                       failed(QString::fromUtf8("«xdg-open» прервана"));
                     } else if (code != 0) {
                       failed(QString::fromUtf8("«xdg-open» не нашла программы, открывающей папки (код %1)")
                                  .arg(code));
                     }
                     opener->deleteLater();
                   });
  opener->start();
}

}  // namespace gui
