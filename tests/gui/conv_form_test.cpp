// The main window driven as a person would: its controls, focus, the pickers
// and whole runs, with the dialogs answered by the test. Runs go on the
// window's worker thread; the tests wait for their end through its signals.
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
#include <QMimeData>
#include <QProgressBar>
#include <QScreen>
#include <QSettings>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QTimer>
#include <QUrl>
#include <QtTest>
#include <atomic>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <thread>
#include <unistd.h>

#include "app/gui/BookList.h"
#include "app/gui/ConvForm.h"
#include "app/gui/Dialogs.h"
#include "app/gui/DirectoryControls.h"
#include "app/gui/DirectoryForm.h"
#include "app/gui/PreviewForm.h"
#include "app/gui/SettingsForm.h"
#include "platform/CodePage.h"
#include "platform/Path.h"
#include "tests/gui/WindowTestSupport.h"
#include "tests/support/TestSupport.h"
#include "tests/support/TitledBooks.h"

namespace fs = std::filesystem;

namespace {

using namespace windowtest;

// A caption as shown: the '&' before an Alt shortcut's letter is not drawn.
QString Shown(QString text) { return text.replace("&&", "\x01").remove('&').replace("\x01", "&"); }

QString CaptionOf(QWidget* widget) {
  if (auto* label = qobject_cast<QLabel*>(widget)) return Shown(label->text());
  if (auto* button = qobject_cast<QAbstractButton*>(widget)) return Shown(button->text());
  if (auto* edit = qobject_cast<QLineEdit*>(widget)) return edit->text();
  if (widget->isWindow()) return widget->windowTitle();
  return QString();
}

}  // namespace

class ConvFormTest : public QObject {
  Q_OBJECT

 private slots:
  void init();
  void ControlsStandWhereDesigned_data();
  void ControlsStandWhereDesigned();
  void ColoursAndTheLogBox();
  void FormCreatePlacement_data();
  void FormCreatePlacement();
  void WindowIsPlacedForItsScreen();
  void WindowsKeepTheirPlacesWhenShown();
  void TabOrderRunsThroughTheFieldsToTheLog();
  void SpeedButtonsLeaveTheFocusAndEditingAlone();
  void EveryEmptyOrMissingCaseLogsItsLine();
  void BlankNameIsNotAnEmptyName();
  void PickFillsTheSourceAndTheName();
  void OpenDialogFiltersListTheirFiles();
  void ErrorBoxShowsTheMessageAsItStands();
  void TypedPathIsUsedByTheNextStart();
  void ChooserOkTakesTheFolderAndKeepsIt();
  void ChooserCancelChangesNothingButTheCurrentFolder();
  void DriveListMovesTheFolderList();
  void ChooserTakesATypedPath();
  void WholeRunWritesMidletAndLog();
  void ArchiverErrorIsShownInTheLogAndTheBar();
  void LongRunKeepsTheWindowLiveAndRunsOnce();
  void CancelStopsTheRunAndStartComesBack();
  void CancelledRealRunPutsNoPartOfTheNewSetInPlace();
  void ClosingDuringARunAsksThenCancels();
  void ABookGoneBeforeItsRunIsReported();
  void EndOfRunNamesTheFolderAndOpensIt();
  void OutputFolderDefaultsToAWritableOne();
  void SettingsReachTheRunAndSurviveARestart();
  void SettingsFormRefusesASizeItCannotRead();
  void DroppedFilesArePicked();
  void SeveralBooksAreConvertedInOneGo();
  void TheListFollowsEachBookOfTheRun();
  void TheEmptyListSaysBooksCanBeDropped();
  void KeyboardReachesEveryControlAndStarts();
  void PreviewShowsTheFirstScreenAndTheChapters();
  void PreviewDrawsWhatThePhoneDraws();

 private:
  QTemporaryDir SettingsDir;
};

void ConvFormTest::init() { UseFreshSettings(SettingsDir); }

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
  // The main window's controls stand where its layouts put them (see
  // window_scale_test); in the platform's font at its normal weight.
  const QString platform = "platform", any = "";
  const QRect laidOut(0, 0, -2, -2);
  row("ConvForm", "", laidOut, "Zandora — книги для мобильного телефона", platform, 0);
  row("Panel2", "ConvForm", laidOut, "", platform, 0);
  row("Label3", "Panel2", laidOut, "Книга:", platform, 0);
  row("NameEdit", "Panel2", laidOut, "", platform, 0);
  row("GetTextFileBtn", "Panel2", laidOut, "...", platform, 0);
  row("Label4", "Panel2", laidOut, "Изображения:", platform, 0);
  row("PictNameEdit", "Panel2", laidOut, "", platform, 0);
  row("GetPictFileBtn", "Panel2", laidOut, "...", platform, 0);
  row("Label5", "Panel2", laidOut, "Имя мидлета:", platform, 0);
  row("BookNameEdit", "Panel2", laidOut, "", platform, 0);
  row("StartBtn", "Panel2", laidOut, "Пуск", platform, 0);
  row("StmtEdit", "Panel2", laidOut, "", platform, 0);
  // The chooser: a clean title, a path field across the top (see
  // ChooserOpensAtTheFieldsFolder), the lists below it, the buttons beside.
  row("DirectoryForm", "", {262, 168, 400, 246}, "Путь к изображениям", sans, 11);
  row("DirectoryListBox", "DirectoryForm", {16, 54, 260, 149}, "", sans, 11);
  row("DriveComboBox", "DirectoryForm", {16, 211, 260, 22}, "", sans, 11);
  row("BitBtn1", "DirectoryForm", {292, 176, 92, 25}, "OK", sans, 11);
  row("BitBtn2", "DirectoryForm", {292, 208, 92, 25}, "Cancel", sans, 11);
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
  QCOMPARE(CaptionOf(control), caption);
  if (family == "platform") {
    // Laid out, in the platform's font: no family, size or weight of its own.
    QCOMPARE(control->font().family(), QApplication::font().family());
    QCOMPARE(control->font().pixelSize(), QApplication::font().pixelSize());
    QVERIFY(!control->font().bold());
    QVERIFY(!control->font().italic());
    return;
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
  // The log lies on the panel below the menu bar, which fills the rest of
  // the form and follows its size; the window's icon is the logo.
  window.Form.show();
  QVERIFY(QTest::qWaitForWindowExposed(&window.Form));
  QCOMPARE(window.Form.childAt(log->mapTo(&window.Form, log->rect().center())), log->viewport());
  QVERIFY(!window.Form.windowIcon().isNull());
  window.Form.resize(900, 700);
  QTRY_COMPARE(window.Control("Panel2")->width(), 900);
  QCOMPARE(window.Control("Panel2")->geometry().bottom(), 699);
  QCOMPARE(window.Control("MenuBar")->geometry().top(), 0);
}

