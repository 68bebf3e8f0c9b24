// The questions the windows put to a person, behind one interface, so that
// the tests can answer them and the program asks with Qt's dialogs.
#pragma once

#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class QDialog;
class QMessageBox;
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
  // Takes back the question Confirm is asking, if any, when what it asked
  // about is over; Confirm then returns false. Nothing to do for dialogs
  // whose Confirm answers at once.
  virtual void WithdrawQuestion() {}
  // Opens folder in the desktop's file manager. Whether that worked is known
  // only later, if at all; failed(why) is called on the window's thread
  // when it did not.
  virtual void OpenInFileManager(const QString& folder, std::function<void(const QString& why)> failed) = 0;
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
  void WithdrawQuestion() override;
  // Through xdg-open, whose exit status says whether it found a program
  // for folders; a program that does not start counts as failed too.
  void OpenInFileManager(const QString& folder, std::function<void(const QString& why)> failed) override;

 private:
  QPointer<QMessageBox> Question_;
};

}  // namespace gui
