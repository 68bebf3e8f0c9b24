#include "app/core/pack/FileWriter.h"

#include <cerrno>
#include <cstring>

#include "app/core/TextBuffers.h"
#include "platform/FileSystem.h"
#include "platform/SystemFile.h"
#include "platform/Path.h"

namespace book {

namespace {

thread_local TFileCatch* threadCatch = nullptr;

}  // namespace

std::string SystemReason(int error) { return platform::SystemReason(error); }

TFileCatch* SetThreadFileCatch(TFileCatch* catcher) {
  TFileCatch* const before = threadCatch;
  threadCatch = catcher;
  return before;
}

void WriteBookFile(const std::string& path, const void* data, size_t size) {
  // These files lie in the run's own folder, which nothing else writes: no
  // lock is needed, and O_TRUNC costs nothing on a file just created.
  const auto fail = [&path](int error) {
    throw EBookFileError(path, "не удалось записать файл «" + platform::ShownPath(path) + "»: " + SystemReason(error), error);
  };
  if (threadCatch && threadCatch->Put(path, data, size)) return;
  int error = 0;
  platform::TSystemFile file = platform::TSystemFile::Open(path, platform::TFileOpen::Write, error);
  if (!file.IsOpen()) fail(error);
  if (!file.WriteAll(data, size, error)) fail(error);
  // A full disk on some file systems shows only when the file is closed.
  if (!file.Close(error)) fail(error);
}

void WriteBookFile(const std::string& path, const archiver::TSharedBytes& bytes) {
  if (threadCatch && threadCatch->PutShared(path, bytes)) return;
  WriteBookFile(path, bytes.data(), bytes.size());
}

}  // namespace book
