// The converter's entry for the browser. The page's worker puts the book and
// the pictures into the module's in-memory file system, calls these
// functions and reads back the midlets the run reports made; the request and
// the run are the command line's, so the same book gets the same name and
// gives the same .jar and .jad.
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

#include "app/core/request/RunRequest.h"
#include "app/core/run/RunEvents.h"
#include "app/web/WebEncodings.h"

namespace {

// The template is packed into the module at this path by the link.
constexpr const char* kTemplatePath = "/Zandora.dat";
constexpr const char* kWorkDir = "/zandora";
constexpr const char* kMidletsDir = "/zandora/Midlets";

// The page's worker takes the lines, the progress and the made files
// through these.
EM_JS(void, WebLogLine, (const char* line), { if (Module["onLogLine"]) Module["onLogLine"](UTF8ToString(line)); });
EM_JS(void, WebProgress, (double done, double total, int volume),
      { if (Module["onProgress"]) Module["onProgress"](done, total, volume); });
EM_JS(void, WebMadeFile, (const char* path), { if (Module["onMadeFile"]) Module["onMadeFile"](UTF8ToString(path)); });

// The run may tell from its deflate workers too; only the thread that called
// the run can reach the page, so what they tell waits for its next event.
class TWebEvents : public book::TRunEvents {
 public:
  void Line(size_t, const std::string& utf8) override {
    if (!emscripten_is_main_runtime_thread()) {
      std::lock_guard<std::mutex> lock(mutex_);
      waitingLines_.push_back(utf8);
      return;
    }
    Flush();
    WebLogLine(utf8.c_str());
  }
  void Progress(size_t, uint64_t done, uint64_t total, int volume) override {
    if (!emscripten_is_main_runtime_thread()) return;
    Flush();
    WebProgress(static_cast<double>(done), static_cast<double>(total), volume);
  }
  void VolumeMade(size_t, const book::TVolumeMade& volume) override {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const std::string& file : volume.Files) made_.push_back(file);
  }
  // Passes on what waits; the made files only once the run is through, when
  // the whole set is in place.
  void Flush(bool madeToo = false) {
    std::vector<std::string> lines, made;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      lines.swap(waitingLines_);
      if (madeToo) made.swap(made_);
    }
    for (const std::string& line : lines) WebLogLine(line.c_str());
    for (const std::string& file : made) WebMadeFile(file.c_str());
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> waitingLines_;
  std::vector<std::string> made_;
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

// The version the page's foot shows, the programs' own.
EMSCRIPTEN_KEEPALIVE const char* zandora_version() { return ZANDORA_VERSION; }

// 1 for the threaded build, 0 for the single-thread one.
EMSCRIPTEN_KEEPALIVE int zandora_threaded() {
#ifdef __EMSCRIPTEN_PTHREADS__
  return 1;
#else
  return 0;
#endif
}

// The midlet name the run will give the book at source: its title's for a
// book that has one, else its file name's.
EMSCRIPTEN_KEEPALIVE const char* zandora_proposed_name(const char* source, const char* encoding) {
  book::TRunOptions options;
  options.Encoding = encoding;
  gProposed = book::ProposeNameFromFile({source, std::string()}, options).Name;
  return gProposed.c_str();
}

// One press of «Преобразовать»: 0 done, 1 failed (the last line says why),
// 2 not started (no name or no book). The files made are told through
// onMadeFile once the run is through. The midlets of an earlier run are
// removed first: the page keeps no set of its own between runs, and the
// memory they take is the browser's.
EMSCRIPTEN_KEEPALIVE int zandora_convert(const char* source, const char* name, const char* pictures,
                                         const char* encoding, int reflow, double maxJarSize) {
  TWebEvents events;
  try {
    std::filesystem::remove_all(kMidletsDir);
    std::filesystem::create_directories(kWorkDir);
    book::TRunRequest request;
    request.Books.push_back({source, name});
    request.PictDir = pictures;
    request.TemplatePath = kTemplatePath;
    request.WorkDir = kWorkDir;
    request.Options.Encoding = encoding;
    // The page's list sends the input stage's values.
    request.Options.Reflow = reflow == 1 ? bookinput::TReflow::rfOn
                             : reflow == 2 ? bookinput::TReflow::rfOff
                                           : bookinput::TReflow::rfAuto;
    request.Options.MaxJarSize = maxJarSize > 0 ? static_cast<uint64_t>(maxJarSize) : 0;
    request.Options.Threads = DeflateThreads();
    const std::vector<book::TBookResult> results = book::RunBooks(request, events);
    events.Flush(true);
    if (results.empty()) return 2;
    switch (results.front().Status) {
      case book::TRunStatus::rsDone: return 0;
      case book::TRunStatus::rsNotStarted: return 2;
      default: return 1;
    }
  } catch (const std::bad_alloc&) {
    events.Flush();
    WebLogLine("Ошибка: браузер не дал памяти для этой книги.");
  } catch (const std::exception& error) {
    events.Flush();
    WebLogLine((std::string("Ошибка: ") + error.what()).c_str());
  }
  return 1;
}

}  // extern "C"

int main() {
  web::RegisterMissingEncodings();
  return 0;
}
