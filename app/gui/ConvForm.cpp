#include "app/gui/ConvForm.h"

#include <QApplication>
#include <QBoxLayout>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QMenu>
#include <QMenuBar>
#include <QTextBrowser>
#include <QCloseEvent>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QKeyEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QMimeData>
#include <QPainter>
#include <QPalette>
#include <QStyle>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QScreen>
#include <QScrollBar>
#include <QSettings>
#include <QThread>
#include <QUrl>
#include <algorithm>
#include <exception>
#include <limits>

#include "app/gui/BookList.h"
#include "app/gui/BookPreview.h"
#include "app/gui/Controls.h"
#include "app/gui/Dialogs.h"
#include "app/gui/HelpPages.h"
#include "app/gui/Logo.h"
#include "app/gui/DirectoryForm.h"
#if ZANDORA_PHONE_SERVER
#include "app/gui/PhoneServeDialog.h"
#endif
#include "app/gui/PreviewForm.h"
#include "app/gui/SettingsForm.h"
#include "platform/FileSystem.h"
#include "platform/Path.h"

namespace gui {
namespace {

constexpr int kFieldLength = 80;  // characters of the name field that the run keeps
constexpr int kRecentBooks = 8;   // books the menu «Недавние книги» offers

QString FromUtf8(const std::string& text) { return QString::fromStdString(text); }
QString U(const char* utf8) { return QString::fromUtf8(utf8); }

// The source field's text for several books, which the list below shows.
QString BatchSummary(const QStringList& paths) {
  return U("книг в списке ниже: %1").arg(paths.size());
}

// What the phone's page calls a volume: the book's own file name, as the
// person chose the book, and its place among the book's volumes.
QString VolumeCaption(const QString& source, const book::TVolumeMade& volume) {
  const QString title = QFileInfo(source).completeBaseName();
  return volume.Count > 1 ? U("%1, том %2 из %3").arg(title).arg(volume.Volume).arg(volume.Count) : title;
}

TEdit* MakeEdit(const char* name, QWidget* parent, const QString& hint) {
  auto* edit = new TEdit(parent);
  edit->setObjectName(name);
  edit->setPlaceholderText(hint);
  return edit;
}

QLabel* MakeFieldLabel(const char* name, const char* caption, QWidget* buddy) {
  auto* label = new QLabel(QString::fromUtf8(caption), buddy->parentWidget());
  label->setObjectName(name);
  label->setBuddy(buddy);
  return label;
}

TSpeedButton* MakeSpeedButton(const char* name, const char* caption, QWidget* parent) {
  auto* button = new TSpeedButton(QString::fromUtf8(caption), parent);
  button->setObjectName(name);
  // As tall as the fields beside it, and never narrower than its caption.
  button->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Preferred);
  return button;
}

}  // namespace

QPoint FormCreatePosition(const QRect& screen, QSize outer) {
  // Integer division rounds toward zero, also for a screen smaller than the window.
  return screen.topLeft() + QPoint((screen.width() - outer.width()) / 2,
                                   (screen.height() - outer.height()) / 3);
}

TConvForm::TConvForm(IDialogs& dialogs, const std::string& programDir, QWidget* parent)
    : QWidget(parent), Dialogs(dialogs), Store(std::make_unique<QSettings>()), ProgramDir_(programDir) {
  setObjectName("ConvForm");
  setWindowIcon(ZandoraIcon());
  resize(kConvFormClientSize);
  setAcceptDrops(true);
  CreateControls();
  FormCreate();
  Settings_ = LoadWindowSettings(*Store, DefaultOutputFolder(FromUtf8(ProgramDir_)));
  // Where the person left the window last time; a place that lies on no
  // screen now is brought back onto one by Qt.
  if (!Settings_.Geometry.isEmpty()) restoreGeometry(Settings_.Geometry);

  connect(&Runner_, &TRunController::LineAdded, this, &TConvForm::OnRunLine);
  connect(&Runner_, &TRunController::ProgressChanged, this, &TConvForm::OnRunProgress);
  connect(&Runner_, &TRunController::VolumeMade, this, &TConvForm::OnVolumeMade);
  connect(&Runner_, &TRunController::BookFinished, this, &TConvForm::OnBookFinished);
  connect(&Runner_, &TRunController::Finished, this, &TConvForm::OnRunFinished);
}

TConvForm::~TConvForm() {
  Runner_.Cancel();
  if (PreviewThread_) PreviewThread_->wait();
}

