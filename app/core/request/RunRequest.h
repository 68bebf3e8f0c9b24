// What a front end asks of a run, and the rules that turn it into the books
// a run makes. The command line, the window, the page and the Windows build
// all fill a TRunRequest and hand it to RunBooks (run/RunEvents.h); none of
// them decides a name, a default or a size itself, so one book gets one
// name wherever it is converted.
#pragma once

#include <atomic>
#include <mutex>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/input/BookInput.h"

namespace book {

enum class TCompression {
  cmDefault,   // zlib level 9: the bytes of zip -9
  cmSmaller,   // a few per cent smaller at a few times the time
  cmSmallest,  // as small as can be, at many times the time
};

// Re-flow of hard-wrapped text: the input stage's own setting, one enum for
// every layer.
using TReflowMode = bookinput::TReflow;

// Soft hyphens in the words, where a narrow screen may break them. Auto:
// in books read from FB2, EPUB and HTML, whose text the input stage writes
// anew; a plain text keeps the pages it always had.
enum class THyphenation { hyAuto, hyOn, hyOff };

// The options of a run, with their defaults written once, here.
struct TRunOptions {
  bool Exact = false;  // every addition off: a cp1251 text gives the classic bytes
  std::string Encoding = "auto";
  TReflowMode Reflow = TReflowMode::rfAuto;
  THyphenation Hyphenation = THyphenation::hyAuto;
  uint64_t MaxJarSize = 0;  // largest .jar of a volume in bytes; 0: no limit
  int Threads = 0;          // 0: every core, 1: one thread
  TCompression Compression = TCompression::cmDefault;
  int PageLimit = 0;        // pages per volume; 0: the reader's own limit
};

// A book as a front end has read it already (ProposeNameFromFile reads an
// FB2, EPUB or HTML book whole for its title), with the options it was read
// with.
struct TBookRead {
  bookinput::TBookInput Input;
  std::string Encoding;
  TReflowMode Reflow = TReflowMode::rfAuto;
};

// One book of a request.
struct TBookOrder {
  TBookOrder() = default;
  // So that the orders written as {path, name} need not name Read.
  TBookOrder(std::string sourcePath, std::string givenName, std::shared_ptr<const TBookRead> read = nullptr)
      : SourcePath(std::move(sourcePath)), GivenName(std::move(givenName)), Read(std::move(read)) {}

