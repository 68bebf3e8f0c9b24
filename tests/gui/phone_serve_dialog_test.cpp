// The «На телефон» dialog on the loopback address (never another one a
// packet could reach): the address shown, the QR code drawn, the requests
// logged, «Остановить», the choice of address, idleness, and the window's
// button that opens it after a run.
#include <QComboBox>
#include <QDialog>
#include <QImage>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QtTest>
#include <QFileInfo>
#include <QLineEdit>
#include <QThread>
#include <atomic>

#include "app/gui/ConvForm.h"
#include "app/gui/Dialogs.h"
#include "app/gui/PhoneServeDialog.h"
#include "tests/support/Loopback.h"
#include "tests/support/TestSupport.h"

namespace {

// Expected texts are Cyrillic UTF-8 literals, so they are decoded explicitly before being compared
// with a QString.
QString U(const char* utf8) { return QString::fromUtf8(utf8); }

// The dialog lists an entry as "address (interface)". The true flag adds the «только этот
// компьютер» suffix that the address choice test expects; the false one of kForeign adds nothing.
const platform::TNetAddress kLoopback{"lo", "127.0.0.1", true};
// An address of the documentation range, which no machine owns: binding to
// it fails without a packet sent anywhere.
const platform::TNetAddress kForeign{"eth9", "192.0.2.1", false};

// Port 0 lets the system pick a free port, so tests must read the real one back from the dialog's
// Url. The five-minute idle limit is far longer than the waits below, so a server does not end by
// idleness unless a test shortens it.
serve::TServerOptions TestOptions() {
  serve::TServerOptions options;
  options.Port = 0;
  options.ConnectionTimeout = 2;
  options.IdleTimeout = std::chrono::minutes(5);
  return options;
}

// Book and Book2 in folder/Midlets.
QString MakeVolumes(const QTemporaryDir& dir) {
  // The returned folder lies inside dir, so dir has to outlive the dialog that serves it. Each
  // test declares it first for that reason.
  const std::string midlets = dir.path().toStdString() + "/Midlets";
  for (const char* name : {"Book", "Book2"}) {
    // Each jar carries its own volume name in its content, so a response can be traced to the file
    // it came from.
    testsupport::WriteFile(midlets + "/" + name + ".jar", std::string("PK\x03\x04", 4) + " volume " + name);
    testsupport::WriteFile(midlets + "/" + name + ".jad", std::string("MIDlet-Jar-URL: ") + name + ".jar\r\n");
  }
  return QString::fromStdString(midlets);
}

uint16_t PortOf(const QString& url) {
  const QRegularExpressionMatch m = QRegularExpression("^http://127\\.0\\.0\\.1:(\\d+)/$").match(url);
  return m.hasMatch() ? static_cast<uint16_t>(m.captured(1).toUInt()) : 0;
}

// Widgets are found by object name here and throughout, so a renamed widget in the dialog must be
// renamed in these tests too.
QString LogText(gui::TPhoneServeDialog& dialog) {
  return dialog.findChild<QPlainTextEdit*>("LogView")->toPlainText();
}

// Answers nothing but ExecDialog, where it lets the test look at the dialog
// while it is open.
class TPhoneDialogs : public gui::IDialogs {
 public:
  std::optional<QString> GetOpenFileName(QWidget*, const QString&, const QString&, const QStringList&) override {
    return std::nullopt;
  }
  std::optional<QString> GetExistingDirectory(QWidget*, const QString&, const QString&) override {
    return std::nullopt;
  }
  int ExecDialog(QDialog& dialog) override {
    // Queued before exec, the zero timer fires once the dialog's event loop turns, so OnOpen sees
    // the dialog while it is running. The reject after it ends exec; without it the test would
    // hang in the modal loop.
    QTimer::singleShot(0, &dialog, [this, &dialog] {
      if (OnOpen) OnOpen(dialog);
      dialog.reject();
    });
    return dialog.exec();
  }
  // Kept instead of shown, so that a test can assert at its end that no error was raised.
  void ShowError(QWidget*, const QString& message) override { Errors << message; }
  bool Confirm(QWidget*, const QString&) override { return false; }
  void OpenInFileManager(const QString&, std::function<void(const QString&)> failed) override { failed(""); }