void ConvFormTest::FormCreatePlacement_data() {
  QTest::addColumn<QRect>("screen");
  QTest::addColumn<QPoint>("expected");
  // The window is 728 x 587 with its frame.
  QTest::newRow("1024x768") << QRect(0, 0, 1024, 768) << QPoint(148, 60);
  QTest::newRow("800x600") << QRect(0, 0, 800, 600) << QPoint(36, 4);
  QTest::newRow("1920x1080") << QRect(0, 0, 1920, 1080) << QPoint(596, 164);
  QTest::newRow("second screen") << QRect(1920, 0, 1280, 1024) << QPoint(1920 + 276, 145);
  // Division rounds toward zero, also below zero.
  QTest::newRow("smaller than the window") << QRect(0, 0, 400, 300) << QPoint(-164, -95);
}

void ConvFormTest::FormCreatePlacement() {
  QFETCH(QRect, screen);
  QFETCH(QPoint, expected);
  QCOMPARE(gui::FormCreatePosition(screen, gui::kConvFormOuterSize), expected);
}

void ConvFormTest::WindowIsPlacedForItsScreen() {
  TWindow window;
  const QRect screen = window.Form.screen()->availableGeometry();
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
  QCOMPARE(window.Form.pos(), gui::FormCreatePosition(window.Form.screen()->availableGeometry(),
                                                      gui::kConvFormOuterSize));
  QCOMPARE(window.Form.size(), gui::kConvFormClientSize);
  QCOMPARE(window.Chooser.pos(), QPoint(262, 168));
  QCOMPARE(window.Chooser.size(), gui::kDirectoryFormClientSize);
}

void ConvFormTest::TabOrderRunsThroughTheFieldsToTheLog() {
  TWindow window;
  window.Form.show();
  QApplication::setActiveWindow(&window.Form);
  QVERIFY(QTest::qWaitForWindowActive(&window.Form));
  // The window opens with the focus in the book's field, the first of its
  // order, so that typing goes there.
  QCOMPARE(QApplication::focusWidget(), window.Control("NameEdit"));
  QTest::keyClicks(QApplication::focusWidget(), "abc");
  QCOMPARE(window.Edit("NameEdit")->text(), QString("abc"));

  // Each field with its button, then Start, the other buttons and the log;
  // Cancel and the folder button are passed over while they cannot be
  // pressed.
  const QStringList order = {"GetTextFileBtn", "PictNameEdit", "GetPictFileBtn", "BookNameEdit", "StartBtn",
                             "SettingsBtn",    "PreviewBtn",   "StmtEdit",       "NameEdit"};
  QStringList visited;
  for (int i = 0; i < order.size(); ++i) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    visited << QApplication::focusWidget()->objectName();
  }
  QCOMPARE(visited, order);
}

