// The main window driven as a person would: its controls, focus, the pickers
// and whole runs, with the dialogs answered by the test.
#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QScreen>
#include <QTextDocument>
#include <QTimer>
#include <QtTest>
#include <filesystem>
#include <functional>

#include "app/gui/ConvForm.h"
#include "app/gui/Dialogs.h"
#include "app/gui/DirectoryControls.h"
#include "app/gui/DirectoryForm.h"
#include "platform/CodePage.h"
#include "platform/Path.h"
#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

QString U(const char* utf8) { return QString::fromUtf8(utf8); }
QString U(const std::string& utf8) { return QString::fromStdString(utf8); }
QString Q(const std::string& utf8) { return QString::fromStdString(utf8); }

// Answers the window's dialogs from what a test sets, and records them.
class TFakeDialogs : public gui::IDialogs {
 public:
  std::optional<QString> GetOpenFileName(QWidget*, const QString& title, const QString& folder,
                                         const QStringList& filters) override {
    OpenTitle = title;
    OpenFolder = folder;
    OpenFilters = filters;
    ++OpenCalls;
    return OpenAnswer;
  }
  // Runs the dialog's own modal loop; Chooser acts in it as the person would.
  int ExecDialog(QDialog& dialog) override {
    QTimer::singleShot(0, &dialog, [this, &dialog] {
      if (Chooser) Chooser(dialog);
    });
    QTimer::singleShot(3000, &dialog, &QDialog::reject);  // a chooser that forgot to close
    return dialog.exec();
  }
  void ShowError(QWidget*, const QString& message) override {
    Errors.append(message);
    CursorAtError.append(QApplication::overrideCursor() != nullptr);
  }

  std::optional<QString> OpenAnswer;
  QString OpenTitle, OpenFolder;
  QStringList OpenFilters;
  int OpenCalls = 0;
  std::function<void(QDialog&)> Chooser;
  QStringList Errors;
  QList<bool> CursorAtError;  // whether an override cursor was up at each box
};

// An empty archive: the smallest template the run accepts.
std::string EmptyArchive() { return std::string("PK\x05\x06", 4) + std::string(18, '\0'); }

// A temporary folder holding a book, a template and two nested folders.
struct TWorkFolder {
  TWorkFolder() {
    testsupport::WriteFile(Dir / "Zandora.dat", EmptyArchive());
    testsupport::WriteFile(BookPath, platform::Utf8ToAnsi("Глава 1\nТекст книги.\n"));
    fs::create_directories(Dir / "pics/deeper");
  }
  testsupport::TempDir Dir;
  std::string BookPath = Dir / "Война и мир.txt";
};

// A window working in such a folder, with its chooser opening there.
struct TWindow : TWorkFolder {
  TWindow() { Form.SetDirectoryForm(&Chooser); }
  template <class T = QWidget>
  T* Control(const char* name) {
    T* found = Form.findChild<T*>(name);
    if (!found) found = Chooser.findChild<T*>(name);
    return found;
  }
  QLineEdit* Edit(const char* name) { return Control<QLineEdit>(name); }
  QString LogText() { return Control<QPlainTextEdit>("StmtEdit")->toPlainText(); }
  void Click(const char* button) { QTest::mouseClick(Control(button), Qt::LeftButton); }
  void Pick(const std::string& path) {
    Dialogs.OpenAnswer = Q(path);
    Click("GetTextFileBtn");
  }

  testsupport::CurrentDirGuard KeepCurrentDir;
  TFakeDialogs Dialogs;
  gui::TConvForm Form{Dialogs, Dir.Path()};
  gui::TDirectoryForm Chooser{&Form, Q(Dir.Path())};
};

QString CaptionOf(QWidget* widget) {
  if (auto* label = qobject_cast<QLabel*>(widget)) return label->text();
  if (auto* button = qobject_cast<QAbstractButton*>(widget)) return button->text();
  if (auto* edit = qobject_cast<QLineEdit*>(widget)) return edit->text();
  if (widget->isWindow()) return widget->windowTitle();
  return QString();
}

