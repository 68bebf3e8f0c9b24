/*
 * Draws a book's opening screens as a phone would, and lets the person page through them or jump
 * to a chapter. SetPreview builds a layout from the preview's pages; ShowScreen asks it for the
 * rows that start at the last place in Tops_, using measures TPhoneView takes from its current
 * font. Paging, chapter jumps and font changes alter Tops_ and then call ShowScreen, which hands
 * the rows to the view and settles which buttons work. While Layout_ is null no book is shown and
 * these methods return early.
 */
#include "app/gui/PreviewForm.h"

#include <QComboBox>
#include <QDir>
#include <QFontMetrics>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>
#include <map>
#include <optional>

namespace gui {
namespace {

QString EmptyTitle() { return QString::fromUtf8(" Просмотр книги"); }

// Phones of this screen size draw their small, medium and large system
// fonts at about these heights; DejaVu Sans is close to their sans faces.
constexpr int kFontPixels[] = {12, 14, 17};
// Both an index into kFontPixels and a row of FontBox: 1 means 14 pixels and the second caption.
constexpr int kDefaultFont = 1;  // the reader opens with the medium font

// index must be 0 to 2. The size is in pixels because a point size would change with the monitor's
// DPI and no longer fit the 240 x 320 screen.
QFont MakePhoneFont(int index) {
  QFont font("DejaVu Sans");
  font.setStyleHint(QFont::SansSerif);
  font.setPixelSize(kFontPixels[index]);
  return font;
}

}  // namespace

TPhoneView::TPhoneView(QWidget* parent) : QWidget(parent), Font_(MakePhoneFont(kDefaultFont)) {
  setObjectName("PhoneScreen");
  setFixedSize(kPhoneScreenSize);
}

// Lines_ is rebuilt in row order, so Lines_[i] is the text of Rows_[i]. The loop reads Rows_
// because rows has been moved from by then.
void TPhoneView::SetRows(std::vector<TPhoneRow> rows, const QString& notice) {
  Rows_ = std::move(rows);
  Lines_.clear();
  for (const TPhoneRow& row : Rows_) Lines_.push_back(row.Text);
  Notice_ = notice;
  update();
}

void TPhoneView::SetPhoneFont(const QFont& font) {
  Font_ = font;
  update();
}

QFont TPhoneView::BoldFont() const {
  QFont bold = Font_;
  bold.setBold(true);
  return bold;
}

// Must use the same fonts, margin and gap as paintEvent; if the two differ, lines overrun the
// margin or the foot of the screen.
TPhoneMetrics TPhoneView::Metrics() const {
  TPhoneMetrics metrics;
  const QFontMetrics plain(Font_), bold(BoldFont());
  // The font metrics are captured by value, because these functions are called after this method
  // has returned.
  metrics.Plain = [plain](QChar c) { return plain.horizontalAdvance(c); };
  metrics.Bold = [bold](QChar c) { return bold.horizontalAdvance(c); };
  // Heights include the gap below a row. Room therefore gets one gap back, as the last row needs
  // none under it, and it is kept at one line or more.
  metrics.LineHeight = plain.height() + kPhoneGap;
  metrics.HeadHeight = bold.height() + kPhoneGap;
  metrics.Width = kPhoneScreenSize.width() - 2 * PhoneMargin(kPhoneScreenSize.width());
  metrics.ScreenWidth = kPhoneScreenSize.width();
  // The reader's status line is off until the person turns it on.
  metrics.Room = std::max(metrics.LineHeight, kPhoneScreenSize.height() - 2 * kPhoneEdge + kPhoneGap);
  return metrics;
}

// y is the top of the current row. row.Height already holds the gap, so adding it lands on the
// next row.
void TPhoneView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), Qt::white);
  painter.setPen(Qt::black);
  const int w = width();
  const int margin = PhoneMargin(w);
  const QFont bold = BoldFont();
  int y = kPhoneEdge;
  for (const TPhoneRow& row : Rows_) {
    if (row.Kind == TRowKind::rkPicture) {
      // Wider or higher than the screen: its middle shows.
      const int ph = row.Height - kPhoneGap;
      // The clip keeps a picture taller than its row from painting over its neighbours. A picture
      // 300 wide is drawn at x = (240 - 300) / 2 = -30 and loses 30 pixels on either side.
      painter.setClipRect(0, y, w, ph);
      painter.drawImage((w - row.Picture.width()) / 2, y + (ph - row.Picture.height()) / 2, row.Picture);
      // Left on, the clip would hide the rows below the picture.
      painter.setClipping(false);
    } else if (row.Kind == TRowKind::rkHead) {
      painter.setFont(bold);
      const QFontMetrics metrics(bold);
      // drawText takes the baseline, not the top of the text, hence the ascent added to y.
      painter.drawText((w - metrics.horizontalAdvance(row.Text)) / 2, y + metrics.ascent(), row.Text);
    } else {
      painter.setFont(Font_);
      painter.drawText(margin, y + QFontMetrics(Font_).ascent(), row.Text);
    }
    y += row.Height;
  }
  // y now stands below the last row, so the notice follows the text like one more line.
  if (!Notice_.isEmpty()) {
    painter.setFont(Font_);
    painter.drawText(margin, y + QFontMetrics(Font_).ascent(), Notice_);
  }
}

