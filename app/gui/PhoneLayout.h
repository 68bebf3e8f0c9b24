// The reader's layout of a page on the phone's screen, done here as the
// reader does it, so that the preview breaks lines where the phone will.
// Pages are the bytes of the page files Data1.txt, Data2.txt, ... (cp1251,
// lines ended by CR, 0x0E or 0x0F at the end).
#pragma once

#include <QChar>
#include <QString>
#include <cstdint>
#include <functional>
#include <vector>

namespace gui {

// The reader's screen margin and the gap it adds below each line.
inline constexpr int kPhoneMargin = 2;
inline constexpr int kPhoneGap = 2;

// The character the reader draws for a cp1251 byte; the no-break space and
// control bytes show as blanks.
QChar ReaderChar(uint8_t byte);

// Width of one character in pixels, as the phone's font measures it.
using TCharWidth = std::function<int(QChar)>;

// A place in the volume: page number (1, 2, ...) and offset in that page.
struct TPhonePlace {
  int Page = 1;
  int Offset = 0;
  bool operator==(const TPhonePlace&) const = default;
};

// One screen as the reader lays it out.
struct TPhoneScreen {
  std::vector<QString> Lines;
  TPhonePlace Next;  // the top of the following screen
  bool AtEnd = false;        // the volume ends on this screen ("Конец книги")
  bool PagesMissing = false;  // the screen needs a page that was not given
};

class TPhoneLayout {
 public:
  // pages[0] is page 1; pageCount is the volume's number of pages, which
  // may be more than were given (a preview keeps only the first few).
  TPhoneLayout(std::vector<std::vector<uint8_t>> pages, int pageCount, TCharWidth charWidth);

  // Lays out rows lines of width pixels from top, following into the next
  // pages as the reader does.
  TPhoneScreen Layout(TPhonePlace top, int width, int rows) const;

  // The reader's line measure: where the visible text of the line starting
  // at from ends, and in next where the following line starts. A line
  // breaks after a CR, before a page marker, or at the last blank that fits
  // the width; a no-break space never breaks a line; a word wider than the
  // line is cut where it stops fitting.
  int LineEnd(int page, int from, int width, int& next) const;

 private:
  int At(int page, int i) const;

  std::vector<std::vector<uint8_t>> Pages_;
  int PageCount_;
  TCharWidth CharWidth_;
};

// Rows of text a screen of height pixels holds for lines of lineHeight.
int PhoneRows(int height, int lineHeight);

}  // namespace gui