// The log of a one-volume book whose .jar is jarSize bytes (one page).
QString LogOfOneVolume(uintmax_t jarSize) {
  return U(std::string("Генерация книги \"Война и мир.\"\n"
                       "\n"
                       "-- VojnaIMir\t (jar,jad) - успешно\n"
                       "   размер .jar: ") +
           std::to_string(jarSize) + " байт, страниц: 1\n\nЗавершено.");
}

}  // namespace

class ConvFormTest : public QObject {
  Q_OBJECT

 private slots:
  void ControlsStandWhereDesigned_data();
  void ControlsStandWhereDesigned();
  void ColoursAndTheLogBox();
  void FormCreatePlacement_data();
  void FormCreatePlacement();
  void WindowIsPlacedForItsScreen();
  void WindowsKeepTheirPlacesWhenShown();
  void TabOrderRunsFromTheLogThroughTheFields();
  void SpeedButtonsLeaveTheFocusAndEditingAlone();
  void StartDoesNothingWithoutNameOrFile();
  void BlankNameIsNotAnEmptyName();
  void PickFillsTheSourceAndTheName();
  void OpenDialogFiltersListTheirFiles();
  void ErrorBoxShowsTheMessageAsItStands();
  void TypedPathIsUsedByTheNextStart();
  void ChooserOkTakesTheFolderAndKeepsIt();
  void ChooserCancelChangesNothingButTheCurrentFolder();
  void DriveListMovesTheFolderList();
  void WholeRunWritesMidletAndLog();
  void ArchiverErrorIsShownWithTheNormalCursor();
};

void ConvFormTest::ControlsStandWhereDesigned_data() {
  QTest::addColumn<QString>("parent");
  QTest::addColumn<QRect>("place");  // width -1: sized to the caption
  QTest::addColumn<QString>("caption");
  QTest::addColumn<QString>("family");
  QTest::addColumn<int>("pixels");
  QTest::addColumn<bool>("bold");
  QTest::addColumn<bool>("italic");

  const QString sans = "MS Sans Serif", system = "System", impact = "Impact";
  auto row = [](const char* name, const char* parent, QRect place, const char* caption,
                const QString& family, int pixels, bool bold = false, bool italic = false) {
    QTest::newRow(name) << QString(parent) << place << QString::fromUtf8(caption) << family
                        << pixels << bold << italic;
  };
  auto label = [](int left, int top) { return QRect(left, top, -1, -1); };
  row("ConvForm", "", {243, 113, 481, 349}, " Генерация книг для мобильного телефона", sans, 11);
  row("Panel2", "ConvForm", {0, 0, 481, 349}, "", sans, 11);
  row("Label3", "Panel2", label(17, 16), "Исходный файл (txt)", sans, 11);
  row("NameEdit", "Panel2", {16, 31, 400, 24}, "", system, 13, true);
  row("GetTextFileBtn", "Panel2", {430, 32, 23, 22}, "...", impact, 19);
  row("Label4", "Panel2", label(17, 61), "Директория с png-изображениями или пусто", sans, 11);
  row("PictNameEdit", "Panel2", {16, 75, 401, 24}, "", system, 13, true);
  row("GetPictFileBtn", "Panel2", {430, 76, 23, 22}, "...", impact, 19);
  row("Label5", "Panel2", label(17, 107), "Имя мидлета (jar,jad) - ЛАТ", sans, 11);
  row("BookNameEdit", "Panel2", {16, 121, 401, 24}, "", system, 13, true);
  row("StartBtn", "Panel2", {372, 212, 60, 28}, "Пуск", sans, 11);
  row("Panel1", "Panel2", {348, 271, 117, 61}, "", sans, 11);
  row("Label1", "Panel1", label(8, 7), "Zandora", "Arial", 29, false, true);
  row("StmtEdit", "ConvForm", {16, 159, 292, 173}, "", sans, 13);
  row("DirectoryForm", "", {262, 168, 265, 196}, " Путь к  изображениям", sans, 11);
  row("DirectoryListBox", "DirectoryForm", {16, 8, 145, 149}, "", sans, 11);
  row("DriveComboBox", "DirectoryForm", {16, 163, 145, 19}, "", sans, 11);
  row("BitBtn1", "DirectoryForm", {179, 116, 67, 25}, "OK", sans, 11);
  row("BitBtn2", "DirectoryForm", {179, 156, 67, 25}, "Cancel", sans, 11);
}

