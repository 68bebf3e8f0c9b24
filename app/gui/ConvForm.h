// The main window: the source file, the picture folder and the midlet name,
// the Start button, and the log of the generation run. The run goes on a
// worker thread; the window stays live, shows its progress and can cancel it.
#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/core/request/RunRequest.h"
#include "app/core/run/RunEvents.h"
#include "app/gui/RunController.h"
#include "app/gui/WindowSettings.h"
#include "platform/NetInterfaces.h"

class QBoxLayout;
class QFrame;
class QLabel;
class QMenu;
class QMenuBar;
class QPlainTextEdit;
class QProgressBar;
class QSettings;
class QThread;
class QToolButton;

namespace gui {

class IDialogs;
class TBookList;
class TBookListView;
class TDirectoryForm;
class TEdit;
class TPreviewForm;
class TSpeedButton;

// The window's client area at its first start: room for the fields, the
// row of buttons and a log of some twenty lines.
inline constexpr QSize kConvFormClientSize{720, 560};
// With a usual frame (4 pixels at the sides and the bottom, 23 for the
// caption and the top border); FormCreate centres this size.
inline constexpr QSize kConvFormOuterSize = kConvFormClientSize + QSize(8, 27);

// Where FormCreate puts a window of outer size outer on screen: horizontally
// centred, its top at a third of the free height (both rounded toward zero).
QPoint FormCreatePosition(const QRect& screen, QSize outer);

class TConvForm : public QWidget {
 public:
  // programDir holds the template Zandora.dat, is the current folder after
  // every pick and, when a file can be made in it, the default output
  // folder (of Midlets/ and Temp/); empty means the program's own folder.
  // dialogs answers the window's questions (not owned, must outlive the
  // window). What the window remembers is read from and saved to QSettings
  // of the application's name.
  TConvForm(IDialogs& dialogs, const std::string& programDir = std::string(),
            QWidget* parent = nullptr);
  // Cancels a run still going and waits for it.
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
  // Asks the run to stop; what it half-wrote is removed by the run.
  void CancelBtnClick();
  // The settings dialog; its answer is saved at once.
  void SettingsBtnClick();
  // Opens the preview of the book in the source field.
  void PreviewBtnClick();
  // Opens the preview of the listed book in row, once it is done.
  void OpenListedBook(int row);
  // «Справка»: a short page on how the window is used (F1).
  void HelpClick();
  // «О программе»: the version and the licences.
  void AboutClick();
  // Opens the output folder of the last run in the file manager.
  void OpenFolderBtnClick();
  // Serves the volumes the last run made to a phone (TPhoneServeDialog)
  // until the dialog closes; nothing while a run goes (the button is off).
  void PhoneBtnClick();
  // Where the phone dialog finds the addresses it offers; by default the
  // machine's own (the tests give the loopback only).
  void SetPhoneAddresses(std::function<std::vector<platform::TNetAddress>()> list) {
    PhoneAddresses_ = std::move(list);
  }
  // Takes books as if picked: one fills the source field and proposes its
  // name; several are converted in one go at Start, each named from its file.
  void SetBooks(const QStringList& paths);
  // The books that Start would convert now (one, or those of SetBooks).
  QStringList Books() const;
  // Several books of one go, with their names and how their runs went.
  const TBookList& BookList() const { return *BookList_; }

  TRunController& Runner() { return Runner_; }
  const TWindowSettings& Settings() const { return Settings_; }
  // Called once the window has closed, also when it waited for a run to
  // stop first (it is hidden then, and Qt sees no last window close).
  std::function<void()> OnClosed;

  // The preview window, once PreviewBtnClick made it; else null.
  TPreviewForm* PreviewForm() const { return PreviewForm_; }
  // True while a preview is being made.
  bool PreviewBusy() const { return PreviewThread_ != nullptr; }

  // The run state, as the window keeps it between actions (UTF-8).
  const std::string& ProgramDir() const { return ProgramDir_; }
  const std::string& SourcePath() const { return SourcePath_; }
  const std::string& SourceName() const { return SourceName_; }
  const std::string& BookName() const { return BookName_; }
  const std::string& PictDir() const { return PictDir_; }

