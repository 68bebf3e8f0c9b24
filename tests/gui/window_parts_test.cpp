// The window's parts that need no window: the reader's line layout for the
// preview, the JAR sizes as typed, the settings kept between runs, and the
// run controller's order of reports.
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>
#include <atomic>
#include <cerrno>
#include <optional>

#include <QComboBox>
#include <QLabel>

#include "app/gui/Dialogs.h"
#include "app/gui/PhoneLayout.h"
#include "app/gui/RunController.h"
#include "app/gui/SettingsForm.h"
#include "app/gui/WindowSettings.h"

namespace {

QString U(const char* utf8) { return QString::fromUtf8(utf8); }

// Page bytes from Latin text, with "|" for CR, "~" for the no-break space,
// "=" for the soft hyphen, ">" for the more-pages marker and "#" for the
// last-page marker.
std::vector<uint8_t> Page(const char* text) {
  std::vector<uint8_t> bytes;
  for (const char* c = text; *c; ++c) {
    switch (*c) {
      case '|': bytes.push_back(13); break;
      case '~': bytes.push_back(0xA0); break;
      case '=': bytes.push_back(0xAD); break;
      case '>': bytes.push_back(14); break;
      case '#': bytes.push_back(15); break;
      default: bytes.push_back(static_cast<uint8_t>(*c));
    }
  }
  return bytes;
}

// Every character 10 pixels wide (headings 12): a line of 50 pixels holds
// five; rows 10 high, headings 12, and room for rows rows.
gui::TPhoneMetrics Metrics(int rows = 100) {
  gui::TPhoneMetrics metrics;
  metrics.Plain = [](QChar) { return 10; };
  metrics.Bold = [](QChar) { return 12; };
  metrics.LineHeight = 10;
  metrics.HeadHeight = 12;
  metrics.Width = 50;
  metrics.Room = rows * 10;
  return metrics;
}

std::vector<QString> Lines(const gui::TPhoneScreen& screen) { return screen.Lines(); }

}  // namespace

class WindowPartsTest : public QObject {
  Q_OBJECT

 private slots:
  void ReaderBreaksLinesAsThePhone_data();
  void ReaderBreaksLinesAsThePhone();
  void ScreensFollowIntoTheNextPage();
  void HeadingsPicturesAndTheirHiddenCompanions();
  void SeamsChaptersAndPicturesAsTheReaderHasThem();
  void ReaderCharsAreThoseOfThePhone();
  void JarSizesAsTyped_data();
  void JarSizesAsTyped();
  void SettingsRoundTripAndBadValuesKeepDefaults();
  void ReportsArriveOnTheWindowsThreadInOrder();
};

void WindowPartsTest::ReaderBreaksLinesAsThePhone_data() {
  QTest::addColumn<QString>("page");
  QTest::addColumn<QStringList>("lines");
  auto row = [](const char* name, const char* page, QStringList lines) {
    QTest::newRow(name) << QString(page) << lines;
  };
  row("fits", "abc#", {"abc"});
  row("at the last blank that fits", "ab cde fgh#", {"ab", "cde", "fgh"});
  // A blank that does not fit ends the line itself: the word before it fits.
  row("a blank just past a full line", "ab cd efgh#", {"ab cd", "efgh"});
  row("the blank that breaks is dropped", "abcd efg#", {"abcd", "efg"});
  row("a word wider than the line is cut", "abcdefghijk#", {"abcde", "fghij", "k"});
  row("a blank at the line's start does not break", " abcdefg#", {" abcd", "efg"});
  // The blanks where a line breaks belong to neither line.
  row("the no-break space holds", "ab~cd ef#", {"ab cd", "ef"});
  row("CR ends a line", "ab|cd#", {"ab", "cd"});
  row("an empty line", "ab||cd#", {"ab", "", "cd"});
  row("a blank after the width", "abcde f#", {"abcde", "f"});
  // A soft hyphen breaks a word where it fits with the hyphen drawn, and is
  // never seen elsewhere; a word wider than the line breaks after a hyphen.
  row("at a soft hyphen", "ab cd=efgh#", {"ab", "cd-", "efgh"});
  row("a soft hyphen without room for its hyphen", "abcde=fg#", {"abcde", "fg"});
  row("a soft hyphen inside a row", "a=b cd#", {"ab cd"});
  row("an over-wide word after its hyphen", "abc-defghij#", {"abc-", "defgh", "ij"});
}