void ConvFormTest::ControlsStandWhereDesigned() {
  QFETCH(QString, parent);
  QFETCH(QRect, place);
  QFETCH(QString, caption);
  QFETCH(QString, family);
  QFETCH(int, pixels);
  QFETCH(bool, bold);
  QFETCH(bool, italic);

  TWindow window;
  const QByteArray name = QTest::currentDataTag();
  QWidget* control = name == "ConvForm"        ? &window.Form
                     : name == "DirectoryForm" ? &window.Chooser
                                               : window.Control(name.constData());
  QVERIFY2(control, name.constData());
  if (parent.isEmpty()) {
    QVERIFY(control->isWindow());
  } else {
    QVERIFY(control->parentWidget());
    QCOMPARE(control->parentWidget()->objectName(), parent);
  }
  if (control->isWindow()) {
    // The form itself is moved by FormCreate; the chooser stays where designed.
    if (name != "ConvForm") QCOMPARE(control->pos(), place.topLeft());
    QCOMPARE(control->size(), place.size());
  } else if (place.width() < 0) {
    QCOMPARE(control->pos(), place.topLeft());
    QVERIFY(!control->size().isEmpty());
    QCOMPARE(control->size(), control->sizeHint());
  } else {
    QCOMPARE(control->geometry(), place);
  }
  QCOMPARE(CaptionOf(control), caption);
  QCOMPARE(control->font().family(), family);
  QCOMPARE(control->font().pixelSize(), pixels);
  QCOMPARE(control->font().bold(), bold);
  QCOMPARE(control->font().italic(), italic);
}

void ConvFormTest::ColoursAndTheLogBox() {
  TWindow window;
  auto* log = window.Control<QPlainTextEdit>("StmtEdit");
  QVERIFY(log);
  QVERIFY(log->isReadOnly());
  QCOMPARE(log->palette().color(QPalette::Base), QColor(Qt::white));
  QCOMPARE(log->palette().color(QPalette::Text), QColor(Qt::black));
  QCOMPARE(log->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
  QCOMPARE(window.Control("Label1")->palette().color(QPalette::WindowText), QColor(0, 0, 255));

  // The log lies over the panel that fills the form, and the panel follows
  // the form's size.
  window.Form.show();
  QCOMPARE(window.Form.childAt(20, 170), log->viewport());
  window.Form.resize(600, 450);
  QCOMPARE(window.Control("Panel2")->geometry(), QRect(0, 0, 600, 450));
}

void ConvFormTest::FormCreatePlacement_data() {
  QTest::addColumn<QRect>("screen");
  QTest::addColumn<QPoint>("expected");
  QTest::newRow("1024x768") << QRect(0, 0, 1024, 768) << QPoint(267, 130);
  QTest::newRow("800x600") << QRect(0, 0, 800, 600) << QPoint(155, 74);
  QTest::newRow("1920x1080") << QRect(0, 0, 1920, 1080) << QPoint(715, 234);
  QTest::newRow("second screen") << QRect(1920, 0, 1280, 1024) << QPoint(1920 + 395, 216);
  // Division rounds toward zero, also below zero.
  QTest::newRow("smaller than the window") << QRect(0, 0, 400, 300) << QPoint(-44, -25);
}

void ConvFormTest::FormCreatePlacement() {
  QFETCH(QRect, screen);
  QFETCH(QPoint, expected);
  QCOMPARE(gui::FormCreatePosition(screen, gui::kConvFormOuterSize), expected);
}

void ConvFormTest::WindowIsPlacedForItsScreen() {
  TWindow window;
  const QRect screen = window.Form.screen()->geometry();
  QCOMPARE(window.Form.pos(), gui::FormCreatePosition(screen, gui::kConvFormOuterSize));
  QCOMPARE(window.Form.ProgramDir(), window.Dir.Path() + "/");
  QVERIFY(window.Form.SourcePath().empty());
  QVERIFY(window.Form.BookName().empty());
}

void ConvFormTest::WindowsKeepTheirPlacesWhenShown() {
  // A window's place is that of its frame, its size that of the client area.
  TWindow window;
  window.Form.show();
  window.Chooser.show();
  QVERIFY(QTest::qWaitForWindowExposed(&window.Chooser));
  QCOMPARE(window.Form.pos(), gui::FormCreatePosition(window.Form.screen()->geometry(),
                                                      gui::kConvFormOuterSize));
  QCOMPARE(window.Form.size(), gui::kConvFormClientSize);
  QCOMPARE(window.Chooser.pos(), QPoint(262, 168));
  QCOMPARE(window.Chooser.size(), QSize(265, 196));
}

void ConvFormTest::TabOrderRunsFromTheLogThroughTheFields() {
  TWindow window;
  window.Form.show();
  QApplication::setActiveWindow(&window.Form);
  QVERIFY(QTest::qWaitForWindowActive(&window.Form));
  // The window opens with the focus on the first control of its order.
  QCOMPARE(QApplication::focusWidget(), window.Control("StmtEdit"));
  window.Control("StmtEdit")->setFocus(Qt::OtherFocusReason);

  QStringList visited;
  for (int i = 0; i < 4; ++i) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    visited << QApplication::focusWidget()->objectName();
  }
  QCOMPARE(visited, QStringList({"NameEdit", "PictNameEdit", "BookNameEdit", "StmtEdit"}));
}

