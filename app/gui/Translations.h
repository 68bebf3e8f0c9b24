// Qt's own texts (file dialogs, standard buttons, context menus) in the
// person's language: the window is Russian, so Russian unless Qt has a
// translation for the system's language.
#pragma once

#include <QLocale>
#include <QString>

namespace gui {

// Loads and installs Qt's translation for locale, falling back to Russian
// when there is none for it (English and the "C" locale included). Returns
// the language installed ("ru", "de", ...), empty when no translation file
// could be found at all (the texts then stay English). Call once, after the
// application object exists.
QString InstallQtTranslations(const QLocale& locale = QLocale::system());

}  // namespace gui
