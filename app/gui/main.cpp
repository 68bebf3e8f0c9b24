// zandora: the window of the book builder.
#include <QApplication>

#include "app/gui/ConvForm.h"
#include "app/gui/Dialogs.h"
#include "app/gui/DirectoryForm.h"
#include "app/gui/MessageBoxPrompt.h"
#include "platform/Prompt.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName("Zandora");  // the title of the error box

  gui::TQtDialogs dialogs;
  gui::TConvForm convForm(dialogs);
  gui::TMessageBoxPrompt prompt(&convForm);
  const platform::TPromptGuard promptGuard(&prompt);
  gui::TDirectoryForm directoryForm(&convForm, QString::fromStdString(convForm.ProgramDir()));
  convForm.SetDirectoryForm(&directoryForm);

  convForm.show();
  return app.exec();
}