void TConvForm::CreateControls() {
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);
  CreateMenus(outer);

  Panel2 = new QFrame(this);
  Panel2->setObjectName("Panel2");
  Panel2->setFrameShape(QFrame::NoFrame);
  outer->addWidget(Panel2, 1);
  auto* body = new QVBoxLayout(Panel2);

  // The three fields with their captions beside them; the '&' of a caption
  // is its Alt key, which moves to the field.
  auto* fields = new QGridLayout;
  fields->setColumnStretch(1, 1);
  NameEdit = MakeEdit("NameEdit", Panel2, U("файл .txt, .fb2, .epub или .html; можно перетащить в окно"));
  NameEdit->OnExit = [this] { NameEditExit(); };
  Label3 = MakeFieldLabel("Label3", "&Книга:", NameEdit);
  GetTextFileBtn = MakeSpeedButton("GetTextFileBtn", "...", Panel2);
  GetTextFileBtn->setToolTip(U("Выбрать файл книги (можно несколько)"));
  connect(GetTextFileBtn, &QToolButton::clicked, this, [this] { GetTextFileBtnClick(); });

  PictNameEdit = MakeEdit("PictNameEdit", Panel2, U("папка с PNG-изображениями; можно оставить пустой"));
  Label4 = MakeFieldLabel("Label4", "&Изображения:", PictNameEdit);
  GetPictFileBtn = MakeSpeedButton("GetPictFileBtn", "...", Panel2);
  GetPictFileBtn->setToolTip(U("Выбрать папку с изображениями"));
  connect(GetPictFileBtn, &QToolButton::clicked, this, [this] { GetPictFileBtnClick(); });

  BookNameEdit = MakeEdit("BookNameEdit", Panel2, U("латинскими буквами: так назовутся файлы .jar и .jad"));
  Label5 = MakeFieldLabel("Label5", "Имя &мидлета:", BookNameEdit);

  fields->addWidget(Label3, 0, 0);
  fields->addWidget(NameEdit, 0, 1);
  fields->addWidget(GetTextFileBtn, 0, 2);
  fields->addWidget(Label4, 1, 0);
  fields->addWidget(PictNameEdit, 1, 1);
  fields->addWidget(GetPictFileBtn, 1, 2);
  fields->addWidget(Label5, 2, 0);
  fields->addWidget(BookNameEdit, 2, 1, 1, 2);
  body->addLayout(fields);

  // Several books of one go, each with its name and its state.
  BookList_ = new TBookList(this);
  BookView = new TBookListView(Panel2);
  BookView->setObjectName("BookView");
  BookView->setModel(BookList_);
  connect(BookView, &QAbstractItemView::doubleClicked, this,
          [this](const QModelIndex& index) { OpenListedBook(index.row()); });
  body->addWidget(BookView);

  // One row of buttons: the run's two on the left, the rest on the right.
  auto* buttons = new QHBoxLayout;
  StartBtn = MakeSpeedButton("StartBtn", "&Пуск", Panel2);
  StartBtn->setToolTip(U("Сделать мидлеты (Enter)"));
  connect(StartBtn, &QToolButton::clicked, this, [this] { StartBtnClick(); });
  CancelBtn = MakeSpeedButton("CancelBtn", "&Отмена", Panel2);
  CancelBtn->setEnabled(false);
  connect(CancelBtn, &QToolButton::clicked, this, [this] { CancelBtnClick(); });
  SettingsBtn = MakeSpeedButton("SettingsBtn", "&Настройки...", Panel2);
  connect(SettingsBtn, &QToolButton::clicked, this, [this] { SettingsBtnClick(); });
  PreviewBtn = MakeSpeedButton("PreviewBtn", "П&росмотр...", Panel2);
  PreviewBtn->setToolTip(U("Первые экраны книги, как их покажет телефон"));
  connect(PreviewBtn, &QToolButton::clicked, this, [this] { PreviewBtnClick(); });
  OpenFolderBtn = MakeSpeedButton("OpenFolderBtn", "Открыть п&апку", Panel2);
  OpenFolderBtn->setToolTip(U("Папка с мидлетами последнего преобразования"));
  OpenFolderBtn->setEnabled(false);
  connect(OpenFolderBtn, &QToolButton::clicked, this, [this] { OpenFolderBtnClick(); });
  PhoneBtn = MakeSpeedButton("PhoneBtn", "На &телефон...", Panel2);
  PhoneBtn->setToolTip(U("Установить тома на телефон по сети: адрес для браузера телефона и QR-код"));
  PhoneBtn->setEnabled(false);
  connect(PhoneBtn, &QToolButton::clicked, this, [this] { PhoneBtnClick(); });
  PhoneBtn->setVisible(ZANDORA_PHONE_SERVER);
  for (QWidget* button : {StartBtn, CancelBtn}) buttons->addWidget(button);
  buttons->addStretch(1);
  for (QWidget* button : {SettingsBtn, PreviewBtn, OpenFolderBtn, PhoneBtn}) buttons->addWidget(button);
  body->addLayout(buttons);

  ProgressBar = new QProgressBar(Panel2);
  ProgressBar->setObjectName("ProgressBar");
  ProgressBar->setRange(0, 1000);
  ProgressBar->setValue(0);
  ProgressBar->setFormat(QString());
  ProgressBar->setTextVisible(true);
  body->addWidget(ProgressBar);

  // The log takes whatever room the window has beyond the fields.
  StmtEdit = new QPlainTextEdit(Panel2);
  StmtEdit->setObjectName("StmtEdit");
  StmtEdit->setReadOnly(true);
  StmtEdit->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  StmtEdit->setFocusPolicy(Qt::StrongFocus);
  StmtEdit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  body->addWidget(StmtEdit, 1);

  // Every field with its button, Start and the rest, then the log, which
  // only shows.
  QWidget* order[] = {NameEdit,  GetTextFileBtn, PictNameEdit, GetPictFileBtn, BookNameEdit,
                      BookView,  StartBtn,       CancelBtn,    SettingsBtn,    PreviewBtn,
                      OpenFolderBtn, PhoneBtn,   StmtEdit};
  for (size_t i = 1; i < std::size(order); ++i) setTabOrder(order[i - 1], order[i]);
  // What a person types first is the book.
  NameEdit->setFocus(Qt::OtherFocusReason);

  // Enter in a field starts, as the default button of a dialog would.
  for (TEdit* edit : {NameEdit, PictNameEdit, BookNameEdit}) {
    connect(edit, &QLineEdit::returnPressed, this, [this, edit] {
      if (edit == NameEdit && BookNameEdit->text().isEmpty()) NameEditExit();
      StartBtnClick();
    });
  }
  // A name the person typed is theirs: a later exit from the source field
  // leaves it, until another book is picked or the field is emptied.
  connect(BookNameEdit, &QLineEdit::textEdited, this,
          [this](const QString& text) { NameTyped_ = !text.isEmpty(); });
  // Typing over the list of several books makes it one path again.
  connect(NameEdit, &QLineEdit::textEdited, this, [this] {
    if (!BatchActive() && !Batch_.isEmpty()) {
      Batch_.clear();
      BookList_->Clear();
      BookNameEdit->setPlaceholderText(U("латинскими буквами: так назовутся файлы .jar и .jad"));
    }
  });
  // A folder typed into the field is where the chooser opens next time.
  connect(PictNameEdit, &QLineEdit::editingFinished, this, [this] { RememberPictureFolder(); });
}