void WindowPartsTest::ReaderBreaksLinesAsThePhone() {
  QFETCH(QString, page);
  QFETCH(QStringList, lines);
  gui::TPhoneLayout layout({Page(page.toLatin1().constData())}, 1);
  const gui::TPhoneScreen screen = layout.Layout({1, 0}, Metrics());
  QStringList got;
  for (const QString& line : screen.Lines()) got << line;
  QCOMPARE(got, lines);
  QVERIFY(screen.AtEnd);
}

void WindowPartsTest::ScreensFollowIntoTheNextPage() {
  // Two rows a screen; the first page's marker leads into the second page,
  // and a page without its marker ends as if it had one.
  gui::TPhoneLayout layout({Page("aa|bb|cc>"), Page("dd|ee")}, 2);
  gui::TPhoneScreen screen = layout.Layout({1, 0}, Metrics(2));
  QCOMPARE(Lines(screen), (std::vector<QString>{"aa", "bb"}));
  QCOMPARE(screen.Next, (gui::TPhonePlace{1, 6}));
  screen = layout.Layout(screen.Next, Metrics(2));
  QCOMPARE(Lines(screen), (std::vector<QString>{"cc", "dd"}));
  QVERIFY(!screen.AtEnd);
  screen = layout.Layout(screen.Next, Metrics(2));
  QCOMPARE(Lines(screen), (std::vector<QString>{"ee"}));
  QVERIFY(screen.AtEnd);

  // A preview that keeps only the first page says where it stops.
  gui::TPhoneLayout first({Page("aa>")}, 5);
  screen = first.Layout({1, 0}, Metrics(3));
  QCOMPARE(Lines(screen), (std::vector<QString>{"aa"}));
  QVERIFY(screen.PagesMissing);
  QVERIFY(!screen.AtEnd);
}

void WindowPartsTest::HeadingsPicturesAndTheirHiddenCompanions() {
  // A bracket line is a heading (bold, its own width, no brackets); its
  // three numbered companions and an empty [[]] take no row; a bracket line
  // that names a picture of the midlet is that picture.
  QImage picture(40, 30, QImage::Format_RGB32);
  picture.fill(Qt::red);
  gui::TPhoneLayout layout(
      {Page("[[Ab cd]]|[[Ab cd]]1|[[Ab cd]]2|[[Ab cd]]3|[[]]|text|[[pic]]|end#")}, 1,
      [&](const QString& name) { return name == "pic.png" ? picture : QImage(); });
  const gui::TPhoneScreen screen = layout.Layout({1, 0}, Metrics());
  std::vector<QString> texts;
  std::vector<gui::TRowKind> kinds;
  std::vector<int> heights;
  for (const gui::TPhoneRow& row : screen.Rows) {
    texts.push_back(row.Text);
    kinds.push_back(row.Kind);
    heights.push_back(row.Height);
  }
  using K = gui::TRowKind;
  // "Ab cd" would fit one line of the plain font, not of the bold one.
  QCOMPARE(texts, (std::vector<QString>{"Ab", "cd", "text", "", "end"}));
  QCOMPARE(kinds, (std::vector<K>{K::rkHead, K::rkHead, K::rkText, K::rkPicture, K::rkText}));
  QCOMPARE(heights, (std::vector<int>{12, 12, 10, 30 + gui::kPhoneGap, 10}));
  QVERIFY(screen.AtEnd);

  // Rows stop where the room ends: two headings and the text line fill 34.
  gui::TPhoneMetrics tight = Metrics();
  tight.Room = 34;
  const gui::TPhoneScreen first = layout.Layout({1, 0}, tight);
  QCOMPARE(first.Lines(), (std::vector<QString>{"Ab", "cd", "text"}));
  QVERIFY(!first.AtEnd);
}

