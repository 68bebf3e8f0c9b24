#include "app/core/FileWriter.h"

#include "app/core/TextBuffers.h"
#include "platform/Stream.h"

namespace book {

void WriteBookFile(const std::string& path, const void* data, size_t size) {
  try {
    platform::TFileStream file(path, platform::TFileMode::fmCreate);
    file.WriteBuffer(data, size);
  } catch (const platform::EStreamError&) {
    // The stream's own message is for the archive's users; the run names the
    // file as it built the path, which is what the log line needs.
    throw EBookFileError(path, "не удалось записать файл \"" + path + "\"");
  }
}

}  // namespace book
