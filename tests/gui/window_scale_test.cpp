// The window at the scale factor of the environment (QT_SCALE_FACTOR; CTest
// runs this at 1, 1.5 and 2): no control overlaps another or leaves its
// parent, every caption fits its control, the log takes at least half the
// window, and a larger window gives the room to the log and the fields.
#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QSettings>
#include <QTemporaryDir>
#include <QtMath>
#include <QtTest>

#include "app/gui/ConvForm.h"
#include "app/gui/Dialogs.h"
#include "app/gui/DirectoryForm.h"
#include "app/gui/Logo.h"

namespace {

class TNoDialogs : public gui::IDialogs {
 public:
  std::optional<QString> GetOpenFileName(QWidget*, const QString&, const QString&,
                                         const QStringList&) override {
    return std::nullopt;
  }
  std::optional<QString> GetExistingDirectory(QWidget*, const QString&, const QString&) override {
    return std::nullopt;
  }
  int ExecDialog(QDialog&) override { return QDialog::Rejected; }
  void ShowError(QWidget*, const QString&) override {}
  bool Confirm(QWidget*, const QString&) override { return false; }
  void OpenInFileManager(const QString&, std::function<void(const QString&)> failed) override {
    failed(QString::fromUtf8("нет файлового менеджера"));
  }
};

// The controls a person sees: every visible widget below window except the
// panel that only holds others and the inner parts of composite controls.
QList<QWidget*> Controls(QWidget& window) {
  QList<QWidget*> controls;
  for (QWidget* w : window.findChildren<QWidget*>()) {
    if (w->objectName().isEmpty() || !w->isVisible()) continue;
    if (w->objectName() == "Panel2") continue;
    controls << w;
  }
  return controls;
}

QRect InWindow(QWidget* w, QWidget& window) {
  return QRect(w->mapTo(&window, QPoint(0, 0)), w->size());
}

QString Caption(QWidget* w) {
  if (auto* label = qobject_cast<QLabel*>(w)) return label->text();
  if (auto* button = qobject_cast<QAbstractButton*>(w)) return button->text();
  return QString();
}

// No two controls share a pixel, each lies inside the window, and each
// caption, measured in its own font, fits its control: a label's text
// within the label, a button's within the button less its frame.
void CheckLayout(QWidget& window) {
  const QList<QWidget*> controls = Controls(window);
  QVERIFY(controls.size() > 5);
  for (QWidget* a : controls) {
    const QRect ra = InWindow(a, window);
    QVERIFY2(window.rect().contains(ra), qPrintable(a->objectName()));
    for (QWidget* b : controls) {
      if (a == b || a->isAncestorOf(b) || b->isAncestorOf(a)) continue;
      QVERIFY2(!ra.intersects(InWindow(b, window)),
               qPrintable(a->objectName() + " overlaps " + b->objectName()));
    }
    const QFontMetrics metrics(a->font());
    const QString caption = Caption(a).remove('&');
    if (caption.isEmpty()) continue;
    const int width = metrics.horizontalAdvance(caption);
    const QRect ink = metrics.tightBoundingRect(caption);
    if (qobject_cast<QLabel*>(a)) {
      QVERIFY2(width <= a->width(), qPrintable(a->objectName()));
      QVERIFY2(metrics.height() <= a->height(), qPrintable(a->objectName()));
    } else {
      // The style draws a frame of a few pixels on each side.
      QVERIFY2(std::max(width, ink.width()) + 4 <= a->width(),
               qPrintable(a->objectName() + QString(": %1 of %2").arg(width).arg(a->width())));
      QVERIFY2(metrics.height() <= a->height(), qPrintable(a->objectName()));
    }
    if (auto* edit = qobject_cast<QLineEdit*>(a)) {
      QVERIFY2(metrics.height() + 4 <= edit->height(), qPrintable(a->objectName()));
    }
  }
}

// The log's share of the window's client area.
double LogShare(QWidget& window) {
  const QSize log = window.findChild<QPlainTextEdit*>("StmtEdit")->size();
  return double(log.width()) * log.height() / (double(window.width()) * window.height());
}

}  // namespace

class WindowScaleTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void NothingClippedOrOverlapping();
  void LogTakesTheRoom();
  void LogoIsTheReadersIcon();
  void ALargerWindowGrowsTheLog();
  void ChooserHasRoomForItsControls();

 private:
  QTemporaryDir SettingsDir;
};

