#include "app/gui/ConvForm.h"

#include <QApplication>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QPalette>
#include <QPlainTextEdit>
#include <QScreen>
#include <exception>

#include "app/core/MidletName.h"
#include "app/gui/Controls.h"
#include "app/gui/Dialogs.h"
#include "app/gui/DirectoryForm.h"
#include "platform/FileSystem.h"
#include "platform/Path.h"

namespace gui {
namespace {

constexpr int kFieldLength = 80;  // characters of the name field that the run keeps
// Half an inch at 96 dots per inch, as the log box of the first version had:
// the tab of a volume line then keeps " (jar,jad) - успешно" on the line.
constexpr qreal kLogTabStop = 48;

QString FromUtf8(const std::string& text) { return QString::fromStdString(text); }

// The wait cursor for as long as it lives, whichever way the scope ends.
class TWaitCursor {
 public:
  TWaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~TWaitCursor() { QApplication::restoreOverrideCursor(); }
  TWaitCursor(const TWaitCursor&) = delete;
  TWaitCursor& operator=(const TWaitCursor&) = delete;
};

QLabel* MakeLabel(const char* name, const char* caption, int left, int top, QWidget* parent) {
  auto* label = new QLabel(QString::fromUtf8(caption), parent);
  label->setObjectName(name);
  label->move(left, top);
  label->adjustSize();
  return label;
}

TEdit* MakeEdit(const char* name, const QRect& place, QWidget* parent) {
  auto* edit = new TEdit(parent);
  edit->setObjectName(name);
  edit->setGeometry(place);
  edit->setFont(DesignFont("System", 13, true));
  return edit;
}

TSpeedButton* MakeSpeedButton(const char* name, const char* caption, const QRect& place,
                              QWidget* parent) {
  auto* button = new TSpeedButton(QString::fromUtf8(caption), parent);
  button->setObjectName(name);
  button->setGeometry(place);
  return button;
}

}  // namespace

QPoint FormCreatePosition(const QRect& screen, QSize outer) {
  // Integer division rounds toward zero, also for a screen smaller than the window.
  return screen.topLeft() + QPoint((screen.width() - outer.width()) / 2,
                                   (screen.height() - outer.height()) / 3);
}

// The log box as the run's log; remembers the last line, which says why a
// failed run stopped.
class TConvForm::TLogBox : public book::TRunLog {
 public:
  explicit TLogBox(QPlainTextEdit& box) : box_(box) {}

  void Clear() override {
    box_.clear();
    last_.clear();
  }
  void AddLine(const std::string& utf8) override {
    last_ = FromUtf8(utf8);
    box_.appendPlainText(last_);
  }
  void Repaint() override { box_.viewport()->repaint(); }

  const QString& LastLine() const { return last_; }

 private:
  QPlainTextEdit& box_;
  QString last_;
};

TConvForm::TConvForm(IDialogs& dialogs, const std::string& programDir, QWidget* parent)
    : QWidget(parent), Dialogs(dialogs), ProgramDir_(programDir) {
  setObjectName("ConvForm");
  setFont(DesignFont("MS Sans Serif", 11));
  setGeometry(QRect(QPoint(243, 113), kConvFormClientSize));
  CreateControls();
  Log = std::make_unique<TLogBox>(*StmtEdit);
  FormCreate();
}

TConvForm::~TConvForm() = default;

void TConvForm::CreateControls() {
  Panel2 = new QFrame(this);
  Panel2->setObjectName("Panel2");
  Panel2->setFrameShape(QFrame::NoFrame);
  Panel2->setGeometry(rect());

  Label3 = MakeLabel("Label3", "Исходный файл (txt)", 17, 16, Panel2);
  NameEdit = MakeEdit("NameEdit", {16, 31, 400, 24}, Panel2);
  NameEdit->OnExit = [this] { NameEditExit(); };
  GetTextFileBtn = MakeSpeedButton("GetTextFileBtn", "...", {430, 32, 23, 22}, Panel2);
  GetTextFileBtn->setFont(DesignFont("Impact", 19));
  connect(GetTextFileBtn, &QToolButton::clicked, this, [this] { GetTextFileBtnClick(); });

  Label4 = MakeLabel("Label4", "Директория с png-изображениями или пусто", 17, 61, Panel2);
  PictNameEdit = MakeEdit("PictNameEdit", {16, 75, 401, 24}, Panel2);
  GetPictFileBtn = MakeSpeedButton("GetPictFileBtn", "...", {430, 76, 23, 22}, Panel2);
  GetPictFileBtn->setFont(DesignFont("Impact", 19));
  connect(GetPictFileBtn, &QToolButton::clicked, this, [this] { GetPictFileBtnClick(); });

  Label5 = MakeLabel("Label5", "Имя мидлета (jar,jad) - ЛАТ", 17, 107, Panel2);
  BookNameEdit = MakeEdit("BookNameEdit", {16, 121, 401, 24}, Panel2);

  StartBtn = MakeSpeedButton("StartBtn", "Пуск", {372, 212, 60, 28}, Panel2);
  connect(StartBtn, &QToolButton::clicked, this, [this] { StartBtnClick(); });

  // A raised outer and a lowered inner bevel.
  Panel1 = new QFrame(Panel2);
  Panel1->setObjectName("Panel1");
  Panel1->setFrameStyle(QFrame::Box | QFrame::Raised);
  Panel1->setLineWidth(1);
  Panel1->setGeometry(348, 271, 117, 61);
  Label1 = MakeLabel("Label1", "Zandora", 0, 0, Panel1);
  Label1->setFont(DesignFont("Arial", 29, false, true));
  QPalette blue = Label1->palette();
  blue.setColor(QPalette::WindowText, QColor(0, 0, 255));
  Label1->setPalette(blue);
  Label1->move(8, 7);
  Label1->adjustSize();

  // The log belongs to the form itself and lies over Panel2.
  StmtEdit = new QPlainTextEdit(this);
  StmtEdit->setObjectName("StmtEdit");
  StmtEdit->setGeometry(16, 159, 292, 173);
  StmtEdit->setReadOnly(true);
  StmtEdit->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  StmtEdit->setFocusPolicy(Qt::StrongFocus);
  StmtEdit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  StmtEdit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  StmtEdit->setFont(DesignFont("MS Sans Serif", 13));
  StmtEdit->setTabStopDistance(kLogTabStop);
  QPalette paper = StmtEdit->palette();
  paper.setColor(QPalette::Base, Qt::white);
  paper.setColor(QPalette::Text, Qt::black);
  StmtEdit->setPalette(paper);
  StmtEdit->raise();

  // The log first, then the three fields; labels, panels and speed buttons
  // take no focus.
  setTabOrder(StmtEdit, NameEdit);
  setTabOrder(NameEdit, PictNameEdit);
  setTabOrder(PictNameEdit, BookNameEdit);
  // The window opens with the focus on the first of that order; left alone,
  // Qt would give it to the source field.
  StmtEdit->setFocus(Qt::OtherFocusReason);
}

void TConvForm::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  Panel2->setGeometry(rect());
}