TPreviewForm::TPreviewForm(QWidget* parent) : QDialog(parent) {
  setObjectName("PreviewForm");
  setWindowTitle(EmptyTitle());

  Phone = new TPhoneView(this);
  FontBox = new QComboBox(this);
  FontBox->setObjectName("PhoneFontBox");
  // Keep the captions in the order of kFontPixels: the chosen row is passed to MakePhoneFont as
  // its index.
  FontBox->addItems({QString::fromUtf8("Мелкий"), QString::fromUtf8("Средний"),
                     QString::fromUtf8("Крупный")});
  FontBox->setCurrentIndex(kDefaultFont);
  auto* fontLabel = new QLabel(QString::fromUtf8("&Шрифт:"), this);
  fontLabel->setBuddy(FontBox);
  PrevBtn = new QToolButton(this);
  PrevBtn->setObjectName("PrevScreenBtn");
  PrevBtn->setText(QString::fromUtf8("◀ На&зад"));
  NextBtn = new QToolButton(this);
  NextBtn->setObjectName("NextScreenBtn");
  NextBtn->setText(QString::fromUtf8("&Вперёд ▶"));
  ChapterList = new QListWidget(this);
  ChapterList->setObjectName("ChapterList");
  auto* chaptersLabel = new QLabel(QString::fromUtf8("&Оглавление:"), this);
  chaptersLabel->setBuddy(ChapterList);
  Info = new QLabel(this);
  Info->setObjectName("PreviewInfo");
  Info->setWordWrap(true);

  // A thin case around the screen, outside its 240 x 320 pixels.
  auto* phoneCase = new QFrame(this);
  phoneCase->setFrameStyle(QFrame::Box | QFrame::Plain);
  phoneCase->setLineWidth(1);
  auto* inCase = new QVBoxLayout(phoneCase);
  inCase->setContentsMargins(1, 1, 1, 1);
  Phone->setParent(phoneCase);
  inCase->addWidget(Phone);

  auto* grid = new QGridLayout(this);
  grid->addWidget(phoneCase, 0, 0, 1, 4, Qt::AlignLeft | Qt::AlignTop);
  grid->addWidget(PrevBtn, 1, 0);
  grid->addWidget(NextBtn, 1, 1);
  grid->addWidget(fontLabel, 1, 2, Qt::AlignRight);
  grid->addWidget(FontBox, 1, 3);
  grid->addWidget(chaptersLabel, 2, 0, 1, 4);
  grid->addWidget(ChapterList, 3, 0, 1, 4);
  grid->addWidget(Info, 4, 0, 1, 4);
  // Row 3 is the chapter list, which takes the height gained when the window grows.
  grid->setRowStretch(3, 1);

  connect(PrevBtn, &QToolButton::clicked, this, [this] { PreviousScreen(); });
  connect(NextBtn, &QToolButton::clicked, this, [this] { NextScreen(); });
  // The list row serves as the chapter index, so the list must be filled from Preview_.Chapters in
  // order.
  connect(ChapterList, &QListWidget::itemActivated, this,
          [this](QListWidgetItem* item) { ShowChapter(ChapterList->row(item)); });
  // Connected after setCurrentIndex above, so choosing the default font does not run this. A box
  // with no selection reports -1, which would index outside kFontPixels.
  connect(FontBox, &QComboBox::currentIndexChanged, this, [this](int index) {
    if (index < 0) return;
    Phone->SetPhoneFont(MakePhoneFont(index));
    // The reader lays the screen out anew from its top for another font;
    // the screens before it are measured again when the person goes back.
    Tops_ = {Tops_.back()};
    ShowScreen();
  });
  SetMessage(QString());
}

