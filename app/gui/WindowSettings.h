// What the window remembers between program runs (folders and the run
// settings), the choices its settings offer, and how a typed JAR size reads.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>
#include <vector>

#include "app/core/BookRun.h"

class QSettings;

namespace gui {

struct TWindowSettings {
  QString BookFolder;     // where the last book was picked; empty: the program's folder
  QString PictureFolder;  // where the chooser opens; empty: the program's folder
  QString OutputFolder;   // the folder of Midlets/ (TBookSettings::WorkDir)
  QString Encoding = "auto";
  book::TReflowMode Reflow = book::TReflowMode::rfAuto;
  uint64_t MaxJarSize = 0;  // 0: no limit
  QByteArray Geometry;      // the main window's place and size (QWidget::saveGeometry); empty: as designed
  bool Smallest = false;    // the smallest .jar at many times the time (TBookSettings::Smallest)
};

// Reads what an earlier run saved; anything missing or unreadable keeps its
// default, and a missing output folder becomes defaultOutput.
TWindowSettings LoadWindowSettings(QSettings& store, const QString& defaultOutput);
void SaveWindowSettings(QSettings& store, const TWindowSettings& settings);

// The program's folder when a file can be made in it, else a folder
// "Zandora" in the user's documents (not created here).
QString DefaultOutputFolder(const QString& programDir);

// The input encodings offered: "auto" first, then the code page names the
// run knows.
const QStringList& EncodingNames();

// A JAR size as typed: bytes, or a number with K or M (x 1024), blanks
// allowed ("300 K", "1M", "65536"); an empty text or "нет" is no limit (0).
// nullopt for anything else, also for 0 typed as a number and for sizes
// beyond 4 GiB.
std::optional<uint64_t> ParseJarSize(const QString& text);
// The shortest text that ParseJarSize reads back as size ("64 K", "1 M",
// "1000", "нет").
QString FormatJarSize(uint64_t size);
// The sizes offered in the list, 0 (no limit) last.
const std::vector<uint64_t>& OfferedJarSizes();

}  // namespace gui
