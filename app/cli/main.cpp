// zandora-cli: converts cp1251 books into Java ME midlets from the command
// line, each book as one press of Start in the window would convert it.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/cli/ProgressLine.h"
#include "app/cli/Serve.h"
#include "app/cli/TerminalPrompt.h"
#include "app/core/BookBatch.h"
#include "app/core/BookRun.h"
#include "app/core/MidletName.h"
#include "app/core/VolumeLimit.h"
#include "app/serve/ServeSite.h"
#include "platform/Arguments.h"
#include "platform/FileSystem.h"
#include "platform/Path.h"
#include "platform/Prompt.h"
#include "platform/StopRequest.h"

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
    "                         выводится из имени файла, как в окне программы\n"
    "  -p, --pictures ПАПКА   папка с png-изображениями\n"
    "  -t, --template ФАЙЛ    шаблон читалки; по умолчанию Zandora.dat в рабочей папке,\n"
    "                         иначе установленный рядом с программой\n"
    "  -C, --directory ПАПКА  рабочая папка для Midlets/ и Temp/ (по умолчанию текущая)\n"
    "  -q, --quiet            без строк журнала\n"
    "      --encoding ИМЯ     кодировка текста: auto (по умолчанию), cp1251, utf-8,\n"
    "                         utf-16, koi8-r, cp866, iso-8859-5, maccyrillic...\n"
    "      --reflow РЕЖИМ     склейка строк, разрезанных по ширине: auto, on, off\n"
    "      --exact            книга cp1251 как есть, без новых преобразований\n"
    "      --max-jar-size РАЗМЕР  наибольший размер .jar одного тома в байтах, можно\n"
    "                         с K или M (×1024): 64K, 300K, 1M; 0 — без предела\n"
    "      --threads N        потоков для сжатия; 0 — все ядра (по умолчанию), 1 — один\n"
    "      --serve            затем раздать готовые тома на телефон по сети (HTTP):\n"
    "                         печатает адрес и QR-код; Ctrl-C — остановить\n"
    "      --serve-address АДРЕС  адрес IPv4 этого компьютера для раздачи;\n"
    "                         по умолчанию первый его адрес в сети\n"
    "      --serve-port ПОРТ  порт раздачи: 8080 (по умолчанию), 0 — любой свободный\n"
    "      --serve-idle СЕКУНДЫ  раздача останавливается после стольких секунд\n"
    "                         без запросов (по умолчанию 1800)\n"
    "      --compression СПОСОБ  default — zlib, уровень 9 (по умолчанию); smallest —\n"
    "                         .jar меньше на несколько процентов, сжатие во много раз дольше\n"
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
  std::string MaxJarSize;
  std::string Threads;
  std::string Compression = "default";
  std::vector<std::string> Sources;
  bool Serve = false;
  std::string ServeAddress, ServePort, ServeIdle;
};

// Log lines to standard output; the line that says why a run failed or that
// it was cancelled goes to standard error instead (once), also when the log
// is silenced. The progress line gives way to every line.
class TConsoleLog : public book::TRunLog {
 public:
  TConsoleLog(bool quiet, const std::string& source, int index, int count, cli::TProgressLine& progress)
      : quiet_(quiet), source_(source), index_(index), count_(count), progress_(progress) {}
  // A run's first call: its book is the one on the terminal from now on.
  void Clear() override {
    toldWhy_ = false;
    progress_.StartBook(std::filesystem::path(source_).filename().string(), index_, count_);
  }
  void AddLine(const std::string& utf8) override {
    progress_.Clear();
    const std::string_view line(utf8);
    if (std::string volume = serve::VolumeOfLogLine(line); !volume.empty()) volumes_.push_back(volume);
    if (line.substr(0, book::kErrorLinePrefix.size()) == book::kErrorLinePrefix ||
        line.substr(0, book::kCancelLinePrefix.size()) == book::kCancelLinePrefix) {
      std::cout.flush();
      std::cerr << "zandora-cli: «" << source_ << "»: " << utf8 << "\n";
      toldWhy_ = true;
    } else if (!quiet_) {
      std::cout << utf8 << '\n';
    }
  }
  void Repaint() override {
    if (!quiet_) std::cout.flush();
  }
  void Progress(uint64_t done, uint64_t total, int volume) override { progress_.Update(done, total, volume); }
  bool ToldWhy() const { return toldWhy_; }
  // The volumes the run reported made.
  const std::vector<std::string>& Volumes() const { return volumes_; }

