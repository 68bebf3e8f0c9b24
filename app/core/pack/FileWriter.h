// Writing the run's small files (pages, the chapter index, the name file, the
// manifest and the descriptor) so that a failure is never silent.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "archiver/SharedBytes.h"

namespace platform {
class TSystemFile;
}

namespace book {

// Takes the files this thread writes below a folder of its own instead of
// the disk (a run's hold, HeldFiles.h): true when it kept the file.
class TFileCatch {
 public:
  virtual ~TFileCatch() = default;
  virtual bool Put(const std::string& path, const void* data, size_t size) = 0;
  // The same for bytes that stay as they are while held: kept without a
  // copy where the catcher can. A copy by default.
  virtual bool PutShared(const std::string& path, const archiver::TSharedBytes& bytes) {
    return Put(path, bytes.data(), bytes.size());
  }
};
// Makes catcher (or nullptr: none) this thread's; returns the one before.
TFileCatch* SetThreadFileCatch(TFileCatch* catcher);

// Creates or truncates the file at path and writes size bytes into it.
// Throws EBookFileError naming path and the system's reason (in Russian)
// when the file cannot be created or not every byte reaches it. What this
// thread's TFileCatch takes does not go to the disk.
void WriteBookFile(const std::string& path, const void* data, size_t size);
inline void WriteBookFile(const std::string& path, std::string_view text) {
  WriteBookFile(path, text.data(), text.size());
}
// The same for shared bytes: a catcher may keep them as they are.
void WriteBookFile(const std::string& path, const archiver::TSharedBytes& bytes);

// The system's reason for a failed file operation (an errno value), in
// Russian for the reasons a user can act on, else the system's own text
// with its number.
std::string SystemReason(int error);

}  // namespace book