  // Called once per ExecDialog and may be left empty. A test replaces it between phases to change
  // what it observes.
  std::function<void(QDialog&)> OnOpen;
  QStringList Errors;
};

}  // namespace

// Each test builds its own folder and dialogs; only the settings folder is shared. Most checks
// pair what the dialog claims (IsServing, Url, the labels) with a real connection attempt to the
// port, so neither can be wrong unnoticed.
class PhoneServeDialogTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void ShowsTheAddressAndItsQrCode();
  void LogsEachRequestAsItComes();
  void StopEndsTheServerAndStartBringsItBack();
  void SeveralAddressesOfferAChoiceAndOnlyOneListens();
  void AnIdleServerStopsAndSaysWhy();
  void ClosingTheDialogStopsTheServer();
  void NothingToServeListensNowhere();
  void ATakenPortIsSaidAndAnotherOneChosen();
  void TheWindowOffersThePhoneAfterARun();

 private:
  QTemporaryDir SettingsDir;
};

// Qt Test runs this once before the other slots. Both calls must come before any default-format
// QSettings is created, so that user settings go to an INI file in the temporary folder and not to
// those of the person running the tests.
void PhoneServeDialogTest::initTestCase() {
  QSettings::setDefaultFormat(QSettings::IniFormat);
  QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, SettingsDir.path());
}

void PhoneServeDialogTest::ShowsTheAddressAndItsQrCode() {
  QTemporaryDir dir;
  gui::TPhoneServeDialog dialog(MakeVolumes(dir), {"Book", "Book2"}, {kLoopback}, TestOptions());
  // Children of a dialog that was never shown report isVisible() as false, so without this the
  // check that the address box is hidden would prove nothing.
  dialog.show();
  QVERIFY(QTest::qWaitForWindowExposed(&dialog));
  QVERIFY(dialog.IsServing());
  const uint16_t port = PortOf(dialog.Url());
  QVERIFY2(port != 0, qPrintable(dialog.Url()));
  QCOMPARE(dialog.findChild<QLabel*>("UrlLabel")->text(), dialog.Url());
  // One address: nothing to choose.
  QVERIFY(!dialog.findChild<QComboBox*>("AddressBox")->isVisible());

  // The code drawn is the address's, module by module, on white.
  auto* view = dialog.findChild<gui::TQrView*>("QrView");
  // The code is encoded again from the shown address and compared twice: as data, then as pixels.
  // The data alone would not reveal a drawing mistake such as swapped axes.
  const serve::TQrCode expected = serve::EncodeQr(dialog.Url().toStdString());
  QCOMPARE(view->Code().Dark, expected.Dark);
  const QImage picture = view->grab().toImage();
  const qreal ratio = picture.devicePixelRatio();
  // With modules at least two pixels wide, the sampled centre stays within its own module.
  QVERIFY(view->ModuleRect(0, 0).width() >= 2);
  for (int y = 0; y < expected.Size; ++y) {
    for (int x = 0; x < expected.Size; ++x) {
      // ModuleRect is in widget coordinates, while the grabbed image is in device pixels. At a
      // ratio of 2 the centre (10, 10) is read at pixel (20, 20).
      const QPoint centre = view->ModuleRect(x, y).center() * ratio;
      const bool dark = qGray(picture.pixel(centre)) < 128;
      QVERIFY2(dark == expected.At(x, y), qPrintable(QString("module %1,%2").arg(x).arg(y)));
    }
  }
  // The quiet zone is white.
  const QPoint outside = (view->ModuleRect(0, 0).topLeft() - QPoint(2, 2)) * ratio;
  QCOMPARE(qGray(picture.pixel(outside)), 255);
}

