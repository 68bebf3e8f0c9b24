// zandora: the window of the book builder.
#include <QApplication>
#include <QDir>
#include <cstdio>

#include "app/gui/CommandLine.h"
#include "app/gui/ConvForm.h"
#include "app/gui/Dialogs.h"
#include "app/gui/DirectoryForm.h"
#include "app/gui/MessageBoxPrompt.h"
#include "app/gui/Translations.h"
#include "platform/Prompt.h"

int main(int argc, char** argv) {
  if (const auto exitCode = gui::AnswerWithoutWindow(argc, argv, ZANDORA_VERSION)) return *exitCode;
  QApplication app(argc, argv);
  QApplication::setApplicationName("Zandora");  // the title of the error box
  QApplication::setOrganizationName("Zandora");  // where the settings are kept
  QApplication::setApplicationVersion(ZANDORA_VERSION);
  QGuiApplication::setDesktopFileName("io.github.zandora");  // the menu entry the package installs
  QString problem;
  const QStringList books = gui::BooksOfArguments(QCoreApplication::arguments(), problem);
  if (!problem.isEmpty()) {
    std::fprintf(stderr, "%s\n", problem.toUtf8().constData());
    return 2;
  }
  gui::InstallQtTranslations();

  gui::TQtDialogs dialogs;
  gui::TConvForm convForm(dialogs);
  gui::TMessageBoxPrompt prompt(&convForm);
  const platform::TPromptGuard promptGuard(&prompt);
  const QString pictures = convForm.Settings().PictureFolder;
  gui::TDirectoryForm directoryForm(
      &convForm, pictures.isEmpty() ? QDir::homePath() : pictures);
  convForm.SetDirectoryForm(&directoryForm);
  // A window closed after its run stopped was hidden already, which Qt does
  // not count as the last window closing.
  convForm.OnClosed = [] { QCoreApplication::quit(); };

  // Books given to the program («Открыть с помощью», a file dropped onto
  // its icon) are the ones Start converts.
  convForm.SetBooks(books);
  convForm.show();
  return app.exec();
}