void ConvFormTest::SpeedButtonsLeaveTheFocusAndEditingAlone() {
  TWindow window;
  // Tab reaches them; a click does not take the focus.
  for (const char* name : {"GetTextFileBtn", "GetPictFileBtn", "StartBtn"}) {
    QCOMPARE(window.Control(name)->focusPolicy(), Qt::TabFocus);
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
  QCOMPARE(QApplication::focusWidget(), window.Control("GetTextFileBtn"));
  QCOMPARE(window.Edit("BookNameEdit")->text(), U("ShchitIMech"));
}

void ConvFormTest::EveryEmptyOrMissingCaseLogsItsLine() {
  TWindow window;
  window.Pick(window.BookPath);
  QCOMPARE(window.Edit("BookNameEdit")->text(), U("VoynaIMir"));
  auto* log = window.Control<QPlainTextEdit>("StmtEdit");
  const std::string unreadable = window.Dir / "locked.txt";
  testsupport::WriteFile(unreadable, "x");
  fs::permissions(unreadable, fs::perms::none);
  const bool mayReadAnything = geteuid() == 0;  // root reads a file of no permissions

  struct {
    const char* Case;
    QString Name;
    QString Source;
    QString Line;
  } cases[] = {
      {"empty name, source picked", "", Q(window.BookPath),
       U("Ошибка: укажите имя мидлета латинскими буквами.")},
      {"empty source field", "VoynaIMir", "", U("Ошибка: укажите исходный файл книги.")},
      {"name, no file at the typed path", "VoynaIMir", Q(window.Dir / "missing.txt"),
       U("Ошибка: файл «") + Q(window.Dir / "missing.txt") + U("» не найден.")},
      {"a folder as the book", "VoynaIMir", Q(window.Dir / "pics"),
       U("Ошибка: «") + Q(window.Dir / "pics") + U("» — папка, а не файл книги.")},
      {"unreadable file", "VoynaIMir", Q(unreadable),
       U("Ошибка: файл «") + Q(unreadable) + U("» не удаётся прочитать: Permission denied.")},
  };
  for (const auto& c : cases) {
    if (mayReadAnything && c.Source == Q(unreadable)) continue;
    log->setPlainText("earlier run");
    window.Edit("BookNameEdit")->setText(c.Name);
    window.Edit("NameEdit")->setText(c.Source);
    window.Click("StartBtn");
    QVERIFY2(!window.Form.Runner().IsRunning(), c.Case);
    QCOMPARE(window.LogText(), c.Line);
    QVERIFY2(!fs::exists(window.Dir / "Midlets"), c.Case);
  }
  QVERIFY(window.Dialogs.Errors.isEmpty());
  QCOMPARE(window.Form.BookName(), std::string());
  fs::permissions(unreadable, fs::perms::owner_all);
}

void ConvFormTest::BlankNameIsNotAnEmptyName() {
  // Blanks are a name: the run starts, clears the log and says why it
  // refuses that name.
  TWindow window;
  window.Pick(window.BookPath);
  window.Control<QPlainTextEdit>("StmtEdit")->setPlainText("earlier run");
  window.Edit("BookNameEdit")->setText("   ");
  QVERIFY(window.RunToEnd());
  QCOMPARE(window.Form.BookName(), std::string("   "));
  // Told as every failure is: its line in the log and «ошибка» in the bar.
  QVERIFY(window.Dialogs.Errors.isEmpty());
  QVERIFY2(window.LogText().startsWith(U("Ошибка: ")), qPrintable(window.LogText()));
  QVERIFY(!window.LogText().contains('\n'));
  QCOMPARE(window.Control<QProgressBar>("ProgressBar")->text(), U("ошибка"));
  QVERIFY(!fs::exists(window.Dir / "Midlets/   .jar"));
}

void ConvFormTest::PickFillsTheSourceAndTheName() {
  TWindow window;
  fs::current_path(window.Dir / "pics");
  window.Dialogs.OpenAnswer = std::nullopt;
  window.Click("GetTextFileBtn");
  QCOMPARE(window.Dialogs.OpenTitle, U("Книга"));
  // A first start: the person's own folder, not the program's.
  QCOMPARE(window.Dialogs.OpenFolder, QDir::homePath());
  // Every kind of book the run reads first, in Russian, then every file.
  QCOMPARE(window.Dialogs.OpenFilters,
           QStringList({U("Книги (*.txt *.fb2 *.fb2.zip *.epub *.htm *.html)"), U("Все файлы (*)")}));
  QCOMPARE(window.Edit("NameEdit")->text(), QString());  // cancelled: nothing else happens
  QCOMPARE(window.Edit("BookNameEdit")->text(), QString());

  window.Pick(window.BookPath);
  QCOMPARE(window.Edit("NameEdit")->text(), Q(window.BookPath));
  QCOMPARE(window.Edit("BookNameEdit")->text(), U("VoynaIMir"));
  QCOMPARE(window.Form.SourcePath(), window.BookPath);
  QCOMPARE(window.Form.SourceName(), window.BookPath);
  QCOMPARE(platform::GetCurrentDir(), window.Dir.Path());
  QCOMPARE(window.Form.BookName(), std::string());  // taken from the field only at Start
  // The next pick opens where this book lies.
  window.Dialogs.OpenAnswer = std::nullopt;
  window.Click("GetTextFileBtn");
  QCOMPARE(window.Dialogs.OpenFolder, Q(window.Dir.Path()));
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
  // The window's filters in Qt's own file dialog: the books first, then
  // every file, also one whose name has no dot.
  TWindow window;
  window.Pick(window.BookPath);  // the dialog then opens in the book's folder
  window.Dialogs.OpenAnswer = std::nullopt;
  window.Click("GetTextFileBtn");
  const QStringList filters = window.Dialogs.OpenFilters;
  QCOMPARE(filters.size(), 2);
  testsupport::WriteFile(window.Dir / "README", "no dot");
  const QStringList otherBooks = {"b.fb2", "c.fb2.zip", "d.epub", "e.htm", "f.html"};
  for (const QString& name : otherBooks) testsupport::WriteFile(window.Dir / name.toStdString(), "x");
  testsupport::WriteFile(window.Dir / "notes.doc", "x");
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
  for (const QString& name : otherBooks) QVERIFY2(listed[0].contains(name), qPrintable(name));
  QVERIFY(!listed[0].contains("README"));
  QVERIFY(!listed[0].contains("notes.doc"));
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
  QVERIFY(window.RunToEnd());

  QCOMPARE(window.Form.SourcePath(), typed);
  QCOMPARE(window.Form.SourceName(), typed);
  QCOMPARE(window.Form.BookName(), std::string(80, 'W'));
  // The run says that it cut the name.
  QCOMPARE(window.LogText().section('\n', 0, 0),
           U("Имя мидлета длиннее 80 знаков; оставлены первые 80: «") + QString(80, 'W') + U("»."));
  QCOMPARE(window.LogText().section('\n', 1, 1),
           U("Генерация книги «") + Q(typedName).chopped(4) + U("»"));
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

void ConvFormTest::ChooserTakesATypedPath() {
  TWindow window;
  const QString deeper = Q(window.Dir / "pics/deeper");
  // The field shows the folder chosen in the list.
  auto* path = window.Control<QLineEdit>("PathEdit");
  QVERIFY(path);
  QCOMPARE(path->text(), Q(window.Dir.Path()));

  // A typed folder is the choice; a path that names none keeps the chooser
  // open and takes nothing.
  bool stayedOpen = false;
  window.Dialogs.Chooser = [&](QDialog& dialog) {
    auto* edit = dialog.findChild<QLineEdit*>("PathEdit");
    edit->setText(Q(window.Dir / "no such folder"));
    QTest::keyClick(edit, Qt::Key_Return);
    stayedOpen = dialog.isVisible();
    edit->setText(deeper + "/");
    QTest::keyClick(edit, Qt::Key_Return);
  };
  window.Click("GetPictFileBtn");
  QVERIFY(stayedOpen);
  QCOMPARE(window.Chooser.result(), int(QDialog::Accepted));
  QCOMPARE(window.Edit("PictNameEdit")->text(), deeper);
  QCOMPARE(window.Control<gui::TDirectoryListBox>("DirectoryListBox")->Directory(), deeper);
}

void ConvFormTest::WholeRunWritesMidletAndLog() {
  TWindow window;
  window.Pick(window.BookPath);
  // The log fills while the run goes on, under the busy cursor.
  QList<Qt::CursorShape> cursorWhileLogging;
  QObject::connect(&window.Form.Runner(), &gui::TRunController::LineAdded, [&] {
    const QCursor* cursor = QApplication::overrideCursor();
    cursorWhileLogging << (cursor ? cursor->shape() : Qt::ArrowCursor);
  });
  QVERIFY(window.RunToEnd());
  QCOMPARE(window.Dialogs.Errors, QStringList());
  const QString log = LogOfOneVolume("Война и мир", "VoynaIMir", window.Dir / "Midlets/VoynaIMir.jar") +
                      EndOfRun(window.Dir.Path(), "VoynaIMir.jar, VoynaIMir.jad");
  QCOMPARE(window.LogText(), log);
  // Names and paths stand in «», never in straight quotes, nor with a tab.
  QVERIFY2(!log.contains('"') && !log.contains('\t'), qPrintable(log));
  QCOMPARE(cursorWhileLogging.size(), 6);
  QCOMPARE(cursorWhileLogging.count(Qt::BusyCursor), 6);
  QVERIFY(QApplication::overrideCursor() == nullptr);
  const std::string jar = window.Dir / "Midlets/VoynaIMir.jar";
  QVERIFY(fs::exists(jar));
  QVERIFY(fs::exists(window.Dir / "Midlets/VoynaIMir.jad"));
  QCOMPARE(Q(testsupport::CheckArchive(jar)), QString());
  QVERIFY(!fs::exists(window.Dir / "Temp"));

  // A second Start begins with an empty log.
  QVERIFY(window.RunToEnd());
  QCOMPARE(window.LogText(), log);
  QCOMPARE(window.Dialogs.Errors, QStringList());
}

void ConvFormTest::ArchiverErrorIsShownInTheLogAndTheBar() {
  TWindow window;
  testsupport::WriteFile(window.Dir / "Zandora.dat", std::string(300, 'x'));
  window.Pick(window.BookPath);
  QVERIFY(window.RunToEnd());

  // No box to click away: the line in the log, «ошибка» in the bar, the
  // normal cursor.
  QVERIFY(window.Dialogs.Errors.isEmpty());
  QVERIFY(QApplication::overrideCursor() == nullptr);
  QCOMPARE(window.Control<QProgressBar>("ProgressBar")->text(), U("ошибка"));
  // The template is checked before the book is read: the log holds only
  // the line that says why the run stopped.
  const QStringList lines = window.LogText().split('\n');
  QCOMPARE(lines.size(), 1);
  const QString message = lines.front();
  QVERIFY2(message.startsWith(U("Ошибка: шаблон читалки «")), qPrintable(message));
  // The archiver's own number, in the program's words.
  QVERIFY2(message.contains(U("ошибка архиватора 48")), qPrintable(message));
  QVERIFY2(!message.contains("Native error"), qPrintable(message));
  QVERIFY(!window.LogText().contains(U("успешно")));
  QVERIFY(!fs::exists(window.Dir / "Midlets/VoynaIMir.jad"));
}

void ConvFormTest::LongRunKeepsTheWindowLiveAndRunsOnce() {
  TWindow window;
  TBlockingRun run;
  window.Form.Runner().SetRunFunction(Through(run));
  window.Pick(window.BookPath);
  auto* start = window.Control("StartBtn");
  auto* cancel = window.Control("CancelBtn");
  auto* bar = window.Control<QProgressBar>("ProgressBar");
  QVERIFY(!cancel->isEnabled());
  QSignalSpy finished(&window.Form.Runner(), &gui::TRunController::Finished);

  window.Click("StartBtn");
  QVERIFY(window.Form.Runner().IsRunning());
  QVERIFY(!start->isEnabled());
  QVERIFY(cancel->isEnabled());
  // The event loop turns while the run works: a timer fires, the log and the
  // progress bar fill.
  bool timerFired = false;
  QTimer::singleShot(10, [&] { timerFired = true; });
  QTRY_VERIFY(timerFired);
  QTRY_COMPARE(window.LogText(), U("Генерация книги «долгая.»"));
  QTRY_VERIFY(bar->value() > 0);
  QVERIFY2(bar->text().contains(U("том 2")), qPrintable(bar->text()));
  // More clicks and Enter make no second run.
  window.Click("StartBtn");
  QTest::keyClick(window.Edit("BookNameEdit"), Qt::Key_Return);
  window.Form.StartBtnClick();
  QCOMPARE(run.Calls.load(), 1);

  run.Release = true;
  QVERIFY(finished.wait(5000));
  QCOMPARE(finished.front().front().toBool(), false);
  QCOMPARE(run.Calls.load(), 1);
  QVERIFY(start->isEnabled());
  QVERIFY(!cancel->isEnabled());
  QVERIFY(QApplication::overrideCursor() == nullptr);
  QCOMPARE(window.LogText(), U("Генерация книги «долгая.»\nЗавершено."));
}

void ConvFormTest::CancelStopsTheRunAndStartComesBack() {
  TWindow window;
  TBlockingRun run;
  window.Form.Runner().SetRunFunction(Through(run));
  window.Pick(window.BookPath);
  QSignalSpy finished(&window.Form.Runner(), &gui::TRunController::Finished);
  window.Click("StartBtn");
  QVERIFY(window.Form.Runner().IsRunning());
  // The run gets the window's flag and stops when it is set.
  QTRY_VERIFY(run.Started.load());
  QVERIFY(run.Last.Cancel != nullptr);
  QVERIFY(!window.Control("PhoneBtn")->isEnabled());
  // The fake run reports half of its text done.
  auto* bar = window.Control<QProgressBar>("ProgressBar");
  QTRY_VERIFY(bar->value() > 0);
  window.Click("CancelBtn");
  QVERIFY(finished.wait(5000));
  QCOMPARE(finished.front().front().toBool(), true);
  QCOMPARE(window.LogText(),
           U("Генерация книги «долгая.»\nОтменено на полпути.\n\nПреобразование отменено."));
  QVERIFY(window.Control("StartBtn")->isEnabled());
  QVERIFY(!window.Control("OpenFolderBtn")->isEnabled());
  QVERIFY(window.Dialogs.Errors.isEmpty());
  QVERIFY(QApplication::overrideCursor() == nullptr);
  // Nothing of the cancelled run stands in the bar but its word.
  QCOMPARE(bar->value(), 0);
  QCOMPARE(bar->text(), U("отменено"));
}

void ConvFormTest::CancelledRealRunPutsNoPartOfTheNewSetInPlace() {
  // The real run, one page per volume so that it has many safe points, is
  // cancelled while it makes its volumes: the set is put in place whole or
  // not at all, so Midlets/ holds no volume, and Temp/ is gone.
  TWindow window;
  std::string text;
  for (int chapter = 1; text.size() < 400'000; ++chapter) {
    text += "Глава " + std::to_string(chapter) + "\n\nТекст главы, довольно длинный абзац книги. ";
    for (int i = 0; i < 40; ++i) text += "Слово за словом идёт повесть. ";
    text += "\n";
  }
  testsupport::WriteFile(window.BookPath, platform::Utf8ToAnsi(text));
  window.Form.Runner().SetRunFunction([](const book::TRunRequest& request, book::TRunEvents& events) {
    book::TRunRequest onePage = request;
    onePage.Options.PageLimit = 1;
    return book::RunBooks(onePage, events);
  });
  window.Pick(window.BookPath);
  QObject::connect(&window.Form.Runner(), &gui::TRunController::ProgressChanged,
                   [&](int, quint64, quint64, int volume) {
                     if (volume >= 3) window.Form.CancelBtnClick();
                   });
  QSignalSpy done(&window.Form.Runner(), &gui::TRunController::BookFinished);
  QVERIFY(window.RunToEnd());
  QCOMPARE(done.size(), 1);
  QVERIFY(done.front().at(1).value<book::TBookResult>().Status == book::TRunStatus::rsCancelled);

  int jars = 0;
  // A first run that put nothing in place takes its Midlets/ away.
  std::error_code none;
  for (const auto& entry : fs::directory_iterator(window.Dir / "Midlets", none)) {
    const fs::path file = entry.path();
    if (file.extension() == ".jar") {
      ++jars;
      QVERIFY2(fs::exists(fs::path(file).replace_extension(".jad")), file.c_str());
      QCOMPARE(Q(testsupport::CheckArchive(file.string())), QString());
    } else {
      QCOMPARE(file.extension().string(), std::string(".jad"));
      QVERIFY2(fs::exists(fs::path(file).replace_extension(".jar")), file.c_str());
    }
  }
  QCOMPARE(jars, 0);
  QVERIFY(!fs::exists(window.Dir / "Temp"));
  QVERIFY(!window.LogText().contains(U("Завершено.")));
}

void ConvFormTest::ClosingDuringARunAsksThenCancels() {
  TWindow window;
  TBlockingRun run;
  window.Form.Runner().SetRunFunction(Through(run));
  window.Pick(window.BookPath);
  window.Form.show();
  QVERIFY(QTest::qWaitForWindowExposed(&window.Form));
  window.Click("StartBtn");
  QTRY_VERIFY(run.Started.load());

  // "No": the run goes on and the window stays.
  window.Dialogs.ConfirmAnswer = false;
  QVERIFY(!window.Form.close());
  QCOMPARE(window.Dialogs.Questions.size(), 1);
  QVERIFY(window.Form.isVisible());
  QVERIFY(window.Form.Runner().IsRunning());
  QVERIFY(!window.Form.Runner().IsCancelling());

  // "Yes": the run is cancelled and the window closes once it has stopped.
  window.Dialogs.ConfirmAnswer = true;
  QSignalSpy finished(&window.Form.Runner(), &gui::TRunController::Finished);
  window.Form.close();
  QVERIFY(window.Form.Runner().IsCancelling());
  QVERIFY(finished.wait(5000));
  QTRY_VERIFY(!window.Form.isVisible());
  QCOMPARE(window.Dialogs.Questions.size(), 2);
  QCOMPARE(run.Calls.load(), 1);
}

void ConvFormTest::ABookGoneBeforeItsRunIsReported() {
  // Removed between the window's look and the run's: the run refuses it
  // with no line of its own, and the window tells its error.
  TWindow window;
  const std::string text = "файл «" + window.BookPath + "» не найден";
  window.Form.Runner().SetRunFunction([text](const book::TRunRequest& request, book::TRunEvents& events) {
    book::TBookResult refused;
    refused.Error = {book::TErrorKind::ekSystem, ENOENT, request.Books.front().SourcePath, text};
    events.BookDone(0, refused);
    return std::vector<book::TBookResult>{refused};
  });
  window.Pick(window.BookPath);
  QVERIFY(window.RunToEnd());
  QCOMPARE(window.LogText(), U("Ошибка: ") + Q(text));
  QVERIFY(window.Dialogs.Errors.isEmpty());
  QCOMPARE(window.Control<QProgressBar>("ProgressBar")->text(), U("ошибка"));
}

void ConvFormTest::EndOfRunNamesTheFolderAndOpensIt() {
  TWindow window;
  window.Pick(window.BookPath);
  QVERIFY(!window.Control("OpenFolderBtn")->isEnabled());
  QVERIFY(window.RunToEnd());
  QVERIFY(window.LogText().endsWith(EndOfRun(window.Dir.Path(), "VoynaIMir.jar, VoynaIMir.jad")));
  QCOMPARE(window.Control<QProgressBar>("ProgressBar")->value(), 1000);
  QVERIFY(window.Control("OpenFolderBtn")->isEnabled());
  window.Click("OpenFolderBtn");
  QCOMPARE(window.Dialogs.OpenedFolders, QStringList{Q(window.Dir / "Midlets")});
}

void ConvFormTest::OutputFolderDefaultsToAWritableOne() {
  testsupport::TempDir writable;
  QCOMPARE(gui::DefaultOutputFolder(Q(writable.Path())), Q(writable.Path()));
  // A folder no one may write into (not even root: /proc) sends the midlets
  // to the documents.
  const QString fallback = gui::DefaultOutputFolder("/proc");
  QVERIFY2(fallback.endsWith("/Zandora"), qPrintable(fallback));
  QVERIFY(!fallback.startsWith("/proc"));
  QVERIFY(gui::DefaultOutputFolder(Q(writable / "missing")).endsWith("/Zandora"));

  // The window takes its default from the folder it was given.
  TWindow window;
  QCOMPARE(window.Form.Settings().OutputFolder, Q(window.Dir.Path()));
}

void ConvFormTest::SettingsReachTheRunAndSurviveARestart() {
  TWindow window;
  testsupport::TempDir output;
  window.Dialogs.FolderAnswer = Q(output.Path());
  window.Dialogs.Chooser = [](QDialog& dialog) {
    dialog.findChild<QAbstractButton*>("OutputBtn")->click();
    auto* encoding = dialog.findChild<QComboBox*>("EncodingBox");
    encoding->setCurrentIndex(encoding->findData("koi8-r"));
    auto* reflow = dialog.findChild<QComboBox*>("ReflowBox");
    reflow->setCurrentIndex(reflow->findData(int(bookinput::TReflow::rfOff)));
    auto* hyphenation = dialog.findChild<QComboBox*>("HyphenationBox");
    hyphenation->setCurrentIndex(hyphenation->findData(int(book::THyphenation::hyOn)));
    dialog.findChild<QComboBox*>("JarSizeBox")->setCurrentText("300 K");
    auto* compression = dialog.findChild<QComboBox*>("CompressionBox");
    QCOMPARE(compression->count(), 3);
    compression->setCurrentIndex(compression->findData(int(book::TCompression::cmSmaller)));
    dialog.accept();
  };
  window.Click("SettingsBtn");
  QCOMPARE(window.Form.Settings().OutputFolder, Q(output.Path()));
  QCOMPARE(window.Form.Settings().Encoding, QString("koi8-r"));
  QCOMPARE(window.Form.Settings().MaxJarSize, uint64_t{300 * 1024});

  // The run gets them; the template is left to the request's own default.
  TBlockingRun run;
  run.Release = true;
  window.Form.Runner().SetRunFunction(Through(run));
  window.Pick(window.BookPath);
  QVERIFY(window.RunToEnd());
  QCOMPARE(run.Last.WorkDir, output.Path());
  QCOMPARE(run.Last.TemplatePath, std::string());
  QCOMPARE(run.Last.Options.Encoding, std::string("koi8-r"));
  QVERIFY(run.Last.Options.Reflow == bookinput::TReflow::rfOff);
  QVERIFY(run.Last.Options.Hyphenation == book::THyphenation::hyOn);
  QCOMPARE(run.Last.Options.MaxJarSize, uint64_t{300 * 1024});
  QVERIFY(run.Last.Options.Compression == book::TCompression::cmSmaller);
  QVERIFY(!run.Last.Options.Exact);
  QCOMPARE(run.Last.Books.size(), size_t{1});
  QCOMPARE(run.Last.Books.front().SourcePath, window.BookPath);
  QCOMPARE(run.Last.Books.front().GivenName, std::string("VoynaIMir"));

  // A new window of the program, as after a restart.
  window.Dialogs.Chooser = [](QDialog& dialog) {
    auto* list = dialog.findChild<QListWidget*>("DirectoryListBox");
    const QList<QListWidgetItem*> items = list->findItems("pics", Qt::MatchExactly);
    if (items.size() == 1) list->setCurrentItem(items.front());
    dialog.accept();
  };
  window.Click("GetPictFileBtn");
  TFakeDialogs dialogs;
  gui::TConvForm again(dialogs, window.Dir.Path());
  const gui::TWindowSettings kept = again.Settings();
  QCOMPARE(kept.OutputFolder, Q(output.Path()));
  QCOMPARE(kept.Encoding, QString("koi8-r"));
  QVERIFY(kept.Reflow == bookinput::TReflow::rfOff);
  QVERIFY(kept.Hyphenation == book::THyphenation::hyOn);
  QCOMPARE(kept.MaxJarSize, uint64_t{300 * 1024});
  QVERIFY(kept.Compression == book::TCompression::cmSmaller);
  QCOMPARE(kept.BookFolder, Q(window.Dir.Path()));
  QCOMPARE(kept.PictureFolder, Q(window.Dir / "pics"));
  // The book's folder is where the open dialog starts next time.
  dialogs.OpenAnswer = std::nullopt;
  again.GetTextFileBtnClick();
  QCOMPARE(dialogs.OpenFolder, Q(window.Dir.Path()));
  {
    // A folder typed into the field, not picked, is kept as well once a run
    // takes it.
    TWindow typed;
    typed.Form.Runner().SetRunFunction(Through(run));
    typed.Edit("PictNameEdit")->setText(Q(typed.Dir / "pics"));
    typed.Pick(typed.BookPath);
    QVERIFY(typed.RunToEnd());
    TFakeDialogs fresh;
    QCOMPARE(gui::TConvForm(fresh, typed.Dir.Path()).Settings().PictureFolder, Q(typed.Dir / "pics"));
  }
}

void ConvFormTest::SettingsFormRefusesASizeItCannotRead() {
  TFakeDialogs dialogs;
  gui::TSettingsForm form(dialogs);
  gui::TWindowSettings settings;
  settings.OutputFolder = "/somewhere";
  form.SetSettings(settings);
  QCOMPARE(form.findChild<QComboBox*>("JarSizeBox")->currentText(), U("нет"));
  form.findChild<QComboBox*>("JarSizeBox")->setCurrentText("300 KB");
  form.show();
  form.accept();
  QVERIFY(form.isVisible());  // not closed
  QVERIFY(form.findChild<QLabel*>("ProblemLabel")->text().contains("300 KB"));
  gui::TWindowSettings taken = settings;
  taken.MaxJarSize = 7;
  QVERIFY(!form.TakeSettings(taken));
  QCOMPARE(taken.MaxJarSize, uint64_t{7});  // untouched
  form.findChild<QComboBox*>("JarSizeBox")->setCurrentText("1 M");
  form.accept();
  QCOMPARE(form.result(), int(QDialog::Accepted));
  QVERIFY(form.TakeSettings(taken));
  QCOMPARE(taken.MaxJarSize, uint64_t{1 << 20});
}

namespace {

// Drags files over the window and drops them, as a file manager would.
bool DropFiles(QWidget& target, const QStringList& paths) {
  QMimeData data;
  QList<QUrl> urls;
  for (const QString& path : paths) urls << QUrl::fromLocalFile(path);
  data.setUrls(urls);
  const QPoint at(200, 200);
  QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&target, &enter);
  if (!enter.isAccepted()) return false;
  QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&target, &drop);
  return drop.isAccepted();
}

}  // namespace

