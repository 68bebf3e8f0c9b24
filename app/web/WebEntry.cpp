// The converter's entry for the browser. The page's worker puts the book and
// the pictures into the module's in-memory file system, calls these
// functions and reads back the midlets the run reports made; the request and
// the run are the command line's, so the same book gets the same name and
// gives the same .jar and .jad.
//
// In the threaded build the run goes on a thread of its own: the worker's
// event loop must stay free while it lasts, for the module's threads proxy
// their file calls and their births and deaths through it. A run that
// waited on that loop would wait for ever.
#include <emscripten.h>
#include <emscripten/threading.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "app/core/request/RunRequest.h"
#include "app/core/run/RunEvents.h"
#include "app/web/WebEncodings.h"
#include "archiver/ZipWorkers.h"

namespace {

// The template is packed into the module at this path by the link.
constexpr const char* kTemplatePath = "/Zandora.dat";
constexpr const char* kWorkDir = "/zandora";
constexpr const char* kMidletsDir = "/zandora/Midlets";

// What the run tells reaches the worker's callbacks on its own thread, in
// the order told and without waiting: a copy of the text goes along and the
// worker frees it. In the single-thread build these are plain calls.
void ToWorker(int kind, const std::string& text, double a = 0, double b = 0, int c = 0) {
  char* copy = static_cast<char*>(std::malloc(text.size() + 1));
  if (!copy) return;
  std::memcpy(copy, text.c_str(), text.size() + 1);
  MAIN_THREAD_ASYNC_EM_ASM({
    const text = UTF8ToString($1);
    _free($1);
    if (Module["onRunEvent"]) Module["onRunEvent"]($0, text, $2, $3, $4);
  }, kind, copy, a, b, c);
}

// The kinds of ToWorker's calls; the worker's onRunEvent knows them.
enum TWorkerEvent { weLine = 0, weProgress = 1, weMadeFile = 2, weName = 3, weDone = 4 };

class TWebEvents : public book::TRunEvents {
 public:
  void Line(size_t, const std::string& utf8) override { ToWorker(weLine, utf8); }
  void NameSettled(size_t, const std::string& name) override { ToWorker(weName, name); }
  // The run tells of every page; the page shows whole per cent, and each
  // call costs a message to the worker and one to the page (the worker's
  // thread meanwhile answers the run's file calls).
  void Progress(size_t, uint64_t done, uint64_t total, int volume) override {
    const uint64_t percent = total > 0 ? done * 100 / total : 0;
    if (volume == shownVolume_ && percent == shownPercent_) return;
    shownVolume_ = volume;
    shownPercent_ = percent;
    ToWorker(weProgress, "", static_cast<double>(done), static_cast<double>(total), volume);
  }
  // The files only once the run is through, when the whole set is in place.
  void VolumeMade(size_t, const book::TVolumeMade& volume) override {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const std::string& file : volume.Files) made_.push_back(file);
  }
  void TellMade() {
    std::vector<std::string> made;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      made.swap(made_);
    }
    for (const std::string& file : made) ToWorker(weMadeFile, file);
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> made_;
  int shownVolume_ = 0;
  uint64_t shownPercent_ = 0;
};

int DeflateThreads() {
#ifdef __EMSCRIPTEN_PTHREADS__
  // The module starts its pool sized for this many (see CMakeLists.txt).
  return std::clamp(static_cast<int>(std::thread::hardware_concurrency()), 1, ZANDORA_WEB_THREADS_PER_STAGE);
#else
  return 1;
#endif
}

bookinput::TReflow ReflowOf(int page) {
  // The page's list sends the input stage's values.
  return page == 1 ? bookinput::TReflow::rfOn : page == 2 ? bookinput::TReflow::rfOff : bookinput::TReflow::rfAuto;
}

struct TJob {
  std::string Source, Name, Pictures, Encoding;
  int Reflow = 0;
  double MaxJarSize = 0;
  std::shared_ptr<const book::TBookRead> Read;
};

std::string gProposed;
// The book as read for its proposed name, and where it lies: the run takes
// it from here rather than reading it again. Touched on the worker's own
// thread only; a run holds its own share.
std::shared_ptr<const book::TBookRead> gRead;
std::string gReadSource;
std::atomic<bool> gCancel{false};
std::atomic<bool> gRunning{false};

