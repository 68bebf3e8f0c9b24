// Takes a picture of the main window after a run of the sample book, for the
// documentation: zandora-window-shot OUTPUT.png [TEMPLATE]
// Without a template an empty archive stands in for the reader. On a real X
// server the picture is taken from the screen, with the window manager's
// frame; on the offscreen platform the window draws itself into it.
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLineEdit>
#include <QImage>
#include <QPixmap>
#include <QSet>
#include <QPlainTextEdit>
#include <QScreen>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>

#include "app/gui/ConvForm.h"
#include "app/gui/Dialogs.h"
#include "app/gui/Translations.h"
#include "platform/FileSystem.h"

namespace {

int Fail(const QString& what) {
  std::fprintf(stderr, "zandora-window-shot: %s\n", what.toUtf8().constData());
  return 1;
}

// Answers every question without a person; errors go to standard error.
class TSilentDialogs : public gui::IDialogs {
 public:
  std::optional<QString> GetOpenFileName(QWidget*, const QString&, const QString&,
                                         const QStringList&) override {
    return std::nullopt;
  }
  std::optional<QString> GetExistingDirectory(QWidget*, const QString&, const QString&) override {
    return std::nullopt;
  }
  int ExecDialog(QDialog&) override { return QDialog::Rejected; }
  void ShowError(QWidget*, const QString& message) override {
    std::fprintf(stderr, "zandora-window-shot: %s\n", message.toUtf8().constData());
    Failed = true;
  }
  bool Confirm(QWidget*, const QString&) override { return false; }
  void OpenInFileManager(const QString&, std::function<void(const QString&)> failed) override {
    failed(QString::fromUtf8("нет файлового менеджера"));
  }
  bool Failed = false;
};

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  gui::InstallQtTranslations();
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: zandora-window-shot OUTPUT.png [TEMPLATE]\n");
    return 2;
  }
  // Taken before the program moves into its working folder.
  const QString output = QFileInfo(QString::fromLocal8Bit(argv[1])).absoluteFilePath();
  // A folder of a plain name, since the log names it in the picture.
  QTemporaryDir work(QDir::temp().filePath(QString::fromUtf8("Книги-XXXXXX")));
  if (!work.isValid()) return Fail("no temporary folder");
  const QString templatePath = work.filePath("Zandora.dat");
  if (argc == 3) {
    if (!platform::CopyFile(argv[2], templatePath.toStdString(), true)) return Fail("cannot copy the template");
  } else {
    QFile empty(templatePath);
    const QByteArray endRecord("PK\x05\x06", 4);
    if (!empty.open(QIODevice::WriteOnly) || empty.write(endRecord + QByteArray(18, '\0')) != 22) {
      return Fail("cannot write " + templatePath);
    }
  }
  // The book and the pictures are copied into the working folder and named
  // relative to it, so that no path of this machine shows in the picture.
  const QString samples = QString::fromUtf8(ZANDORA_SOURCE_DIR "/samples/");
  const QString book = QString::fromUtf8("Сказка о ветре.txt");
  if (!QFile::copy(samples + "book/" + book, work.filePath(book))) return Fail("cannot copy " + book);
  if (!QDir(work.path()).mkdir("pictures")) return Fail("cannot make the picture folder");
  for (const QString& picture : QDir(samples + "pictures").entryList({"*.png"}, QDir::Files)) {
    if (!QFile::copy(samples + "pictures/" + picture, work.filePath("pictures/" + picture))) {
      return Fail("cannot copy " + picture);
    }
  }
  if (!QDir::setCurrent(work.path())) return Fail("cannot enter " + work.path());
  // Settings of a person who uses the program stay out of the picture.
  QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, work.filePath("settings"));
  QSettings::setDefaultFormat(QSettings::IniFormat);

  TSilentDialogs dialogs;
  gui::TConvForm form(dialogs, work.path().toStdString());
  form.findChild<QLineEdit*>("NameEdit")->setText(book);
  form.findChild<QLineEdit*>("PictNameEdit")->setText("pictures");
  form.NameEditExit();
  form.show();

  // The picture: from the screen on a real X server (with the window
  // manager's frame), else as the window draws itself.
  auto takePicture = [&form]() -> QPixmap {
    if (QGuiApplication::platformName() == "offscreen") return form.grab();
    const QRect frame = form.frameGeometry();
    return form.screen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height());
  };
  // A window not yet mapped or drawn shows as one flat colour.
  auto drawn = [](const QPixmap& picture) {
    const QImage image = picture.toImage();
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); y += 7) {
      for (int x = 0; x < image.width(); x += 7) colours.insert(image.pixel(x, y));
    }
    return colours.size() >= 8;
  };

  bool finished = false;
  QPixmap picture;
  QTimer poll;
  int tries = 0;
  QObject::connect(&poll, &QTimer::timeout, &app, [&] {
    picture = takePicture();
    if (drawn(picture)) app.quit();
    else if (++tries > 50) app.exit(4);
  });
  QObject::connect(&form.Runner(), &gui::TRunController::Finished, &app, [&] {
    finished = true;
    poll.start(200);
  });
  QTimer::singleShot(200, &form, [&] { form.StartBtnClick(); });
  QTimer::singleShot(30000, &app, [&] { app.exit(3); });
  const int status = app.exec();
  if (!finished) return Fail("the run did not finish");
  if (status != 0) return Fail("the window never showed on the screen");
  if (dialogs.Failed) return 1;
  const QString log = form.findChild<QPlainTextEdit*>("StmtEdit")->toPlainText();
  if (!log.contains(QString::fromUtf8("успешно"))) return Fail("the log tells of no volume made: " + log);
  return picture.save(output, "PNG") ? 0 : Fail("cannot write " + output);
}
