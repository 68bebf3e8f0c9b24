// Writing the run's small files (pages, the chapter index, the name file, the
// manifest and the descriptor) so that a failure is never silent.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace platform {
class TSystemFile;
}

namespace book {

// Creates or truncates the file at path and writes size bytes into it.
// Throws EBookFileError naming path and the system's reason (in Russian)
// when the file cannot be created or not every byte reaches it. Below the
// folder of this thread's TFileHold the bytes are held there instead.
void WriteBookFile(const std::string& path, const void* data, size_t size);
inline void WriteBookFile(const std::string& path, std::string_view text) {
  WriteBookFile(path, text.data(), text.size());
}
// The same for bytes already in memory of their own: a hold keeps these
// very bytes instead of a copy.
void WriteBookFile(const std::string& path, const std::shared_ptr<const std::vector<uint8_t>>& bytes);

// file.WriteAll (the test fault hooks apply to it): every byte, or false
// with the system's reason in error.
bool WriteAll(platform::TSystemFile& file, const void* data, size_t size, int& error);

// The system's reason for a failed file operation (an errno value), in
// Russian for the reasons a user can act on, else the system's own text
// with its number.
std::string SystemReason(int error);

}  // namespace book