void TConvForm::CreateMenus(QBoxLayout* outer) {
  MenuBar = new QMenuBar(this);
  MenuBar->setObjectName("MenuBar");
  outer->setMenuBar(MenuBar);

  QMenu* file = MenuBar->addMenu(U("&Файл"));
  file->setObjectName("FileMenu");
  QAction* open = file->addAction(U("&Открыть книгу..."), this, [this] { GetTextFileBtnClick(); });
  open->setObjectName("OpenBookAction");
  open->setShortcut(QKeySequence::Open);
  QAction* pictures = file->addAction(U("Открыть папку &изображений..."), this, [this] { GetPictFileBtnClick(); });
  pictures->setObjectName("OpenPicturesAction");
  RecentMenu = file->addMenu(U("&Недавние книги"));
  RecentMenu->setObjectName("RecentMenu");
  connect(RecentMenu, &QMenu::aboutToShow, this, [this] { FillRecentMenu(); });
  file->addSeparator();
  QAction* quit = file->addAction(U("&Выход"), this, [this] { close(); });
  quit->setObjectName("QuitAction");
  quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));

  QMenu* help = MenuBar->addMenu(U("&Справка"));
  help->setObjectName("HelpMenu");
  QAction* page = help->addAction(U("&Справка"), this, [this] { HelpClick(); });
  page->setObjectName("HelpAction");
  page->setShortcut(QKeySequence(Qt::Key_F1));
  QAction* about = help->addAction(U("&О программе"), this, [this] { AboutClick(); });
  about->setObjectName("AboutAction");
  // The shortcuts work wherever the focus is, also before a menu was opened.
  for (QAction* action : {open, quit, page}) {
    action->setShortcutContext(Qt::WindowShortcut);
    addAction(action);
  }
}

void TConvForm::FillRecentMenu() {
  RecentMenu->clear();
  int number = 0;
  for (const QString& path : Settings_.RecentBooks) {
    // A digit as the key of each entry; & in a file name is a letter.
    const QString caption = QString("&%1 ").arg(++number % 10) + QString(path).replace('&', "&&");
    RecentMenu->addAction(caption, this, [this, path] { SetBooks({path}); });
  }
  if (number == 0) RecentMenu->addAction(U("нет"))->setEnabled(false);
}