void ConvFormTest::SpeedButtonsLeaveTheFocusAndEditingAlone() {
  TWindow window;
  for (const char* name : {"GetTextFileBtn", "GetPictFileBtn", "StartBtn"}) {
    QCOMPARE(window.Control(name)->focusPolicy(), Qt::NoFocus);
  }
  window.Form.show();
  QApplication::setActiveWindow(&window.Form);
  QVERIFY(QTest::qWaitForWindowActive(&window.Form));
  QLineEdit* source = window.Edit("NameEdit");
  source->setFocus(Qt::OtherFocusReason);
  source->setText(U("Щит и меч.tx"));
  QTest::keyClick(source, 't');

  // The buttons leave the field focused, so its exit handler does not run.
  window.Dialogs.OpenAnswer = std::nullopt;
  window.Click("GetTextFileBtn");
  window.Click("StartBtn");
  QCOMPARE(QApplication::focusWidget(), source);
  // A modal chooser takes the focus for its time; the field gets it back
  // when the window is active again, still without an exit.
  window.Dialogs.Chooser = [](QDialog& dialog) { dialog.reject(); };
  window.Click("GetPictFileBtn");
  QApplication::setActiveWindow(&window.Form);
  QCOMPARE(QApplication::focusWidget(), source);
  QCOMPARE(window.Edit("BookNameEdit")->text(), QString());

  // Leaving the field does.
  QTest::keyClick(source, Qt::Key_Tab);
  QCOMPARE(QApplication::focusWidget(), window.Edit("PictNameEdit"));
  QCOMPARE(window.Edit("BookNameEdit")->text(), U("WitIMeq"));
}

void ConvFormTest::StartDoesNothingWithoutNameOrFile() {
  TWindow window;
  window.Pick(window.BookPath);
  QCOMPARE(window.Edit("BookNameEdit")->text(), U("VojnaIMir"));
  auto* log = window.Control<QPlainTextEdit>("StmtEdit");

  struct {
    const char* Case;
    QString Name;
    QString Source;
  } cases[] = {
      {"empty name, source picked", "", Q(window.BookPath)},
      {"name, no file at the typed path", "VojnaIMir", Q(window.Dir / "missing.txt")},
  };
  for (const auto& c : cases) {
    log->setPlainText("earlier run");
    window.Edit("BookNameEdit")->setText(c.Name);
    window.Edit("NameEdit")->setText(c.Source);
    window.Click("StartBtn");
    QVERIFY2(window.LogText() == "earlier run", c.Case);
    QVERIFY2(!fs::exists(window.Dir / "Midlets"), c.Case);
  }
  QVERIFY(window.Dialogs.Errors.isEmpty());
  QCOMPARE(window.Form.BookName(), std::string());
}

