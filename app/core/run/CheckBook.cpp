/*
 * Turns down a run that cannot succeed before its book is read. CheckBook looks at the settings
 * and the files they name, and hands back what it finds: a refusal, warnings, or a name problem
 * held over until the title is known. PrepareOutput makes Midlets/ and reports by throwing, so its
 * paths come back only when every check has passed.
 */
#include "app/core/run/CheckBook.h"

#include <cerrno>

#include "app/core/run/EarlyChecks.h"
#include "app/core/pack/FileWriter.h"
#include "app/core/MidletName.h"
#include "app/core/run/PictureFolder.h"
#include "app/core/run/RunFault.h"
#include "platform/FileSystem.h"
#include "platform/Path.h"
#include "platform/SystemFile.h"
#include "platform/Utf8.h"

namespace book {
namespace {

constexpr size_t kBookNameLength = 80;  // characters kept of the name field

TRunError Usage(const TBookSettings& settings, std::string text, int code = 0) {
  return {TErrorKind::ekUsage, code, settings.SourcePath, std::move(text)};
}

}  // namespace

TCheckedBook CheckBook(const TBookSettings& settings) {
  TCheckedBook checked;
  checked.BookName = std::string(platform::FirstUtf8Chars(settings.BookName, kBookNameLength));
  const std::string& bookName = checked.BookName;
  // Started goes false only here, for a book that counts as never begun. The other refusals leave
  // it true, so the run begins and then fails with their text.
  const auto notBegun = [&](std::string text, int code) {
    checked.Started = false;
    checked.Refusal = Usage(settings, std::move(text), code);
    return checked;
  };
  if (bookName.empty() && !settings.NameFromTitle) return notBegun("нет имени мидлета", 0);
  // A folder is there but is no book: say so rather than nothing at all.
  if (!settings.SourcePath.empty() && platform::DirectoryExists(settings.SourcePath)) {
    checked.Refusal = Usage(settings, "«" + platform::ShownPath(settings.SourcePath) + "» — папка, а не файл книги.");
    return checked;
  }
  if (!platform::FileExists(settings.SourcePath)) return notBegun("нет файла книги", ENOENT);

  // The kept name is the start of the given one, so fewer bytes mean a cut: 100 Cyrillic letters
  // take 200 bytes, the first 80 take 160.
  if (bookName.size() < settings.BookName.size()) {
    checked.Warnings.emplace_back(TWarningKind::wkNameCut, "Имя мидлета длиннее " + std::to_string(kBookNameLength) +
                                                               " знаков; оставлены первые " +
                                                               std::to_string(kBookNameLength) + ": «" + bookName + "».");
  }
  // With a name from the title, the name given may still be replaced.
  for (const std::string& problem : {MidletNameProblem(bookName), NameBytesProblem(bookName)}) {
    // Eighty characters can still be too many bytes: 80 of three bytes make 240, and the 20 that
    // file names add give 260, over the limit of 255.
    if (problem.empty()) continue;
    if (settings.NameFromTitle) {
      checked.NameProblem = problem;
      break;
    }
    checked.Refusal = Usage(settings, problem);
    return checked;
  }
  if (const std::string warning = MidletNameWarning(bookName); !warning.empty() && !settings.NameFromTitle)
    checked.Warnings.emplace_back(TWarningKind::wkNameNotAscii, warning);
  // A picture folder that is not there would give a midlet without its
  // pictures that the log calls a success.
  if (!settings.PictDir.empty() && !platform::DirectoryExists(settings.PictDir)) {
    checked.Refusal = Usage(settings, "папка изображений «" + platform::ShownPath(settings.PictDir) + "» не найдена.");
  } else if (!settings.PictDir.empty()) {
    if (const std::string problem = PictureFolderProblem(settings.PictDir, !settings.Exact); !problem.empty())
      checked.Refusal = Usage(settings, problem + ".");
  }
  return checked;
}

TMidletPaths PrepareOutput(const TBookSettings& settings) {
  TMidletPaths paths;
  paths.MidletsDir = platform::JoinPath(settings.WorkDir, "Midlets");
  paths.TemplatePath =
      settings.TemplatePath.empty() ? platform::JoinPath(settings.WorkDir, "Zandora.dat") : settings.TemplatePath;
  paths.PictDir = settings.PictDir;
  paths.Threads = settings.Threads;
  paths.Smallest = settings.Smallest && !settings.Exact;
  // Comes before the folder is made, so that a template refused by a throw leaves no new Midlets/
  // behind.
  CheckTemplate(paths.TemplatePath, settings.PageLimit);
  // EEXIST is normal when an earlier run made the folder, but a plain file of that name gives it
  // too; the next check tells them apart.
  if (int error = 0; !platform::MakeFolder(paths.MidletsDir, error) && error != EEXIST) {
    throw ERunFault(TErrorKind::ekSystem, "не удалось создать папку «" + platform::ShownPath(paths.MidletsDir) + "»: " + SystemReason(error),
                    error, paths.MidletsDir);
  }
  if (!platform::DirectoryExists(paths.MidletsDir)) {
    throw ERunFault(TErrorKind::ekSystem, "не удалось создать папку «" + platform::ShownPath(paths.MidletsDir) + "»: на её месте лежит файл",
                    EEXIST, paths.MidletsDir);
  }
  // Must follow the making of Midlets/, since it tests writing there first, then in Temp/ or,
  // without one, in the work folder.
  if (const std::string problem = OutputFoldersProblem(settings.WorkDir, paths.MidletsDir); !problem.empty())
    throw ERunFault(TErrorKind::ekUsage, problem);
  return paths;
}

}  // namespace book