void PhoneServeDialogTest::LogsEachRequestAsItComes() {
  QTemporaryDir dir;
  gui::TPhoneServeDialog dialog(MakeVolumes(dir), {"Book", "Book2"}, {kLoopback}, TestOptions());
  const uint16_t port = PortOf(dialog.Url());
  QVERIFY(port != 0);
  const std::string jar = testsupport::LoopbackExchange(port, "GET /Book2.jar HTTP/1.0\r\n\r\n");
  // The blank line in the searched text pins the match to the start of the body, and "Book2" rules
  // out the other volume's jar.
  QVERIFY2(jar.find("\r\n\r\nPK\x03\x04 volume Book2") != std::string::npos, jar.c_str());
  QVERIFY(testsupport::LoopbackExchange(port, "GET /Secret.jar HTTP/1.0\r\n\r\n").starts_with("HTTP/1.1 404"));
  QVERIFY(testsupport::LoopbackExchange(port, "GET / HTTP/1.0\r\n\r\n").starts_with("HTTP/1.1 200"));
  // The log is polled with events being processed, since a line may appear only after the client
  // already has its answer.
  QTRY_VERIFY_WITH_TIMEOUT(LogText(dialog).contains(U("телефон 127.0.0.1 загрузил Book2.jar")), 5000);
  QTRY_VERIFY_WITH_TIMEOUT(LogText(dialog).contains(U("телефон 127.0.0.1: нет файла «/Secret.jar»")), 5000);
  QTRY_VERIFY_WITH_TIMEOUT(LogText(dialog).contains(U("телефон 127.0.0.1 открыл список книг")), 5000);
  // In the order they came, each after its time.
  const QStringList lines = LogText(dialog).split('\n');
  // One line for the start and one for each of the three requests: the jar, the 404 and the list.
  QCOMPARE(lines.size(), 4);
  QVERIFY(lines[0].contains(U("раздача начата: ") + dialog.Url()));
  QVERIFY(QRegularExpression("^\\d\\d:\\d\\d:\\d\\d ").match(lines[1]).hasMatch());
  QVERIFY(lines[1].endsWith(U("загрузил Book2.jar")));
  QVERIFY(lines[3].endsWith(U("открыл список книг")));
}

void PhoneServeDialogTest::StopEndsTheServerAndStartBringsItBack() {
  QTemporaryDir dir;
  gui::TPhoneServeDialog dialog(MakeVolumes(dir), {"Book"}, {kLoopback}, TestOptions());
  auto* stop = dialog.findChild<QPushButton*>("StopBtn");
  QCOMPARE(stop->text(), U("&Остановить"));
  // Read before the stop, because afterwards the dialog has no address from which to take the
  // port.
  const uint16_t port = PortOf(dialog.Url());
  QVERIFY(testsupport::LoopbackListens(port));
  QTest::mouseClick(stop, Qt::LeftButton);
  // Checked straight after the click with no waiting: stopping has to be complete, socket
  // included, when the click handler returns.
  QVERIFY(!dialog.IsServing());
  QVERIFY(!testsupport::LoopbackListens(port));
  QCOMPARE(dialog.findChild<QLabel*>("UrlLabel")->text(), U("—"));
  QCOMPARE(dialog.findChild<gui::TQrView*>("QrView")->Code().Size, 0);
  QVERIFY(LogText(dialog).endsWith(U("Раздача остановлена.")));
  QCOMPARE(stop->text(), U("За&пустить"));

  QTest::mouseClick(stop, Qt::LeftButton);
  QVERIFY(dialog.IsServing());
  // The port is read again, since with port 0 the restarted server may get a different one.
  QVERIFY(testsupport::LoopbackListens(PortOf(dialog.Url())));
}

