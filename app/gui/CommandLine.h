// The window's command line: the books it opens, and the help and version
// it prints without opening a window (so that they need no display).
#pragma once

#include <QStringList>
#include <optional>

namespace gui {

// The help of `zandora --help`; its manual pages are written from it.
extern const char kWindowUsage[];

// Answers --help (-h) and --version on standard output, before Qt has seen
// the arguments; returns the exit code then, nothing when the window is to
// open. Arguments after "--" are books, whatever they look like.
std::optional<int> AnswerWithoutWindow(int argc, char** argv, const char* version);

// The books named by the arguments Qt left (QCoreApplication::arguments(),
// the program first), as full paths: a later change of the current folder
// does not move them. A word that looks like an option and is none of ours
// sets problem to a line that says so; the program then exits with 2.
QStringList BooksOfArguments(const QStringList& arguments, QString& problem);

}  // namespace gui
