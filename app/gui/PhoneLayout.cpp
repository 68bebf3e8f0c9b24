#include "app/gui/PhoneLayout.h"

#include <algorithm>

#include "platform/CodePage.h"

namespace gui {
namespace {

constexpr int kCr = 13;
constexpr int kNext = 14;  // the page file goes on in the next one
constexpr int kEnd = 15;   // the volume's last page ends here

}  // namespace

QChar ReaderChar(uint8_t byte) {
  // The reader draws a blank for the control bytes, for the page's
  // unassigned 0x98 and for the no-break space.
  if (byte < 0x20 || byte == 0x98 || byte == 0xA0) return QChar(' ');
  return QChar(platform::AnsiChar(byte));
}

int PhoneMargin(int screenWidth) { return std::max(3, screenWidth / 40); }

std::vector<QString> TPhoneScreen::Lines() const {
  std::vector<QString> lines;
  for (const TPhoneRow& row : Rows) lines.push_back(row.Text);
  return lines;
}

TPhoneLayout::TPhoneLayout(std::vector<std::vector<uint8_t>> pages, int pageCount,
                           TPictureLookup pictures)
    : Pages_(std::move(pages)), PageCount_(pageCount), Pictures_(std::move(pictures)) {}

int TPhoneLayout::At(int page, int i) const {
  const std::vector<uint8_t>& bytes = Pages_[static_cast<size_t>(page - 1)];
  if (i >= 0 && i < static_cast<int>(bytes.size())) return bytes[static_cast<size_t>(i)];
  // Past the end of a page file that lacks its marker, the marker it should
  // have had, as the reader reads it.
  return page < PageCount_ ? kNext : kEnd;
}

int TPhoneLayout::ParagraphStart(int page, int i) const {
  int j = i - 1;
  while (j >= 0 && At(page, j) != kCr) --j;
  return j + 1;
}

void TPhoneLayout::Paragraph(int page, int s) {
  // A bracket line [[X]] is a heading, or the picture X (or X.png) when the
  // midlet holds one; its companions [[X]]1 to [[X]]3 and an empty [[]] are
  // hidden; anything else is text.
  ParaKind_ = TParagraph::pkText;
  ParaStart_ = s;
  if (At(page, s) != '[' || At(page, s + 1) != '[') return;
  int j = s + 2;
  int b = At(page, j);
  while (b != ']' && b != kCr && b != kNext && b != kEnd) b = At(page, ++j);
  if (b != ']' || At(page, j + 1) != ']') return;
  int k = j + 2;
  int c = At(page, k);
  const bool companion = c >= '1' && c <= '3';
  if (companion) c = At(page, ++k);
  if (c != kCr) return;
  ParaEnd_ = k;
  if (companion || j == s + 2) {
    ParaKind_ = TParagraph::pkHidden;
    return;
  }
  ParaImage_ = QImage();
  // Names in a midlet are ASCII; any other name is a heading only.
  QString name;
  bool ascii = true;
  for (int i = s + 2; i < j; ++i) {
    const int ch = At(page, i);
    if ((ch <= ' ' && i == s + 2) || ch >= 0x7F) ascii = false;
    name += QChar(char16_t(ch));
  }
  if (ascii && Pictures_) {
    ParaImage_ = Pictures_(name);
    if (ParaImage_.isNull() && !name.endsWith(".png")) ParaImage_ = Pictures_(name + ".png");
  }
  ParaKind_ = ParaImage_.isNull() ? TParagraph::pkHead : TParagraph::pkPicture;
  HeadEnd_ = j;
}

int TPhoneLayout::LineEnd(int page, int from, const TCharWidth& width, int limit, int stop,
                          int& next) const {
  int w = 0;
  int blank = -1;
  for (int i = from;; ++i) {
    const int b = At(page, i);
    if (b == kCr) {
      next = i + 1;
      return i;
    }
    if (b == kNext || b == kEnd || i == stop) {
      next = i;
      return i;
    }
    w += width(ReaderChar(static_cast<uint8_t>(b)));
    if (w > limit && i > from) {
      if (blank > from) {
        next = blank + 1;
        return blank;
      }
      next = i;
      return i;
    }
    if (b == ' ') blank = i;
  }
}

int TPhoneLayout::Row(int page, int from, const TPhoneMetrics& metrics) {
  RowStart_ = from;
  if (ParaKind_ == TParagraph::pkHidden || ParaKind_ == TParagraph::pkPicture) {
    RowEnd_ = from;
    Next_ = ParaEnd_ + 1;
    if (ParaKind_ == TParagraph::pkHidden) return 0;
    return std::min(ParaImage_.height() + kPhoneGap, metrics.Room);
  }
  if (ParaKind_ == TParagraph::pkHead) {
    // The brackets at a heading's start are not shown.
    if (from == ParaStart_) RowStart_ = from + 2;
    RowEnd_ = LineEnd(page, RowStart_, metrics.Bold, metrics.Width, HeadEnd_, Next_);
    if (Next_ >= HeadEnd_) Next_ = ParaEnd_ + 1;
    return metrics.HeadHeight;
  }
  RowEnd_ = LineEnd(page, from, metrics.Plain, metrics.Width, -1, Next_);
  return metrics.LineHeight;
}

TPhoneScreen TPhoneLayout::Layout(TPhonePlace top, const TPhoneMetrics& metrics) {
  TPhoneScreen screen;
  const int most = metrics.Room / std::max(1, std::min(metrics.LineHeight, metrics.HeadHeight)) + 1;
  int p = top.Page;
  int o = top.Offset;
  const int pagesHeld = static_cast<int>(Pages_.size());
  if (p < 1 || p > pagesHeld) {
    screen.PagesMissing = true;
    screen.Next = top;
    return screen;
  }
  Paragraph(p, ParagraphStart(p, o));
  int used = 0;
  while (static_cast<int>(screen.Rows.size()) < most) {
    const int b = At(p, o);
    if (b == kNext && p < PageCount_) {
      if (p + 1 > pagesHeld) {
        screen.PagesMissing = true;
        break;
      }
      ++p;
      o = 0;
      Paragraph(p, 0);
      continue;
    }
    if (b == kNext || b == kEnd) {
      screen.AtEnd = true;
      break;
    }
    const int h = Row(p, o, metrics);
    if (used + h > metrics.Room && !screen.Rows.empty()) break;
    o = Next_;
    if (h > 0) {
      TPhoneRow row;
      for (int i = RowStart_; i < RowEnd_; ++i) row.Text += ReaderChar(static_cast<uint8_t>(At(p, i)));
      row.Kind = ParaKind_ == TParagraph::pkHead      ? TRowKind::rkHead
                 : ParaKind_ == TParagraph::pkPicture ? TRowKind::rkPicture
                                                      : TRowKind::rkText;
      row.Height = h;
      if (row.Kind == TRowKind::rkPicture) row.Picture = ParaImage_;
      screen.Rows.push_back(std::move(row));
      used += h;
    }
    if (o > 0 && At(p, o - 1) == kCr) Paragraph(p, o);
  }
  screen.Next = {p, o};
  return screen;
}

}  // namespace gui
