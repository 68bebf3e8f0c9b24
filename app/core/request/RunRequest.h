// What a front end asks of a run, and the rules that turn it into the books
// a run makes. The command line, the window, the page and the Windows build
// all fill a TRunRequest and hand it to RunBooks (run/RunEvents.h); none of
// them decides a name, a default or a size itself, so one book gets one
// name wherever it is converted.
#pragma once

#include <atomic>
#include <mutex>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/input/BookInput.h"

namespace book {

// Re-flow of hard-wrapped text; the input stage's own setting.
using TReflowMode = bookinput::TReflow;

enum class TCompression {
  cmDefault,   // zlib level 9: the bytes of zip -9
  cmSmallest,  // as small as can be, at many times the time
};

// The options of a run, with their defaults written once, here.
struct TRunOptions {
  bool Exact = false;  // every addition off: a cp1251 text gives the classic bytes
  std::string Encoding = "auto";
  TReflowMode Reflow = TReflowMode::rfAuto;
  uint64_t MaxJarSize = 0;  // largest .jar of a volume in bytes; 0: no limit
  int Threads = 0;          // 0: every core, 1: one thread
  TCompression Compression = TCompression::cmDefault;
  int PageLimit = 0;        // pages per volume; 0: the reader's own limit
};

// One book of a request.
struct TBookOrder {
  std::string SourcePath;  // file-system bytes (UTF-8), any path form of the system
  std::string GivenName;   // typed by the user; empty: the run derives it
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

// The file name of path without its folders, for any path form of the
// system: '/' everywhere, and on Windows also '\', a drive ("C:") and a
// server share ("\\server\share\").
std::string_view BookFileName(std::string_view path);

// The file name less its real extension (".txt", ".fb2.zip", ".fb2", ".epub",
// ".htm", ".html", or the last dot's part when it is a short extension);
// "tutor.ru" keeps "tutor". Exact mode keeps the classic cut of the last four
// characters.
std::string BookStem(std::string_view fileName, bool exact);

// The name the run will use for a book before it is read: the given name;
// else (outside exact mode) none yet when the book may name itself (its title
// is known only once it is read), else the name from the file name.
TNameProposal ProposeName(const TBookOrder& book, const TRunOptions& options);

// The name once the book is read: given, else its title's (FB2, EPUB, HTML
// outside exact mode), else its file name's.
TNameProposal SettleName(const TBookOrder& book, const TRunOptions& options,
                         const bookinput::TBookInput& input);

// The name for a front end to show in its name field: reads the book's head
// as the run would (outside exact mode) and gives what SettleName would give.
TNameProposal ProposeNameFromFile(const TBookOrder& book, const TRunOptions& options);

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

// The template reader: "Zandora.dat" in workDir when one lies there, else
// beside the program, else the installed one.
std::string DefaultTemplatePath(const std::string& workDir);

// A .jar size as people write it: digits with an optional K/M/К/М (×1024,
// ×1024², either letter case, a blank allowed before the letter), "0" or
// «нет» (either case) for no limit. Error: the Russian line that says what
// is wanted.
struct TJarSizeParse {
  std::optional<uint64_t> Bytes;  // set when understood; 0 is no limit
  std::string Error;
};
TJarSizeParse ParseJarSizeText(std::string_view text);
// The shortest text ParseJarSizeText reads back as bytes: "64K", "1M", "нет".
std::string JarSizeText(uint64_t bytes);

}  // namespace book