void WindowPartsTest::SeamsChaptersAndPicturesAsTheReaderHasThem() {
  // Index.txt of two pages: page 1 has the chapter "Chap" at offset 3 and
  // is cut inside a paragraph, glued or at a sentence's blank.
  const auto index = [](bool glued) {
    std::vector<uint8_t> b{'Z', 'I', 'X', '1', 0, 0, 0, 0, 2, 0, 1, 0, 12, 0, 5, 0, 1, 0, 3, 0, 4, 'C', 'h', 'a', 'p',
                           1, uint8_t(glued ? 1 : 0)};
    b[4] = static_cast<uint8_t>(b.size());
    return b;
  };
  const std::vector<std::vector<uint8_t>> pages{Page("ab|Chap|a b|>"), Page("c d e#")};
  for (const bool glued : {false, true}) {
    const std::optional<gui::TPhoneIndex> read = gui::ReadPhoneIndex(index(glued), 2);
    QVERIFY(read.has_value());
    QCOMPARE(read->Titles, (std::vector<QString>{"Chap"}));
    gui::TPhoneLayout layout(pages, 2, {}, *read);
    const gui::TPhoneScreen screen = layout.Layout({1, 0}, Metrics());
    // At a blank the rows go on as in "a b c d e"; glued as in "a bc d e".
    QCOMPARE(Lines(screen), glued ? (std::vector<QString>{"ab", "Chap", "a bc", "d e"})
                                  : (std::vector<QString>{"ab", "Chap", "a b c", "d e"}));
    QVERIFY(screen.Rows[1].Kind == gui::TRowKind::rkHead);
    QVERIFY(screen.Rows[0].Kind == gui::TRowKind::rkText);
    QVERIFY(screen.AtEnd);
  }
  // An index that does not fit its pages is not read.
  std::vector<uint8_t> damaged = index(true);
  damaged[4] += 1;
  QVERIFY(!gui::ReadPhoneIndex(damaged, 2).has_value());
  QVERIFY(!gui::ReadPhoneIndex(index(true), 3).has_value());

  // A picture higher than the screen is scaled down to it, its shape kept.
  QImage tall(100, 300, QImage::Format_RGB32);
  tall.fill(Qt::green);
  gui::TPhoneLayout pictured({Page("[[tall]]|x#")}, 1, [&](const QString& name) {
    return name == "tall.png" ? tall : QImage();
  });
  gui::TPhoneMetrics metrics = Metrics(10);
  metrics.ScreenWidth = 60;
  const gui::TPhoneScreen shown = pictured.Layout({1, 0}, metrics);
  QVERIFY(!shown.Rows.empty() && shown.Rows[0].Kind == gui::TRowKind::rkPicture);
  const QImage& fitted = shown.Rows[0].Picture;
  QCOMPARE(fitted.height(), 100 - gui::kPhoneGap);
  QVERIFY(fitted.width() <= 60 && std::abs(fitted.width() * 300 - fitted.height() * 100) <= 300);
  QCOMPARE(shown.Rows[0].Height, 100);
}

void WindowPartsTest::ReaderCharsAreThoseOfThePhone() {
  QCOMPARE(gui::ReaderChar(0xC0), QChar(0x0410));  // А
  QCOMPARE(gui::ReaderChar(0xFF), QChar(0x044F));  // я
  QCOMPARE(gui::ReaderChar(0xA8), QChar(0x0401));  // Ё
  QCOMPARE(gui::ReaderChar(0xB9), QChar(0x2116));  // №
  QCOMPARE(gui::ReaderChar(0xA0), QChar(' '));     // the no-break space shows as a blank
  QCOMPARE(gui::ReaderChar(0x98), QChar(' '));     // no character in cp1251
  QCOMPARE(gui::ReaderChar(0x09), QChar(' '));
  QCOMPARE(gui::ReaderChar('z'), QChar('z'));
}

// The size field of the settings reads as the command line's --max-jar-size
// does (the request's one grammar); the rows are a few of that grammar's own.
void WindowPartsTest::JarSizesAsTyped_data() {
  QTest::addColumn<QString>("typed");
  QTest::addColumn<qint64>("bytes");  // -1: refused
  QTest::newRow("bytes") << "65536" << qint64(65536);
  QTest::newRow("K with a blank") << "64 K" << qint64(64 * 1024);
  QTest::newRow("k") << "300k" << qint64(300 * 1024);
  QTest::newRow("Cyrillic К") << U("512 К") << qint64(512 * 1024);
  QTest::newRow("Cyrillic м") << U("1 м") << qint64(1 << 20);
  QTest::newRow("нет") << U("нет") << qint64(0);
  QTest::newRow("НЕТ") << U("НЕТ") << qint64(0);
  QTest::newRow("zero is no limit") << "0" << qint64(0);
  QTest::newRow("empty") << "" << qint64(-1);
  QTest::newRow("KB") << "300 KB" << qint64(-1);
  QTest::newRow("negative") << "-5" << qint64(-1);
  QTest::newRow("fraction") << "1.5 M" << qint64(-1);
  QTest::newRow("beyond 32 bits") << "4096 M" << qint64(-1);
}

