// Writing the run's small files (pages, the chapter index, the name file, the
// manifest and the descriptor) so that a failure is never silent.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace book {

// Creates or truncates the file at path and writes size bytes into it with
// one write. Throws EBookFileError naming path when the file cannot be
// created or not every byte reaches it.
void WriteBookFile(const std::string& path, const void* data, size_t size);
inline void WriteBookFile(const std::string& path, std::string_view text) {
  WriteBookFile(path, text.data(), text.size());
}

}  // namespace book