void ConvFormTest::BlankNameIsNotAnEmptyName() {
  // Blanks are a name: the run starts, clears the log and says why it
  // refuses that name.
  TWindow window;
  window.Pick(window.BookPath);
  window.Control<QPlainTextEdit>("StmtEdit")->setPlainText("earlier run");
  window.Edit("BookNameEdit")->setText("   ");
  window.Click("StartBtn");
  QCOMPARE(window.Form.BookName(), std::string("   "));
  QCOMPARE(window.Dialogs.Errors.size(), 1);
  QCOMPARE(window.LogText(), window.Dialogs.Errors.front());
  QVERIFY(!fs::exists(window.Dir / "Midlets/   .jar"));
}

void ConvFormTest::PickFillsTheSourceAndTheName() {
  TWindow window;
  fs::current_path(window.Dir / "pics");
  window.Dialogs.OpenAnswer = std::nullopt;
  window.Click("GetTextFileBtn");
  QCOMPARE(window.Dialogs.OpenTitle, U(" Исходный файл"));
  QCOMPARE(window.Dialogs.OpenFolder, Q(window.Form.ProgramDir()));
  QCOMPARE(window.Dialogs.OpenFilters, QStringList({"Text files (*.txt)", "All files (*.* *)"}));
  QCOMPARE(window.Edit("NameEdit")->text(), QString());  // cancelled: nothing else happens
  QCOMPARE(window.Edit("BookNameEdit")->text(), QString());

  window.Pick(window.BookPath);
  QCOMPARE(window.Edit("NameEdit")->text(), Q(window.BookPath));
  QCOMPARE(window.Edit("BookNameEdit")->text(), U("VojnaIMir"));
  QCOMPARE(window.Form.SourcePath(), window.BookPath);
  QCOMPARE(window.Form.SourceName(), window.BookPath);
  QCOMPARE(platform::GetCurrentDir(), window.Dir.Path());
  QCOMPARE(window.Form.BookName(), std::string());  // taken from the field only at Start
}

namespace {

// The enabled names that a file dialog's list shows.
QStringList ListedNames(const QListView& view) {
  QStringList names;
  const QAbstractItemModel* model = view.model();
  for (int row = 0; row < model->rowCount(view.rootIndex()); ++row) {
    const QModelIndex item = model->index(row, 0, view.rootIndex());
    if (model->flags(item) & Qt::ItemIsEnabled) names << item.data().toString();
  }
  return names;
}

}  // namespace

void ConvFormTest::OpenDialogFiltersListTheirFiles() {
  // The window's filters in Qt's own file dialog: the text files first, then
  // every file, also one whose name has no dot.
  TWindow window;
  window.Dialogs.OpenAnswer = std::nullopt;
  window.Click("GetTextFileBtn");
  const QStringList filters = window.Dialogs.OpenFilters;
  QCOMPARE(filters.size(), 2);
  testsupport::WriteFile(window.Dir / "README", "no dot");
  const QString book = U("Война и мир.txt");

  QStringList offered;
  QList<QStringList> listed;
  QTimer::singleShot(0, [&] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    auto* view = dialog ? dialog->findChild<QListView*>("listView") : nullptr;
    if (view) {
      offered = dialog->nameFilters();
      for (const QString& filter : filters) {
        dialog->selectNameFilter(filter);
        const bool all = filter != filters.front();
        // The list follows a new filter a little later; the checks below
        // tell whether it ever did.
        (void)QTest::qWaitFor([&] {
          const QStringList names = ListedNames(*view);
          return names.contains(book) && names.contains("README") == all;
        });
        listed << ListedNames(*view);
      }
    }
    if (QWidget* modal = QApplication::activeModalWidget()) modal->close();
  });
  gui::TQtDialogs qtDialogs;
  QCOMPARE(qtDialogs.GetOpenFileName(&window.Form, window.Dialogs.OpenTitle,
                                     window.Dialogs.OpenFolder, filters),
           std::nullopt);

  QCOMPARE(offered, filters);
  QCOMPARE(listed.size(), 2);
  QVERIFY(listed[0].contains(book));
  QVERIFY(!listed[0].contains("README"));
  QVERIFY(listed[1].contains(book));
  QVERIFY(listed[1].contains("README"));
}