void TConvForm::RememberRecent(const QStringList& paths) {
  QStringList& recent = Settings_.RecentBooks;
  for (auto it = paths.rbegin(); it != paths.rend(); ++it) {
    const QString path = QFileInfo(*it).absoluteFilePath();
    recent.removeAll(path);
    recent.prepend(path);
  }
  while (recent.size() > kRecentBooks) recent.removeLast();
}

void TConvForm::RememberPictureFolder() {
  const QString typed = PictNameEdit->text().trimmed();
  if (typed.isEmpty() || !QFileInfo(typed).isDir()) return;
  Settings_.PictureFolder = QDir::cleanPath(QFileInfo(typed).absoluteFilePath());
  SaveSettings();
}

void TConvForm::HelpClick() {
  QDialog help(this);
  help.setObjectName("HelpDialog");
  help.setWindowTitle(U("Справка — Zandora"));
  auto* layout = new QVBoxLayout(&help);
  auto* text = new QTextBrowser(&help);
  text->setObjectName("HelpText");
  text->setOpenExternalLinks(false);
  text->setHtml(HelpPageHtml());
  layout->addWidget(text);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, &help);
  connect(buttons, &QDialogButtonBox::rejected, &help, &QDialog::reject);
  layout->addWidget(buttons);
  help.resize(560, 480);
  Dialogs.ExecDialog(help);
}

void TConvForm::AboutClick() {
  QDialog about(this);
  about.setObjectName("AboutDialog");
  about.setWindowTitle(U("О программе"));
  auto* layout = new QVBoxLayout(&about);
  auto* top = new QHBoxLayout;
  auto* logo = new QLabel(&about);
  logo->setObjectName("AboutLogo");
  logo->setPixmap(ZandoraIcon().pixmap(64, 64));
  top->addWidget(logo, 0, Qt::AlignTop);
  auto* text = new QLabel(AboutHtml(), &about);
  text->setObjectName("AboutText");
  text->setWordWrap(true);
  text->setTextInteractionFlags(Qt::TextSelectableByMouse);
  top->addWidget(text, 1);
  layout->addLayout(top);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, &about);
  connect(buttons, &QDialogButtonBox::rejected, &about, &QDialog::reject);
  layout->addWidget(buttons);
  about.resize(480, 360);
  Dialogs.ExecDialog(about);
}

void TConvForm::FormCreate() {
  const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
  if (screen) move(FormCreatePosition(screen->availableGeometry(), kConvFormOuterSize));
  setWindowTitle(U("Zandora — книги для мобильного телефона"));
  if (ProgramDir_.empty()) ProgramDir_ = platform::ProgramDir();
  ProgramDir_ = platform::IncludeTrailingPathDelimiter(ProgramDir_);
  SourcePath_.clear();
  BookName_.clear();
}

bool TConvForm::BatchActive() const { return Batch_.size() > 1 && NameEdit->text() == BatchText_; }

QStringList TConvForm::Books() const {
  if (BatchActive()) return Batch_;
  return {NameEdit->text()};
}

QString TConvForm::SourceProblem(const QString& path) {
  if (path.isEmpty()) return U("Ошибка: укажите исходный файл книги.");
  const QFileInfo info(path);
  if (info.isDir()) return U("Ошибка: «") + path + U("» — папка, а не файл книги.");
  if (!info.exists()) return U("Ошибка: файл «") + path + U("» не найден.");
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    return U("Ошибка: файл «") + path + U("» не удаётся прочитать: ") + file.errorString() + '.';
  }
  return QString();
}

book::TRunOptions TConvForm::RunOptions() const {
  book::TRunOptions options;
  options.Encoding = Settings_.Encoding.toStdString();
  options.Reflow = Settings_.Reflow;
  options.Hyphenation = Settings_.Hyphenation;
  options.MaxJarSize = Settings_.MaxJarSize;
  options.Compression = Settings_.Compression;
  return options;
}

book::TRunRequest TConvForm::RunRequest(std::vector<book::TBookOrder> books) const {
  book::TRunRequest request;
  request.Books = std::move(books);
  request.PictDir = PictDir_;
  // The template is left to the request's default, as on the command line.
  request.WorkDir = Settings_.OutputFolder.toStdString();
  request.Options = RunOptions();
  return request;
}

void TConvForm::AddLogLine(const QString& line) { StmtEdit->appendPlainText(line); }

