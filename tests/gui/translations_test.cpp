// Qt's own texts in Russian: the standard buttons, the file dialog and the
// chooser's buttons, whatever language the system asks for when Qt has no
// translation for it. Its own program, since a translator, once installed,
// holds for the whole application.
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QtTest>

#include "app/gui/DirectoryForm.h"
#include "app/gui/Translations.h"

class TranslationsTest : public QObject {
  Q_OBJECT

 private slots:
  void RussianByDefault();
};

void TranslationsTest::RussianByDefault() {
  // "C" and English have no translation of their own: Russian stands in.
  QCOMPARE(gui::InstallQtTranslations(QLocale::c()), QString("ru"));

  QDialogButtonBox buttons(QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Yes |
                           QDialogButtonBox::No);
  QCOMPARE(buttons.button(QDialogButtonBox::Cancel)->text(), QString::fromUtf8("Отмена"));
  QCOMPARE(buttons.button(QDialogButtonBox::Yes)->text().remove('&'), QString::fromUtf8("Да"));
  QCOMPARE(buttons.button(QDialogButtonBox::No)->text().remove('&'), QString::fromUtf8("Нет"));

  // The chooser's buttons are the toolkit's OK and Cancel in its language.
  gui::TDirectoryForm chooser;
  QCOMPARE(chooser.findChild<QPushButton*>("BitBtn2")->text(), QString::fromUtf8("Отмена"));
  QCOMPARE(chooser.findChild<QPushButton*>("BitBtn1")->text(),
           buttons.button(QDialogButtonBox::Ok)->text());

  // Qt's own file dialog (not the desktop's) speaks Russian too.
  QFileDialog dialog;
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  auto* box = dialog.findChild<QDialogButtonBox*>();
  QVERIFY(box);
  QCOMPARE(box->button(QDialogButtonBox::Cancel)->text(), QString::fromUtf8("Отмена"));
  QVERIFY(!box->button(QDialogButtonBox::Open)->text().contains("Open"));
}

QTEST_MAIN(TranslationsTest)
#include "translations_test.moc"
