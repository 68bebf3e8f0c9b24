/*
 * Keeps the rows of a batch and turns the events of a run into what the columns show. DescribeBook
 * fills a row before the run; BeginRun sets the rows back to waiting, SetProgress, AddVolume,
 * Finish and Refuse then move single rows on, and EndRun settles those still open. The rows' State
 * ties this together: StatusText picks its words by it and data hands them to the view. A changed
 * row is followed by a model signal, without which the view would go on showing the old text. The
 * view takes its height from the row count and paints its hint or drop highlight over the rows.
 */
#include "app/gui/BookList.h"

#include <QFile>
#include <QPainter>
#include <QHeaderView>
#include <algorithm>
#include <exception>

#include "app/input/BookInput.h"

namespace gui {
namespace {

QString U(const char* utf8) { return QString::fromUtf8(utf8); }
QString FromUtf8(const std::string& text) { return QString::fromStdString(text); }

// As much of a file as tells a text's encoding and a markup book's kind.
constexpr qint64 kHeadBytes = 64 * 1024;
// Rows the view shows before it scrolls.
constexpr int kShownRows = 4;

// There is no default label, so a compiler can warn when a format is added to the enum and
// forgotten here.
QString FormatName(bookinput::TBookFormat format) {
  switch (format) {
    case bookinput::TBookFormat::bfFb2: return "FB2";
    case bookinput::TBookFormat::bfEpub: return "EPUB";
    case bookinput::TBookFormat::bfHtml: return "HTML";
    case bookinput::TBookFormat::bfText: break;
  }
  return U("текст");
}

// "том", "тома", "томов" as the count wants.
QString VolumeCount(size_t n) { return FromUtf8(bookinput::Count(n, "том", "тома", "томов")); }

}  // namespace

// Fallbacks are filled in first, so both a file that does not open and an exception from the
// reader leave a complete row: the file's stem as title, dashes for format and encoding, and a
// proposed name. Name starts equal to Proposed with NameEdited false, so GivenName stays empty
// until the person types.
TListedBook DescribeBook(const QString& path, const book::TRunOptions& options) {
  TListedBook listed;
  listed.Source = path;
  const std::string source = path.toStdString();
  const std::string fileName(book::BookFileName(source));
  listed.Title = FromUtf8(book::BookStem(fileName, options.Exact));
  listed.Format = U("—");
  listed.Encoding = U("—");
  listed.Proposed = FromUtf8(book::ProposeNameFromFile({source, std::string()}, options).Name);
  listed.Name = listed.Proposed;

  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return listed;
  const QByteArray head = file.read(kHeadBytes);
  // The span only borrows the buffer of head, so head must stay alive and unchanged until
  // ConvertBook has returned. A file shorter than 65536 bytes gives a shorter span.
  const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(head.constData()),
                                       static_cast<size_t>(head.size()));
  bookinput::TInputSettings settings;
  settings.Encoding = options.Encoding;
  settings.Reflow = options.Reflow;
  settings.Exact = options.Exact;
  try {
    // Only a book in markup carries a title, and only its whole file holds
    // it surely; a text's first 64 KiB tell its encoding as well as all of it.
    const bool markup = !options.Exact && bookinput::IsMarkupBook(bytes, fileName);
    const bookinput::TBookInput input =
        markup ? bookinput::ReadBook(source, settings) : bookinput::ConvertBook(bytes, fileName, settings);
    // The row is touched only after the reader has returned, so an exception cannot leave it half
    // overwritten.
    listed.Format = FormatName(input.Format);
    if (!input.Encoding.empty()) listed.Encoding = FromUtf8(input.Encoding);
    if (!input.Title.empty()) listed.Title = FromUtf8(input.Title);
  } catch (const std::exception&) {
    // Listed as far as it is known; the run tells why it cannot be read.
  }
  return listed;
}

void TBookList::SetBooks(std::vector<TListedBook> books) {
  // The books must be replaced between the two reset calls. The reset makes views drop their old
  // indexes, and its signal also refits the height of TBookListView.
  beginResetModel();
  Books_ = std::move(books);
  endResetModel();
}

// Book checks the range with at(), so a bad row throws here, while the setters that go through Row
// ignore it.
std::string TBookList::GivenName(int row) const {
  const TListedBook& listed = Book(row);
  return listed.NameEdited ? listed.Name.toStdString() : std::string();
}

// Null for a row outside the list; the form passes -1 when a run's book has no row, as for a
// single book. The pointer leads into Books_ and is good only until SetBooks replaces the vector.
TListedBook* TBookList::Row(int row) {
  if (row < 0 || row >= Count()) return nullptr;
  return &Books_[static_cast<size_t>(row)];
}

void TBookList::RowChanged(int row) { emit dataChanged(index(row, 0), index(row, clColumns - 1)); }

