// The main window: the source file, the picture folder and the midlet name,
// the Start button, and the log of the generation run.
#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QWidget>
#include <memory>
#include <string>

#include "app/core/BookRun.h"

class QFrame;
class QLabel;
class QPlainTextEdit;

namespace gui {

class IDialogs;
class TDirectoryForm;
class TEdit;
class TSpeedButton;

// The window's outer size as designed; FormCreate centres this size.
inline constexpr QSize kConvFormOuterSize{489, 376};
// The client area: the outer size less the designed frame (4 pixels at the
// sides and the bottom, 23 for the caption and the top border).
inline constexpr QSize kConvFormClientSize{481, 349};

// Where FormCreate puts a window of outer size outer on screen: horizontally
// centred, its top at a third of the free height (both rounded toward zero).
QPoint FormCreatePosition(const QRect& screen, QSize outer);

class TConvForm : public QWidget {
 public:
  // programDir is the folder the run works in (Midlets/, Temp/ and the
  // template Zandora.dat) and the current folder after every pick; empty
  // means the program's own folder. dialogs answers the window's questions
  // (not owned, must outlive the window).
  TConvForm(IDialogs& dialogs, const std::string& programDir = std::string(),
            QWidget* parent = nullptr);
  ~TConvForm() override;

  // The chooser that GetPictFileBtnClick shows (not owned).
  void SetDirectoryForm(TDirectoryForm* form) { DirectoryForm = form; }

  // Places the window, sets its caption and the run state.
  void FormCreate();
  // Runs the book of the source field through the generation run.
  void StartBtnClick();
  // Picks the source file and proposes the midlet name.
  void GetTextFileBtnClick();
  // Picks the picture folder with the chooser.
  void GetPictFileBtnClick();
  // Puts the name derived from the source field into the midlet name field.
  void NameEditExit();

  // The run state, as the window keeps it between actions (UTF-8).
  const std::string& ProgramDir() const { return ProgramDir_; }
  const std::string& SourcePath() const { return SourcePath_; }
  const std::string& SourceName() const { return SourceName_; }
  const std::string& BookName() const { return BookName_; }
  const std::string& PictDir() const { return PictDir_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  class TLogBox;

  void CreateControls();
  void RestoreCurrentFolder();

  IDialogs& Dialogs;
  TDirectoryForm* DirectoryForm = nullptr;
  book::TBookBuilder Builder;
  std::unique_ptr<TLogBox> Log;

  std::string ProgramDir_;
  std::string SourcePath_;
  std::string SourceName_;
  std::string BookName_;
  std::string PictDir_;

  QFrame* Panel2 = nullptr;
  QLabel* Label3 = nullptr;
  TEdit* NameEdit = nullptr;
  TSpeedButton* GetTextFileBtn = nullptr;
  QLabel* Label4 = nullptr;
  TEdit* PictNameEdit = nullptr;
  TSpeedButton* GetPictFileBtn = nullptr;
  QLabel* Label5 = nullptr;
  TEdit* BookNameEdit = nullptr;
  TSpeedButton* StartBtn = nullptr;
  QFrame* Panel1 = nullptr;
  QLabel* Label1 = nullptr;
  QPlainTextEdit* StmtEdit = nullptr;
};

}  // namespace gui
