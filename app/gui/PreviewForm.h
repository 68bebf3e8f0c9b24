// The preview window: the book's first screens on a 240 x 320 phone screen,
// laid out by the reader's rules, and the chapters found in its first volume.
#pragma once

#include <QDialog>
#include <QFont>
#include <memory>
#include <vector>

#include "app/gui/BookPreview.h"
#include "app/gui/PhoneLayout.h"

class QComboBox;
class QLabel;
class QListWidget;
class QToolButton;

namespace gui {

// The phone's screen; logical pixels, as the phone's own.
inline constexpr QSize kPhoneScreenSize{240, 320};

class TPhoneView : public QWidget {
 public:
  explicit TPhoneView(QWidget* parent = nullptr);
  void SetRows(std::vector<TPhoneRow> rows, const QString& notice);
  void SetPhoneFont(const QFont& font);
  const QFont& PhoneFont() const { return Font_; }
  QFont BoldFont() const;
  // The reader's measures for this screen and font.
  TPhoneMetrics Metrics() const;
  const std::vector<QString>& Lines() const { return Lines_; }
  const std::vector<TPhoneRow>& Rows() const { return Rows_; }
  QSize sizeHint() const override { return kPhoneScreenSize; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QFont Font_;
  std::vector<TPhoneRow> Rows_;
  std::vector<QString> Lines_;
  QString Notice_;
};

class TPreviewForm : public QDialog {
 public:
  explicit TPreviewForm(QWidget* parent = nullptr);

  // Shows a preview of the book named title.
  void SetPreview(const TBookPreview& preview, const QString& title);
  // Shows that a preview is being made, or why none could be; the screen
  // and the chapters of an earlier preview go.
  void SetMessage(const QString& text);
  // Shows nothing, as before the first preview.
  void Clear();

  // The lines on the screen now, its rows, and the chapter titles listed.
  const std::vector<QString>& ScreenLines() const;
  const std::vector<TPhoneRow>& ScreenRows() const { return Phone->Rows(); }
  QStringList ChapterTitles() const;

  void NextScreen();
  void PreviousScreen();
  // Shows the screen that starts with chapter index, as the reader's
  // contents do; false when the preview does not hold its page.
  bool ShowChapter(int index);

 private:
  void ShowScreen();

  TPhoneView* Phone;
  QComboBox* FontBox;
  QToolButton* PrevBtn;
  QToolButton* NextBtn;
  QListWidget* ChapterList;
  QLabel* Info;

  TBookPreview Preview_;
  std::unique_ptr<TPhoneLayout> Layout_;
  std::vector<TPhonePlace> Tops_{TPhonePlace{}};  // the screens seen, the current one last
  TPhonePlace Next_;
  bool AtLast_ = true;
};

}  // namespace gui
