#include "app/core/run/PictureFolder.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <vector>

#include "app/input/Picture.h"

namespace book {
namespace {

namespace fs = std::filesystem;

bool IsPngName(const fs::path& path) {
  std::string extension = path.extension().string();
  for (char& c : extension) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  return extension == ".png";
}

bool Inside(const fs::path& path, const fs::path& folder) {
  const auto [end, at] = std::mismatch(folder.begin(), folder.end(), path.begin(), path.end());
  return end == folder.end();
}

std::string FileProblem(const fs::path& path) {
  std::error_code error;
  const uintmax_t size = fs::file_size(path, error);
  if (error) return "не читается (" + error.message() + ")";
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
  const fs::path root = fs::canonical(folder, error);
  if (error) return "папка изображений «" + folder + "» не читается (" + error.message() + ")";
  // Links are not followed by the walk itself: a link to a folder above
  // would make it endless. Each link's target is judged instead.
  fs::recursive_directory_iterator walk(root, fs::directory_options::skip_permission_denied, error);
  for (; !error && walk != fs::recursive_directory_iterator(); walk.increment(error)) {
    const fs::directory_entry& entry = *walk;
    std::error_code ignored;
    const std::string shown = entry.path().lexically_relative(root).string();
    if (entry.is_symlink(ignored)) {
      std::error_code broken;
      const fs::path target = fs::canonical(entry.path(), broken);
      if (broken || !Inside(target, root)) {
        return "в папке изображений «" + folder + "» ссылка «" + shown + "» ведёт за пределы папки; " +
               "замените её самим файлом";
      }
    }
    if (!decode || !IsPngName(entry.path()) || !entry.is_regular_file(ignored)) continue;
    if (const std::string problem = FileProblem(entry.path()); !problem.empty()) {
      return "изображение «" + shown + "» в папке изображений «" + folder + "»: " + problem;
    }
  }
  if (error) return "папка изображений «" + folder + "» не читается (" + error.message() + ")";
  return "";
}

}  // namespace book