void PhoneServeDialogTest::SeveralAddressesOfferAChoiceAndOnlyOneListens() {
  QTemporaryDir dir;
  // The first address is not this machine's: the dialog says so and the
  // person picks the other.
  gui::TPhoneServeDialog dialog(MakeVolumes(dir), {"Book"}, {kForeign, kLoopback}, TestOptions());
  dialog.show();
  auto* box = dialog.findChild<QComboBox*>("AddressBox");
  QVERIFY(box->isVisible());
  QCOMPARE(box->count(), 2);
  QCOMPARE(box->itemText(0), U("192.0.2.1 (eth9)"));
  QCOMPARE(box->itemText(1), U("127.0.0.1 (lo) — только этот компьютер"));
  // The failed first address is not silently replaced by the working second one; serving waits for
  // a choice.
  QVERIFY(!dialog.IsServing());
  QVERIFY(dialog.findChild<QLabel*>("StatusLabel")->text().startsWith(U("Раздача не начата: ")));

  dialog.ChooseAddress(1);
  QVERIFY(dialog.IsServing());
  const uint16_t first = PortOf(dialog.Url());
  QVERIFY(testsupport::LoopbackListens(first));
  // Choosing again moves the server: the old socket is closed first.
  dialog.ChooseAddress(1);
  QVERIFY(dialog.IsServing());
  const uint16_t second = PortOf(dialog.Url());
  QVERIFY(testsupport::LoopbackListens(second));
  // The system may hand out the same port again. In that case a listener on it is the new server,
  // so the old port is tested only when the two differ.
  if (second != first) QVERIFY(!testsupport::LoopbackListens(first));
  QVERIFY(LogText(dialog).contains(U("Раздача перенесена на другой адрес.")));
}

void PhoneServeDialogTest::AnIdleServerStopsAndSaysWhy() {
  QTemporaryDir dir;
  serve::TServerOptions options = TestOptions();
  options.IdleTimeout = std::chrono::milliseconds(300);
  gui::TPhoneServeDialog dialog(MakeVolumes(dir), {"Book"}, {kLoopback}, options);
  // Taken at once, while the 300 ms of idleness have not yet run out; after that the Url no longer
  // gives a port.
  const uint16_t port = PortOf(dialog.Url());
  QVERIFY(port != 0);
  QTRY_VERIFY_WITH_TIMEOUT(!dialog.IsServing(), 10000);
  // Waited for separately, so the status text may follow the end of serving rather than coincide
  // with it.
  QTRY_VERIFY_WITH_TIMEOUT(dialog.findChild<QLabel*>("StatusLabel")->text().contains(U("без запросов")), 5000);
  QVERIFY(!testsupport::LoopbackListens(port));
}

void PhoneServeDialogTest::ClosingTheDialogStopsTheServer() {
  QTemporaryDir dir;
  gui::TPhoneServeDialog dialog(MakeVolumes(dir), {"Book"}, {kLoopback}, TestOptions());
  dialog.show();
  const uint16_t port = PortOf(dialog.Url());
  QVERIFY(testsupport::LoopbackListens(port));
  QTest::mouseClick(dialog.findChild<QPushButton*>("CloseBtn"), Qt::LeftButton);
  QVERIFY(!dialog.isVisible());
  // The dialog object is still alive here, so it is the closing that ended the server and not the
  // destructor.
  QVERIFY(!dialog.IsServing());
  QVERIFY(!testsupport::LoopbackListens(port));
}

void PhoneServeDialogTest::NothingToServeListensNowhere() {
  QTemporaryDir dir;
  // The folder holds Book and Book2 but no Gone: what is served follows the list of names, not
  // whatever lies in the folder.
  gui::TPhoneServeDialog dialog(MakeVolumes(dir), {"Gone"}, {kLoopback}, TestOptions());
  QVERIFY(!dialog.IsServing());
  QVERIFY(dialog.Url().isEmpty());
  QVERIFY(dialog.findChild<QLabel*>("StatusLabel")->text().contains(U("Раздавать нечего")));
  QVERIFY(LogText(dialog).contains(U("«Gone.jad»")));
  // Unlike with a taken port, where the same button stays usable for another try.
  QVERIFY(!dialog.findChild<QPushButton*>("StopBtn")->isEnabled());
  // Here the volumes exist but the address list is empty, which must be told as a different
  // reason.
  gui::TPhoneServeDialog none(MakeVolumes(dir), {"Book"}, {}, TestOptions());
  QVERIFY(!none.IsServing());
  QVERIFY(none.findChild<QLabel*>("StatusLabel")->text().contains(U("нет сетевого адреса")));
}

