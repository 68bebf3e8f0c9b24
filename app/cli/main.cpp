// zandora-cli: converts cp1251 books into Java ME midlets from the command
// line, each book as one press of Start in the window would convert it.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/cli/ProgressLine.h"
#include "app/cli/Serve.h"
#include "app/cli/TerminalPrompt.h"
#include "app/core/BookRun.h"
#include "app/core/MidletName.h"
#include "app/core/run/LogWriter.h"
#include "app/core/run/RunEvents.h"
#include "app/core/VolumeLimit.h"
#include "app/input/Encoding.h"
#include "app/serve/ServeSite.h"
#include "archiver/ZipSmaller.h"
#include "platform/Arguments.h"
#include "platform/Console.h"
#include "platform/FileSystem.h"
#include "platform/Path.h"
#include "platform/Prompt.h"
#include "platform/StartProgram.h"
#include "platform/StopRequest.h"
#include "platform/Terminal.h"

namespace {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

// The help text, one option to a line (a second line of an option starts
// with blanks); the README carries a copy that a test compares word for word.
const char kUsage[] =
    "Использование: zandora-cli [параметры] ИСТОЧНИК...\n"
    "Превращает книгу (текст в любой кириллической кодировке, FB2, EPUB, HTML)\n"
    "в мидлет для телефона (Midlets/ИМЯ.jar и .jad).\n"
    "  -n, --name ИМЯ         имя мидлета (только при одном источнике); по умолчанию\n"
    "                         из названия книги (FB2, EPUB, HTML), иначе из имени\n"
    "                         файла без расширения; с --exact из имени файла без\n"
    "                         последних четырёх знаков\n"
    "  -p, --pictures ПАПКА   папка с png-изображениями\n"
    "  -t, --template ФАЙЛ    шаблон читалки; по умолчанию Zandora.dat из рабочей\n"
    "                         папки, иначе рядом с программой, иначе установленный\n"
    "                         с ней\n"
    "  -C, --directory ПАПКА  рабочая папка для Midlets/ и Temp/ (по умолчанию\n"
    "                         текущая)\n"
    "  -q, --quiet            без строк журнала\n"
    "      --encoding ИМЯ     кодировка текста: auto (по умолчанию), cp1251, utf-8,\n"
    "                         utf-16, koi8-r, cp866, iso-8859-5, maccyrillic...\n"
    "      --reflow РЕЖИМ     склейка строк, разрезанных по ширине: auto, on, off\n"
    "      --hyphenate РЕЖИМ  мягкие переносы для узких экранов: auto (в книгах FB2,\n"
    "                         EPUB, HTML; текст остаётся как был), on, off\n"
    "      --exact            книга cp1251 как есть, без новых преобразований\n"
    "      --max-jar-size РАЗМЕР  наибольший размер .jar одного тома в байтах, можно\n"
    "                         с K или M (×1024): 64K, 300K, 1M; 0 — без предела\n"
    "      --threads N        потоков для сжатия: 0 — все ядра (по умолчанию)\n"
#if ZANDORA_PHONE_SERVER
    "      --serve            затем раздать готовые тома на телефон по сети (HTTP):\n"
    "                         печатает адрес и QR-код; Ctrl-C — остановить\n"
    "      --serve-address АДРЕС  адрес IPv4 этого компьютера для раздачи;\n"
    "                         по умолчанию первый его адрес в сети\n"
    "      --serve-port ПОРТ  порт раздачи: 8080 (по умолчанию), 0 — любой свободный\n"
    "      --serve-idle СЕКУНДЫ  раздача останавливается после стольких секунд\n"
    "                         без запросов (по умолчанию 1800)\n"
#endif
    "      --compression СПОСОБ  default — zlib, уровень 9 (по умолчанию);\n"
    "                         smaller — .jar на 2–3 % меньше, сжатие в несколько\n"
    "                         раз дольше; smallest — ещё меньше, но сжатие во много\n"
    "                         раз дольше\n"
    "  -h, --help             эта справка\n"
    "      --version          версия\n"
    "Код выхода: 0 все книги готовы, 1 ошибка преобразования, 2 неверный вызов,\n"
    "128 + номер сигнала после остановки по сигналу (130 для Ctrl-C).\n";

// Set by Ctrl-C, a termination request or a closed terminal; the run stops
// at its next safe point and cleans up.
std::atomic<bool> gCancel{false};

struct TOptions {
  std::optional<std::string> Name;
  std::string Pictures;
  std::string Template;
  std::string Directory;
  bool Quiet = false;
  bool Exact = false;
  std::string Encoding = "auto";
  std::string Reflow = "auto";
  std::string Hyphenate = "auto";
  std::string MaxJarSize;
  std::string Threads;
  std::string Compression = "default";
  std::vector<std::string> Sources;
  bool Serve = false;
  std::string ServeAddress, ServePort, ServeIdle;
};

// Log lines to standard output; the line that says why a run failed or that
// it was cancelled goes to standard error instead (once), also when the log
// is silenced. The progress line gives way to every line. A refused book is
// told on standard error in its place; --serve takes what VolumeMade tells.
class TConsoleEvents : public book::TRunEvents {
 public:
  TConsoleEvents(bool quiet, const std::vector<std::string>& sources, cli::TProgressLine& progress)
      : quiet_(quiet), sources_(sources), progress_(progress) {}
  void BookStarted(size_t book, const std::string&) override {
    toldWhy_ = false;
    if (!shown_) Show(book);
  }
  void Line(size_t book, const std::string& utf8) override {
    progress_.Clear();
    const std::string_view line(utf8);
    if (line.starts_with(book::kErrorLinePrefix) || line.starts_with(book::kCancelLinePrefix)) {
      std::cout.flush();
      std::cerr << "zandora-cli: «" << sources_[book] << "»: " << utf8 << "\n";
      toldWhy_ = true;
    } else if (!quiet_) {
      std::cout << utf8 << '\n';
    }
  }
  void VolumePacked(size_t, int) override {
    if (!quiet_) std::cout.flush();
  }
  // Books of one call run several at once: the line follows one book until
  // it is done, then the next that reports.
  void Progress(size_t book, uint64_t done, uint64_t total, int volume) override {
    if (!shown_) Show(book);
    if (shown_ == book) progress_.Update(done, total, volume);
  }
  void VolumeMade(size_t, const book::TVolumeMade& volume) override { Volumes.push_back(volume.Name); }
  void BookDone(size_t book, const book::TBookResult& result) override {
    progress_.Clear();
    if (shown_ == book) shown_.reset();
    std::cout.flush();
    const std::string& source = sources_[book];
    switch (result.Status) {
      case book::TRunStatus::rsDone:
        return;
      case book::TRunStatus::rsCancelled:
        Cancelled = true;
        return;
      case book::TRunStatus::rsNotStarted:
        std::cerr << "zandora-cli: " << Refusal(source, result) << "\n";
        break;
      case book::TRunStatus::rsFailed:
        if (!toldWhy_) std::cerr << "zandora-cli: «" << source << "»: книга не преобразована\n";
        break;
    }
    Failed = true;
  }

