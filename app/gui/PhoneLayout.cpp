#include "app/gui/PhoneLayout.h"

namespace gui {
namespace {

constexpr int kCr = 13;
constexpr int kNext = 14;  // the page file goes on in the next one
constexpr int kEnd = 15;   // the volume's last page ends here

// The characters of the bytes 0x80 to 0xBF as the reader decodes them.
constexpr char16_t kHigh[64] = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, 0x20AC, 0x2030, 0x0409,
    0x2039, 0x040A, 0x040C, 0x040B, 0x040F, 0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x0020, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, 0x0020,
    0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7, 0x0401, 0x00A9, 0x0404, 0x00AB,
    0x00AC, 0x00AD, 0x00AE, 0x0407, 0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6,
    0x00B7, 0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457};

}  // namespace

QChar ReaderChar(uint8_t byte) {
  if (byte >= 0xC0) return QChar(char16_t(0x0410 + byte - 0xC0));
  if (byte >= 0x80) return QChar(kHigh[byte - 0x80]);
  return byte < 0x20 ? QChar(' ') : QChar(char16_t(byte));
}

int PhoneRows(int height, int lineHeight) {
  const int rows = (height - 2 * kPhoneMargin + kPhoneGap) / lineHeight;
  return rows < 1 ? 1 : rows;
}

TPhoneLayout::TPhoneLayout(std::vector<std::vector<uint8_t>> pages, int pageCount,
                           TCharWidth charWidth)
    : Pages_(std::move(pages)), PageCount_(pageCount), CharWidth_(std::move(charWidth)) {}

int TPhoneLayout::At(int page, int i) const {
  const std::vector<uint8_t>& bytes = Pages_[static_cast<size_t>(page - 1)];
  if (i < static_cast<int>(bytes.size())) return bytes[static_cast<size_t>(i)];
  // Past the end of a page file that lacks its marker, the marker it should
  // have had, as the reader reads it.
  return page < PageCount_ ? kNext : kEnd;
}

int TPhoneLayout::LineEnd(int page, int from, int width, int& next) const {
  int w = 0;
  int blank = -1;
  for (int i = from;; ++i) {
    const int b = At(page, i);
    if (b == kCr) {
      next = i + 1;
      return i;
    }
    if (b == kNext || b == kEnd) {
      next = i;
      return i;
    }
    w += CharWidth_(ReaderChar(static_cast<uint8_t>(b)));
    if (w > width && i > from) {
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

TPhoneScreen TPhoneLayout::Layout(TPhonePlace top, int width, int rows) const {
  TPhoneScreen screen;
  int p = top.Page;
  int o = top.Offset;
  while (static_cast<int>(screen.Lines.size()) < rows) {
    if (p < 1 || p > static_cast<int>(Pages_.size())) {
      screen.PagesMissing = true;
      break;
    }
    const int b = At(p, o);
    if (b == kNext && p < PageCount_) {
      ++p;
      o = 0;
    } else if (b == kNext || b == kEnd) {
      screen.AtEnd = true;
      break;
    } else {
      int next = o;
      const int e = LineEnd(p, o, width, next);
      QString line;
      line.reserve(e - o);
      for (int i = o; i < e; ++i) line += ReaderChar(static_cast<uint8_t>(At(p, i)));
      screen.Lines.push_back(line);
      o = next;
    }
  }
  screen.Next = {p, o};
  return screen;
}

}  // namespace gui
