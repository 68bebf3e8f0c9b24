/*
 * Walks everything below the picture folder and stops at the first problem, returned as a Russian
 * sentence; an empty string means none was met. An entry is tested first as a link, then, when
 * decoding is asked for, as a PNG through FileProblem. File system errors are collected as error
 * codes and become part of the sentence.
 */
#include "app/core/run/PictureFolder.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <vector>

#include "app/input/Picture.h"
#include "platform/FileSystem.h"
#include "platform/FsPath.h"
#include "platform/Path.h"

namespace book {
namespace {

namespace fs = std::filesystem;

// In the system's words, the same on every system: errno's, not the C++
// library's English.
std::string Reason(const std::error_code& error) {
  return platform::SystemReason(error.default_error_condition().value());
}

bool IsPngName(const fs::path& path) {
  std::string extension = platform::FsUtf8(path.extension());
  for (char& c : extension) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  return extension == ".png";
}

// Compares whole path components, so /a/bc is not taken to be inside /a/b as a plain text prefix
// would have it. Both paths must be canonical, since a ".." or an unresolved link would spoil the
// comparison.
bool Inside(const fs::path& path, const fs::path& folder) {
  const auto [end, at] = std::mismatch(folder.begin(), folder.end(), path.begin(), path.end());
  return end == folder.end();
}

std::string FileProblem(const fs::path& path) {
  std::error_code error;
  const uintmax_t size = fs::file_size(path, error);
  if (error) return "не читается (" + Reason(error) + ")";
  // Tested before the buffer is allocated, so an oversized file is refused without being loaded.
  if (size > bookinput::kMaxPictureFile) {
    return "больше " + std::to_string(bookinput::kMaxPictureFile >> 20) + " МБ (" + std::to_string(size) + " байт)";
  }
  std::ifstream file(path, std::ios::binary);
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  if (!file || !file.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size))) return "не читается";
  return bookinput::PngProblem(bytes);
}

}  // namespace

std::string PictureFolderProblem(const std::string& folder, bool decode) {
  std::error_code error;
  const std::string shownFolder = platform::ShownPath(folder);
  const fs::path root = fs::canonical(platform::FsPath(folder), error);
  if (error) return "папка изображений «" + shownFolder + "» не читается (" + Reason(error) + ")";
  // Links are not followed by the walk itself: a link to a folder above
  // would make it endless. Each link's target is judged instead.
  fs::recursive_directory_iterator walk(root, fs::directory_options::skip_permission_denied, error);
  // A walk that breaks off leaves error set, and the test after the loop then refuses the folder.
  // Subfolders that deny access are skipped without an error.
  for (; !error && walk != fs::recursive_directory_iterator(); walk.increment(error)) {
    const fs::directory_entry& entry = *walk;
    std::error_code ignored;
    const std::string shown = platform::ShownPath(platform::FsUtf8(entry.path().lexically_relative(root)));
    if (entry.is_symlink(ignored)) {
      std::error_code broken;
      const fs::path target = fs::canonical(entry.path(), broken);
      // A dangling link is refused too, as its target cannot be resolved.
      if (broken || !Inside(target, root)) {
        return "в папке изображений «" + shownFolder + "» ссылка «" + shown + "» ведёт за пределы папки; " +
               "замените её самим файлом";
      }
    }
    // is_regular_file follows links, so a link to a file inside the folder is decoded as well,
    // provided the link's own name ends in .png.
    if (!decode || !IsPngName(entry.path()) || !entry.is_regular_file(ignored)) continue;
    if (const std::string problem = FileProblem(entry.path()); !problem.empty()) {
      return "изображение «" + shown + "» в папке изображений «" + shownFolder + "»: " + problem;
    }
  }
  if (error) return "папка изображений «" + shownFolder + "» не читается (" + Reason(error) + ")";
  return "";
}

}  // namespace book
