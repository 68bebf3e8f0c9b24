#include "app/gui/PhoneLayout.h"

#include <algorithm>
#include <optional>

#include "platform/CodePage.h"

namespace gui {
namespace {

constexpr int kCr = 13;
constexpr int kNext = 14;  // the page file goes on in the next one
constexpr int kEnd = 15;   // the volume's last page ends here
constexpr int kSoftHyphen = 0xAD;
// The longest line drawn as a chapter's heading, as the reader has it.
constexpr int kHeadLine = 160;

unsigned Le16(const std::vector<uint8_t>& b, size_t at) { return b[at] | unsigned(b[at + 1]) << 8; }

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

std::optional<TPhoneIndex> ReadPhoneIndex(const std::vector<uint8_t>& b, int pageCount) {
  if (b.size() < 12 || b[0] != 'Z' || b[1] != 'I' || b[2] != 'X' || b[3] != '1') return std::nullopt;
  const size_t size = Le16(b, 4) | size_t{Le16(b, 6)} << 16;
  const int pages = static_cast<int>(Le16(b, 8));
  const size_t count = Le16(b, 10);
  if (size != b.size() || pages != pageCount || 12 + 2 * size_t(pages) > size) return std::nullopt;
  TPhoneIndex index;
  size_t at = 12 + 2 * size_t(pages);
  for (size_t i = 0; i < count; ++i) {
    if (at + 5 > size || at + 5 + b[at + 4] > size) return std::nullopt;
    const int page = static_cast<int>(Le16(b, at));
    const int offset = static_cast<int>(Le16(b, at + 2));
    if (page < 1 || page > pages) return std::nullopt;
    QString title;
    for (size_t k = 0; k < b[at + 4]; ++k) title += ReaderChar(b[at + 5 + k]);
    // A bracket line's title without its brackets, as the reader shows it.
    if (title.startsWith("[[")) {
      title.remove(0, 2);
      if (title.endsWith("]]")) title.chop(2);
    }
    index.ChapterPlaces.push_back({page, offset});
    index.Titles.push_back(title.trimmed());
    at += 5 + b[at + 4];
  }
  const size_t bits = (size_t(pages) + 7) / 8;
  if (size - at == bits || (size - at == 2 * bits && bits > 0)) {
    for (int p = 0; p < pages; ++p) {
      index.Seams.push_back((b[at + size_t(p) / 8] >> (p % 8) & 1) != 0);
      index.Glued.push_back(size - at == 2 * bits && (b[at + bits + size_t(p) / 8] >> (p % 8) & 1) != 0);
    }
  }
  return index;
}

TPhoneLayout::TPhoneLayout(std::vector<std::vector<uint8_t>> pages, int pageCount, TPictureLookup pictures,
                           TPhoneIndex index)
    : Pages_(std::move(pages)), PageCount_(pageCount), Pictures_(std::move(pictures)), Index_(std::move(index)) {}

int TPhoneLayout::TextEnd(int page) const {
  const std::vector<uint8_t>& bytes = Pages_[static_cast<size_t>(page - 1)];
  int end = 0;
  while (end < static_cast<int>(bytes.size()) && bytes[size_t(end)] != kNext && bytes[size_t(end)] != kEnd) ++end;
  return end;
}

// Whether the page's last line goes on at the next page's start, as the
// reader joins it: a seam of the index, the next page held.
bool TPhoneLayout::Joined(int page) const {
  const size_t at = static_cast<size_t>(page - 1);
  if (at >= Index_.Seams.size() || !Index_.Seams[at] || page >= PageCount_ ||
      page >= static_cast<int>(Pages_.size())) {
    return false;
  }
  const int end = TextEnd(page);
  return end > 0 && Pages_[at][size_t(end - 1)] == kCr;
}

// Where the next page's first byte stands in the joined page: after the
// blank its last CR stood for, or on that CR where the cut was glued.
int TPhoneLayout::Join(int page) const {
  const int end = TextEnd(page);
  if (!Joined(page)) return end;
  return Index_.Glued[static_cast<size_t>(page - 1)] ? end - 1 : end;
}

int TPhoneLayout::At(int page, int i) const {
  if (Joined(page) && i >= TextEnd(page) - 1) {
    const int join = Join(page);
    if (i < join) return ' ';
    const std::vector<uint8_t>& next = Pages_[static_cast<size_t>(page)];
    return i - join < static_cast<int>(next.size()) ? next[size_t(i - join)] : kNext;
  }
  const std::vector<uint8_t>& bytes = Pages_[static_cast<size_t>(page - 1)];
  if (i >= 0 && i < static_cast<int>(bytes.size())) return bytes[static_cast<size_t>(i)];
  // Past the end of a page file that lacks its marker, the marker it should
  // have had, as the reader reads it.
  return page < PageCount_ ? kNext : kEnd;
}

bool TPhoneLayout::ChapterAt(int page, int i) const {
  if (Joined(page) && i >= Join(page)) i -= Join(page), ++page;
  return std::find(Index_.ChapterPlaces.begin(), Index_.ChapterPlaces.end(), TPhonePlace{page, i}) !=
         Index_.ChapterPlaces.end();
}

int TPhoneLayout::ParagraphStart(int page, int i) const {
  int j = i - 1;
  while (j >= 0 && At(page, j) != kCr) --j;
  return j + 1;
}

void TPhoneLayout::Paragraph(int page, int s, const TPhoneMetrics& metrics) {
  // A bracket line [[X]] is a heading, or the picture X (or X.png) when the
  // midlet holds one; its companions [[X]]1 to [[X]]3 and an empty [[]] are
  // hidden; a chapter's title line is a heading too; anything else is text.
  ParaKind_ = TParagraph::pkText;
  ParaStart_ = s;
  Bracketed_ = false;
  if (At(page, s) != '[' || At(page, s + 1) != '[') {
    int j = s;
    int b = At(page, j);
    while (b != kCr && b != kNext && b != kEnd && j - s <= kHeadLine) b = At(page, ++j);
    if (b == kCr && j > s && ChapterAt(page, s)) {
      ParaKind_ = TParagraph::pkHead;
      HeadEnd_ = ParaEnd_ = j;
    }
    return;
  }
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
  // Scaled down to the screen with its shape kept, nearest pixels, as a
  // MIDP 2.0 phone shows it.
  const int width = metrics.ScreenWidth > 0 ? metrics.ScreenWidth : metrics.Width;
  const int high = metrics.Room - kPhoneGap;
  if (!ParaImage_.isNull() && width > 0 && high > 0 && (ParaImage_.width() > width || ParaImage_.height() > high)) {
    ParaImage_ = ParaImage_.scaled(width, high, Qt::KeepAspectRatio, Qt::FastTransformation);
  }
  ParaKind_ = ParaImage_.isNull() ? TParagraph::pkHead : TParagraph::pkPicture;
  HeadEnd_ = j;
  Bracketed_ = true;
}

// The paragraph moves with a row into the next page, whose indices start by later.
void TPhoneLayout::Shift(int by) {
  ParaStart_ -= by;
  ParaEnd_ -= by;
  HeadEnd_ -= by;
}

int TPhoneLayout::LineEnd(int page, int from, const TCharWidth& width, int limit, int stop, int& next) const {
  int w = 0;
  int blank = -1;
  int hyphen = -1;
  const int dash = width(QChar('-'));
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
    if (b == kSoftHyphen) {
      // The line may end here, the soft hyphen on it drawn as a hyphen.
      if (w + dash <= limit && i > from) blank = i + 1;
      continue;
    }
    w += width(ReaderChar(static_cast<uint8_t>(b)));
    if (w > limit && i > from) {
      // A blank that does not fit ends the line itself: the word before it fits.
      int end = b == ' ' ? i : blank > from ? blank : hyphen > from ? hyphen : i;
      // Cut where it must, a soft hyphen just before the cut is not drawn.
      if (b != ' ' && blank <= from && hyphen <= from) {
        while (end > from + 1 && At(page, end - 1) == kSoftHyphen) --end;
      }
      next = end;
      while (At(page, next) == ' ' && next != stop) ++next;
      return end;
    }
    if (b == ' ') {
      blank = i;
    } else if (b == '-') {
      hyphen = i + 1;
    }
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
    if (from == ParaStart_ && Bracketed_) RowStart_ = from + 2;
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
  // The paragraph from its start, which a seam may have left on a page before.
  int s = ParagraphStart(p, o);
  int shift = 0;
  int q = p;
  for (; s == 0 && q > 1 && Joined(q - 1); --q) {
    shift += Join(q - 1);
    s = ParagraphStart(q - 1, Join(q - 1));
  }
  Paragraph(q, s, metrics);
  Shift(shift);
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
      Paragraph(p, 0, metrics);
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
      for (int i = RowStart_; i < RowEnd_; ++i) {
        const int c = At(p, i);
        // A soft hyphen shows only where it ends the row, as a hyphen.
        if (c != kSoftHyphen) row.Text += ReaderChar(static_cast<uint8_t>(c));
        else if (i == RowEnd_ - 1) row.Text += QChar('-');
      }
      row.Kind = ParaKind_ == TParagraph::pkHead      ? TRowKind::rkHead
                 : ParaKind_ == TParagraph::pkPicture ? TRowKind::rkPicture
                                                      : TRowKind::rkText;
      row.Height = h;
      if (row.Kind == TRowKind::rkPicture) row.Picture = ParaImage_;
      screen.Rows.push_back(std::move(row));
      used += h;
    }
    if (o > 0 && At(p, o - 1) == kCr) Paragraph(p, o, metrics);
    if (Joined(p) && o >= Join(p)) {
      // The row ran across the seam: the rest is the next page's.
      const int join = Join(p);
      o -= join;
      Shift(join);
      ++p;
    }
  }
  screen.Next = {p, o};
  return screen;
}

}  // namespace gui
