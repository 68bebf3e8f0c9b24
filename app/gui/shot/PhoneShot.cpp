// Takes a picture of the «На телефон» dialog for the documentation:
// zandora-phone-shot OUTPUT.png. The dialog serves two small volumes on the
// loopback address only, a phone's visit is played by Python's urllib, and
// the dialog draws itself once its log shows the visit.
#include <QApplication>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>
#include <fstream>

#include "app/gui/PhoneServeDialog.h"
#include "app/gui/Translations.h"

namespace {

// Returns the exit code, so that main can report and leave in one statement.
int Fail(const QString& what) {
  std::fprintf(stderr, "zandora-phone-shot: %s\n", what.toUtf8().constData());
  return 1;
}

bool Write(const QString& path, const std::string& bytes) {
  std::ofstream out(path.toStdString(), std::ios::binary);
  out << bytes;
  return bool(out);
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  gui::InstallQtTranslations();
  if (argc != 2) return Fail("нужен один параметр: файл PNG");

  QTemporaryDir dir;
  const QString midlets = dir.filePath("Midlets");
  // The folder and all in it go when dir is destroyed, on the early returns too.
  if (!dir.isValid() || !QDir().mkpath(midlets)) return Fail("временная папка не создана");
  for (const char* name : {"SkazkaOVetre", "SkazkaOVetre2"}) {
    // The signature and 18 zero bytes make the 22-byte end record that is a whole ZIP without
    // entries. The zeros need the counted constructor, since a literal would end at the first one.
    const std::string jar = std::string("PK\x05\x06", 4) + std::string(18, '\0');  // an empty archive
    // The size is taken from the jar just built, so the descriptor says 22 and agrees with the
    // file beside it.
    const std::string jad = std::string("MIDlet-Jar-Size: ") + std::to_string(jar.size()) +
                            "\r\nMIDlet-Jar-URL: " + name + ".jar\r\n";
    if (!Write(midlets + "/" + name + ".jar", jar) || !Write(midlets + "/" + name + ".jad", jad)) {
      return Fail("том не записан");
    }
  }

  serve::TServerOptions options;
  options.Port = 0;
  gui::TPhoneServeDialog dialog(midlets, {"SkazkaOVetre", "SkazkaOVetre2"},
                                {{"lo", "127.0.0.1", true}}, options);
  dialog.show();
  if (!dialog.IsServing()) return Fail("раздача не начата");

  // The empty path asks for the start page, then come the descriptor and the jar, as on a phone.
  // urlopen raises on an HTTP error, so the script stops there and its traceback lands in standard
  // error.
  const QString script =
      "import sys, urllib.request\n"
      "for path in ['', 'SkazkaOVetre.jad', 'SkazkaOVetre.jar']:\n"
      "    urllib.request.urlopen(sys.argv[1] + path, timeout=10).read()\n";
  QProcess phone;
  phone.start("python3", {"-c", script, dialog.Url()});
  QElapsedTimer clock;
  clock.start();
  auto* log = dialog.findChild<QPlainTextEdit*>("LogView");
  // The dialog lives in this thread, so its events have to be handled here for the log to change.
  // The clock ends the wait after 20 seconds if the line never comes.
  while (!log->toPlainText().contains(QString::fromUtf8("загрузил SkazkaOVetre.jar")) && clock.elapsed() < 20000) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  }
  // Gives the script time to end, so that its error text is complete for the message below.
  phone.waitForFinished(5000);
  // The loop also ends on timeout, so the log is asked again; it decides, not the script's exit
  // code.
  if (!log->toPlainText().contains(QString::fromUtf8("загрузил SkazkaOVetre.jar"))) {
    return Fail("телефон не загрузил том: " + QString::fromUtf8(phone.readAllStandardError()));
  }
  if (!dialog.grab().save(QString::fromLocal8Bit(argv[1]))) return Fail("снимок не сохранён");
  return 0;
}