void TConvForm::StartBtnClick() {
  // A click while a run goes is not a second run.
  if (Runner_.IsRunning()) return;
  const QStringList books = Books();
  const bool batch = books.size() > 1;
  std::vector<book::TBookOrder> jobs;
  JobRows_.clear();
  Refusals_.clear();
  NextRefusal_ = 0;
  LogEntries_ = 0;
  PictDir_ = PictNameEdit->text().toStdString();
  RememberPictureFolder();

  if (!batch) {
    // The field as it stands now, also a path typed by hand.
    const QString source = books.front();
    // The run keeps the name's first 80 characters and says so when it cuts.
    const QString name = BookNameEdit->text();
    QString problem = SourceProblem(source);
    if (problem.isEmpty() && name.isEmpty()) problem = U("Ошибка: укажите имя мидлета латинскими буквами.");
    if (!problem.isEmpty()) {
      StmtEdit->clear();
      ReportFailure(problem);
      return;
    }
    SourcePath_ = source.toStdString();
    SourceName_ = SourcePath_;
    BookName_ = name.left(kFieldLength).toStdString();
    // What the field shows is what the run uses, proposed or typed.
    jobs.push_back({source.toStdString(), name.toStdString()});
  } else {
    // Each book is named by the run, as on the command line: its title or
    // its file name, a name an earlier book of the go took refused there;
    // a name the person typed in the list is given.
    BookList_->BeginRun();
    for (int row = 0; row < BookList_->Count(); ++row) {
      const QString source = BookList_->Book(row).Source;
      if (const QString problem = SourceProblem(source); !problem.isEmpty()) {
        // Told where the book stands among the others.
        Refusals_.push_back({static_cast<int>(jobs.size()), problem});
        // The row says «ошибка» itself.
        const QString prefix = U("Ошибка: ");
        BookList_->Refuse(row, problem.startsWith(prefix) ? problem.mid(prefix.size()) : problem);
        continue;
      }
      jobs.push_back({source.toStdString(), BookList_->GivenName(row)});
      JobRows_.push_back(row);
    }
  }

  StmtEdit->clear();
  if (jobs.empty()) {
    TellRefusalsBefore(std::numeric_limits<int>::max());
    ReportFailure(QString());
    return;
  }
  if (!QDir().mkpath(Settings_.OutputFolder)) {
    TellRefusalsBefore(std::numeric_limits<int>::max());
    ReportFailure(U("Ошибка: папку «") + Settings_.OutputFolder + U("» для мидлетов не удаётся создать."));
    return;
  }
  SaveSettings();

  RunBooks_.clear();
  for (const book::TBookOrder& job : jobs) {
    TRunBook run;
    run.Name = job.GivenName;
    run.Source = FromUtf8(job.SourcePath);
    RunBooks_.push_back(std::move(run));
  }
  RunFolder_ = QDir(Settings_.OutputFolder).filePath("Midlets");
  // What an earlier run made is not offered while this one replaces it;
  // afterwards only what this one made is.
  LastVolumes_.clear();
  LastCaptions_.clear();
  PhoneBtn->setEnabled(false);
  StmtEdit->moveCursor(QTextCursor::Start);
  ProgressBar->setValue(0);
  ProgressBar->setFormat(U("Подготовка…"));
  StartBtn->setEnabled(false);
  CancelBtn->setEnabled(true);
  BookList_->SetLocked(!JobRows_.empty());
  // The window stays live: the busy arrow, not the hourglass.
  QApplication::setOverrideCursor(Qt::BusyCursor);
  Runner_.Start(RunRequest(std::move(jobs)));
}

void TConvForm::OnRunLine(int index, const QString& line) {
  if (index < 0 || index >= static_cast<int>(RunBooks_.size())) return;
  TRunBook& run = RunBooks_[static_cast<size_t>(index)];
  if (!run.Logged) BeginLogEntry(index);
  run.Logged = true;
  AddLogLine(line);
}

int TConvForm::JobRow(int index) const {
  if (index < 0 || index >= static_cast<int>(JobRows_.size())) return -1;
  return JobRows_[static_cast<size_t>(index)];
}

void TConvForm::OnVolumeMade(int index, const book::TVolumeMade& volume) {
  if (index < 0 || index >= static_cast<int>(RunBooks_.size())) return;
  RunBooks_[static_cast<size_t>(index)].Volumes.push_back(volume);
  BookList_->AddVolume(JobRow(index), volume);
}