  std::string SourcePath;  // file-system bytes (UTF-8), any path form of the system
  std::string GivenName;   // typed by the user; empty: the run derives it
  // The book at SourcePath as the front end read it: a run whose encoding
  // and re-flow are the ones it was read with takes it in place of reading
  // and converting the file again (never in exact mode, which reads the
  // bytes as they are). Empty: the run reads the file.
  std::shared_ptr<const TBookRead> Read;
};

struct TRunRequest {
  std::vector<TBookOrder> Books;
  std::string PictDir;       // folder of PNG pictures for every volume; empty: none
  std::string TemplatePath;  // empty: DefaultTemplatePath(WorkDir)
  std::string WorkDir;       // folder of Midlets/ and Temp/; empty: the current folder
  TRunOptions Options;
  // Set from another thread or a signal handler: the run stops at its next
  // safe point, removes what it half-wrote, and no further book is begun.
  const std::atomic<bool>* Cancel = nullptr;
};

// --- The naming rule --------------------------------------------------------

// Where a proposed name came from.
enum class TNameSource { nsGiven, nsTitle, nsFileName, nsNone };

struct TNameProposal {
  std::string Name;  // ASCII, or the given name as typed; empty when none can be made
  TNameSource Source = TNameSource::nsNone;
};

// How a system writes its paths: POSIX ('/' only, a backslash is part of a
// name) or Windows ('/' and '\', drives, server shares).
enum class TPathForm { pfPosix, pfWindows };
#ifdef _WIN32
inline constexpr TPathForm kSystemPathForm = TPathForm::pfWindows;
#else
inline constexpr TPathForm kSystemPathForm = TPathForm::pfPosix;
#endif

// The file name of path without its folders, for any path form of the
// system: '/' everywhere, and on Windows also '\', a drive ("C:") and a
// server share ("\\server\share\"). Empty when path names a folder or a
// root ("C:", "C:\", "\\server\share").
std::string_view BookFileName(std::string_view path);
// The same for a path in the given form, whatever system this is.
std::string_view BookFileName(std::string_view path, TPathForm form);

// The file name less its real extension. Known book extensions go in any
// letter case (".txt", ".text", ".fb2.zip", ".fbz", ".fb2", ".epub", ".htm",
// ".html", ".xhtml", ".xml", ".zip"); any other last dot's part goes when it
// looks like an extension: one to four ASCII letters and digits, at least one
// of them a letter, after a non-empty stem ("tutor.ru" keeps "tutor", "Глава
// 1.2" and "Пушкин А.С" keep their dots' parts, ".profile" stays whole).
// Exact mode keeps the classic cut of the last four characters.
std::string BookStem(std::string_view fileName, bool exact);

// The midlet name a file name gives (no folders in it): BookStem spelt in
// Latin letters, the classic spelling in exact mode. Empty when nothing is
// left.
std::string FileNameMidletName(std::string_view fileName, bool exact);

// The midlet name a book's title gives (its first author's when it has no
// title): Latin letters and digits, at most 40; empty when nothing is left.
std::string TitleMidletName(const std::string& title, const std::vector<std::string>& authors);

// The name the run will use for a book before it is read: the given name;
// in exact mode the name from the file name; else none yet (Source nsNone):
// the format is told by the content, not the file name, so any book may
// name itself and only SettleName knows.
TNameProposal ProposeName(const TBookOrder& book, const TRunOptions& options);

// The name once the book is read: given, else its title's (FB2, EPUB, HTML
// outside exact mode), else its file name's; Source nsNone and an empty
// Name when none of them gives one.
TNameProposal SettleName(const TBookOrder& book, const TRunOptions& options,
                         const bookinput::TBookInput& input);

// The name for a front end to show in its name field: what SettleName will
// give. Outside exact mode the first 64 KiB tell whether the book is FB2,
// EPUB or HTML; only such a book is read whole (for its title). A book that
// cannot be read is named from its file name: the run says what is wrong.
// When read is given, a book read whole is kept there (else it is emptied)
// for the run's TBookOrder::Read, so that the run need not read it again.
TNameProposal ProposeNameFromFile(const TBookOrder& book, const TRunOptions& options,
                                  std::shared_ptr<const TBookRead>* read = nullptr);

// --- Names within a call and against Midlets/ ------------------------------

// The midlet names a call has given out. Thread-safe: books that name
// themselves claim their names from the batch's threads.
class TNameRegistry {
 public:
  // Empty when book index may use name; else the Russian line that says
  // which earlier book of this call took it. A second claim by the same
  // file (by identity, not spelling) is no clash. Names that one file on a
  // memory card would hold (letter case) clash too.
  std::string Claim(const std::string& name, size_t index, const std::string& sourcePath);

 private:
  struct TClaim {
    std::string Name, SourcePath;
    size_t Index = 0;
  };
  std::mutex Mutex_;
  std::vector<TClaim> Claims_;
};

// --- Defaults and grammars ---------------------------------------------------

// The template reader: "Zandora.dat" in workDir (the current folder when
// empty) when one lies there, else beside the program, else in the folder
// ZANDORA_DATA_DIR of an installed build; when there is none, the path beside
// the program, so that the run's complaint names where it belongs.
std::string DefaultTemplatePath(const std::string& workDir);
// The same rule with the program's folder and the data folder given (empty:
// none; relative: to the program's folder).
std::string TemplatePathAmong(const std::string& workDir, const std::string& programDir, const std::string& dataDir);

// A .jar size as people write it: digits with an optional K/M/К/М (×1024,
// ×1024², either letter case, blanks allowed before the letter and around
// the whole), "0" or «нет» (any letter case) for no limit; at most
// 4294967295 bytes, since a .jad holds the size in 32 bits. Error (an empty
// text too): the Russian line that says what is wanted.
struct TJarSizeParse {
  std::optional<uint64_t> Bytes;  // set when understood; 0 is no limit
  std::string Error;
};
TJarSizeParse ParseJarSizeText(std::string_view text);
// The shortest text ParseJarSizeText reads back as bytes: "64K", "1M", "нет".
std::string JarSizeText(uint64_t bytes);

}  // namespace book
