/*
 * Reads the program's arguments in two passes that both take the first "--" as the end of options.
 * AnswerWithoutWindow scans the raw words for help and version, and BooksOfArguments turns the
 * words left by Qt into absolute paths or reports an unknown option.
 */
#include "app/gui/CommandLine.h"

#include <QDir>
#include <QFileInfo>
#include <cstdio>
#include <cstring>


namespace gui {

// A const array is local to its source by default; the extern declaration in the header makes it
// visible elsewhere, so the include must stay.
const char kWindowUsage[] =
    "Использование: zandora [параметры] [КНИГА...]\n"
    "Открывает окно, в котором книга (текст в любой кириллической кодировке, FB2,\n"
    "EPUB, HTML) превращается в мидлет для телефона (Midlets/ИМЯ.jar и .jad).\n"
    "Одна названная книга встаёт в поле «Книга» с предложенным именем мидлета;\n"
    "несколько преобразуются разом по «Пуск», каждая под своим именем.\n"
    "  -h, --help             эта справка\n"
    "      --version          версия\n"
    "Окно понимает и параметры Qt (-platform, -style, -reverse и другие).\n";

namespace {

bool IsHelp(const char* arg) { return std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0; }

}  // namespace

std::optional<int> AnswerWithoutWindow(int argc, char** argv, const char* version) {
  // Unknown words are passed over, since Qt's own options are still among them.
  for (int i = 1; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
    if (IsHelp(argv[i])) {
      std::fputs(kWindowUsage, stdout);
      return 0;
    }
    if (std::strcmp(argv[i], "--version") == 0) {
      std::printf("zandora %s\n", version);
      return 0;
    }
  }
  return std::nullopt;
}

QStringList BooksOfArguments(const QStringList& arguments, QString& problem) {
  QStringList books;
  bool onlyBooks = false;
  for (qsizetype i = 1; i < arguments.size(); ++i) {
    const QString& arg = arguments[i];
    if (!onlyBooks && arg == "--") {
      onlyBooks = true;
      continue;
    }
    // "-" alone would be standard input, which the window cannot read.
    if (!onlyBooks && arg.startsWith('-')) {
      // One unknown option discards the books gathered so far. On success problem is left
      // untouched, so it should come in empty.
      problem = QString::fromUtf8("zandora: неизвестный параметр «%1»; справка: zandora --help").arg(arg);
      return {};
    }
    // In the system's own form: the window shows it as typed there.
    books.append(QDir::toNativeSeparators(QDir::cleanPath(QFileInfo(arg).absoluteFilePath())));
  }
  return books;
}

}  // namespace gui
