/*
 * Picks one Qt translation file, for the locale or else Russian, and hands the loaded translator
 * to the application.
 */
#include "app/gui/Translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>
#include <memory>

namespace gui {

QString InstallQtTranslations(const QLocale& locale) {
  const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
  auto translator = std::make_unique<QTranslator>();
  const QString language = locale.name().section('_', 0, 0);
  bool loaded = language != "en" && language != "C" &&
                translator->load(locale, "qtbase", "_", folder);
  // The loader goes through the locale's list of UI languages, so the file found may differ from
  // locale.name(); the translator itself is asked, and "pt_BR" is cut to "pt".
  QString installed = loaded ? translator->language().section('_', 0, 0) : QString();
  if (!loaded) {
    loaded = translator->load("qtbase_ru", folder);
    installed = "ru";
  }
  if (!loaded) return QString();
  // Installing does not pass ownership, hence the parent set next.
  QCoreApplication::installTranslator(translator.get());
  // Owned by the application from here, for the program's lifetime.
  translator.release()->setParent(QCoreApplication::instance());
  return installed.isEmpty() ? language : installed;
}

}  // namespace gui
