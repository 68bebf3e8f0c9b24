/*
 * Keeps the window's settings in a QSettings store and supplies the defaults and choices around
 * them. Loading starts from the defaults of TWindowSettings and replaces a run setting only with a
 * stored value it recognises, so a damaged or missing entry does no more than lose that choice.
 * Saving writes the same keys, and the two functions must change together.
 */
#include "app/gui/WindowSettings.h"

#include <QDir>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryFile>

namespace gui {
namespace {

// These words are what LoadWindowSettings compares with. It has no case for "auto", which simply
// leaves the default in place.
QString ReflowKey(bookinput::TReflow mode) {
  switch (mode) {
    case bookinput::TReflow::rfOn:
      return "on";
    case bookinput::TReflow::rfOff:
      return "off";
    default:
      return "auto";
  }
}

QString HyphenationKey(book::THyphenation mode) {
  switch (mode) {
    case book::THyphenation::hyOn:
      return "on";
    case book::THyphenation::hyOff:
      return "off";
    default:
      return "auto";
  }
}

}  // namespace

TWindowSettings LoadWindowSettings(QSettings& store, const QString& defaultOutput) {
  TWindowSettings settings;
  settings.BookFolder = store.value("folders/book").toString();
  settings.PictureFolder = store.value("folders/pictures").toString();
  settings.RecentBooks = store.value("files/recent").toStringList();
  settings.OutputFolder = store.value("folders/output").toString();
  if (settings.OutputFolder.isEmpty()) settings.OutputFolder = defaultOutput;
  const QString encoding = store.value("run/encoding").toString();
  // A name no longer offered is dropped and "auto" stays.
  if (EncodingNames().contains(encoding)) settings.Encoding = encoding;
  const QString reflow = store.value("run/reflow").toString();
  if (reflow == "on") settings.Reflow = bookinput::TReflow::rfOn;
  if (reflow == "off") settings.Reflow = bookinput::TReflow::rfOff;
  const QString hyphenation = store.value("run/hyphenation").toString();
  if (hyphenation == "on") settings.Hyphenation = book::THyphenation::hyOn;
  if (hyphenation == "off") settings.Hyphenation = book::THyphenation::hyOff;
  // Bytes as a number; earlier versions wrote the text the list showed.
  if (const book::TJarSizeParse size = book::ParseJarSizeText(store.value("run/maxJarSize").toString().toStdString());
      size.Bytes) {
    settings.MaxJarSize = *size.Bytes;
  }
  settings.Geometry = store.value("window/geometry").toByteArray();
  // A missing key or another word gives false, the ordinary compression.
  settings.Smallest = store.value("run/compression").toString() == "smallest";
  return settings;
}

void SaveWindowSettings(QSettings& store, const TWindowSettings& settings) {
  store.setValue("folders/book", settings.BookFolder);
  store.setValue("folders/pictures", settings.PictureFolder);
  store.setValue("files/recent", settings.RecentBooks);
  store.setValue("folders/output", settings.OutputFolder);
  store.setValue("run/encoding", settings.Encoding);
  store.setValue("run/reflow", ReflowKey(settings.Reflow));
  store.setValue("run/hyphenation", HyphenationKey(settings.Hyphenation));
  // Stored as a plain byte count, 65536 rather than "64 K"; the cast selects QVariant's unsigned
  // 64-bit form whatever type uint64_t is on the platform.
  store.setValue("run/maxJarSize", qulonglong(settings.MaxJarSize));
  // An empty geometry does not overwrite the place and size saved earlier.
  if (!settings.Geometry.isEmpty()) store.setValue("window/geometry", settings.Geometry);
  store.setValue("run/compression", settings.Smallest ? "smallest" : "default");
  store.sync();
}

QString DefaultOutputFolder(const QString& programDir) {
  // Permission bits do not tell about read-only mounts or access lists;
  // making a file does.
  QTemporaryFile probe(QDir(programDir).filePath("zandora-probe-XXXXXX"));
  // The empty path is ruled out first, because QDir would take it for the current directory. The
  // probe file is removed when probe goes out of scope.
  if (!programDir.isEmpty() && probe.open()) return QDir::cleanPath(programDir);
  QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  // With no documents folder known, the result is "Zandora" in the home folder.
  if (documents.isEmpty()) documents = QDir::homePath();
  return QDir(documents).filePath("Zandora");
}

const QStringList& EncodingNames() {
  // "auto" must stay first: the settings dialog falls back to row 0 for a name it does not find.
  static const QStringList names = {"auto",   "cp1251", "utf-8",      "utf-16",
                                    "koi8-r", "cp866",  "iso-8859-5", "maccyrillic"};
  return names;
}

const std::vector<uint64_t>& OfferedJarSizes() {
  // In bytes: 64 << 10 is 65536 and 1 << 20 is 1048576. The list is static, so the returned
  // reference stays valid.
  static const std::vector<uint64_t> sizes = {64 << 10, 128 << 10, 300 << 10, 512 << 10, 1 << 20, 0};
  return sizes;
}

}  // namespace gui