void ConvFormTest::DroppedFilesArePicked() {
  TWindow window;
  QVERIFY(window.Form.acceptDrops());
  QVERIFY(DropFiles(window.Form, {Q(window.BookPath)}));
  QCOMPARE(window.Edit("NameEdit")->text(), Q(window.BookPath));
  QCOMPARE(window.Edit("BookNameEdit")->text(), U("VoynaIMir"));
  QCOMPARE(window.Form.Books(), QStringList{Q(window.BookPath)});

  const std::string second = window.Dir / "Щит и меч.txt";
  testsupport::WriteFile(second, platform::Utf8ToAnsi("Текст.\n"));
  QVERIFY(DropFiles(window.Form, {Q(window.BookPath), Q(second)}));
  QCOMPARE(window.Form.Books(), QStringList({Q(window.BookPath), Q(second)}));
  QCOMPARE(window.Edit("BookNameEdit")->text(), QString());
  // Typing over the list makes the field one path again.
  window.Edit("NameEdit")->setFocus();
  QTest::keyClick(window.Edit("NameEdit"), Qt::Key_Backspace);
  QCOMPARE(window.Form.Books().size(), 1);

  // A drag of something that is no file is refused.
  QMimeData text;
  text.setText("no file");
  QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&window.Form, &enter);
  QVERIFY(!enter.isAccepted());
}

