/*
 * Serves the volumes of one TServeSite to a phone from inside a modeless or modal dialog and
 * paints the address as a QR code. StartServing builds a new server for the chosen address, hooks
 * its callbacks, starts it and fills in the address, code and status; StopServing undoes that, and
 * ShowState then sets the buttons from what is left. The buttons, the address list and closing the
 * dialog all go through these two. Server callbacks arrive on other threads and reach the widgets
 * only as queued calls to the dialog.
 */
#include "app/gui/PhoneServeDialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFont>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTime>
#include <QVBoxLayout>

namespace gui {
namespace {

constexpr int kQuietZone = 4;  // modules of white around the code that readers need

QString U(const char* utf8) { return QString::fromUtf8(utf8); }
QString FromUtf8(const std::string& text) { return QString::fromStdString(text); }

// Whole minutes are told in minutes, anything else in seconds: 120000 ms gives 2 minutes, 90000 ms
// gives 90 seconds. Parts of a second are dropped first.
QString IdleText(std::chrono::milliseconds idle) {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(idle).count();
  if (seconds % 60 == 0) return U("%1 мин").arg(seconds / 60);
  return U("%1 с").arg(seconds);
}

}  // namespace

TQrView::TQrView(QWidget* parent) : QWidget(parent) {
  setMinimumSize(180, 180);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void TQrView::SetCode(serve::TQrCode code) {
  Code_ = std::move(code);
  update();
}

// The quiet zone counts on both sides: a code of 25 modules needs 33, so a 180 by 180 widget gives
// 180 / 33 = 5 pixels each. The floor of 1 keeps a code drawn, cut off at the edges, when the
// widget is too small. 0 means there is no code.
int TQrView::ModulePixels() const {
  const int side = Code_.Size + 2 * kQuietZone;
  return Code_.Size == 0 ? 0 : std::max(1, std::min(width(), height()) / side);
}

// Centres the code with its quiet zone. With 25 modules of 5 pixels in a width of 180, the white
// square is 165 wide and starts at 7, so module 0 starts at 7 + 4 * 5 = 27.
QRect TQrView::ModuleRect(int x, int y) const {
  const int unit = ModulePixels();
  const int side = (Code_.Size + 2 * kQuietZone) * unit;
  const QPoint origin((width() - side) / 2 + kQuietZone * unit, (height() - side) / 2 + kQuietZone * unit);
  return QRect(origin + QPoint(x * unit, y * unit), QSize(unit, unit));
}

void TQrView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  if (Code_.Size == 0) return;
  // Whole pixels per module: a reader needs crisp edges.
  const int unit = ModulePixels();
  const int side = (Code_.Size + 2 * kQuietZone) * unit;
  // White goes under the quiet zone too, whatever the window's colour; after that only dark
  // modules need painting.
  painter.fillRect(QRect((width() - side) / 2, (height() - side) / 2, side, side), Qt::white);
  for (int y = 0; y < Code_.Size; ++y) {
    for (int x = 0; x < Code_.Size; ++x) {
      if (Code_.At(x, y)) painter.fillRect(ModuleRect(x, y), Qt::black);
    }
  }
}

TPhoneServeDialog::TPhoneServeDialog(const QString& midletsDir, const QStringList& volumes,
                                     std::vector<platform::TNetAddress> addresses,
                                     serve::TServerOptions options, QWidget* parent, const QStringList& captions)
    : QDialog(parent), Addresses_(std::move(addresses)), Options_(std::move(options)) {
  setObjectName("PhoneServeDialog");
  setWindowTitle(U("На телефон"));
  std::vector<std::string> names;
  for (const QString& volume : volumes) names.push_back(volume.toStdString());
  Site_ = std::make_unique<serve::TServeSite>(midletsDir.toStdString(), names);
  // Captions pair with volumes by position. A shorter list leaves the remaining volumes without
  // one, and surplus captions are ignored.
  for (qsizetype i = 0; i < captions.size() && i < volumes.size(); ++i) {
    Site_->SetCaption(volumes[i].toStdString(), captions[i].toStdString());
  }

  auto* layout = new QVBoxLayout(this);
  auto* intro = new QLabel(U("Подключите телефон к той же сети, что и компьютер (например, к тому же Wi-Fi), "
                             "откройте в его браузере этот адрес или наведите камеру на код и выберите том:"),
                           this);
  intro->setWordWrap(true);
  layout->addWidget(intro);

  auto* addressRow = new QHBoxLayout;
  auto* addressLabel = new QLabel(U("&Сеть:"), this);
  AddressBox = new QComboBox(this);
  AddressBox->setObjectName("AddressBox");
  // Items keep the order of Addresses_, because StartServing and ChooseAddress use the box's index
  // as an index into it.
  for (const platform::TNetAddress& a : Addresses_) {
    QString text = FromUtf8(a.Address) + " (" + FromUtf8(a.Interface) + ")";
    if (a.Loopback) text += U(" — только этот компьютер");
    AddressBox->addItem(text);
  }
  addressLabel->setBuddy(AddressBox);
  addressRow->addWidget(addressLabel);
  addressRow->addWidget(AddressBox, 1);
  layout->addLayout(addressRow);
  // With one address there is nothing to choose.
  addressLabel->setVisible(Addresses_.size() > 1);
  // Even hidden, the box keeps its first item current, and StartServing reads the address from
  // there.
  AddressBox->setVisible(Addresses_.size() > 1);

  UrlLabel = new QLabel(this);
  UrlLabel->setObjectName("UrlLabel");
  QFont large = UrlLabel->font();
  large.setPointSizeF(large.pointSizeF() * 1.6);
  large.setBold(true);
  UrlLabel->setFont(large);
  UrlLabel->setAlignment(Qt::AlignCenter);
  UrlLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
  layout->addWidget(UrlLabel);

  QrView = new TQrView(this);
  QrView->setObjectName("QrView");
  layout->addWidget(QrView, 1);

  StatusLabel = new QLabel(this);
  StatusLabel->setObjectName("StatusLabel");
  StatusLabel->setWordWrap(true);
  layout->addWidget(StatusLabel);

  LogView = new QPlainTextEdit(this);
  LogView->setObjectName("LogView");
  LogView->setReadOnly(true);
  LogView->setMinimumHeight(90);
  layout->addWidget(LogView);

  auto* buttons = new QDialogButtonBox(this);
  StopBtn = buttons->addButton(U("&Остановить"), QDialogButtonBox::ActionRole);
  StopBtn->setObjectName("StopBtn");
  AnyPortBtn = buttons->addButton(U("&Другой порт"), QDialogButtonBox::ActionRole);
  AnyPortBtn->setObjectName("AnyPortBtn");
  AnyPortBtn->setVisible(false);
  QPushButton* closeBtn = buttons->addButton(U("&Закрыть"), QDialogButtonBox::RejectRole);
  closeBtn->setObjectName("CloseBtn");
  layout->addWidget(buttons);
  connect(StopBtn, &QPushButton::clicked, this, [this] { StopBtnClick(); });
  connect(AnyPortBtn, &QPushButton::clicked, this, [this] { AnyPortBtnClick(); });
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  // The activated signal comes only from the person's choice, so the setCurrentIndex call in
  // ChooseAddress does not call it again.
  connect(AddressBox, &QComboBox::activated, this, [this](int index) { ChooseAddress(index); });

  resize(420, 560);
  // Both this and StartServing write to the widgets, so they come after all of them are built.
  for (const std::string& problem : Site_->Problems()) AddLogLine(FromUtf8(problem));
  StartServing();
}

// Covers a dialog destroyed without being closed. The server's callbacks hold this, so it is
// stopped while the members still exist; the widgets are left alone.
TPhoneServeDialog::~TPhoneServeDialog() {
  if (Server_) Server_->Stop();
}

// Accepting and rejecting both end here. If the server has already stopped, StopServing returns at
// once and the earlier status stays.
void TPhoneServeDialog::done(int result) {
  StopServing(U("Раздача остановлена."));
  QDialog::done(result);
}

void TPhoneServeDialog::AddLogLine(const QString& line) {
  LogView->appendPlainText(QTime::currentTime().toString("HH:mm:ss ") + line);
}

void TPhoneServeDialog::StartServing() {
  if (IsServing()) return;
  if (Site_->Volumes().empty()) {
    StatusLabel->setText(U("Раздавать нечего: ни одного готового тома нет."));
    ShowState();
    return;
  }
  const int chosen = AddressBox->currentIndex();
  if (chosen < 0 || chosen >= static_cast<int>(Addresses_.size())) {
    StatusLabel->setText(U("У компьютера нет сетевого адреса: подключите его к сети."));
    ShowState();
    return;
  }
  // A copy, so that Options_.Port keeps the usual number for later messages while port 0 asks the
  // system for a free one.
  serve::TServerOptions options = Options_;
  if (AnyPort_) options.Port = 0;
  options.Address = Addresses_[static_cast<size_t>(chosen)].Address;

  // The callbacks come from the server's threads; what they show is posted
  // to the dialog, and a post that finds the dialog gone is dropped by Qt.
  Server_ = std::make_unique<serve::TPhoneServer>(*Site_);
  Server_->OnRequest = [this](const serve::TServeEvent& event) {
    const QString line = FromUtf8(serve::EventLine(event));
    QMetaObject::invokeMethod(this, [this, line] { AddLogLine(line); }, Qt::QueuedConnection);
  };
  // The server pointer is only compared, never followed, as that server may be gone when the post
  // runs. After StopServing or a restart it no longer matches, and the post does nothing.
  Server_->OnStopped = [this, server = Server_.get()](serve::TStopReason) {
    const QString why = U("Раздача остановлена: %1 без запросов.").arg(IdleText(Options_.IdleTimeout));
    // Only for the server that stopped: by the time the post arrives the
    // person may have started another.
    QMetaObject::invokeMethod(
        this, [this, server, why] { if (Server_.get() == server) StopServing(why); }, Qt::QueuedConnection);
  };
  PortTaken_ = false;
  if (!Server_->Start(options)) {
    // Any failure on a fixed port is treated as a taken one, which is why the text also mentions
    // the address. With port 0 the server's own error is shown instead.
    const bool fixedPort = options.Port != 0;
    // The usual port is taken (a second window, another server). Another
    // port works too, but it has to be typed on the phone: the person
    // chooses it, or frees the port and tries again.
    PortTaken_ = fixedPort;
    const QString line = fixedPort ? U("Порт %1 занят другой программой (или адрес недоступен). "
                                       "Нажмите «Другой порт», чтобы раздавать на любом свободном, "
                                       "или освободите порт и нажмите «Запустить».")
                                         .arg(options.Port)
                                   : U("Раздача не начата: ") + FromUtf8(Server_->Error());
    StatusLabel->setText(line);
    AddLogLine(fixedPort ? U("раздача не начата: ") + FromUtf8(Server_->Error()) : line);
    // Dropped only after its Error has been read, and before ShowState, which must find nothing
    // serving.
    Server_.reset();
    ShowState();
    return;
  }
  // Asked only after a successful start: with port 0 the number is not known earlier.
  Url_ = FromUtf8(Server_->BaseUrl()) + "/";
  QrView->SetCode(serve::EncodeQr(Url_.toStdString()));
  StatusLabel->setText(U("Идёт раздача: томов %1. Без запросов она остановится сама через %2.")
                           .arg(Site_->Volumes().size())
                           .arg(IdleText(Options_.IdleTimeout)));
  AddLogLine(U("раздача начата: ") + Url_ +
             (AnyPort_ && Options_.Port != 0 ? U(" (порт %1 был занят)").arg(Options_.Port) : QString()));
  ShowState();
}

// Tests Server_ rather than IsServing, so a server that stopped by itself is still cleared away
// along with its address and code.
void TPhoneServeDialog::StopServing(const QString& why) {
  if (!Server_) return;
  Server_->Stop();
  Server_.reset();
  Url_.clear();
  QrView->SetCode({});
  StatusLabel->setText(why);
  AddLogLine(why);
  ShowState();
}

// Call it after Server_ or PortTaken_ changes. With no volumes the start button stays disabled.
void TPhoneServeDialog::ShowState() {
  UrlLabel->setText(IsServing() ? Url_ : U("—"));
  StopBtn->setText(IsServing() ? U("&Остановить") : U("За&пустить"));
  StopBtn->setEnabled(IsServing() || !Site_->Volumes().empty());
  AnyPortBtn->setVisible(PortTaken_ && !IsServing());
}

// The choice lasts as long as the dialog: later starts, also on another address, use port 0 again.
void TPhoneServeDialog::AnyPortBtnClick() {
  AnyPort_ = true;
  StartServing();
}

void TPhoneServeDialog::StopBtnClick() {
  if (IsServing()) {
    StopServing(U("Раздача остановлена."));
  } else {
    StartServing();
  }
}

// Picking an address also starts serving when it was stopped, and picking the current one restarts
// the server.
void TPhoneServeDialog::ChooseAddress(int index) {
  if (index < 0 || index >= static_cast<int>(Addresses_.size())) return;
  AddressBox->setCurrentIndex(index);
  // Never two addresses at once: the old one is closed first.
  if (Server_) StopServing(U("Раздача перенесена на другой адрес."));
  StartServing();
}

}  // namespace gui