void WindowScaleTest::initTestCase() {
  QSettings::setDefaultFormat(QSettings::IniFormat);
  QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, SettingsDir.path());
}

void WindowScaleTest::NothingClippedOrOverlapping() {
  TNoDialogs dialogs;
  gui::TConvForm form(dialogs, SettingsDir.path().toStdString());
  form.show();
  QVERIFY(QTest::qWaitForWindowExposed(&form));
  // The factor asked for is the one in force.
  const qreal asked = qEnvironmentVariable("QT_SCALE_FACTOR", "1").toDouble();
  QCOMPARE(form.devicePixelRatio(), asked);
  CheckLayout(form);
  // Every control is also drawn: the window renders at the factor.
  const QPixmap picture = form.grab();
  QCOMPARE(picture.size(), form.size() * asked);
}

void WindowScaleTest::LogTakesTheRoom() {
  TNoDialogs dialogs;
  gui::TConvForm form(dialogs, SettingsDir.path().toStdString());
  form.show();
  QVERIFY(QTest::qWaitForWindowExposed(&form));
  QCOMPARE(form.size(), gui::kConvFormClientSize);
  QVERIFY2(LogShare(form) >= 0.5, qPrintable(QString::number(LogShare(form))));
  // Some twenty lines of the log show at once.
  auto* log = form.findChild<QPlainTextEdit*>("StmtEdit");
  QVERIFY(log->viewport()->height() >= 20 * QFontMetrics(log->font()).lineSpacing());
}

void WindowScaleTest::LogoIsTheReadersIcon() {
  // The icon at the reader's own size is the reader's Veldo.png, pixel for
  // pixel (where the build drew it), and at twice the size each pixel twice.
  const QImage small = gui::LogoImage(1);
  const QImage twice = gui::LogoImage(2);
  QCOMPARE(small.size(), QSize(24, 24));
  QCOMPARE(twice.size(), QSize(48, 48));
  for (int y = 0; y < 24; ++y) {
    for (int x = 0; x < 24; ++x) QCOMPARE(twice.pixel(2 * x + 1, 2 * y + 1), small.pixel(x, y));
  }
  const QString reader = QString(ZANDORA_BINARY_DIR) + "/reader/Veldo.png";
  if (!QFileInfo::exists(reader)) QSKIP("the reader was not built");
  const QImage veldo = QImage(reader).convertToFormat(QImage::Format_ARGB32);
  QCOMPARE(veldo.size(), small.size());
  for (int y = 0; y < 24; ++y) {
    for (int x = 0; x < 24; ++x) {
      const QRgb a = veldo.pixel(x, y), b = small.pixel(x, y);
      QVERIFY2(qAlpha(a) == qAlpha(b) && (qAlpha(a) == 0 || (a & 0xFFFFFF) == (b & 0xFFFFFF)),
               qPrintable(QString("%1,%2").arg(x).arg(y)));
    }
  }
}

void WindowScaleTest::ALargerWindowGrowsTheLog() {
  TNoDialogs dialogs;
  gui::TConvForm form(dialogs, SettingsDir.path().toStdString());
  form.show();
  QVERIFY(QTest::qWaitForWindowExposed(&form));
  auto* log = form.findChild<QPlainTextEdit*>("StmtEdit");
  auto* source = form.findChild<QLineEdit*>("NameEdit");
  const QSize logAtStart = log->size();
  const int sourceAtStart = source->width();
  form.resize(form.width() + 200, form.height() + 150);
  QTRY_COMPARE(log->size(), logAtStart + QSize(200, 150));
  QCOMPARE(source->width(), sourceAtStart + 200);
  CheckLayout(form);
  // As small as the layouts allow, every caption still whole.
  form.resize(form.minimumSizeHint());
  QTRY_COMPARE(form.size(), form.minimumSizeHint());
  CheckLayout(form);
}

void WindowScaleTest::ChooserHasRoomForItsControls() {
  gui::TDirectoryForm chooser;
  chooser.show();
  QVERIFY(QTest::qWaitForWindowExposed(&chooser));
  CheckLayout(chooser);
}

QTEST_MAIN(WindowScaleTest)
#include "window_scale_test.moc"