void TPreviewForm::SetPreview(const TBookPreview& preview, const QString& title) {
  setWindowTitle(QString::fromUtf8(" Просмотр: ") + title);
  // A copy is kept because ShowChapter and ShowScreen need the chapter places and the number of
  // pages held after this call.
  Preview_ = preview;
  ChapterList->clear();
  if (!preview.Error.isEmpty()) {
    Layout_.reset();
    SetMessage(QString::fromUtf8("Просмотр не удался: ") + preview.Error);
    return;
  }
  // The reader lists Index.txt's chapters, whole, where the volume has one.
  TPhoneIndex index;
  // When the full index reads, its chapters replace those the preview came with. Titles and places
  // are refilled together, since row i of the list must match ChapterPlaces[i].
  if (const std::optional<TPhoneIndex> full = ReadPhoneIndex(preview.FullIndex, preview.PageCount)) {
    index = *full;
    Preview_.Chapters.clear();
    Preview_.ChapterPlaces.clear();
    for (size_t i = 0; i < index.Titles.size(); ++i) {
      Preview_.Chapters << index.Titles[i];
      Preview_.ChapterPlaces.emplace_back(index.ChapterPlaces[i].Page, index.ChapterPlaces[i].Offset);
    }
  }
  ChapterList->addItems(Preview_.Chapters);
  // No chapter stands behind this row: with ChapterPlaces empty, activating it makes
  // ShowChapter(0) return false. ChapterTitles returns its text as well.
  if (Preview_.Chapters.isEmpty()) ChapterList->addItem(QString::fromUtf8("(глав не найдено)"));
  // The book's own pictures go into the midlet beside those of the folder.
  std::map<QString, QImage> own;
  for (const bookinput::TBookPicture& picture : preview.BookPictures) {
    // A later picture of the same name replaces an earlier one; bytes that do not decode as PNG
    // leave a null image.
    own[QString::fromStdString(picture.Name)] =
        QImage::fromData(picture.Png.data(), static_cast<int>(picture.Png.size()), "PNG");
  }
  const QString folderPath = preview.PictureFolder;
  // Captured by value, so the lookup still works after this method returns. The book's pictures
  // win over files of the same name. An empty folder path gives a null image, since QDir would
  // take it for the current directory.
  TPictureLookup pictures = [own, folderPath](const QString& name) {
    if (const auto found = own.find(name); found != own.end()) return found->second;
    return folderPath.isEmpty() ? QImage() : QImage(QDir(folderPath).filePath(name));
  };
  Layout_ = std::make_unique<TPhoneLayout>(preview.Pages, preview.PageCount, pictures, index);
  Tops_ = {TPhonePlace{}};
  QString info = QString::fromUtf8("Первый том: страниц %1, глав %2.")
                     .arg(preview.PageCount)
                     .arg(Preview_.Chapters.size());
  if (preview.MoreVolumes) info += QString::fromUtf8(" Книга продолжится во втором томе.");
  Info->setText(info);
  ShowScreen();
}

// Preview_ and Tops_ keep their contents; the null Layout_ is what stops paging and chapter jumps
// until SetPreview makes a new one.
void TPreviewForm::SetMessage(const QString& text) {
  // Nothing of an earlier book stays beside a message about another one.
  Layout_.reset();
  ChapterList->clear();
  Phone->SetRows({}, QString());
  Info->setText(text);
  PrevBtn->setEnabled(false);
  NextBtn->setEnabled(false);
}

void TPreviewForm::Clear() {
  setWindowTitle(EmptyTitle());
  SetMessage(QString());
}

const std::vector<QString>& TPreviewForm::ScreenLines() const { return Phone->Lines(); }

QStringList TPreviewForm::ChapterTitles() const {
  QStringList titles;
  for (int i = 0; i < ChapterList->count(); ++i) titles << ChapterList->item(i)->text();
  return titles;
}

// Next_ comes from the last ShowScreen, measured with the font in use, so it is the place right
// after what is on the screen.
void TPreviewForm::NextScreen() {
  if (!Layout_ || AtLast_) return;
  Tops_.push_back(Next_);
  ShowScreen();
}

// The last place is the current screen, so going back takes two; popping a lone one would leave
// ShowScreen calling back() on an empty vector.
void TPreviewForm::PreviousScreen() {
  if (!Layout_ || Tops_.size() < 2) return;
  Tops_.pop_back();
  ShowScreen();
}

// The jump is added to Tops_, so going back returns to the screen it was made from. Pages count
// from 1: with 3 pages held, a chapter on page 3 opens, while one on page 4 leaves the screen as
// it was and is explained in Info.
bool TPreviewForm::ShowChapter(int index) {
  if (!Layout_ || index < 0 || index >= static_cast<int>(Preview_.ChapterPlaces.size())) return false;
  const auto [page, offset] = Preview_.ChapterPlaces[static_cast<size_t>(index)];
  if (page < 1 || page > static_cast<int>(Preview_.Pages.size())) {
    Info->setText(QString::fromUtf8("Глава «%1» лежит дальше первых страниц, что показывает просмотр.")
                      .arg(Preview_.Chapters.value(index)));
    return false;
  }
  // A title starts its line, so the screen starts at the title itself.
  Tops_.push_back({page, offset});
  ShowScreen();
  return true;
}

void TPreviewForm::ShowScreen() {
  if (!Layout_) return;
  const TPhoneScreen screen = Layout_->Layout(Tops_.back(), Phone->Metrics());
  Next_ = screen.Next;
  // A preview keeps only the first pages; it stops where they end.
  AtLast_ = screen.AtEnd || screen.PagesMissing ||
            (screen.Next.Page > static_cast<int>(Preview_.Pages.size()));
  // The notice marks the end of the book itself; a preview that merely runs out of pages turns
  // NextBtn off without it.
  Phone->SetRows(screen.Rows, screen.AtEnd ? QString::fromUtf8("Конец книги") : QString());
  PrevBtn->setEnabled(Tops_.size() > 1);
  NextBtn->setEnabled(!AtLast_);
}

}  // namespace gui