void TConvForm::FormCreate() {
  const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
  if (screen) move(FormCreatePosition(screen->geometry(), kConvFormOuterSize));
  setWindowTitle(QString::fromUtf8(" Генерация книг для мобильного телефона"));
  if (ProgramDir_.empty()) ProgramDir_ = platform::ProgramDir();
  ProgramDir_ = platform::IncludeTrailingPathDelimiter(ProgramDir_);
  SourcePath_.clear();
  BookName_.clear();
}

void TConvForm::StartBtnClick() {
  if (BookNameEdit->text().isEmpty()) return;
  // The field as it stands now, also a path typed by hand.
  SourcePath_ = NameEdit->text().toStdString();
  if (!platform::FileExists(SourcePath_)) return;
  SourceName_ = SourcePath_;
  BookName_ = BookNameEdit->text().left(kFieldLength).toStdString();
  PictDir_ = PictNameEdit->text().toStdString();

  book::TBookSettings settings;
  settings.SourcePath = SourcePath_;
  settings.BookName = BookName_;
  settings.PictDir = PictDir_;
  settings.WorkDir = ProgramDir_;

  QString failure;
  {
    const TWaitCursor wait;
    StmtEdit->moveCursor(QTextCursor::Start);
    try {
      if (Builder.ConvertBook(settings, *Log) == book::TRunStatus::rsFailed) {
        failure = Log->LastLine();
      }
    } catch (const std::exception& error) {
      failure = QString::fromStdString(error.what());
    }
  }
  // The normal cursor is back before the box shows why the run stopped.
  if (!failure.isEmpty()) Dialogs.ShowError(this, failure);
}

void TConvForm::GetTextFileBtnClick() {
  // Qt takes the patterns from the brackets, and its "*.*" wants a dot in the
  // name; "*" beside it lets "All files" show names without one too.
  const std::optional<QString> picked =
      Dialogs.GetOpenFileName(this, QString::fromUtf8(" Исходный файл"), FromUtf8(ProgramDir_),
                              {"Text files (*.txt)", "All files (*.* *)"});
  if (!picked) return;
  SourcePath_ = picked->toStdString();
  RestoreCurrentFolder();
  NameEdit->setText(*picked);
  SourceName_ = SourcePath_;
  NameEditExit();
}

void TConvForm::GetPictFileBtnClick() {
  if (!DirectoryForm) return;
  if (Dialogs.ExecDialog(*DirectoryForm) == QDialog::Accepted) {
    const QString folder = DirectoryForm->SelectedDirectory();
    PictNameEdit->setText(folder);
    PictDir_ = folder.toStdString();
  }
  RestoreCurrentFolder();
}

void TConvForm::NameEditExit() {
  BookNameEdit->setText(FromUtf8(book::MidletNameFromPath(NameEdit->text().toStdString())));
}

void TConvForm::RestoreCurrentFolder() { platform::SetCurrentDir(ProgramDir_); }

}  // namespace gui
