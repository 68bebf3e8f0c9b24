// What the tests of the main window share: dialogs answered by the test, a
// work folder with a book and a template, the window working in it, and a
// run that works until it is let go.
#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QEventLoop>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <atomic>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/gui/ConvForm.h"
#include "app/gui/Dialogs.h"
#include "app/gui/DirectoryForm.h"
#include "platform/CodePage.h"
#include "tests/support/TestSupport.h"

namespace windowtest {

namespace fs = std::filesystem;

inline QString U(const char* utf8) { return QString::fromUtf8(utf8); }
inline QString U(const std::string& utf8) { return QString::fromStdString(utf8); }
inline QString Q(const std::string& utf8) { return QString::fromStdString(utf8); }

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
  QStringList GetOpenFileNames(QWidget* parent, const QString& title, const QString& folder,
                               const QStringList& filters) override {
    if (OpenAnswers.isEmpty()) return IDialogs::GetOpenFileNames(parent, title, folder, filters);
    ++OpenCalls;
    return OpenAnswers;
  }
  std::optional<QString> GetExistingDirectory(QWidget*, const QString&, const QString&) override {
    return FolderAnswer;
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
  bool Confirm(QWidget*, const QString& question) override {
    Questions.append(question);
    if (WhileAsking) WhileAsking();
    if (!WaitInQuestion) return ConfirmAnswer;
    const int withdrawnBefore = Withdrawn;
    QEventLoop loop;
    QuestionLoop_ = &loop;
    QTimer::singleShot(5000, &loop, &QEventLoop::quit);
    loop.exec();
    QuestionLoop_ = nullptr;
    return Withdrawn == withdrawnBefore && ConfirmAnswer;
  }
  void OpenInFileManager(const QString& folder, std::function<void(const QString&)> failed) override {
    OpenedFolders.append(folder);
    if (!OpenFailure.isEmpty()) failed(OpenFailure);
  }
  // With WaitInQuestion, the question stays up (its own event loop turns)
  // until it is withdrawn or five seconds pass; WhileAsking runs as it
  // comes up.
  void WithdrawQuestion() override {
    ++Withdrawn;
    if (QuestionLoop_) QuestionLoop_->quit();
  }

  std::optional<QString> OpenAnswer;
  QStringList OpenAnswers;  // several files at once, when not empty
  std::optional<QString> FolderAnswer;
  bool ConfirmAnswer = false;
  bool WaitInQuestion = false;
  std::function<void()> WhileAsking;
  int Withdrawn = 0;
  QString OpenFailure;  // when set, opening a folder fails with this reason
  QStringList Questions, OpenedFolders;
  QString OpenTitle, OpenFolder;
  QStringList OpenFilters;
  int OpenCalls = 0;
  std::function<void(QDialog&)> Chooser;
  QStringList Errors;
  QList<bool> CursorAtError;  // whether an override cursor was up at each box

 private:
  QEventLoop* QuestionLoop_ = nullptr;
};

// Every test starts from a program that never ran, and no test touches the
// settings of the person running them: they live in folder.
inline void UseFreshSettings(const QTemporaryDir& folder) {
  QSettings::setDefaultFormat(QSettings::IniFormat);
  QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, folder.path());
  QSettings().clear();
}

// A temporary folder holding a book, a template and two nested folders.
struct TWorkFolder {
  TWorkFolder() {
    if (const std::string failed = testsupport::MakeSmallTemplate(Dir / "Zandora.dat"); !failed.empty())
      qFatal("no template: %s", failed.c_str());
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
  // Presses Start and waits until the run it began is through; false when
  // no run began.
  bool RunToEnd() {
    QSignalSpy finished(&Form.Runner(), &gui::TRunController::Finished);
    Click("StartBtn");
    if (!Form.Runner().IsRunning()) return false;
    return finished.wait(20000);
  }

  testsupport::CurrentDirGuard KeepCurrentDir;
  TFakeDialogs Dialogs;
  gui::TConvForm Form{Dialogs, Dir.Path()};
  gui::TDirectoryForm Chooser{&Form, Q(Dir.Path())};
};

// The run's log of a one-volume book of one page, named name in its file
// bookFile, whose .jar is jar.
inline QString LogOfOneVolume(const char* bookFile, const char* name, const std::string& jar) {
  return U(std::string("Генерация книги «") + bookFile + "»\n\n-- " + name +
           " (jar,jad) - успешно\n   размер .jar: " + std::to_string(fs::file_size(jar)) +
           " байт, страниц: 1\n\nЗавершено.");
}
// What the window adds after a run that made files.
inline QString EndOfRun(const std::string& folder, const char* files) {
  return U("\n\nМидлеты в папке: ") + Q(folder) + U("/Midlets\nФайлы: ") + U(files);
}

// A run that works until the test lets it go or it is cancelled (unless it
// is told to take no notice, as a run in a long stage without safe points),
// reporting progress as it goes; counts its calls. Its one book's events
// are told as the real run tells them.
struct TBlockingRun {
  std::atomic<bool> Release{false};
  std::atomic<bool> DeafToCancel{false};
  std::atomic<int> Calls{0};
  std::atomic<bool> Started{false};
  book::TRunRequest Last;  // read only once Started is set
  std::vector<book::TBookResult> operator()(const book::TRunRequest& request, book::TRunEvents& events) {
    ++Calls;
    Last = request;
    Started = true;
    events.Line(0, "Генерация книги «долгая.»");
    book::TBookResult result;
    for (uint64_t done = 0; !Release.load(); done = (done + 1) % 100) {
      if (!DeafToCancel.load() && request.Cancel && request.Cancel->load()) {
        events.Line(0, "Отменено на полпути.");
        result.Status = book::TRunStatus::rsCancelled;
        result.Error.Kind = book::TErrorKind::ekCancelled;
        events.BookDone(0, result);
        return {result};
      }
      events.Progress(0, done, 100, 2);
      std::this_thread::yield();
    }
    events.Line(0, "Завершено.");
    result.Status = book::TRunStatus::rsDone;
    events.BookDone(0, result);
    return {result};
  }
};

inline gui::TRunFunction Through(TBlockingRun& run) {
  return [&run](const book::TRunRequest& r, book::TRunEvents& events) { return run(r, events); };
}

// Shows the window and starts run on its book; true once the run works.
inline bool StartShownRun(TWindow& window, TBlockingRun& run) {
  window.Form.Runner().SetRunFunction(Through(run));
  window.Pick(window.BookPath);
  window.Form.show();
  if (!QTest::qWaitForWindowExposed(&window.Form)) return false;
  window.Click("StartBtn");
  return QTest::qWaitFor([&run] { return run.Started.load(); });
}

}  // namespace windowtest