  std::vector<std::string> Volumes;  // made by this call, in order
  bool Failed = false, Cancelled = false;

 private:
  // Why a book was not begun, in the words of the command line.
  static std::string Refusal(const std::string& source, const book::TBookResult& result) {
    switch (result.Error.Code) {
      case EISDIR:
        return "«" + source + "» — папка, а не файл книги";
      case ENOENT:
        // Windows opens a device by such a name, never a file.
        if (platform::IsReservedFileName(book::BookFileName(source))) {
          return "«" + source + "» — имя устройства Windows, а не файла; переименуйте книгу";
        }
        return "файл «" + source + "» не найден";
      case ENXIO:
        return "«" + source + "» — не файл книги, а именованный канал, устройство или сокет; такое не читается";
      case EEXIST:
        return "«" + source + "»: имя мидлета «" + result.Name +
               "» уже занято другой книгой этого вызова; преобразуйте эту книгу отдельно с параметром --name";
      default:
        return "из имени «" + source + "» не выходит имя мидлета; задайте его параметром --name";
    }
  }

  void Show(size_t book) {
    shown_ = book;
    progress_.StartBook(std::string(book::BookFileName(sources_[book])), static_cast<int>(book),
                        static_cast<int>(sources_.size()));
  }

  bool quiet_;
  const std::vector<std::string>& sources_;
  cli::TProgressLine& progress_;
  std::optional<size_t> shown_;  // the book the progress line follows
  bool toldWhy_ = false;
};

// One line that says what is wrong and where the help is; the whole help
// would push the mistake off the screen.
int UsageError(const std::string& message) {
  std::cerr << "zandora-cli: " << message << "; справка: zandora-cli --help\n";
  return kExitUsage;
}

// Parses the arguments; returns an exit code when the program should stop at once.
std::optional<int> ParseArguments(const std::vector<std::string>& args, TOptions& options) {
  const int argc = static_cast<int>(args.size());
  bool onlySources = false;
  for (int i = 0; i < argc; ++i) {
    std::string arg = args[i];
    if (onlySources || arg.empty() || arg[0] != '-' || arg == "-") {
      for (std::string& book : platform::ExpandBookArgument(arg)) options.Sources.push_back(std::move(book));
      continue;
    }
    if (arg == "--") {
      onlySources = true;
      continue;
    }
    if (arg == "--help" || arg == "-h") {
      std::cout << kUsage;
      return kExitOk;
    }
    if (arg == "--version") {
      std::cout << "zandora-cli " << ZANDORA_VERSION << "\n";
      return kExitOk;
    }
    if (arg == "-q" || arg == "--quiet") {
      options.Quiet = true;
      continue;
    }
    if (arg == "--exact") {
      options.Exact = true;
      continue;
    }
    if (!ZANDORA_PHONE_SERVER && arg.starts_with("--serve")) {
      return UsageError("раздачи на телефон (" + arg.substr(0, arg.find('=')) +
                        ") в этой сборке нет; перенесите файлы .jar и .jad на телефон сами");
    }
    if (arg == "--serve") {
      options.Serve = true;
      continue;
    }
    // Options with a value: "-n NAME", "--name NAME" or "--name=NAME".
    std::string key = arg, value;
    bool hasValue = false;
    if (size_t eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != std::string::npos) {
      key = arg.substr(0, eq);
      value = arg.substr(eq + 1);
      hasValue = true;
    }
    std::string* target = nullptr;
    if (key == "-n" || key == "--name") {
      // A second name would silently win over the first.
      if (options.Name) return UsageError("имя мидлета (--name) задано дважды");
      options.Name.emplace();
      target = &*options.Name;
    } else if (key == "-p" || key == "--pictures") {
      target = &options.Pictures;
    } else if (key == "-t" || key == "--template") {
      target = &options.Template;
    } else if (key == "-C" || key == "--directory") {
      target = &options.Directory;
    } else if (key == "--encoding") {
      target = &options.Encoding;
    } else if (key == "--reflow") {
      target = &options.Reflow;
    } else if (key == "--hyphenate") {
      target = &options.Hyphenate;
    } else if (key == "--max-jar-size") {
      target = &options.MaxJarSize;
    } else if (key == "--threads") {
      target = &options.Threads;
    } else if (key == "--serve-address") {
      target = &options.ServeAddress;
    } else if (key == "--serve-port") {
      target = &options.ServePort;
    } else if (key == "--serve-idle") {
      target = &options.ServeIdle;
    } else if (key == "--compression") {
      target = &options.Compression;
    } else {
      return UsageError("неизвестный параметр «" + arg + "»");
    }
    if (!hasValue) {
      if (i + 1 >= argc) return UsageError("параметру «" + arg + "» нужно значение");
      value = args[++i];
    }
    *target = value;
  }
  if (!options.MaxJarSize.empty() && !book::ParseJarSize(options.MaxJarSize)) {
    return UsageError("размер тома (--max-jar-size) «" + options.MaxJarSize +
                      "» не понят: нужно число байт, можно с K или M, не больше 4 ГБ");
  }
  if (!options.Threads.empty() && !book::ParseThreadCount(options.Threads)) {
    return UsageError("число потоков (--threads) «" + options.Threads + "» не понято: нужно число от 0 до 1024");
  }
  if (options.Sources.empty()) return UsageError("не указан исходный файл");
  if (!options.Serve && !(options.ServeAddress + options.ServePort + options.ServeIdle).empty()) {
    return UsageError("--serve-address, --serve-port и --serve-idle действуют только вместе с --serve");
  }
  if (!options.ServePort.empty() && !cli::ParseBoundedNumber(options.ServePort, 65535)) {
    return UsageError("порт (--serve-port) «" + options.ServePort + "» не понят: нужно число от 0 до 65535");
  }
  if (!options.ServeIdle.empty() && !cli::ParseBoundedNumber(options.ServeIdle, 86400, 1)) {
    return UsageError("время (--serve-idle) «" + options.ServeIdle + "» не понято: нужно число секунд от 1 до 86400");
  }
  if (options.Reflow != "auto" && options.Reflow != "on" && options.Reflow != "off") {
    return UsageError("--reflow: нужно auto, on или off, а не «" + options.Reflow + "»");
  }
  if (options.Hyphenate != "auto" && options.Hyphenate != "on" && options.Hyphenate != "off") {
    return UsageError("--hyphenate: нужно auto, on или off, а не «" + options.Hyphenate + "»");
  }
  if (options.Compression != "default" && options.Compression != "smaller" && options.Compression != "smallest") {
    return UsageError("--compression: нужно default, smaller или smallest, а не «" + options.Compression + "»");
  }
  if (options.Compression == "smaller" && !archiver::SmallerDeflateAvailable()) {
    return UsageError("--compression smaller: в этой сборке программы такого сжатия нет; возьмите default или smallest");
  }
  if (options.Encoding.empty()) return UsageError("--encoding: нужно имя кодировки или auto");
  if (options.Encoding != "auto") {
    try {
      (void)bookinput::NamedEncoding(options.Encoding, {});
    } catch (const std::exception&) {
      return UsageError("неизвестная кодировка «" + options.Encoding +
                        "»; можно auto, cp1251, utf-8, utf-16, koi8-r, cp866, iso-8859-5, maccyrillic");
    }
  }
#if ZANDORA_PHONE_SERVER
  if (const std::string problem = cli::ServeAddressProblem(options.ServeAddress); !problem.empty()) {
    return UsageError(problem);
  }
#endif
  if (options.Name && options.Name->empty()) return UsageError("имя мидлета (--name) не может быть пустым");
  if (options.Name && options.Sources.size() > 1) {
    return UsageError("имя мидлета (--name) можно задать только для одного источника");
  }
  return std::nullopt;
}

// Paths given on the command line are read from the folder the program was
// started in, whatever working folder -C names.
std::string Absolute(const std::string& path) {
  return path.empty() ? path : platform::ExpandFileName(path);
}

// What a book dropped onto the program is converted with: Midlets beside
// the book, so each folder of books is a run of its own.
struct TFolderRun {
  std::string Folder;
  std::vector<std::string> Sources;
};

std::vector<TFolderRun> ByFolder(const std::vector<std::string>& sources) {
  std::vector<TFolderRun> runs;
  for (const std::string& source : sources) {
    const std::string folder = platform::ExtractFilePath(Absolute(source));
    if (runs.empty() || runs.back().Folder != folder) runs.push_back({folder, {}});
    runs.back().Sources.push_back(source);
  }
  return runs;
}

// Converts options.Sources with Midlets/ and Temp/ in options.Directory;
// the exit code, and the volumes made into served. nullopt when the run
// could not begin (no working or picture folder).
std::optional<int> ConvertBooks(const TOptions& options, cli::TProgressLine& progress,
                                std::vector<std::string>& served) {
  std::string workDir = Absolute(options.Directory.empty() ? "." : options.Directory);
  if (!platform::DirectoryExists(workDir)) {
    std::cerr << "zandora-cli: рабочая папка «" << platform::ShownPath(workDir) << "» не найдена\n";
    return std::nullopt;
  }
  std::string pictures = Absolute(options.Pictures);
  if (!pictures.empty() && !platform::DirectoryExists(pictures)) {
    std::cerr << "zandora-cli: папка изображений «" << platform::ShownPath(pictures) << "» не найдена\n";
    return std::nullopt;
  }

  // Every book is checked first, in order; those that pass are converted
  // several at once, and each refusal is told where that book's log would
  // stand, so that the output reads as if the books had run one by one.
  book::TRunRequest request;
  for (const std::string& source : options.Sources) {
    book::TBookOrder& order = request.Books.emplace_back();
    order.SourcePath = Absolute(source);
    if (options.Name) order.GivenName = *options.Name;
  }
  request.PictDir = pictures;
  request.TemplatePath = Absolute(options.Template);  // empty: the request's default
  request.WorkDir = workDir;
  request.Cancel = &gCancel;
  book::TRunOptions& run = request.Options;
  run.Exact = options.Exact;
  run.Encoding = options.Encoding;
  run.Reflow = options.Reflow == "on"    ? book::TReflowMode::rfOn
               : options.Reflow == "off" ? book::TReflowMode::rfOff
                                         : book::TReflowMode::rfAuto;
  run.Hyphenation = options.Hyphenate == "on"    ? book::THyphenation::hyOn
                    : options.Hyphenate == "off" ? book::THyphenation::hyOff
                                                 : book::THyphenation::hyAuto;
  if (!options.MaxJarSize.empty()) run.MaxJarSize = *book::ParseJarSize(options.MaxJarSize);
  if (!options.Threads.empty()) run.Threads = *book::ParseThreadCount(options.Threads);
  if (options.Compression == "smaller") run.Compression = book::TCompression::cmSmaller;
  if (options.Compression == "smallest") run.Compression = book::TCompression::cmSmallest;
  TConsoleEvents events(options.Quiet, options.Sources, progress);
  book::RunBooks(request, events);
  progress.Clear();
  served.insert(served.end(), events.Volumes.begin(), events.Volumes.end());
  return events.Failed ? kExitFailed : kExitOk;
}

// A double-click on the program: the window when it is installed beside,
// else how to use the command line, until a key is pressed.
int Welcome() {
  const std::string window = platform::ProgramDir() + "zandora.exe";
  if (platform::FileExists(window) && platform::StartProgram(window)) return kExitOk;
  std::cout << "Zandora превращает книгу (txt, fb2, epub, html) в мидлет для телефона.\n\n"
               "Перетащите файл книги на значок zandora-cli.exe: файлы .jar и .jad\n"
               "появятся в папке Midlets рядом с книгой.\n\n"
               "Или откройте командную строку в папке с книгой и запустите\n"
               "    \"" << platform::ShownPath(platform::ProgramDir()) << "zandora-cli.exe\" \"Книга.txt\"\n"
               "Справка: zandora-cli --help\n\n";
  return kExitUsage;
}

void WaitForKey() {
  std::cout << "\nНажмите любую клавишу, чтобы закрыть окно.\n" << std::flush;
  platform::WaitForKey();
}

}  // namespace

