// The converter's entry for the browser. The page's worker puts the book and
// the pictures into the module's in-memory file system, calls these
// functions and reads the midlets back from kMidletsDir; the run is the
// command line's, so the same book gives the same .jar and .jad.
#include <emscripten.h>
#include <emscripten/threading.h>

#include <algorithm>
#include <exception>
#include <filesystem>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "app/core/BookRun.h"
#include "app/core/MidletName.h"
#include "app/core/TitleName.h"
#include "app/input/BookInput.h"
#include "app/web/WebEncodings.h"

namespace {

// The template is packed into the module at this path by the link.
constexpr const char* kTemplatePath = "/Zandora.dat";
constexpr const char* kWorkDir = "/zandora";
constexpr const char* kMidletsDir = "/zandora/Midlets";

// The page's worker takes the lines and the progress through these.
EM_JS(void, WebLogLine, (const char* line), { if (Module["onLogLine"]) Module["onLogLine"](UTF8ToString(line)); });
EM_JS(void, WebProgress, (double done, double total, int volume),
      { if (Module["onProgress"]) Module["onProgress"](done, total, volume); });

// Deflate workers may report too; only the thread that runs the book can
// reach the page, so their lines wait for its next call.
class TWebLog : public book::TRunLog {
 public:
  void Clear() override {}
  void AddLine(const std::string& utf8) override {
    if (!emscripten_is_main_runtime_thread()) {
      std::lock_guard<std::mutex> lock(mutex_);
      waiting_.push_back(utf8);
      return;
    }
    Flush();
    WebLogLine(utf8.c_str());
  }
  void Progress(uint64_t done, uint64_t total, int volume) override {
    if (!emscripten_is_main_runtime_thread()) return;
    Flush();
    WebProgress(static_cast<double>(done), static_cast<double>(total), volume);
  }
  void Flush() {
    std::vector<std::string> lines;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      lines.swap(waiting_);
    }
    for (const std::string& line : lines) WebLogLine(line.c_str());
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> waiting_;
};

int DeflateThreads() {
#ifdef __EMSCRIPTEN_PTHREADS__
  // The module starts this many workers before it runs; a run asks no more.
  return std::clamp(static_cast<int>(std::thread::hardware_concurrency()), 1, ZANDORA_WEB_POOL);
#else
  return 1;
#endif
}

std::string gProposed;

}  // namespace

extern "C" {

// 1 for the threaded build, 0 for the single-thread one.
EMSCRIPTEN_KEEPALIVE int zandora_threaded() {
#ifdef __EMSCRIPTEN_PTHREADS__
  return 1;
#else
  return 0;
#endif
}

// The midlet name the window would propose for the book at source.
EMSCRIPTEN_KEEPALIVE const char* zandora_proposed_name(const char* source, const char* encoding) {
  gProposed = book::MidletNameFromPath(source, book::TNameSpelling::nsReadable);
  // The page shows the name before the run, so the book is read for it here.
  bookinput::TInputSettings input;
  input.Encoding = encoding;
  try {
    const bookinput::TBookInput found = bookinput::ReadBook(source, input);
    if (found.Format != bookinput::TBookFormat::bfText) {
      if (std::string titled = book::MidletNameFromTitle(found.Title, found.Authors); !titled.empty()) gProposed = titled;
    }
  } catch (const std::exception&) {
    // The run itself says what is wrong with the book.
  }
  return gProposed.c_str();
}

// One press of «Преобразовать»: 0 done, 1 failed (the last line says why),
// 2 not started (no name or no book). The midlets of an earlier run are
// removed first, so that what lies in kMidletsDir afterwards is this run's.
EMSCRIPTEN_KEEPALIVE int zandora_convert(const char* source, const char* name, const char* pictures,
                                         const char* encoding, int reflow, double maxJarSize) {
  static book::TBookBuilder builder;
  TWebLog log;
  try {
    std::filesystem::remove_all(kMidletsDir);
    std::filesystem::create_directories(kWorkDir);
    book::TBookSettings settings;
    settings.SourcePath = source;
    settings.BookName = name;
    settings.PictDir = pictures;
    settings.TemplatePath = kTemplatePath;
    settings.WorkDir = kWorkDir;
    settings.Encoding = encoding;
    settings.Reflow = reflow == 1 ? book::TReflowMode::rfOn : reflow == 2 ? book::TReflowMode::rfOff
                                                                           : book::TReflowMode::rfAuto;
    settings.MaxJarSize = maxJarSize > 0 ? static_cast<uint64_t>(maxJarSize) : 0;
    settings.Threads = DeflateThreads();
    const book::TRunStatus status = builder.ConvertBook(settings, log);
    log.Flush();
    switch (status) {
      case book::TRunStatus::rsDone: return 0;
      case book::TRunStatus::rsNotStarted: return 2;
      default: return 1;
    }
  } catch (const std::bad_alloc&) {
    log.Flush();
    WebLogLine((std::string(book::kErrorLinePrefix) + "браузер не дал памяти для этой книги.").c_str());
  } catch (const std::exception& error) {
    log.Flush();
    WebLogLine((std::string(book::kErrorLinePrefix) + error.what()).c_str());
  }
  return 1;
}

}  // extern "C"

int main() {
  web::RegisterMissingEncodings();
  return 0;
}
