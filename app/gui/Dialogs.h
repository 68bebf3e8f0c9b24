// The questions the windows put to a person, behind one interface, so that
// the tests can answer them and the program asks with Qt's dialogs.
#pragma once

#include <QString>
#include <QStringList>
#include <optional>

class QDialog;
class QWidget;

namespace gui {

class IDialogs {
 public:
  virtual ~IDialogs() = default;
  // An open-file dialog titled title, starting in folder, with filters such
  // as "Text files (*.txt)", the first one selected. The chosen file's full
  // path, or nullopt when the person cancels.
  virtual std::optional<QString> GetOpenFileName(QWidget* parent, const QString& title,
                                                 const QString& folder,
                                                 const QStringList& filters) = 0;
  // The same dialog letting the person pick several files; their full
  // paths, none when the person cancels. By default one file through
  // GetOpenFileName.
  virtual QStringList GetOpenFileNames(QWidget* parent, const QString& title,
                                       const QString& folder, const QStringList& filters);
  // A folder chooser starting at folder; the chosen folder, or nullopt.
  virtual std::optional<QString> GetExistingDirectory(QWidget* parent, const QString& title,
                                                      const QString& folder) = 0;
  // Shows dialog modally; its result (QDialog::Accepted or Rejected).
  virtual int ExecDialog(QDialog& dialog) = 0;
  // Shows the message of an error that ended an action, with an OK button.
  virtual void ShowError(QWidget* parent, const QString& message) = 0;
  // Asks a yes/no question; true for yes.
  virtual bool Confirm(QWidget* parent, const QString& question) = 0;
  // Opens folder in the desktop's file manager; false when none could.
  virtual bool OpenInFileManager(const QString& folder) = 0;
};

// Qt's own file dialog, modal loop and message box.
class TQtDialogs : public IDialogs {
 public:
  std::optional<QString> GetOpenFileName(QWidget* parent, const QString& title,
                                         const QString& folder,
                                         const QStringList& filters) override;
  QStringList GetOpenFileNames(QWidget* parent, const QString& title, const QString& folder,
                               const QStringList& filters) override;
  std::optional<QString> GetExistingDirectory(QWidget* parent, const QString& title,
                                              const QString& folder) override;
  int ExecDialog(QDialog& dialog) override;
  void ShowError(QWidget* parent, const QString& message) override;
  bool Confirm(QWidget* parent, const QString& question) override;
  bool OpenInFileManager(const QString& folder) override;
};

}  // namespace gui