// Name and NameEdited are kept, so a name typed earlier is handed to the next run as well.
void TBookList::BeginRun() {
  for (TListedBook& listed : Books_) {
    listed.State = TBookState::bsWaiting;
    listed.Permille = 0;
    listed.Volume = 0;
    listed.Volumes.clear();
    listed.Error.clear();
  }
  // An empty list has no last row to name: Count() - 1 would be -1.
  if (!Books_.empty()) emit dataChanged(index(0, 0), index(Count() - 1, clColumns - 1));
}

// StatusText puts its own word for an error before the line, so the line comes without one. EndRun
// leaves the row as it is set here.
void TBookList::Refuse(int row, const QString& line) {
  TListedBook* listed = Row(row);
  if (!listed) return;
  listed->State = TBookState::bsFailed;
  listed->Error = line;
  RowChanged(row);
}

// NameEdited is not set, so GivenName does not pass this name off as one the person typed.
void TBookList::SetName(int row, const QString& name) {
  TListedBook* listed = Row(row);
  if (!listed || name.isEmpty()) return;
  listed->Name = name;
  RowChanged(row);
}

void TBookList::SetProgress(int row, quint64 done, quint64 total, int volume) {
  TListedBook* listed = Row(row);
  if (!listed) return;
  listed->State = TBookState::bsConverting;
  // Clamping done to total keeps the result within 0 to 1000, and a total of 0 counts as complete
  // instead of dividing by zero. The product is 64 bits wide: 300 of 800 gives 300000 / 800 = 375.
  listed->Permille = total == 0 ? 1000 : static_cast<int>(std::min(done, total) * 1000 / total);
  listed->Volume = volume;
  RowChanged(row);
}

// The state stays as it was; the volumes appear in the status only once Finish marks the book
// done.
void TBookList::AddVolume(int row, const book::TVolumeMade& volume) {
  TListedBook* listed = Row(row);
  if (!listed) return;
  listed->Volumes.push_back(volume);
  RowChanged(row);
}

void TBookList::Finish(int row, const book::TBookResult& result) {
  TListedBook* listed = Row(row);
  if (!listed) return;
  if (!result.Name.empty()) listed->Name = FromUtf8(result.Name);
  switch (result.Status) {
    case book::TRunStatus::rsDone:
      listed->State = TBookState::bsDone;
      break;
    case book::TRunStatus::rsCancelled:
      listed->State = TBookState::bsCancelled;
      break;
    case book::TRunStatus::rsNotStarted:
      // A book that never started counts as cancelled only when its error says so; with another
      // kind of error it falls through and is shown as failed with its text.
      if (result.Error.Kind == book::TErrorKind::ekCancelled) {
        listed->State = TBookState::bsCancelled;
        break;
      }
      [[fallthrough]];
    case book::TRunStatus::rsFailed:
      listed->State = TBookState::bsFailed;
      listed->Error = FromUtf8(result.Error.Text);
      break;
  }
  // Only what is in place counts: a failed set reports nothing made.
  if (listed->State != TBookState::bsDone) listed->Volumes.clear();
  RowChanged(row);
}

// Call it after the last Finish: rows already done, failed or cancelled are passed over, and a
// result arriving later would overwrite what is set here.
void TBookList::EndRun(bool cancelled) {
  for (int row = 0; row < Count(); ++row) {
    TListedBook& listed = Books_[static_cast<size_t>(row)];
    if (listed.State != TBookState::bsWaiting && listed.State != TBookState::bsConverting) continue;
    // A run that ended without word of a book did not finish it.
    listed.State = cancelled ? TBookState::bsCancelled : TBookState::bsFailed;
    if (!cancelled && listed.Error.isEmpty()) listed.Error = U("преобразование не завершилось");
    RowChanged(row);
  }
}

QString TBookList::StatusText(int row) const {
  const TListedBook& listed = Book(row);
  switch (listed.State) {
    case TBookState::bsWaiting:
      return U("ждёт");
    case TBookState::bsConverting:
      // The division rounds down, so 999 permille shows as 99% and 100% appears only at 1000.
      return U("том %1: %2%").arg(listed.Volume).arg(listed.Permille / 10);
    case TBookState::bsDone: {
      QStringList names;
      for (const book::TVolumeMade& volume : listed.Volumes) names << FromUtf8(volume.Name);
      return U("готово, ") + VolumeCount(listed.Volumes.size()) + ": " + names.join(", ");
    }
    case TBookState::bsFailed:
      return U("ошибка: ") + listed.Error;
    case TBookState::bsCancelled:
      return U("отменено");
  }
  return QString();
}

// A row has no children. A tree view asks this of each row too, and a count given there would nest
// the whole list under every book.
int TBookList::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : Count(); }

int TBookList::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : clColumns; }

QVariant TBookList::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= Count()) return {};
  const TListedBook& listed = Book(index.row());
  if (role == Qt::ToolTipRole) {
    if (index.column() == clStatus) return StatusText(index.row());
    if (index.column() == clTitle) return listed.Source;
    if (index.column() == clName) return U("Имя мидлета; изменить: F2 или щелчок по выбранной книге");
    return {};
  }
  // The edit role gets the same value as the display role, so the editor opens on the current
  // name.
  if (role != Qt::DisplayRole && role != Qt::EditRole) return {};
  switch (index.column()) {
    case clTitle: return listed.Title;
    case clFormat: return listed.Format;
    case clEncoding: return listed.Encoding;
    case clName: return listed.Name;
    case clStatus: return StatusText(index.row());
    default: return {};
  }
}