void PhoneServeDialogTest::ATakenPortIsSaidAndAnotherOneChosen() {
  QTemporaryDir dir;
  const QString midlets = MakeVolumes(dir);
  // A first dialog holds the port the second one is told to use.
  gui::TPhoneServeDialog holder(midlets, {"Book"}, {kLoopback}, TestOptions());
  const uint16_t taken = PortOf(holder.Url());
  QVERIFY(taken != 0);
  serve::TServerOptions options = TestOptions();
  options.Port = taken;
  gui::TPhoneServeDialog dialog(midlets, {"Book"}, {kLoopback}, options);
  dialog.show();
  // Never a silent move to a port nobody chose.
  QVERIFY(!dialog.IsServing());
  const QString status = dialog.findChild<QLabel*>("StatusLabel")->text();
  QVERIFY2(status.contains(U("Порт %1 занят").arg(taken)), qPrintable(status));
  auto* anyPort = dialog.findChild<QPushButton*>("AnyPortBtn");
  auto* stop = dialog.findChild<QPushButton*>("StopBtn");
  QVERIFY(anyPort->isVisible());
  QCOMPARE(stop->text(), U("За&пустить"));

  // Another try on the same port fails the same way while it is held...
  QTest::mouseClick(stop, Qt::LeftButton);
  QVERIFY(!dialog.IsServing());
  QVERIFY(anyPort->isVisible());
  // ...and once it is free, the same port is served.
  holder.StopBtnClick();
  QTest::mouseClick(stop, Qt::LeftButton);
  QVERIFY(dialog.IsServing());
  QCOMPARE(PortOf(dialog.Url()), taken);
  QVERIFY(!anyPort->isVisible());

  // «Другой порт» takes any free one and the log says why.
  QTest::mouseClick(stop, Qt::LeftButton);
  // The same toggle now starts the holder again. Its own options still say port 0, so it may land
  // on another port, which is why the number is read anew below.
  holder.StopBtnClick();
  QVERIFY(holder.IsServing());
  const uint16_t retaken = PortOf(holder.Url());
  options.Port = retaken;
  gui::TPhoneServeDialog second(midlets, {"Book"}, {kLoopback}, options);
  second.show();
  QVERIFY(!second.IsServing());
  QTest::mouseClick(second.findChild<QPushButton*>("AnyPortBtn"), Qt::LeftButton);
  QVERIFY(second.IsServing());
  QVERIFY(PortOf(second.Url()) != retaken);
  QVERIFY(testsupport::LoopbackListens(PortOf(second.Url())));
  QVERIFY(LogText(second).contains(U("(порт %1 был занят)").arg(retaken)));
  QVERIFY(!second.findChild<QPushButton*>("AnyPortBtn")->isVisible());
}