void WindowPartsTest::JarSizesAsTyped() {
  QFETCH(QString, typed);
  QFETCH(qint64, bytes);
  class TNoDialogs : public gui::IDialogs {
    std::optional<QString> GetOpenFileName(QWidget*, const QString&, const QString&, const QStringList&) override {
      return std::nullopt;
    }
    std::optional<QString> GetExistingDirectory(QWidget*, const QString&, const QString&) override {
      return std::nullopt;
    }
    int ExecDialog(QDialog&) override { return 0; }
    void ShowError(QWidget*, const QString&) override {}
    bool Confirm(QWidget*, const QString&) override { return false; }
    void OpenInFileManager(const QString&, std::function<void(const QString&)>) override {}
    void WithdrawQuestion() override {}
  } dialogs;
  gui::TSettingsForm form(dialogs);
  gui::TWindowSettings settings;
  settings.OutputFolder = "/out";
  settings.MaxJarSize = 7;
  form.SetSettings(settings);
  auto* field = form.findChild<QComboBox*>("JarSizeBox");
  field->setCurrentText(typed);
  form.accept();
  const QString problem = form.findChild<QLabel*>("ProblemLabel")->text();
  if (bytes < 0) {
    // Refused in the grammar's own Russian words, the settings untouched.
    QVERIFY2(!form.TakeSettings(settings), qPrintable(typed));
    QCOMPARE(settings.MaxJarSize, uint64_t{7});
    QCOMPARE(problem, QString::fromStdString(book::ParseJarSizeText(typed.toStdString()).Error));
    QVERIFY2(!problem.isEmpty(), qPrintable(typed));
    return;
  }
  QVERIFY2(problem.isEmpty(), qPrintable(problem));
  QVERIFY2(form.TakeSettings(settings), qPrintable(typed));
  QCOMPARE(qint64(settings.MaxJarSize), bytes);
  // What the field shows for the size reads back the same.
  form.SetSettings(settings);
  QCOMPARE(field->currentText(), QString::fromStdString(book::JarSizeText(settings.MaxJarSize)));
  QVERIFY(form.TakeSettings(settings));
  QCOMPARE(qint64(settings.MaxJarSize), bytes);
}

void WindowPartsTest::SettingsRoundTripAndBadValuesKeepDefaults() {
  QTemporaryDir dir;
  QSettings store(dir.filePath("zandora.ini"), QSettings::IniFormat);
  gui::TWindowSettings settings;
  settings.BookFolder = U("/книги");
  settings.PictureFolder = "/pictures";
  settings.OutputFolder = "/out";
  settings.Encoding = "cp866";
  settings.Reflow = bookinput::TReflow::rfOn;
  settings.MaxJarSize = 1000;
  gui::SaveWindowSettings(store, settings);
  QSettings reread(dir.filePath("zandora.ini"), QSettings::IniFormat);
  const gui::TWindowSettings loaded = gui::LoadWindowSettings(reread, "/default");
  QCOMPARE(loaded.BookFolder, settings.BookFolder);
  QCOMPARE(loaded.PictureFolder, settings.PictureFolder);
  QCOMPARE(loaded.OutputFolder, settings.OutputFolder);
  QCOMPARE(loaded.Encoding, settings.Encoding);
  QVERIFY(loaded.Reflow == settings.Reflow);
  QCOMPARE(loaded.MaxJarSize, settings.MaxJarSize);
  // The size is kept as bytes, a number, not the words the field shows.
  QCOMPARE(reread.value("run/maxJarSize").toString(), QString("1000"));

  // The words earlier versions wrote still read.
  for (const auto& [old, bytes] : {std::pair<const char*, uint64_t>{"64 K", 64 * 1024},
                                   {"1 M", 1 << 20}, {"нет", 0}, {"300 K", 300 * 1024}}) {
    QSettings earlier(dir.filePath("earlier.ini"), QSettings::IniFormat);
    earlier.setValue("run/maxJarSize", U(old));
    QCOMPARE(gui::LoadWindowSettings(earlier, "/default").MaxJarSize, bytes);
  }

  // A file edited by hand, or by another version: what does not read keeps
  // its default.
  QSettings odd(dir.filePath("odd.ini"), QSettings::IniFormat);
  odd.setValue("run/encoding", "ebcdic");
  odd.setValue("run/reflow", "sometimes");
  odd.setValue("run/maxJarSize", "lots");
  const gui::TWindowSettings defaults = gui::LoadWindowSettings(odd, "/default");
  QCOMPARE(defaults.OutputFolder, QString("/default"));
  QCOMPARE(defaults.Encoding, QString("auto"));
  QVERIFY(defaults.Reflow == bookinput::TReflow::rfAuto);
  QCOMPARE(defaults.MaxJarSize, uint64_t{0});
}