void TConvForm::OnRunProgress(int index, quint64 done, quint64 total, int volume) {
  const int permille = total == 0 ? 1000 : static_cast<int>(std::min<quint64>(done, total) * 1000 / total);
  ProgressBar->setValue(permille);
  QString format = U("том %1: %p%").arg(volume);
  if (RunBooks_.size() > 1) {
    format = U("книга %1 из %2, ").arg(index + 1).arg(RunBooks_.size()) + format;
  }
  ProgressBar->setFormat(format);
  BookList_->SetProgress(JobRow(index), done, total, volume);
}

void TConvForm::OnBookFinished(int index, const book::TBookResult& result) {
  if (index < 0 || index >= static_cast<int>(RunBooks_.size())) return;
  TRunBook& run = RunBooks_[static_cast<size_t>(index)];
  run.Status = result.Status;
  run.Failed = result.Status == book::TRunStatus::rsFailed ||
               (result.Status == book::TRunStatus::rsNotStarted && result.Error.Kind != book::TErrorKind::ekCancelled);
  if (!result.Name.empty()) run.Name = result.Name;
  BookList_->Finish(JobRow(index), result);
  // A book refused before its run (a name an earlier book took, a file gone
  // since the window looked) may have no line of its own: its error is it.
  if (run.Failed && !run.Logged && !result.Error.Text.empty()) {
    BeginLogEntry(index);
    run.Logged = true;
    AddLogLine(U("Ошибка: ") + FromUtf8(result.Error.Text));
  }
}

void TConvForm::OnRunFinished(bool cancelled) {
  QApplication::restoreOverrideCursor();
  StartBtn->setEnabled(true);
  CancelBtn->setEnabled(false);
  BookList_->EndRun(cancelled);
  BookList_->SetLocked(false);

  TellRefusalsBefore(std::numeric_limits<int>::max());
  QStringList failures, files, volumes, captions;
  for (const auto& refusal : Refusals_) failures << refusal.second;
  for (const TRunBook& run : RunBooks_) {
    if (run.Failed) failures << run.Source;
    // Only what is there: the files of the volumes this run reported made.
    for (const book::TVolumeMade& volume : run.Volumes) {
      for (const std::string& file : volume.Files) {
        const QString name = QFileInfo(FromUtf8(file)).fileName();
        if (QFileInfo::exists(QDir(RunFolder_).filePath(name))) files << name;
      }
      volumes << FromUtf8(volume.Name);
      captions << VolumeCaption(run.Source, volume);
    }
  }
  if (cancelled) {
    AddLogLine(QString());
    AddLogLine(U("Преобразование отменено."));
    // Nothing of the cancelled run stands: the bar starts again from empty.
    ProgressBar->setValue(0);
    ProgressBar->setFormat(U("отменено"));
  } else if (failures.isEmpty()) {
    ProgressBar->setValue(1000);
    ProgressBar->setFormat(U("готово"));
  } else {
    ReportFailure(QString());
  }
  if (!files.isEmpty()) {
    AddLogLine(QString());
    AddLogLine(U("Мидлеты в папке: ") + QDir::toNativeSeparators(RunFolder_));
    AddLogLine(U("Файлы: ") + files.join(", "));
    LastOutput_ = RunFolder_;
    OpenFolderBtn->setEnabled(true);
    LastVolumes_ = volumes;
    LastCaptions_ = captions;
  }
  PhoneBtn->setEnabled(!LastVolumes_.isEmpty());
  StmtEdit->verticalScrollBar()->setValue(StmtEdit->verticalScrollBar()->maximum());
  // A question about stopping the run has nothing left to ask about.
  if (Asking_) Dialogs.WithdrawQuestion();
  if (CloseAfterRun_) close();
}

void TConvForm::ReportFailure(const QString& line) {
  if (!line.isEmpty()) AddLogLine(line);
  ProgressBar->setValue(0);
  ProgressBar->setFormat(U("ошибка"));
}

void TConvForm::BeginLogEntry(int job) {
  TellRefusalsBefore(job);
  // Each book of one go after the first starts after an empty line.
  if (LogEntries_++ > 0) AddLogLine(QString());
}

void TConvForm::TellRefusalsBefore(int job) {
  while (NextRefusal_ < Refusals_.size() && Refusals_[NextRefusal_].first <= job) {
    if (LogEntries_++ > 0) AddLogLine(QString());
    AddLogLine(Refusals_[NextRefusal_++].second);
  }
}

void TConvForm::CancelBtnClick() {
  if (!Runner_.IsRunning()) return;
  Runner_.Cancel();
  CancelBtn->setEnabled(false);
  ProgressBar->setFormat(U("отмена…"));
}