void ConvFormTest::SeveralBooksAreConvertedInOneGo() {
  TWindow window;
  const std::string second = window.Dir / "Щит и меч.txt";
  const std::string sameName = window.Dir / "pics/Война и мир.txt";
  testsupport::WriteFile(second, platform::Utf8ToAnsi("Текст.\n"));
  testsupport::WriteFile(sameName, platform::Utf8ToAnsi("Другой текст.\n"));
  window.Dialogs.OpenAnswers = {Q(window.BookPath), Q(second), Q(sameName)};
  window.Click("GetTextFileBtn");
  QCOMPARE(window.Form.Books().size(), 3);
  QVERIFY(window.RunToEnd());

  // One log, each book in its place: the two runs, then the later book of
  // an earlier one's name refused by the run (in its words), then the files
  // of both; the bar says that not all went well.
  const QString made =
      LogOfOneVolume("Война и мир", "VoynaIMir", window.Dir / "Midlets/VoynaIMir.jar") + "\n\n" +
      LogOfOneVolume("Щит и меч", "ShchitIMech", window.Dir / "Midlets/ShchitIMech.jar") + "\n\n";
  const QString end =
      EndOfRun(window.Dir.Path(), "VoynaIMir.jar, VoynaIMir.jad, ShchitIMech.jar, ShchitIMech.jad");
  const QString log = window.LogText();
  QVERIFY2(log.startsWith(made) && log.endsWith(end), qPrintable(log));
  const QString refused = log.mid(made.size(), log.size() - made.size() - end.size());
  QVERIFY2(refused.contains(U("Ошибка: ")) && refused.contains(Q(sameName)) && refused.contains(U("«VoynaIMir»")),
           qPrintable(refused));
  QVERIFY2(!refused.contains(U("успешно")), qPrintable(refused));
  QCOMPARE(window.Control<QProgressBar>("ProgressBar")->text(), U("ошибка"));
  for (const char* jar : {"Midlets/VoynaIMir.jar", "Midlets/ShchitIMech.jar"}) {
    QCOMPARE(Q(testsupport::CheckArchive(window.Dir / jar)), QString());
  }
  QVERIFY(window.Dialogs.Errors.isEmpty());
}

