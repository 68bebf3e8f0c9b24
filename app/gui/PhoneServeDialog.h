// «На телефон»: the dialog that serves the last run's volumes to a phone on
// the local network. It starts the server on the address chosen (the first
// one a phone can reach, or any other of the machine's), shows the address
// to type and its QR code, a line for each request, and stops the server
// with «Остановить», when it closes, or when nobody asked for a while.
#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <memory>
#include <vector>

#include "app/serve/PhoneServer.h"
#include "app/serve/QrCode.h"
#include "platform/NetInterfaces.h"

class QComboBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace gui {

// A QR code painted as dark modules on white, within its quiet zone, as
// large as the widget allows.
class TQrView : public QWidget {
 public:
  explicit TQrView(QWidget* parent = nullptr);
  void SetCode(serve::TQrCode code);
  const serve::TQrCode& Code() const { return Code_; }
  // The square of one module in widget coordinates (for the tests).
  QRect ModuleRect(int x, int y) const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  int ModulePixels() const;
  serve::TQrCode Code_;
};

class TPhoneServeDialog : public QDialog {
 public:
  // Serves volumes (names as the run logged them; captions, where given,
  // the title and volume each shows as on the phone's page) from midletsDir on the
  // first of addresses (none: nothing to listen on, said in the dialog),
  // with options for everything but the address; starts at once. When
  // options.Port is taken, the dialog says so and offers «Другой порт»
  // (any free one) or another try on the same port; it never moves to a
  // port the person did not see chosen.
  TPhoneServeDialog(const QString& midletsDir, const QStringList& volumes,
                    std::vector<platform::TNetAddress> addresses, serve::TServerOptions options,
                    QWidget* parent = nullptr, const QStringList& captions = {});
  // Stops the server.
  ~TPhoneServeDialog() override;

  bool IsServing() const { return Server_ && Server_->IsRunning(); }
  // The address shown, "http://192.168.1.23:8080/"; empty when not serving.
  QString Url() const { return Url_; }
  // Listens on the address of index in the list instead.
  void ChooseAddress(int index);
  // «Остановить», or «Запустить» again once stopped.
  void StopBtnClick();
  // «Другой порт»: serves on any free port, after the usual one was taken.
  void AnyPortBtnClick();

 protected:
  void done(int result) override;

 private:
  void StartServing();
  void StopServing(const QString& why);
  void AddLogLine(const QString& line);
  void ShowState();

  std::vector<platform::TNetAddress> Addresses_;
  serve::TServerOptions Options_;
  std::unique_ptr<serve::TServeSite> Site_;
  std::unique_ptr<serve::TPhoneServer> Server_;  // after Site_: it stops first
  QString Url_;
  bool AnyPort_ = false;  // the person chose a free port over options.Port
  bool PortTaken_ = false;  // the last start found options.Port taken

  QComboBox* AddressBox = nullptr;
  QLabel* UrlLabel = nullptr;
  TQrView* QrView = nullptr;
  QLabel* StatusLabel = nullptr;
  QPlainTextEdit* LogView = nullptr;
  QPushButton* StopBtn = nullptr;
  QPushButton* AnyPortBtn = nullptr;
};

}  // namespace gui