void TConvForm::closeEvent(QCloseEvent* event) {
  if (!Runner_.IsRunning()) {
    AcceptClose(event);
    return;
  }
  event->ignore();
  if (CloseAfterRun_ || Asking_) return;
  Asking_ = true;
  const bool stop = Dialogs.Confirm(this, U("Идёт преобразование. Прервать его и закрыть окно?"));
  Asking_ = false;
  // The run ended while the question was up: the question went with it and
  // the window stays, showing how the run ended; a «Да» given at that very
  // moment still closes.
  if (!Runner_.IsRunning()) {
    if (stop) close();
    return;
  }
  if (!stop) return;
  // The run removes what it half-wrote, which may take a moment in a large
  // book; the window goes at once, the program when the run has stopped.
  CloseAfterRun_ = true;
  SaveSettings();
  hide();
  CancelBtnClick();
}

void TConvForm::AcceptClose(QCloseEvent* event) {
  SaveSettings();
  if (PreviewForm_) PreviewForm_->close();
  QWidget::closeEvent(event);
  if (OnClosed) OnClosed();
}

void TConvForm::keyPressEvent(QKeyEvent* event) {
  const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
  // A button with the focus keeps Space for itself; Enter there would be a
  // surprise, so only the log and the window itself pass it on.
  if (enter && (focusWidget() == nullptr || focusWidget() == StmtEdit)) {
    StartBtnClick();
    return;
  }
  QWidget::keyPressEvent(event);
}

void TConvForm::dragEnterEvent(QDragEnterEvent* event) {
  for (const QUrl& url : event->mimeData()->urls()) {
    if (url.isLocalFile()) {
      event->acceptProposedAction();
      // Where the books will go is shown while they hover.
      BookView->SetDropHover(true);
      return;
    }
  }
}

void TConvForm::dragLeaveEvent(QDragLeaveEvent* event) {
  BookView->SetDropHover(false);
  QWidget::dragLeaveEvent(event);
}

void TConvForm::dropEvent(QDropEvent* event) {
  BookView->SetDropHover(false);
  QStringList paths;
  for (const QUrl& url : event->mimeData()->urls()) {
    if (url.isLocalFile()) paths << url.toLocalFile();
  }
  if (paths.isEmpty()) return;
  event->acceptProposedAction();
  SetBooks(paths);
}

void TConvForm::SetBooks(const QStringList& paths) {
  if (paths.isEmpty()) return;
  // A new book: its own name, and no preview of the one before.
  NameTyped_ = false;
  if (PreviewForm_) PreviewForm_->Clear();
  Settings_.BookFolder = QFileInfo(paths.front()).absolutePath();
  RememberRecent(paths);
  SaveSettings();
  if (paths.size() == 1) {
    Batch_.clear();
    BookList_->Clear();
    BookNameEdit->setPlaceholderText(U("латинскими буквами: так назовутся файлы .jar и .jad"));
    SourcePath_ = paths.front().toStdString();
    NameEdit->setText(paths.front());
    SourceName_ = SourcePath_;
    NameEditExit();
    return;
  }
  Batch_ = paths;
  std::vector<TListedBook> listed;
  for (const QString& path : paths) listed.push_back(DescribeBook(path, RunOptions()));
  BookList_->SetBooks(std::move(listed));
  BatchText_ = BatchSummary(paths);
  NameEdit->setText(BatchText_);
  BookNameEdit->clear();
  BookNameEdit->setPlaceholderText(U("у каждой книги своё, в списке ниже"));
}

void TConvForm::SettingsBtnClick() {
  TSettingsForm form(Dialogs, this);
  form.SetSettings(Settings_);
  if (Dialogs.ExecDialog(form) == QDialog::Accepted && form.TakeSettings(Settings_)) SaveSettings();
}

void TConvForm::PreviewBtnClick() { ShowPreview(Books().front(), BookNameEdit->text().toStdString()); }

void TConvForm::OpenListedBook(int row) {
  if (row < 0 || row >= BookList_->Count() || BookList_->Book(row).State != TBookState::bsDone) return;
  ShowPreview(BookList_->Book(row).Source, BookList_->Book(row).Name.toStdString());
}

void TConvForm::ShowPreview(const QString& source, const std::string& name) {
  if (PreviewThread_) return;
  if (!PreviewForm_) {
    PreviewForm_ = new TPreviewForm(this);
    PreviewForm_->setWindowFlag(Qt::Window);
  }
  PreviewForm_->show();
  PreviewForm_->raise();
  if (const QString problem = SourceProblem(source); !problem.isEmpty()) {
    PreviewForm_->SetMessage(problem);
    return;
  }
  PreviewForm_->SetMessage(U("Готовлю просмотр…"));
  PreviewBtn->setEnabled(false);
  const book::TRunRequest request = RunRequest({{source.toStdString(), name}});
  const QString title = QFileInfo(source).fileName();
  // Paging a large book takes a while: it is done beside the window, and the
  // result comes back to the window's thread.
  PreviewThread_.reset(QThread::create([this, request, title] {
    TBookPreview preview = BuildBookPreview(request);
    QMetaObject::invokeMethod(
        this,
        [this, preview = std::move(preview), title] {
          PreviewThread_->wait();
          PreviewThread_.reset();
          PreviewBtn->setEnabled(true);
          if (PreviewForm_) PreviewForm_->SetPreview(preview, title);
        },
        Qt::QueuedConnection);
  }));
  PreviewThread_->start();
}