void ConvFormTest::TheListFollowsEachBookOfTheRun() {
  TWindow window;
  // An FB2 named by its title, a text, a text whose name that one took,
  // one the person names, and one gone before Start.
  const std::string fb2 = window.Dir / "Мой файл.fb2";
  const std::string& text = window.BookPath;
  const std::string sameName = window.Dir / "pics/Война и мир.txt";
  const std::string named = window.Dir / "Палата №6.txt";
  const std::string gone = window.Dir / "Пропавшая.txt";
  testsupport::WriteFile(fb2, testsupport::kTitledFb2);
  for (const std::string& path : {sameName, named, gone}) {
    testsupport::WriteFile(path, platform::Utf8ToAnsi("Текст.\n"));
  }
  window.Form.SetBooks({Q(fb2), Q(text), Q(sameName), Q(named), Q(gone)});
  const gui::TBookList& list = window.Form.BookList();
  QCOMPARE(list.Count(), 5);
  QCOMPARE(list.Book(0).Title, U("Ангелы и демоны"));
  QCOMPARE(list.Book(0).Format, U("FB2"));
  QCOMPARE(list.Book(0).Encoding, U("UTF-8"));
  QCOMPARE(list.Book(1).Title, U("Война и мир"));
  QCOMPARE(list.Book(1).Format, U("текст"));
  QCOMPARE(list.Book(1).Encoding, U("cp1251"));
  QStringList proposed;
  for (int row = 0; row < list.Count(); ++row) proposed << list.Book(row).Name;
  QCOMPARE(proposed, QStringList({"AngelyIDemony", "VoynaIMir", "VoynaIMir", "Palata6", "Propavshaya"}));

  // The person names the fourth book; the list hands that name to the run.
  auto* view = window.Control<QAbstractItemView>("BookView");
  QVERIFY(view->model()->setData(view->model()->index(3, gui::TBookList::clName), "Svoe"));
  fs::remove(gone);

  // What every row says each time a book of the run finishes.
  QStringList seen;
  QObject::connect(&window.Form.Runner(), &gui::TRunController::BookFinished, &window.Form,
                   [&](int, const book::TBookResult&) {
                     QStringList rows;
                     for (int row = 0; row < list.Count(); ++row) rows << list.StatusText(row).section(':', 0, 0);
                     seen << rows.join(" | ");
                   });
  QVERIFY(window.RunToEnd());
  // The books went in order: each finished while the later ones waited;
  // the gone one was refused by the window before the run.
  QCOMPARE(seen, QStringList({U("готово, 1 том | ждёт | ждёт | ждёт | ошибка"),
                              U("готово, 1 том | готово, 1 том | ждёт | ждёт | ошибка"),
                              U("готово, 1 том | готово, 1 том | ошибка | ждёт | ошибка"),
                              U("готово, 1 том | готово, 1 том | ошибка | готово, 1 том | ошибка")}));
  QCOMPARE(list.StatusText(0), U("готово, 1 том: AngelyIDemony"));
  QCOMPARE(list.Book(0).Volumes.size(), size_t{1});
  QCOMPARE(list.StatusText(3), U("готово, 1 том: Svoe"));
  QVERIFY(fs::exists(window.Dir / "Midlets/Svoe.jar"));
  QVERIFY(!fs::exists(window.Dir / "Midlets/Palata6.jar"));
  // The run's refusal of a taken name stands in its row, in its words.
  QCOMPARE(list.Book(2).State, gui::TBookState::bsFailed);
  QVERIFY2(list.Book(2).Error.contains(U("«VoynaIMir»")), qPrintable(list.Book(2).Error));
  QVERIFY2(window.LogText().contains(list.Book(2).Error), qPrintable(window.LogText()));
  QCOMPARE(list.StatusText(4), U("ошибка: файл «") + Q(gone) + U("» не найден."));
}