int main(int argc, char** argv) {
  platform::RouteStandardStreams();
  platform::UseUtf8Console();
  const std::vector<std::string> args = platform::ProgramArguments(argc, argv);
  // Started from Explorer (Windows): the console closes with the program,
  // so what was said stays until a key is pressed.
  const bool ownConsole = platform::ConsoleIsOwn();
  if (ownConsole && args.empty()) {
    const int code = Welcome();
    if (code != kExitOk) WaitForKey();
    return code;
  }
  // Books dropped onto the program (or onto its shortcut) arrive as paths
  // and nothing else.
  const bool dropped =
      ownConsole && std::none_of(args.begin(), args.end(), [](const std::string& arg) { return arg.starts_with("-"); });
  TOptions options;
  if (auto code = ParseArguments(args, options)) {
    if (dropped) WaitForKey();
    return *code;
  }

  platform::InstallStopHandlers(gCancel);
  // Only for a person watching: not with -q, not into a file or a pipe.
  const bool watched = !options.Quiet && cli::ErrorStreamIsTerminal();
  cli::TProgressLine progress(
      watched, cli::ErrorStreamColumns(), [](std::string_view text) { std::cerr << text << std::flush; },
      [] { return std::chrono::steady_clock::now(); }, watched && platform::ErrorReadsEscapes());
  cli::TTerminalPrompt prompt;
  prompt.BeforeQuestion = [&progress] { progress.Clear(); };
  platform::TPromptGuard promptGuard(&prompt);

  std::vector<std::string> served;  // the volumes made, for --serve
  int exitCode = kExitOk;
  if (dropped) {
    for (const TFolderRun& folder : ByFolder(options.Sources)) {
      TOptions inFolder = options;
      inFolder.Directory = folder.Folder;
      inFolder.Sources = folder.Sources;
      const size_t before = served.size();
      if (ConvertBooks(inFolder, progress, served) != kExitOk) exitCode = kExitFailed;
      if (gCancel.load()) return 128 + platform::StopRequestNumber();
      if (served.size() > before) {
        std::cout << "Мидлеты в папке «" << platform::ShownPath(platform::JoinPath(folder.Folder, "Midlets"))
                  << "».\n\n";
      }
    }
  } else {
    const std::optional<int> converted = ConvertBooks(options, progress, served);
    if (!converted) return kExitFailed;
    exitCode = *converted;
  }
  if (gCancel.load()) return 128 + platform::StopRequestNumber();
  if (dropped) WaitForKey();
#if ZANDORA_PHONE_SERVER
  if (options.Serve) {
    cli::TServeRequest request;
    request.MidletsDir = platform::JoinPath(Absolute(options.Directory.empty() ? "." : options.Directory), "Midlets");
    request.Volumes = served;
    request.Address = options.ServeAddress;
    if (!options.ServePort.empty()) request.Port = static_cast<uint16_t>(*cli::ParseBoundedNumber(options.ServePort, 65535));
    if (!options.ServeIdle.empty()) request.IdleSeconds = *cli::ParseBoundedNumber(options.ServeIdle, 86400, 1);
    request.Quiet = options.Quiet;
    // Ctrl-C is how serving ends: it is no failure here.
    const int serveCode = cli::ServeVolumes(request, gCancel);
    return exitCode != kExitOk ? exitCode : serveCode;
  }
#endif
  return exitCode;
}