void ConvFormTest::ErrorBoxShowsTheMessageAsItStands() {
  const QString message = "ZipF: File \"Temp/<b>1.txt\" not found - Native error: 00012";
  QVERIFY(Qt::mightBeRichText(message));
  QString title, text;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  Qt::TextFormat format = Qt::AutoText;
  QTimer::singleShot(0, [&] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      title = box->windowTitle();
      text = box->text();
      icon = box->icon();
      format = box->textFormat();
    }
    if (QWidget* modal = QApplication::activeModalWidget()) modal->close();
  });
  QApplication::setApplicationName("Zandora");
  gui::TQtDialogs().ShowError(nullptr, message);
  QCOMPARE(title, QString("Zandora"));
  QCOMPARE(text, message);
  QCOMPARE(icon, QMessageBox::Critical);
  QCOMPARE(format, Qt::PlainText);
}

void ConvFormTest::TypedPathIsUsedByTheNextStart() {
  TWindow window;
  window.Pick(window.BookPath);
  // Paths are kept whole, also beyond 80 characters; the name is cut to 80.
  const std::string typedName =
      "Щит и меч, или книга с очень длинным именем файла, длиннее восьмидесяти знаков.txt";
  const std::string typed = window.Dir / typedName;
  QVERIFY(Q(typed).size() > 80);
  testsupport::WriteFile(typed, platform::Utf8ToAnsi("Другая книга.\n"));
  window.Edit("NameEdit")->setText(Q(typed));
  window.Edit("BookNameEdit")->setText(QString(85, 'W'));
  window.Click("StartBtn");

  QCOMPARE(window.Form.SourcePath(), typed);
  QCOMPARE(window.Form.SourceName(), typed);
  QCOMPARE(window.Form.BookName(), std::string(80, 'W'));
  QCOMPARE(window.LogText().section('\n', 0, 0),
           U("Генерация книги \"") + Q(typedName).chopped(3) + '"');
}

void ConvFormTest::ChooserOkTakesTheFolderAndKeepsIt() {
  TWindow window;
  fs::current_path(window.Dir / "pics/deeper");
  const QString pics = Q(window.Dir / "pics");
  window.Dialogs.Chooser = [pics](QDialog& dialog) {
    auto* list = dialog.findChild<QListWidget*>("DirectoryListBox");
    const QList<QListWidgetItem*> items = list->findItems("pics", Qt::MatchExactly);
    if (items.size() == 1) list->setCurrentItem(items.front());
    QTest::mouseClick(dialog.findChild<QAbstractButton*>("BitBtn1"), Qt::LeftButton);
  };
  window.Click("GetPictFileBtn");
  QCOMPARE(window.Edit("PictNameEdit")->text(), pics);
  QCOMPARE(Q(window.Form.PictDir()), pics);
  QCOMPARE(platform::GetCurrentDir(), window.Dir.Path());

  // The next pick opens where this one ended.
  QString openedAt;
  window.Dialogs.Chooser = [&openedAt](QDialog& dialog) {
    openedAt = dialog.findChild<gui::TDirectoryListBox*>("DirectoryListBox")->Directory();
    QTest::mouseClick(dialog.findChild<QAbstractButton*>("BitBtn1"), Qt::LeftButton);
  };
  window.Click("GetPictFileBtn");
  QCOMPARE(openedAt, pics);
  QCOMPARE(window.Edit("PictNameEdit")->text(), pics);
}

void ConvFormTest::ChooserCancelChangesNothingButTheCurrentFolder() {
  TWindow window;
  window.Edit("PictNameEdit")->setText("earlier");
  fs::current_path(window.Dir / "pics");
  window.Dialogs.Chooser = [](QDialog& dialog) {
    auto* list = dialog.findChild<QListWidget*>("DirectoryListBox");
    list->setCurrentRow(list->count() - 1);
    QTest::mouseClick(dialog.findChild<QAbstractButton*>("BitBtn2"), Qt::LeftButton);
  };
  window.Click("GetPictFileBtn");
  QCOMPARE(window.Chooser.result(), int(QDialog::Rejected));
  QCOMPARE(window.Edit("PictNameEdit")->text(), QString("earlier"));
  QCOMPARE(window.Form.PictDir(), std::string());
  QCOMPARE(platform::GetCurrentDir(), window.Dir.Path());
}