void ConvFormTest::TheEmptyListSaysBooksCanBeDropped() {
  TWindow window;
  auto* view = window.Form.findChild<gui::TBookListView*>("BookView");
  QVERIFY(view);
  const QString hint = U("Перетащите сюда книги или выберите их кнопкой «...»");
  QCOMPARE(view->ShownHint(), hint);
  // A drag of files that hovers lights the list up, and leaving puts it out.
  QMimeData files;
  files.setUrls({QUrl::fromLocalFile(Q(window.BookPath))});
  QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&window.Form, &enter);
  QVERIFY(enter.isAccepted());
  QVERIFY(view->DropHover());
  QDragLeaveEvent leave;
  QApplication::sendEvent(&window.Form, &leave);
  QVERIFY(!view->DropHover());

  const std::string second = window.Dir / "Щит и меч.txt";
  testsupport::WriteFile(second, platform::Utf8ToAnsi("Текст.\n"));
  QVERIFY(DropFiles(window.Form, {Q(window.BookPath), Q(second)}));
  QVERIFY(!view->DropHover());
  QCOMPARE(view->ShownHint(), QString());
  // One book again: the fields hold it, and the list is empty with its hint.
  window.Pick(window.BookPath);
  QCOMPARE(window.Form.BookList().Count(), 0);
  QCOMPARE(view->ShownHint(), hint);
}

void ConvFormTest::KeyboardReachesEveryControlAndStarts() {
  TWindow window;
  window.Form.show();
  QApplication::setActiveWindow(&window.Form);
  QVERIFY(QTest::qWaitForWindowActive(&window.Form));
  // Alt and the marked letter of a label move to its field; the buttons
  // have theirs. No two share a letter.
  const struct {
    const char* Control;
    QString Letter;
    const char* Field;
  } marks[] = {{"Label3", U("К"), "NameEdit"},   {"Label4", U("И"), "PictNameEdit"},
               {"Label5", U("М"), "BookNameEdit"}, {"StartBtn", U("П"), nullptr},
               {"CancelBtn", U("О"), nullptr},    {"SettingsBtn", U("Н"), nullptr},
               {"PreviewBtn", U("Р"), nullptr},    {"OpenFolderBtn", U("А"), nullptr},
               {"PhoneBtn", U("Т"), nullptr}};
  QSet<QString> letters;
  for (const auto& m : marks) {
    QWidget* control = window.Control(m.Control);
    const QString text = qobject_cast<QLabel*>(control) ? qobject_cast<QLabel*>(control)->text()
                                                         : qobject_cast<QAbstractButton*>(control)->text();
    QCOMPARE(QKeySequence::mnemonic(text), QKeySequence(U("Alt+") + m.Letter));
    letters << m.Letter;
    if (m.Field) QCOMPARE(qobject_cast<QLabel*>(control)->buddy(), window.Control(m.Field));
  }
  QCOMPARE(letters.size(), int(std::size(marks)));
  // The menu bar's menus have letters of their own, none a control's.
  const QList<QAction*> menus = window.Control("MenuBar")->actions();
  QCOMPARE(menus.size(), 2);
  for (QAction* menu : menus) letters << QKeySequence::mnemonic(menu->text()).toString().remove(U("Alt+"));
  QCOMPARE(letters, (QSet<QString>{U("К"), U("И"), U("М"), U("П"), U("О"), U("Н"), U("Р"), U("А"), U("Т"), U("Ф"), U("С")}));

  // Enter in the source field proposes the name and starts.
  window.Edit("NameEdit")->setText(Q(window.BookPath));
  window.Edit("NameEdit")->setFocus();
  QSignalSpy finished(&window.Form.Runner(), &gui::TRunController::Finished);
  QTest::keyClick(window.Edit("NameEdit"), Qt::Key_Return);
  QVERIFY(finished.wait(20000));
  QCOMPARE(window.Edit("BookNameEdit")->text(), U("VoynaIMir"));
  QVERIFY(fs::exists(window.Dir / "Midlets/VoynaIMir.jad"));

  // Enter in the log starts too.
  window.Control("StmtEdit")->setFocus(Qt::OtherFocusReason);
  QTest::keyClick(window.Control("StmtEdit"), Qt::Key_Return);
  QVERIFY(window.Form.Runner().IsRunning());
  QVERIFY(finished.wait(20000));

  // Space on Start, reached by Tab, starts too.
  window.Control("StartBtn")->setFocus(Qt::TabFocusReason);
  QCOMPARE(QApplication::focusWidget(), window.Control("StartBtn"));
  QTest::keyClick(window.Control("StartBtn"), Qt::Key_Space);
  QVERIFY(window.Form.Runner().IsRunning());
  QVERIFY(finished.wait(20000));
}

