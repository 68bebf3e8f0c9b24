// What the window remembers between program runs (folders and the run
// settings) and the choices its settings offer. How a typed JAR size reads
// is the request's rule (book::ParseJarSizeText), not the window's.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <vector>

#include "app/core/request/RunRequest.h"

class QSettings;

namespace gui {

struct TWindowSettings {
  QString BookFolder;     // where the last book was picked; empty: the program's folder
  QString PictureFolder;  // where the chooser opens; empty: the home folder
  QStringList RecentBooks;  // the books picked last, the latest first
  QString OutputFolder;   // the folder of Midlets/ (TRunRequest::WorkDir)
  QString Encoding = "auto";
  bookinput::TReflow Reflow = bookinput::TReflow::rfAuto;
  book::THyphenation Hyphenation = book::THyphenation::hyAuto;
  uint64_t MaxJarSize = 0;  // bytes; 0: no limit
  QByteArray Geometry;      // the main window's place and size (QWidget::saveGeometry); empty: as designed
  bool Smallest = false;    // the smallest .jar at many times the time (TCompression::cmSmallest)
};

// Reads what an earlier run saved; anything missing or unreadable keeps its
// default, and a missing output folder becomes defaultOutput. The JAR size
// is kept in bytes; a size saved as text by earlier versions ("64 K",
// «нет») still reads.
TWindowSettings LoadWindowSettings(QSettings& store, const QString& defaultOutput);
void SaveWindowSettings(QSettings& store, const TWindowSettings& settings);

// The program's folder when a file can be made in it, else a folder
// "Zandora" in the user's documents (not created here).
QString DefaultOutputFolder(const QString& programDir);

// The input encodings offered: "auto" first, then the code page names the
// run knows.
const QStringList& EncodingNames();

// The sizes offered in the list, 0 (no limit) last.
const std::vector<uint64_t>& OfferedJarSizes();

}  // namespace gui
