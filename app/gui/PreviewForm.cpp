#include "app/gui/PreviewForm.h"

#include <QComboBox>
#include <QFontMetrics>
#include <QGridLayout>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QToolButton>

namespace gui {
namespace {

// Phones of this screen size draw their small, medium and large system
// fonts at about these heights; DejaVu Sans is close to their sans faces.
constexpr int kFontPixels[] = {12, 14, 17};
constexpr int kDefaultFont = 1;  // the reader opens with the medium font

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

void TPhoneView::SetLines(std::vector<QString> lines, const QString& notice) {
  Lines_ = std::move(lines);
  Notice_ = notice;
  update();
}

void TPhoneView::SetPhoneFont(const QFont& font) {
  Font_ = font;
  update();
}

int TPhoneView::LineHeight() const { return QFontMetrics(Font_).height() + kPhoneGap; }

void TPhoneView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), Qt::white);
  painter.setFont(Font_);
  painter.setPen(Qt::black);
  const QFontMetrics metrics(Font_);
  int y = kPhoneMargin;
  auto draw = [&](const QString& line) {
    painter.drawText(kPhoneMargin, y + metrics.ascent(), line);
    y += LineHeight();
  };
  for (const QString& line : Lines_) draw(line);
  if (!Notice_.isEmpty()) draw(Notice_);
}

TPreviewForm::TPreviewForm(QWidget* parent) : QDialog(parent) {
  setObjectName("PreviewForm");
  setWindowTitle(QString::fromUtf8(" Просмотр книги"));

  Phone = new TPhoneView(this);
  FontBox = new QComboBox(this);
  FontBox->setObjectName("PhoneFontBox");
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

  auto* grid = new QGridLayout(this);
  grid->addWidget(Phone, 0, 0, 1, 4, Qt::AlignLeft | Qt::AlignTop);
  grid->addWidget(PrevBtn, 1, 0);
  grid->addWidget(NextBtn, 1, 1);
  grid->addWidget(fontLabel, 1, 2, Qt::AlignRight);
  grid->addWidget(FontBox, 1, 3);
  grid->addWidget(chaptersLabel, 2, 0, 1, 4);
  grid->addWidget(ChapterList, 3, 0, 1, 4);
  grid->addWidget(Info, 4, 0, 1, 4);
  grid->setRowStretch(3, 1);

  connect(PrevBtn, &QToolButton::clicked, this, [this] { PreviousScreen(); });
  connect(NextBtn, &QToolButton::clicked, this, [this] { NextScreen(); });
  connect(ChapterList, &QListWidget::itemActivated, this,
          [this](QListWidgetItem* item) { ShowChapter(ChapterList->row(item)); });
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
  Preview_ = preview;
  ChapterList->clear();
  if (!preview.Error.isEmpty()) {
    Layout_.reset();
    SetMessage(QString::fromUtf8("Просмотр не удался: ") + preview.Error);
    return;
  }
  ChapterList->addItems(preview.Chapters);
  if (preview.Chapters.isEmpty()) ChapterList->addItem(QString::fromUtf8("(глав не найдено)"));
  Layout_ = std::make_unique<TPhoneLayout>(
      preview.Pages, preview.PageCount,
      [this](QChar c) { return QFontMetrics(Phone->PhoneFont()).horizontalAdvance(c); });
  Tops_ = {TPhonePlace{}};
  QString info = QString::fromUtf8("Первый том: страниц %1, глав %2.")
                     .arg(preview.PageCount)
                     .arg(preview.Chapters.size());
  if (preview.MoreVolumes) info += QString::fromUtf8(" Книга продолжится во втором томе.");
  Info->setText(info);
  ShowScreen();
}

void TPreviewForm::SetMessage(const QString& text) {
  Layout_.reset();
  Phone->SetLines({}, QString());
  Info->setText(text);
  PrevBtn->setEnabled(false);
  NextBtn->setEnabled(false);
}

const std::vector<QString>& TPreviewForm::ScreenLines() const { return Phone->Lines(); }

QStringList TPreviewForm::ChapterTitles() const {
  QStringList titles;
  for (int i = 0; i < ChapterList->count(); ++i) titles << ChapterList->item(i)->text();
  return titles;
}

void TPreviewForm::NextScreen() {
  if (!Layout_ || AtLast_) return;
  Tops_.push_back(Next_);
  ShowScreen();
}

void TPreviewForm::PreviousScreen() {
  if (!Layout_ || Tops_.size() < 2) return;
  Tops_.pop_back();
  ShowScreen();
}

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
  const int width = kPhoneScreenSize.width() - 2 * kPhoneMargin;
  const int rows = PhoneRows(kPhoneScreenSize.height(), Phone->LineHeight());
  const TPhoneScreen screen = Layout_->Layout(Tops_.back(), width, rows);
  Next_ = screen.Next;
  // A preview keeps only the first pages; it stops where they end.
  AtLast_ = screen.AtEnd || screen.PagesMissing ||
            (screen.Next.Page > static_cast<int>(Preview_.Pages.size()));
  Phone->SetLines(screen.Lines, screen.AtEnd ? QString::fromUtf8("Конец книги") : QString());
  PrevBtn->setEnabled(Tops_.size() > 1);
  NextBtn->setEnabled(!AtLast_);
}

}  // namespace gui