// An FB2 with a cover and long chapter titles: the preview shows the cover
// as a picture fitted to the screen, the titles as headings, and lists the
// titles whole, as the phone does.
void ConvFormTest::PreviewDrawsWhatThePhoneDraws() {
  TWindow window;
  const std::string book = window.Dir / "cover.fb2";
  const testsupport::CommandResult made = testsupport::RunPython(R"PY(
import base64, struct, sys, zlib
def png(w, h):
    rows = b"".join(b"\0" + bytes((90, 160, 90)) * w for _ in range(h))
    chunk = lambda t, d: struct.pack(">I", len(d)) + t + d + struct.pack(">I", zlib.crc32(t + d))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))
paras = "".join("<p>Абзац номер %d о долгом пути домой.</p>" % k for k in range(20))
sections = "".join("<section><title><p>Глава %d. Возвращение на родину после долгого пути</p></title>%s</section>"
                   % (n, paras) for n in (1, 2))
open(sys.argv[1], "w", encoding="utf-8").write(
    '<?xml version="1.0" encoding="utf-8"?><FictionBook xmlns="http://www.gribuser.ru/xml/fictionbook/2.0" '
    'xmlns:l="http://www.w3.org/1999/xlink"><description><title-info><book-title>Возвращение</book-title>'
    '<coverpage><image l:href="#_43241_1.png"/></coverpage></title-info></description><body>' + sections +
    '</body><binary id="_43241_1.png" content-type="image/png">' + base64.b64encode(png(200, 334)).decode() +
    '</binary></FictionBook>')
)PY", {book});
  QVERIFY2(made.ExitCode == 0, made.Output.c_str());
  window.Edit("NameEdit")->setText(Q(book));
  window.Click("PreviewBtn");
  gui::TPreviewForm* preview = window.Form.PreviewForm();
  QVERIFY(preview);
  QTRY_VERIFY(!window.Form.PreviewBusy());
  // The title, then the cover on a screen of its own (it is higher than the room).
  std::vector<gui::TPhoneRow> rows = preview->ScreenRows();
  for (int k = 0; k < 3 && std::none_of(rows.begin(), rows.end(), [](const gui::TPhoneRow& row) {
                    return row.Kind == gui::TRowKind::rkPicture;
                  });
       ++k) {
    for (const gui::TPhoneRow& row : rows) QVERIFY2(!row.Text.contains("png"), qPrintable(row.Text));
    preview->NextScreen();
    rows = preview->ScreenRows();
  }
  QCOMPARE(rows.size(), size_t{1});
  QVERIFY(rows.front().Kind == gui::TRowKind::rkPicture);
  QVERIFY(rows.front().Picture.width() <= 240 && rows.front().Picture.height() <= 316);
  const QString title = U("Глава 2. Возвращение на родину после долгого пути");
  QVERIFY2(preview->ChapterTitles().contains(title), qPrintable(preview->ChapterTitles().join('|')));
  QVERIFY(preview->ShowChapter(static_cast<int>(preview->ChapterTitles().indexOf(title))));
  QVERIFY(preview->ScreenRows().front().Kind == gui::TRowKind::rkHead);
  QVERIFY2(title.startsWith(preview->ScreenLines().front()), qPrintable(preview->ScreenLines().front()));
}

void ConvFormTest::PreviewShowsTheFirstScreenAndTheChapters() {
  TWindow window;
  std::string text = "Пролог начинается здесь, и первые слова видны на экране.\n";
  for (int chapter = 1; chapter <= 3; ++chapter) {
    text += "\n\nГлава " + std::to_string(chapter) + "\n\nТекст главы " + std::to_string(chapter) + ".\n";
  }
  testsupport::WriteFile(window.BookPath, platform::Utf8ToAnsi(text));
  window.Pick(window.BookPath);
  window.Click("PreviewBtn");
  gui::TPreviewForm* preview = window.Form.PreviewForm();
  QVERIFY(preview);
  QTRY_VERIFY(!window.Form.PreviewBusy());
  QVERIFY(preview->isVisible());

  // The reader wraps the first paragraph at its blanks within 236 pixels.
  const std::vector<QString>& lines = preview->ScreenLines();
  QVERIFY(lines.size() >= 3);
  QVERIFY2(lines[0].startsWith(U("Пролог начинается")), qPrintable(lines[0]));
  QString joined;
  for (const QString& line : lines) joined += line + '|';
  QVERIFY2(joined.contains(U("видны")), qPrintable(joined));
  QVERIFY2(joined.contains(U("Глава 1")), qPrintable(joined));
  QCOMPARE(preview->ChapterTitles(), QStringList({U("Глава 1"), U("Глава 2"), U("Глава 3")}));
  // A chapter of the list opens at its title, and Back returns.
  QVERIFY(preview->ShowChapter(2));
  QCOMPARE(preview->ScreenLines().front(), U("Глава 3"));
  preview->PreviousScreen();
  QVERIFY(preview->ScreenLines().front().startsWith(U("Пролог")));

  // A missing book gives its line in the preview instead.
  window.Edit("NameEdit")->setText(Q(window.Dir / "missing.txt"));
  window.Click("PreviewBtn");
  QVERIFY(!window.Form.PreviewBusy());
  QVERIFY(preview->ScreenLines().empty());
  QVERIFY(preview->findChild<QLabel*>("PreviewInfo")->text().contains(U("не найден")));

  // A UTF-8 book goes through the run's input stage: its letters, not its bytes.
  const std::string utf8 = window.Dir / "utf8.txt";
  testsupport::WriteFile(utf8, text);
  window.Edit("NameEdit")->setText(Q(utf8));
  window.Click("PreviewBtn");
  QTRY_VERIFY(!window.Form.PreviewBusy());
  QVERIFY(!preview->ScreenLines().empty());
  QVERIFY2(preview->ScreenLines().front().startsWith(U("Пролог начинается")),
           qPrintable(preview->ScreenLines().front()));
}

QTEST_MAIN(ConvFormTest)
#include "conv_form_test.moc"