void ConvFormTest::DriveListMovesTheFolderList() {
  TWindow window;
  auto* list = window.Control<gui::TDirectoryListBox>("DirectoryListBox");
  QCOMPARE(gui::MountedRoots().value(0), QString("/"));

  // The list shows the way down from "/" and the subfolders; opening one
  // moves there.
  QCOMPARE(list->Directory(), Q(window.Dir.Path()));
  QCOMPARE(list->item(0)->text(), QString("/"));
  const QList<QListWidgetItem*> found = list->findItems("pics", Qt::MatchExactly);
  QCOMPARE(found.size(), 1);
  emit list->itemActivated(found.front());
  QCOMPARE(list->Directory(), Q(window.Dir / "pics"));
  QCOMPARE(list->SelectedDirectory(), Q(window.Dir / "pics"));
  QCOMPARE(list->item(list->count() - 1)->text(), QString("deeper"));

  // Choosing a drive opens its root; the drive list follows the folder list.
  const QString pics = Q(window.Dir / "pics");
  auto* driveList = window.Control<gui::TDriveComboBox>("DriveComboBox");
  driveList->SetDrives({"/", pics});
  list->SetDirectory(Q(window.Dir.Path()));
  QCOMPARE(driveList->Drive(), QString("/"));
  driveList->setCurrentIndex(1);
  QCOMPARE(list->Directory(), pics);
  driveList->setCurrentIndex(0);
  QCOMPARE(list->Directory(), QString("/"));
  list->SetDirectory(Q(window.Dir / "pics/deeper"));
  QCOMPARE(driveList->Drive(), pics);  // the longest root that holds the folder
}

void ConvFormTest::WholeRunWritesMidletAndLog() {
  TWindow window;
  window.Pick(window.BookPath);
  // The log fills while the run goes on, under the wait cursor.
  QList<Qt::CursorShape> cursorWhileLogging;
  QObject::connect(window.Control<QPlainTextEdit>("StmtEdit"), &QPlainTextEdit::textChanged, [&] {
    const QCursor* cursor = QApplication::overrideCursor();
    cursorWhileLogging << (cursor ? cursor->shape() : Qt::ArrowCursor);
  });
  window.Click("StartBtn");
  QCOMPARE(window.Dialogs.Errors, QStringList());
  QCOMPARE(window.LogText(), LogOfOneVolume(fs::file_size(window.Dir / "Midlets/VojnaIMir.jar")));
  QVERIFY(!cursorWhileLogging.isEmpty());
  QVERIFY(!cursorWhileLogging.contains(Qt::ArrowCursor));
  QVERIFY(QApplication::overrideCursor() == nullptr);
  const std::string jar = window.Dir / "Midlets/VojnaIMir.jar";
  QVERIFY(fs::exists(jar));
  QVERIFY(fs::exists(window.Dir / "Midlets/VojnaIMir.jad"));
  QCOMPARE(Q(testsupport::CheckArchive(jar)), QString());
  QVERIFY(!fs::exists(window.Dir / "Temp"));

  // A second Start begins with an empty log.
  window.Click("StartBtn");
  QCOMPARE(window.LogText(), LogOfOneVolume(fs::file_size(jar)));
  QCOMPARE(window.Dialogs.Errors, QStringList());
}

void ConvFormTest::ArchiverErrorIsShownWithTheNormalCursor() {
  TWindow window;
  testsupport::WriteFile(window.Dir / "Zandora.dat", std::string(300, 'x'));
  window.Pick(window.BookPath);
  window.Click("StartBtn");

  QCOMPARE(window.Dialogs.Errors.size(), 1);
  const QString message = window.Dialogs.Errors.front();
  QVERIFY2(message.contains("Native error"), qPrintable(message));
  QCOMPARE(window.Dialogs.CursorAtError, QList<bool>{false});
  QVERIFY(QApplication::overrideCursor() == nullptr);
  // The template is checked before the book is read: the log holds only
  // the line that says why the run stopped.
  const QStringList lines = window.LogText().split('\n');
  QCOMPARE(lines, QStringList{message});
  QVERIFY(!window.LogText().contains(U("успешно")));
  QVERIFY(!fs::exists(window.Dir / "Midlets/VojnaIMir.jad"));
}

QTEST_MAIN(ConvFormTest)
#include "conv_form_test.moc"