 private:
  std::vector<std::string> volumes_;
  bool quiet_;
  std::string source_;
  int index_, count_;
  cli::TProgressLine& progress_;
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
      options.Sources.push_back(arg);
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
  if (options.Compression != "default" && options.Compression != "smallest") {
    return UsageError("--compression: нужно default или smallest, а не «" + options.Compression + "»");
  }
  if (options.Encoding.empty()) return UsageError("--encoding: нужно имя кодировки или auto");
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

std::string DefaultTemplate(const std::string& workDir) {
  std::string local = platform::IncludeTrailingPathDelimiter(workDir) + "Zandora.dat";
  if (platform::FileExists(local)) return local;
  return platform::ProgramDir() + "Zandora.dat";
}

}  // namespace

int main(int argc, char** argv) {
  TOptions options;
  platform::UseUtf8Console();
  if (auto code = ParseArguments(platform::ProgramArguments(argc, argv), options)) return *code;

  platform::InstallStopHandlers(gCancel);
  // Only for a person watching: not with -q, not into a file or a pipe.
  cli::TProgressLine progress(
      !options.Quiet && cli::ErrorStreamIsTerminal(), cli::ErrorStreamColumns(),
      [](std::string_view text) { std::cerr << text << std::flush; }, [] { return std::chrono::steady_clock::now(); });
  cli::TTerminalPrompt prompt;
  prompt.BeforeQuestion = [&progress] { progress.Clear(); };
  platform::TPromptGuard promptGuard(&prompt);

  std::string workDir = Absolute(options.Directory.empty() ? "." : options.Directory);
  if (!platform::DirectoryExists(workDir)) {
    std::cerr << "zandora-cli: рабочая папка «" << workDir << "» не найдена\n";
    return kExitFailed;
  }
  std::string templatePath = options.Template.empty() ? DefaultTemplate(workDir) : Absolute(options.Template);
  std::string pictures = Absolute(options.Pictures);
  if (!pictures.empty() && !platform::DirectoryExists(pictures)) {
    std::cerr << "zandora-cli: папка изображений «" << pictures << "» не найдена\n";
    return kExitFailed;
  }

  // Every book is checked first, in order; those that pass are converted
  // several at once, and each refusal is told where that book's log would
  // stand, so that the output reads as if the books had run one by one.
  struct TJob {
    std::string Source;
    std::string Refusal;  // why the book is not converted; empty: it is
  };
  std::vector<TJob> jobs;
  std::vector<book::TBookSettings> runs;
  std::vector<size_t> jobOfRun;
  std::map<std::string, std::string> usedNames;  // midlet name -> the source that took it
  std::mutex namesMutex;                         // books that name themselves ask from the batch's threads
  for (size_t index = 0; index < options.Sources.size(); ++index) {
    const std::string& source = options.Sources[index];
    book::TBookSettings settings;
    settings.SourcePath = Absolute(source);
    settings.Exact = options.Exact;
    settings.Encoding = options.Encoding;
    settings.Reflow = options.Reflow == "on"    ? book::TReflowMode::rfOn
                      : options.Reflow == "off" ? book::TReflowMode::rfOff
                                                : book::TReflowMode::rfAuto;
    settings.BookName = options.Name ? *options.Name : book::MidletNameFromPath(source, book::NameSpellingFor(options.Exact));
    // A book that names itself proposes its name from the run's own read.
    settings.NameFromTitle = !options.Name && !options.Exact;
    settings.PictDir = pictures;
    settings.TemplatePath = templatePath;
    settings.WorkDir = workDir;
    if (!options.MaxJarSize.empty()) settings.MaxJarSize = *book::ParseJarSize(options.MaxJarSize);
    if (!options.Threads.empty()) settings.Threads = *book::ParseThreadCount(options.Threads);
    settings.Smallest = options.Compression == "smallest";
    settings.Cancel = &gCancel;

    // A later book of the same name would overwrite the midlet of an
    // earlier one, and both would be reported done. A name from the title
    // is known only once the run has read the book: the run asks then.
    const auto taken = [&usedNames, &namesMutex, source, path = settings.SourcePath](const std::string& name) {
      std::lock_guard<std::mutex> guard(namesMutex);
      const auto [earlier, fresh] = usedNames.emplace(name, path);
      std::error_code ignored;
      if (fresh || std::filesystem::equivalent(earlier->second, path, ignored)) return std::string();
      return "«" + source + "»: имя мидлета «" + name +
             "» уже занято другой книгой этого вызова; преобразуйте эту книгу отдельно с параметром --name";
    };
    TJob& job = jobs.emplace_back();
    job.Source = source;
    if (platform::DirectoryExists(settings.SourcePath)) {
      job.Refusal = "«" + source + "» — папка, а не файл книги";
    } else if (!platform::FileExists(settings.SourcePath)) {
      job.Refusal = "файл «" + source + "» не найден";
    } else if (settings.BookName.empty() && !settings.NameFromTitle) {
      job.Refusal = "из имени «" + source + "» не выходит имя мидлета; задайте его параметром --name";
    } else if (settings.NameFromTitle) {
      settings.NameTaken = taken;
    } else {
      job.Refusal = taken(settings.BookName);
    }
    if (job.Refusal.empty()) {
      jobOfRun.push_back(index);
      runs.push_back(std::move(settings));
    }
  }

  int exitCode = kExitOk;
  size_t told = 0;  // jobs whose refusal or log is out
  // Tells the refusals up to the next book that is converted.
  auto tellRefusals = [&] {
    for (; told < jobs.size() && !jobs[told].Refusal.empty(); ++told) {
      std::cerr << "zandora-cli: " << jobs[told].Refusal << "\n";
      exitCode = kExitFailed;
    }
  };
  tellRefusals();
  std::vector<std::unique_ptr<TConsoleLog>> logs;
  for (const size_t job : jobOfRun) {
    logs.push_back(std::make_unique<TConsoleLog>(options.Quiet, jobs[job].Source, static_cast<int>(job),
                                                 static_cast<int>(jobs.size()), progress));
  }
  book::TBatchOptions batch;
  // --threads 1 keeps to one thread in all; otherwise as many books at once
  // as threads.
  batch.BooksAtOnce = runs.empty() ? 1 : runs.front().Threads;
  bool cancelled = false;
  std::vector<std::string> served;  // the volumes made, for --serve
  book::ConvertBooks(
      runs, [&](size_t run) -> book::TRunLog& { return *logs[run]; },
      [&](size_t run, book::TRunStatus status) {
        progress.Clear();
        std::cout.flush();
        ++told;
        served.insert(served.end(), logs[run]->Volumes().begin(), logs[run]->Volumes().end());
        if (status == book::TRunStatus::rsCancelled) cancelled = true;
        if (status != book::TRunStatus::rsDone && status != book::TRunStatus::rsCancelled) {
          if (!logs[run]->ToldWhy()) std::cerr << "zandora-cli: «" << jobs[jobOfRun[run]].Source << "»: книга не преобразована\n";
          exitCode = kExitFailed;
        }
        if (!cancelled) tellRefusals();
      },
      batch);
  progress.Clear();
  if (gCancel.load()) return 128 + platform::StopRequestNumber();
  if (options.Serve) {
    cli::TServeRequest request;
    request.MidletsDir = platform::IncludeTrailingPathDelimiter(workDir) + "Midlets";
    request.Volumes = served;
    request.Address = options.ServeAddress;
    if (!options.ServePort.empty()) request.Port = static_cast<uint16_t>(*cli::ParseBoundedNumber(options.ServePort, 65535));
    if (!options.ServeIdle.empty()) request.IdleSeconds = *cli::ParseBoundedNumber(options.ServeIdle, 86400, 1);
    request.Quiet = options.Quiet;
    // Ctrl-C is how serving ends: it is no failure here.
    const int serveCode = cli::ServeVolumes(request, gCancel);
    return exitCode != kExitOk ? exitCode : serveCode;
  }
  return exitCode;
}
