// Several books of one go as a list: what each is (its title, format and
// encoding), the name its midlets get, which the person may change, and how
// its run goes. The rows follow the run's typed events only; nothing here
// reads a log line.
#pragma once

#include <QAbstractTableModel>
#include <QString>
#include <QTreeView>
#include <string>
#include <vector>

#include "app/core/request/RunRequest.h"
#include "app/core/run/RunEvents.h"

namespace gui {

enum class TBookState { bsWaiting, bsConverting, bsDone, bsFailed, bsCancelled };

struct TListedBook {
  QString Source;                  // the path as picked
  QString Title, Format, Encoding;
  QString Proposed;                // the name the run would settle on
  QString Name;                    // proposed, edited, then as the run settled it
  bool NameEdited = false;         // the person typed it: the run is given it
  TBookState State = TBookState::bsWaiting;
  int Permille = 0;                // of the book's text, while converting
  int Volume = 0;                  // the volume being made
  std::vector<book::TVolumeMade> Volumes;  // as the run reported them in place
  QString Error;                   // the line that says why it failed
};

// What the list shows of a book before its run: a book in markup is read
// whole (its title names it), a plain text only as far as its first 64 KiB
// tell its encoding. The name is the one the run would settle on. A book
// that cannot be read is listed all the same; its run says what is wrong.
TListedBook DescribeBook(const QString& path, const book::TRunOptions& options);

class TBookList : public QAbstractTableModel {
 public:
  enum TColumn { clTitle, clFormat, clEncoding, clName, clStatus, clColumns };

  using QAbstractTableModel::QAbstractTableModel;

  void SetBooks(std::vector<TListedBook> books);
  void Clear() { SetBooks({}); }
  int Count() const { return static_cast<int>(Books_.size()); }
  const TListedBook& Book(int row) const { return Books_.at(static_cast<size_t>(row)); }
  // The name the run is handed for row: the person's, else empty, and the
  // run derives it as it would for a book it is given alone.
  std::string GivenName(int row) const;
  // Names cannot change while a run uses them.
  void SetLocked(bool locked) { Locked_ = locked; }

  // A run begins: every book waits again, nothing made yet.
  void BeginRun();
  // The book is not run; line says why.
  void Refuse(int row, const QString& line);
  void SetName(int row, const QString& name);
  void SetProgress(int row, quint64 done, quint64 total, int volume);
  void AddVolume(int row, const book::TVolumeMade& volume);
  void Finish(int row, const book::TBookResult& result);
  // The run is through: a book it never reached was cancelled with it.
  void EndRun(bool cancelled);

  // What the status column says of row.
  QString StatusText(int row) const;

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;

 private:
  TListedBook* Row(int row);
  void RowChanged(int row);

  std::vector<TListedBook> Books_;
  bool Locked_ = false;
};

// The list's view: a hint on how books get into it while it is empty, and a
// highlight while a drag of files hovers over the window.
class TBookListView : public QTreeView {
 public:
  explicit TBookListView(QWidget* parent = nullptr);

  void SetDropHover(bool hover);
  bool DropHover() const { return DropHover_; }
  // The hint the view draws now; empty while it lists books.
  QString ShownHint() const;
  void setModel(QAbstractItemModel* model) override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  // A strip for the hint while empty, a few rows once it lists books: the
  // log keeps the room.
  void FitHeight();

  bool DropHover_ = false;
};

}  // namespace gui
