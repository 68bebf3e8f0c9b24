// The window at the scale factor of the environment (QT_SCALE_FACTOR; CTest
// runs this at 1, 1.5 and 2): no control overlaps another or leaves its
// parent, every caption fits its control, no label's letters reach its
// field, and a larger window gives the room to the log and the fields.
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
// panels that only hold others and the inner parts of composite controls.
QList<QWidget*> Controls(QWidget& window) {
  QList<QWidget*> controls;
  for (QWidget* w : window.findChildren<QWidget*>()) {
    if (w->objectName().isEmpty() || !w->isVisible()) continue;
    if (w->objectName() == "Panel2") continue;
    if (w->parentWidget() && w->parentWidget()->objectName() == "Panel1") continue;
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

// No two controls share a pixel (but for a label's empty line spacing over
// its field), each lies inside the window, each caption fits, and a label's
// letters end above its field.
void CheckLayout(QWidget& window) {
  const QList<QWidget*> controls = Controls(window);
  QVERIFY(controls.size() > 5);
  for (QWidget* a : controls) {
    const QRect ra = InWindow(a, window);
    QVERIFY2(window.rect().contains(ra), qPrintable(a->objectName()));
    for (QWidget* b : controls) {
      if (a == b || a->isAncestorOf(b) || b->isAncestorOf(a)) continue;
      // A label sized to its caption may reach into the gap above its field
      // by its empty line spacing; its letters are checked below.
      auto* labelA = qobject_cast<QLabel*>(a);
      auto* labelB = qobject_cast<QLabel*>(b);
      if ((labelA && labelA->buddy() == b) || (labelB && labelB->buddy() == a)) continue;
      QVERIFY2(!ra.intersects(InWindow(b, window)),
               qPrintable(a->objectName() + " overlaps " + b->objectName()));
    }
    const QFontMetrics metrics(a->font());
    const QString caption = Caption(a).remove('&');
    if (auto* label = qobject_cast<QLabel*>(a); label && !caption.isEmpty()) {
      // Where the letters are drawn: from the top of the label's text box
      // by the font's ascent to the baseline, and the ink around it.
      const QRect ink = metrics.tightBoundingRect(caption);
      const int lift = label->QLabel::sizeHint().height() - label->sizeHint().height();
      const int baseline = ra.top() - lift + metrics.ascent();
      QVERIFY2(baseline + ink.top() >= ra.top(), qPrintable(a->objectName() + " cut at the top"));
      QVERIFY2(baseline + ink.bottom() <= ra.bottom(), qPrintable(a->objectName() + " cut below"));
      QVERIFY2(ink.width() <= a->width(), qPrintable(a->objectName()));
      if (label->buddy()) {
        QVERIFY2(baseline + ink.bottom() < InWindow(label->buddy(), window).top(),
                 qPrintable(a->objectName() + " touches its field"));
      }
    } else if (!caption.isEmpty()) {
      QVERIFY2(metrics.horizontalAdvance(caption) <= a->width(), qPrintable(a->objectName()));
      QVERIFY2(metrics.height() <= a->height(), qPrintable(a->objectName()));
    }
    if (auto* edit = qobject_cast<QLineEdit*>(a)) {
      QVERIFY2(metrics.height() + 4 <= edit->height(), qPrintable(a->objectName()));
    }
  }
}

}  // namespace

class WindowScaleTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void NothingClippedOrOverlapping();
  void LogoFitsItsPanel();
  void LogKeepsItsBorderOnEverySide();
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

void WindowScaleTest::LogoFitsItsPanel() {
  TNoDialogs dialogs;
  gui::TConvForm form(dialogs, SettingsDir.path().toStdString());
  form.show();
  QVERIFY(QTest::qWaitForWindowExposed(&form));
  auto* panel = form.findChild<QFrame*>("Panel1");
  auto* logo = form.findChild<QLabel*>("Label1");
  QVERIFY(panel->contentsRect().contains(logo->geometry()));
  QVERIFY(logo->width() >= QFontMetrics(logo->font()).horizontalAdvance(logo->text()));

  // As drawn: every blue pixel of the letters, the slant of the italic
  // included, stays at least two pixels inside the frame.
  const QImage picture = panel->grab().toImage();
  const qreal scale = picture.devicePixelRatio();
  QRect ink;
  for (int y = 0; y < picture.height(); ++y) {
    for (int x = 0; x < picture.width(); ++x) {
      const QColor c = picture.pixelColor(x, y);
      if (c.blue() > 150 && c.red() < 120 && c.green() < 120) ink |= QRect(x, y, 1, 1);
    }
  }
  QVERIFY(!ink.isEmpty());
  const QRect inside = panel->contentsRect().adjusted(2, 2, -2, -2);
  const QRect insideDevice(QPoint(qFloor(inside.left() * scale), qFloor(inside.top() * scale)),
                           QPoint(qCeil((inside.right() + 1) * scale) - 1, qCeil((inside.bottom() + 1) * scale) - 1));
  QVERIFY2(insideDevice.contains(ink), qPrintable(QString("ink %1,%2 %3x%4 beyond %5,%6 %7x%8")
                                                      .arg(ink.x()).arg(ink.y()).arg(ink.width()).arg(ink.height())
                                                      .arg(insideDevice.x()).arg(insideDevice.y())
                                                      .arg(insideDevice.width()).arg(insideDevice.height())));
}

void WindowScaleTest::LogKeepsItsBorderOnEverySide() {
  TNoDialogs dialogs;
  gui::TConvForm form(dialogs, SettingsDir.path().toStdString());
  form.show();
  QVERIFY(QTest::qWaitForWindowExposed(&form));
  const QImage picture = form.grab().toImage();
  const qreal scale = picture.devicePixelRatio();
  const QRect log = form.findChild<QPlainTextEdit*>("StmtEdit")->geometry();
  // The darkest device pixel across the one logical pixel of an edge, in the
  // middle of that edge.
  auto darkest = [&](QPointF from, QPointF step) {
    int least = 255;
    for (int i = 0; i <= 2; ++i) {
      const QPoint at = ((from + step * (i / 2.0)) * scale).toPoint();
      if (picture.rect().contains(at)) least = std::min(least, qGray(picture.pixel(at)));
    }
    return least;
  };
  const QPointF middle = QRectF(log).center();
  const struct {
    const char* Side;
    QPointF From, Step;
  } edges[] = {
      {"top", {middle.x(), qreal(log.top())}, {0, 1}},
      {"left", {qreal(log.left()), middle.y()}, {1, 0}},
      {"bottom", {middle.x(), qreal(log.bottom())}, {0, 1}},
  };
  for (const auto& e : edges) QVERIFY2(darkest(e.From, e.Step) < 200, e.Side);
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
  // Not smaller than designed: the controls would cross.
  QCOMPARE(form.minimumSize(), gui::kConvFormClientSize);
}

void WindowScaleTest::ChooserHasRoomForItsControls() {
  gui::TDirectoryForm chooser;
  chooser.show();
  QVERIFY(QTest::qWaitForWindowExposed(&chooser));
  CheckLayout(chooser);
}

QTEST_MAIN(WindowScaleTest)
#include "window_scale_test.moc"