void WindowPartsTest::ReportsArriveOnTheWindowsThreadInOrder() {
  gui::TRunController controller;
  std::atomic<QThread*> runThread{nullptr};
  controller.SetRunFunction([&](const book::TRunRequest& request, book::TRunEvents& events) {
    runThread = QThread::currentThread();
    std::vector<book::TBookResult> results;
    for (size_t i = 0; i < request.Books.size(); ++i) {
      const std::string name = request.Books[i].GivenName;
      events.Line(i, name + " 1");
      events.Progress(i, 0, 10, 1);
      // Progress faster than a window draws: a flood in the same volume is
      // thinned out; a new volume always comes through.
      for (int n = 0; n < 100000; ++n) events.Progress(i, n % 10, 10, 1);
      events.Progress(i, 5, 10, 2);
      book::TVolumeMade volume;
      volume.Name = name + "2";
      volume.Files = {"/out/Midlets/" + name + "2.jar", "/out/Midlets/" + name + "2.jad"};
      events.VolumeMade(i, volume);
      events.Line(i, name + " 2");
      book::TBookResult result;
      result.Status = name == "b" ? book::TRunStatus::rsFailed : book::TRunStatus::rsDone;
      if (name == "b") result.Error = {book::TErrorKind::ekNoSpace, ENOSPC, "b.jar", "диск полон", 10, 1};
      events.BookDone(i, result);
      results.push_back(result);
    }
    return results;
  });
  QStringList events;
  QList<QThread*> threads;
  auto note = [&](const QString& e) {
    events << e;
    threads << QThread::currentThread();
  };
  connect(&controller, &gui::TRunController::LineAdded, this,
          [&](int i, const QString& line) { note(QString("%1:%2").arg(i).arg(line)); });
  int flood = 0;
  connect(&controller, &gui::TRunController::ProgressChanged, this,
          [&](int i, quint64 done, quint64, int volume) {
            if (volume == 1 && done != 0) {
              ++flood;  // how many of the flood came through depends on the clock
              return;
            }
            note(QString("%1:p%2/%3").arg(i).arg(done).arg(volume));
          });
  connect(&controller, &gui::TRunController::VolumeMade, this, [&](int i, const book::TVolumeMade& volume) {
    note(QString("%1:made %2 %3").arg(i).arg(QString::fromStdString(volume.Name)).arg(volume.Files.size()));
  });
  connect(&controller, &gui::TRunController::BookFinished, this, [&](int i, const book::TBookResult& result) {
    note(QString("%1:end%2 kind%3 code%4")
             .arg(i)
             .arg(int(result.Status))
             .arg(int(result.Error.Kind))
             .arg(result.Error.Code));
  });
  QSignalSpy finished(&controller, &gui::TRunController::Finished);

  book::TRunRequest request;
  request.Books = {{"a.txt", "a"}, {"b.txt", "b"}};
  QVERIFY(controller.Start(request));
  QVERIFY(controller.IsRunning());
  QVERIFY(!controller.Start(request));  // one run at a time
  QVERIFY(finished.wait(5000));
  QVERIFY(!controller.IsRunning());
  QCOMPARE(finished.front().front().toBool(), false);

  QStringList expected;
  for (const char* book : {"a", "b"}) {
    const int i = book[0] - 'a';
    const bool failed = i == 1;
    expected << QString("%1:%2 1").arg(i).arg(book) << QString("%1:p0/1").arg(i)
             << QString("%1:p5/2").arg(i) << QString("%1:made %2 2").arg(i).arg(QString(book) + "2")
             << QString("%1:%2 2").arg(i).arg(book)
             << QString("%1:end%2 kind%3 code%4")
                    .arg(i)
                    .arg(int(failed ? book::TRunStatus::rsFailed : book::TRunStatus::rsDone))
                    .arg(int(failed ? book::TErrorKind::ekNoSpace : book::TErrorKind::ekNone))
                    .arg(failed ? ENOSPC : 0);
  }
  QCOMPARE(events, expected);
  QVERIFY2(flood < 2000, qPrintable(QString::number(flood)));
  QVERIFY(runThread.load() != nullptr);
  QVERIFY(runThread.load() != QThread::currentThread());
  for (QThread* thread : threads) QCOMPARE(thread, QThread::currentThread());

  // Nothing to convert is no run.
  QVERIFY(!controller.Start({}));
}

QTEST_MAIN(WindowPartsTest)
#include "window_parts_test.moc"
