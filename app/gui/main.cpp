// zandora: the main window of the book builder.
#include <QApplication>
#include <QMainWindow>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QMainWindow window;
  window.setWindowTitle(QString::fromUtf8(" Генерация книг для мобильного телефона"));
  window.resize(489, 376);
  window.show();
  return app.exec();
}