 protected:
  // During a run: asks, and closes once the cancelled run has stopped.
  void closeEvent(QCloseEvent* event) override;
  // Enter that no control took (in the log, say) starts, as in the fields.
  void keyPressEvent(QKeyEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragLeaveEvent(QDragLeaveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  void CreateControls();
  void CreateMenus(QBoxLayout* outer);
  void FillRecentMenu();
  // Puts the books first among the recent ones.
  void RememberRecent(const QStringList& paths);
  // A folder typed into the picture field is where the chooser opens next.
  void RememberPictureFolder();
  void RestoreCurrentFolder();
  void SaveSettings();
  void AddLogLine(const QString& line);
  // Why path cannot be converted, or empty.
  static QString SourceProblem(const QString& path);
  // The run's options from the settings.
  book::TRunOptions RunOptions() const;
  // A request of books with the window's picture folder, output folder and
  // options.
  book::TRunRequest RunRequest(std::vector<book::TBookOrder> books) const;
  void OnRunLine(int index, const QString& line);
  void OnRunProgress(int index, quint64 done, quint64 total, int volume);
  void OnVolumeMade(int index, const book::TVolumeMade& volume);
  void OnBookFinished(int index, const book::TBookResult& result);
  void OnRunFinished(bool cancelled);
  // A failure as every other is shown: its line in the log, if any, and
  // «ошибка» in the bar.
  void ReportFailure(const QString& line);
  // The first line of a book of the run is coming: the books refused before
  // it are told, then an empty line parts it from the one before.
  void BeginLogEntry(int job);
  void TellRefusalsBefore(int job);
  void AcceptClose(QCloseEvent* event);
  // The preview of source, whose midlets are called name.
  void ShowPreview(const QString& source, const std::string& name);
  // The list's row of job index of the run in progress, or -1 (a run of
  // the one book of the fields).
  int JobRow(int index) const;
  bool BatchActive() const;

  IDialogs& Dialogs;
  TDirectoryForm* DirectoryForm = nullptr;
  std::unique_ptr<QSettings> Store;
  TWindowSettings Settings_;
  QStringList Batch_;  // several books picked or dropped at once
  TBookList* BookList_ = nullptr;  // Batch_'s books, owned by the window
  std::vector<int> JobRows_;       // the list's row of each book of the run
  QString BatchText_;  // what the source field shows for them

  // The run in progress: the books, their midlet names, whether each has
  // told the log anything yet, what it made and how it ended.
  struct TRunBook {
    std::string Name;  // given, then as the run settled it
    QString Source;
    bool Logged = false;
    std::vector<book::TVolumeMade> Volumes;  // as the run reported them made
    book::TRunStatus Status = book::TRunStatus::rsNotStarted;
    bool Failed = false;  // failed or refused (not cancelled)
  };
  std::vector<TRunBook> RunBooks_;
  QString RunFolder_;         // the Midlets/ folder of the run
  QString LastOutput_;        // the Midlets/ folder the open button opens
  QStringList LastVolumes_;   // the volumes the last run made, for the phone; none during a run
  QStringList LastCaptions_;  // each one's title and volume, for the phone's page
  std::function<std::vector<platform::TNetAddress>()> PhoneAddresses_ = platform::ListIPv4Addresses;
  bool CloseAfterRun_ = false;
  bool Asking_ = false;       // the question about closing during a run is up
  // Books of one go refused before the run, each with the number of books
  // run before it, told in that place of the log.
  std::vector<std::pair<int, QString>> Refusals_;
  size_t NextRefusal_ = 0;
  int LogEntries_ = 0;      // books told in the log so far, run or refused
  bool NameTyped_ = false;  // the name field holds what the person typed

  TPreviewForm* PreviewForm_ = nullptr;  // owned by the window once made
  std::unique_ptr<QThread> PreviewThread_;

  std::string ProgramDir_;
  std::string SourcePath_;
  std::string SourceName_;
  std::string BookName_;
  std::string PictDir_;

  QMenuBar* MenuBar = nullptr;
  QMenu* RecentMenu = nullptr;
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
  TSpeedButton* CancelBtn = nullptr;
  TSpeedButton* SettingsBtn = nullptr;
  TSpeedButton* PreviewBtn = nullptr;
  TSpeedButton* OpenFolderBtn = nullptr;
  TSpeedButton* PhoneBtn = nullptr;
  QProgressBar* ProgressBar = nullptr;
  TBookListView* BookView = nullptr;
  QPlainTextEdit* StmtEdit = nullptr;

  // Last, so that it goes first: a run still going stops before the
  // controls it reports to.
  TRunController Runner_;
};

}  // namespace gui