// 0 done, 1 failed (the last line says why), 2 not started (the line says
// why), 3 cancelled.
int Convert(const TJob& job) {
  TWebEvents events;
  int status = 1;
  try {
    std::filesystem::remove_all(kMidletsDir);
    std::filesystem::create_directories(kWorkDir);
    book::TRunRequest request;
    request.Books.push_back({job.Source, job.Name, job.Read});
    request.PictDir = job.Pictures;
    request.TemplatePath = kTemplatePath;
    request.WorkDir = kWorkDir;
    request.Options.Encoding = job.Encoding;
    request.Options.Reflow = ReflowOf(job.Reflow);
    request.Options.MaxJarSize = job.MaxJarSize > 0 ? static_cast<uint64_t>(job.MaxJarSize) : 0;
    request.Options.Threads = DeflateThreads();
    request.Cancel = &gCancel;
    const std::vector<book::TBookResult> results = book::RunBooks(request, events);
    events.TellMade();
    if (results.empty()) {
      status = 2;
    } else {
      switch (results.front().Status) {
        case book::TRunStatus::rsDone: status = 0; break;
        case book::TRunStatus::rsNotStarted: status = 2; break;
        case book::TRunStatus::rsCancelled: status = 3; break;
        default: status = 1; break;
      }
    }
  } catch (const std::bad_alloc&) {
    ToWorker(weLine, "Ошибка: браузер не дал памяти для этой книги.");
  } catch (const std::exception& error) {
    ToWorker(weLine, std::string("Ошибка: преобразование остановилось (") + error.what() + ").");
  }
  return status;
}

void RunAndTell(TJob* job) {
  const int status = Convert(*job);
  delete job;
  gRunning = false;
  ToWorker(weDone, "", 0, 0, status);
}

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
// book that has one, else its file name's. A book read whole for its title
// is kept for the run, which takes it when its encoding and re-flow are
// these.
EMSCRIPTEN_KEEPALIVE const char* zandora_proposed_name(const char* source, const char* encoding, int reflow) {
  book::TRunOptions options;
  options.Encoding = encoding;
  options.Reflow = ReflowOf(reflow);
  gRead.reset();
  gProposed = book::ProposeNameFromFile({source, std::string()}, options, &gRead).Name;
  gReadSource = source;
  return gProposed.c_str();
}

// One press of «Преобразовать». Returns 0 when the run could not begin (one
// is going on, or no thread was to be had: a line says so), else 1; the
// run's lines, progress, settled name and made files come through the
// module's onRunEvent, the last of them the status (see Convert). The single-
// thread build tells everything before it returns. The midlets of an earlier
// run are removed first: the page keeps no set of its own between runs, and
// the memory they take is the browser's.
EMSCRIPTEN_KEEPALIVE int zandora_convert(const char* source, const char* name, const char* pictures,
                                         const char* encoding, int reflow, double maxJarSize) {
  if (gRunning.exchange(true)) return 0;
  gCancel = false;
  auto* job = new TJob{source, name, pictures, encoding, reflow, maxJarSize, gReadSource == source ? gRead : nullptr};
#ifdef __EMSCRIPTEN_PTHREADS__
  // The thread's stack is the link's DEFAULT_PTHREAD_STACK_SIZE, as deep
  // as the main thread's in the single-thread build.
  try {
    std::thread([job] { RunAndTell(job); }).detach();
  } catch (const std::system_error& error) {
    delete job;
    gRunning = false;
    ToWorker(weLine, std::string("Ошибка: браузер не дал преобразователю потока (") + error.what() + ").");
    return 0;
  }
#else
  RunAndTell(job);
#endif
  return 1;
}

// «Отмена»: the run stops at its next safe point and removes what it
// half-wrote. Only the threaded build can hear it during a run; the page
// ends the single-thread build's worker instead.
EMSCRIPTEN_KEEPALIVE void zandora_cancel() { gCancel = true; }

}  // extern "C"

int main() {
  web::RegisterMissingEncodings();
#ifdef __EMSCRIPTEN_PTHREADS__
  // The threads a run's stages take from the process's reserve (all of the
  // pool but the run's own and the spare) start now, while the reader picks
  // a book, and stay: a run then starts none of its own.
  try {
    archiver::KeepThreads(3 * DeflateThreads() - 1);
  } catch (const std::system_error&) {
    // A run starts what it lacks, as it would without them.
  }
#endif
  return 0;
}