void TConvForm::OpenFolderBtnClick() {
  if (LastOutput_.isEmpty()) return;
  const QString folder = QDir::toNativeSeparators(LastOutput_);
  QPointer<TConvForm> self(this);
  Dialogs.OpenInFileManager(LastOutput_, [self, folder](const QString& why) {
    if (!self) return;
    // The path on a line of its own, to be copied into a file manager.
    self->AddLogLine(U("Ошибка: папку «") + folder + U("» не удалось открыть: ") + why + '.');
    self->AddLogLine(U("Путь к папке: ") + folder);
    self->ProgressBar->setFormat(U("папка не открыта"));
    self->StmtEdit->verticalScrollBar()->setValue(self->StmtEdit->verticalScrollBar()->maximum());
  });
}

void TConvForm::PhoneBtnClick() {
  if (Runner_.IsRunning() || LastOutput_.isEmpty() || LastVolumes_.isEmpty()) return;
  // Nothing listens before this click, and nothing after the dialog closes.
#if ZANDORA_PHONE_SERVER
  QStringList volumes = LastVolumes_, captions = LastCaptions_;
  // Of a list's books, those chosen in it, or every one done when none is.
  if (BookList_->Count() > 0) {
    QList<int> rows;
    for (const QModelIndex& index : BookView->selectionModel()->selectedRows()) {
      if (BookList_->Book(index.row()).State == TBookState::bsDone) rows << index.row();
    }
    std::sort(rows.begin(), rows.end());
    if (!rows.isEmpty()) {
      volumes.clear();
      captions.clear();
      for (int row : rows) {
        for (const book::TVolumeMade& volume : BookList_->Book(row).Volumes) {
          volumes << FromUtf8(volume.Name);
          captions << VolumeCaption(BookList_->Book(row).Source, volume);
        }
      }
    }
  }
  TPhoneServeDialog dialog(LastOutput_, volumes, PhoneAddresses_(), serve::TServerOptions(), this, captions);
  Dialogs.ExecDialog(dialog);
#endif
}


void TConvForm::SaveSettings() {
  if (isVisible()) Settings_.Geometry = saveGeometry();
  SaveWindowSettings(*Store, Settings_);
}

void TConvForm::GetTextFileBtnClick() {
  // Qt takes the patterns from the brackets; its "*.*" would want a dot in
  // the name, "*" shows names without one too.
  // A first start has no book folder yet: the person's own folder is where
  // books are, not the program's.
  const QString folder = Settings_.BookFolder.isEmpty() ? QDir::homePath() : Settings_.BookFolder;
  const QStringList picked = Dialogs.GetOpenFileNames(this, U("Книга"), folder,
                                                      {U("Книги (*.txt *.fb2 *.fb2.zip *.epub *.htm *.html)"),
                                                       U("Все файлы (*)")});
  if (picked.isEmpty()) return;
  RestoreCurrentFolder();
  SetBooks(picked);
}

void TConvForm::GetPictFileBtnClick() {
  if (!DirectoryForm) return;
  // The folder in the field is where a person expects to start.
  DirectoryForm->OpenAt(PictNameEdit->text().trimmed());
  if (Dialogs.ExecDialog(*DirectoryForm) == QDialog::Accepted) {
    const QString folder = DirectoryForm->SelectedDirectory();
    PictNameEdit->setText(folder);
    PictDir_ = folder.toStdString();
    Settings_.PictureFolder = folder;
    SaveSettings();
  }
  RestoreCurrentFolder();
}

void TConvForm::NameEditExit() {
  // Several books are each named from their own file at Start.
  if (BatchActive()) {
    BookNameEdit->clear();
    return;
  }
  if (NameTyped_ && !BookNameEdit->text().isEmpty()) return;
  // The name the run would settle on: the title of a book that has one.
  const book::TNameProposal proposal =
      book::ProposeNameFromFile({NameEdit->text().toStdString(), std::string()}, RunOptions());
  BookNameEdit->setText(FromUtf8(proposal.Name));
}

void TConvForm::RestoreCurrentFolder() { platform::SetCurrentDir(ProgramDir_); }

}  // namespace gui