QVariant TBookList::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  switch (section) {
    case clTitle: return U("Книга");
    case clFormat: return U("Формат");
    case clEncoding: return U("Кодировка");
    case clName: return U("Имя мидлета");
    case clStatus: return U("Состояние");
    default: return {};
  }
}

Qt::ItemFlags TBookList::flags(const QModelIndex& index) const {
  Qt::ItemFlags flags = QAbstractTableModel::flags(index);
  if (index.isValid() && index.column() == clName && !Locked_) flags |= Qt::ItemIsEditable;
  return flags;
}

bool TBookList::setData(const QModelIndex& index, const QVariant& value, int role) {
  // The lock is tested here as well as in flags, because an editor opened before the run began can
  // still deliver its text.
  if (role != Qt::EditRole || !index.isValid() || index.column() != clName || Locked_) return false;
  TListedBook* listed = Row(index.row());
  if (!listed) return false;
  const QString name = value.toString();
  // Closing the editor without a change must not mark the name as edited, or the proposal would be
  // given to the run as the person's own.
  if (name == listed->Name) return false;
  // An emptied name is the run's to derive again.
  listed->NameEdited = !name.isEmpty();
  listed->Name = name.isEmpty() ? listed->Proposed : name;
  RowChanged(index.row());
  return true;
}

TBookListView::TBookListView(QWidget* parent) : QTreeView(parent) {
  setRootIsDecorated(false);
  setUniformRowHeights(true);
  setAllColumnsShowFocus(true);
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  // A double click opens a done book's preview; a name is edited with F2
  // or a click on the chosen book.
  setEditTriggers(QAbstractItemView::SelectedClicked | QAbstractItemView::EditKeyPressed);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  header()->setStretchLastSection(true);
  FitHeight();
}

void TBookListView::SetDropHover(bool hover) {
  if (DropHover_ == hover) return;
  DropHover_ = hover;
  // The highlight is painted on the viewport, so that is what needs the update, not the frame
  // around it.
  viewport()->update();
}

QString TBookListView::ShownHint() const {
  if (model() && model()->rowCount() > 0) return QString();
  return U("Перетащите сюда книги или выберите их кнопкой «...»");
}

void TBookListView::setModel(QAbstractItemModel* model) {
  QTreeView::setModel(model);
  if (!model) return;
  // The height follows the rows.
  connect(model, &QAbstractItemModel::modelReset, this, &TBookListView::FitHeight);
  connect(model, &QAbstractItemModel::rowsInserted, this, &TBookListView::FitHeight);
  connect(model, &QAbstractItemModel::rowsRemoved, this, &TBookListView::FitHeight);
  // The signals tell only of later changes; rows the model already holds are counted here.
  FitHeight();
}

void TBookListView::paintEvent(QPaintEvent* event) {
  // The base paints first, since the hint and the highlight lie over what it draws.
  QTreeView::paintEvent(event);
  QPainter painter(viewport());
  if (const QString hint = ShownHint(); !hint.isEmpty()) {
    painter.setPen(palette().color(QPalette::PlaceholderText));
    painter.drawText(viewport()->rect(), Qt::AlignCenter | Qt::TextWordWrap, hint);
  }
  if (DropHover_) {
    QColor fill = palette().color(QPalette::Highlight);
    // 48 of 255 is under a fifth opaque, so the rows stay readable beneath.
    fill.setAlpha(48);
    painter.fillRect(viewport()->rect(), fill);
    painter.setPen(QPen(palette().color(QPalette::Highlight), 2));
    // The pen is 2 pixels wide and centred on its line; the inset of 1 keeps the stroke from being
    // cut at the edge.
    painter.drawRect(viewport()->rect().adjusted(1, 1, -1, -1));
  }
}

void TBookListView::FitHeight() {
  // With a font height of 16 a line is 22 pixels: two books take 44 and ten take 88, as rows stop
  // at 4, plus header and frame. An empty list takes 22 + 11 = 33 plus the frame.
  const int rows = model() ? std::min(model()->rowCount(), kShownRows) : 0;
  const int line = fontMetrics().height() + 6;
  // Empty, the list has no columns to name: the hint's strip is all.
  setHeaderHidden(rows == 0);
  // Tab passes an empty list by, as it passes a button that cannot be pressed.
  setFocusPolicy(rows == 0 ? Qt::NoFocus : Qt::StrongFocus);
  const int header = rows == 0 ? 0 : this->header()->sizeHint().height();
  setFixedHeight(2 * frameWidth() + header + std::max(rows, 1) * line + (rows == 0 ? line / 2 : 0));
}

}  // namespace gui
