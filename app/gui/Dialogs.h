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
  // Shows dialog modally; its result (QDialog::Accepted or Rejected).
  virtual int ExecDialog(QDialog& dialog) = 0;
  // Shows the message of an error that ended an action, with an OK button.
  virtual void ShowError(QWidget* parent, const QString& message) = 0;
};

// Qt's own file dialog, modal loop and message box.
class TQtDialogs : public IDialogs {
 public:
  std::optional<QString> GetOpenFileName(QWidget* parent, const QString& title,
                                         const QString& folder,
                                         const QStringList& filters) override;
  int ExecDialog(QDialog& dialog) override;
  void ShowError(QWidget* parent, const QString& message) override;
};

}  // namespace gui