void PhoneServeDialogTest::TheWindowOffersThePhoneAfterARun() {
  QTemporaryDir programDir;
  TPhoneDialogs dialogs;
  gui::TConvForm form(dialogs, programDir.path().toStdString());
  // Replaces the source of addresses, so the window serves on loopback whatever networks the
  // machine has.
  form.SetPhoneAddresses([] { return std::vector<platform::TNetAddress>{kLoopback}; });
  auto* phone = form.findChild<QToolButton*>("PhoneBtn");
  QVERIFY(phone);
  QVERIFY(!phone->isEnabled());  // nothing made yet, nothing offered

  // A run that makes one volume of the name given, and tells it as the real
  // one does; it waits until the test lets it go.
  std::atomic<bool> release{true};
  std::atomic<bool> started{false};
  form.Runner().SetRunFunction([&](const book::TRunRequest& request, book::TRunEvents& events) {
    started = true;
    while (!release.load()) QThread::msleep(1);
    // The name typed into BookNameEdit arrives here, which lets the test tell the two runs'
    // volumes apart.
    const std::string name = request.Books.front().GivenName;
    const std::string midlets = request.WorkDir + "/Midlets/";
    testsupport::WriteFile(midlets + name + ".jar", "PK\x03\x04 made");
    testsupport::WriteFile(midlets + name + ".jad", "MIDlet-Jar-URL: " + name + ".jar\r\n");
    book::TVolumeMade volume;
    volume.Name = name;
    volume.Files = {midlets + name + ".jar", midlets + name + ".jad"};
    // The volume is reported first and the book's result after it, both under index 0, the only
    // book given to SetBooks.
    events.VolumeMade(0, volume);
    book::TBookResult result;
    result.Status = book::TRunStatus::rsDone;
    result.Name = name;
    result.Volumes = {volume};
    events.BookDone(0, result);
    return std::vector<book::TBookResult>{result};
  });
  const std::string book = programDir.path().toStdString() + "/book.txt";
  testsupport::WriteFile(book, "text");
  form.SetBooks({QString::fromStdString(book)});
  auto* name = form.findChild<QLineEdit*>("BookNameEdit");
  // Created before the first start so that no signal is missed. Each wait needs a new emission, so
  // the first run's signal cannot satisfy the second wait.
  QSignalSpy finished(&form.Runner(), &gui::TRunController::Finished);
  name->setText("Earlier");
  form.StartBtnClick();
  QVERIFY(finished.wait(10000));
  QVERIFY(phone->isEnabled());

  // While the next run goes, nothing is offered: the earlier set may be
  // the one being replaced.
  release = false;
  // Still true from the first run; without the reset, the wait below would pass before the second
  // run had begun.
  started = false;
  name->setText("Latest");
  form.StartBtnClick();
  QTRY_VERIFY(started.load());
  QVERIFY(!phone->isEnabled());
  int opened = 0;
  dialogs.OnOpen = [&](QDialog&) { ++opened; };
  // Called directly, since a disabled button swallows mouse clicks: the handler itself must refuse
  // during a run.
  form.PhoneBtnClick();
  QCOMPARE(opened, 0);
  release = true;
  QVERIFY(finished.wait(10000));
  QVERIFY(phone->isEnabled());

  // Afterwards: exactly what this run made, not the earlier run's volume,
  // which still lies in the folder.
  QVERIFY(QFileInfo::exists(programDir.filePath("Midlets/Earlier.jad")));
  QString url;
  std::string latest, earlier;
  dialogs.OnOpen = [&](QDialog& dialog) {
    // The cast throws if the window opened any other kind of dialog.
    auto& phoneDialog = dynamic_cast<gui::TPhoneServeDialog&>(dialog);
    // Results go to outer variables and are checked after the dialog has closed, because a failed
    // QVERIFY inside the lambda would leave only the lambda, not the test.
    url = phoneDialog.Url();
    latest = testsupport::LoopbackExchange(PortOf(url), "GET /Latest.jad HTTP/1.0\r\n\r\n");
    earlier = testsupport::LoopbackExchange(PortOf(url), "GET /Earlier.jad HTTP/1.0\r\n\r\n");
    QTRY_VERIFY_WITH_TIMEOUT(LogText(phoneDialog).contains(U("загрузил Latest.jad")), 5000);
  };
  // Returns only when the dialog has been rejected, so url, latest and earlier are filled in by
  // the next line.
  QTest::mouseClick(phone, Qt::LeftButton);
  QVERIFY2(PortOf(url) != 0, qPrintable(url));
  QVERIFY2(latest.find("MIDlet-Jar-URL: " + url.toStdString() + "Latest.jar") != std::string::npos, latest.c_str());
  QVERIFY2(earlier.find(" 404 ") != std::string::npos, earlier.c_str());
  QVERIFY(!testsupport::LoopbackListens(PortOf(url)));  // gone with the dialog
  QVERIFY(dialogs.Errors.isEmpty());
}

QTEST_MAIN(PhoneServeDialogTest)
#include "phone_serve_dialog_test.moc"
