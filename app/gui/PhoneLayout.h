// The reader's layout of a page on the phone's screen, done here as the
// reader does it, so that the preview breaks lines where the phone will.
// Pages are the bytes of the page files Data1.txt, Data2.txt, ... (cp1251,
// lines ended by CR, 0x0E or 0x0F at the end).
#pragma once

#include <QChar>
#include <QImage>
#include <QString>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace gui {

// Above and below the reader's text, and the gap it adds below each row.
inline constexpr int kPhoneEdge = 2;
inline constexpr int kPhoneGap = 2;

// The character the reader draws for a cp1251 byte; the no-break space and
// control bytes show as blanks.
QChar ReaderChar(uint8_t byte);

// Width of one character in pixels, as a font of the phone measures it.
using TCharWidth = std::function<int(QChar)>;
// The picture of that name in the midlet, or a null image.
using TPictureLookup = std::function<QImage(const QString& name)>;

// A place in the volume: page number (1, 2, ...) and offset in that page.
struct TPhonePlace {
  int Page = 1;
  int Offset = 0;
  bool operator==(const TPhonePlace&) const = default;
};

// What a row of the screen shows: a line of text, a line of a heading (a
// bracket line [[X]], bold and centred), or a picture a bracket line names.
enum class TRowKind { rkText, rkHead, rkPicture };

struct TPhoneRow {
  QString Text;
  TRowKind Kind = TRowKind::rkText;
  int Height = 0;
  QImage Picture;
};

// One screen as the reader lays it out.
struct TPhoneScreen {
  std::vector<TPhoneRow> Rows;
  TPhonePlace Next;           // the top of the following screen
  bool AtEnd = false;         // the volume ends on this screen ("Конец книги")
  bool PagesMissing = false;  // the screen needs a page that was not given
  std::vector<QString> Lines() const;  // the rows' texts
};

// The fonts and the screen the layout measures with.
struct TPhoneMetrics {
  TCharWidth Plain;  // the text's font
  TCharWidth Bold;   // the headings' font
  int LineHeight = 0;  // font height + gap
  int HeadHeight = 0;  // bold font height + gap
  int Width = 0;       // for text: the screen less its side margins
  int Room = 0;        // for rows: the screen less its edges, plus one gap
  int ScreenWidth = 0; // for pictures: the whole screen; 0: Width
};

// What the volume's Index.txt says of its pages beyond Data0.txt: each
// chapter's place, whole title, and the pages cut inside a paragraph (at a
// sentence's blank, or glued: at the page's limit, the CR standing for
// nothing), as the reader reads it.
struct TPhoneIndex {
  std::vector<TPhonePlace> ChapterPlaces;
  std::vector<QString> Titles;  // as the reader shows them
  std::vector<bool> Seams;      // by page - 1
  std::vector<bool> Glued;      // by page - 1
};

// Reads Index.txt's bytes for a volume of pageCount pages; nullopt when
// they are not a sound index of those pages (the reader then keeps
// Data0.txt's chapters).
std::optional<TPhoneIndex> ReadPhoneIndex(const std::vector<uint8_t>& bytes, int pageCount);

class TPhoneLayout {
 public:
  // pages[0] is page 1; pageCount is the volume's number of pages, which
  // may be more than were given (a preview keeps only the first few). The
  // index's chapter places make their lines headings, its seams join pages
  // as the reader joins them.
  TPhoneLayout(std::vector<std::vector<uint8_t>> pages, int pageCount, TPictureLookup pictures = {},
               TPhoneIndex index = {});

  // Lays out the rows that fit metrics.Room from top, following into the
  // next pages as the reader does.
  TPhoneScreen Layout(TPhonePlace top, const TPhoneMetrics& metrics);

  // The reader's line measure: where the visible text of the line starting
  // at from ends, and in next where the following line starts. A line
  // breaks after a CR, before a page marker or the stop index, or at the
  // last blank or soft hyphen that fits the width (the hyphen drawn there);
  // the blanks at a break belong to neither line; a no-break space never
  // breaks a line; a word wider than the line breaks after a hyphen in it,
  // else where it stops fitting.
  int LineEnd(int page, int from, const TCharWidth& width, int limit, int stop, int& next) const;

 private:
  enum class TParagraph { pkText, pkHead, pkPicture, pkHidden };
  int At(int page, int i) const;
  int TextEnd(int page) const;
  bool Joined(int page) const;
  int Join(int page) const;
  bool ChapterAt(int page, int i) const;
  int ParagraphStart(int page, int i) const;
  void Paragraph(int page, int s, const TPhoneMetrics& metrics);
  void Shift(int by);
  int Row(int page, int from, const TPhoneMetrics& metrics);

  std::vector<std::vector<uint8_t>> Pages_;
  int PageCount_;
  TPictureLookup Pictures_;
  TPhoneIndex Index_;

  // The paragraph being laid out, and the row measured last.
  TParagraph ParaKind_ = TParagraph::pkText;
  int ParaStart_ = 0, ParaEnd_ = 0, HeadEnd_ = 0;
  bool Bracketed_ = false;
  QImage ParaImage_;
  int Next_ = 0, RowStart_ = 0, RowEnd_ = 0;
};

// The reader's side margin for a screen of that width.
int PhoneMargin(int screenWidth);

}  // namespace gui
