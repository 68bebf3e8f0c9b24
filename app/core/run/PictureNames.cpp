/*
 * Gives pictures ASCII-safe names in two steps that share one list of renames. LatinPictureFolder
 * copies the PNG files under their new names and records each name that changed;
 * RenamePictureLines then applies that list to the book's text. The copy has to come first,
 * because only it knows which names were told apart by a number. When nothing needs renaming the
 * list is empty and both steps leave their input as it was.
 */
#include "app/core/run/PictureNames.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <map>
#include <set>
#include <system_error>

#include "app/core/MidletName.h"
#include "app/core/TextBuffers.h"
#include "platform/CodePage.h"

namespace book {
namespace {

namespace fs = std::filesystem;

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  return text;
}

bool IsPngName(const std::string& name) {
  return name.size() > 4 && Lower(name.substr(name.size() - 4)) == ".png";
}

bool IsAscii(const std::string& text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// The PNG files below root, as paths relative to it ('/' between folders).
std::vector<std::string> PngFiles(const fs::path& root) {
  std::vector<std::string> files;
  std::error_code error;
  fs::recursive_directory_iterator walk(root, fs::directory_options::skip_permission_denied, error);
  for (; !error && walk != fs::recursive_directory_iterator(); walk.increment(error)) {
    std::error_code ignored;
    if (!walk->is_regular_file(ignored)) continue;
    std::string relative = walk->path().lexically_relative(root).generic_string();
    if (IsPngName(relative)) files.push_back(std::move(relative));
  }
  // Directory order is unspecified; sorting makes the same folder give the same numbered names
  // each time.
  std::sort(files.begin(), files.end());
  return files;
}

// name, or name with "_2", "_3"... before its ".png", whichever no earlier
// picture took (letter case aside: a memory card ignores it).
std::string FreeName(const std::string& name, std::set<std::string>& taken) {
  // Each try is built from the original name, so a third "Zmey.png" becomes "Zmey_3.png", not
  // "Zmey_2_3.png". The number goes before the last four characters, so name must end in its
  // extension. The set holds lower-case names, while the result keeps its letter case.
  std::string candidate = name;
  for (int n = 2; !taken.insert(Lower(candidate)).second; ++n) {
    candidate = name.substr(0, name.size() - 4) + "_" + std::to_string(n) + name.substr(name.size() - 4);
  }
  return candidate;
}

}  // namespace

TLatinPictures LatinPictureFolder(const std::string& folder, const std::string& target) {
  const std::vector<std::string> files = PngFiles(fs::path(folder));
  // Also true for a folder with no PNG at all, which is returned as it is with nothing copied.
  if (std::all_of(files.begin(), files.end(), IsAscii)) return {folder, {}};
  TLatinPictures latin{target, {}};
  // ASCII names first, so that they keep their names and a Latin spelling
  // that meets one is the one told apart.
  std::vector<std::string> ordered = files;
  std::stable_partition(ordered.begin(), ordered.end(), IsAscii);
  std::set<std::string> taken;
  for (const std::string& file : ordered) {
    // ASCII names pass through FreeName as well, since two may differ only in letter case: "A.png"
    // keeps its name and "a.png" becomes "a_2.png".
    const std::string to = IsAscii(file) ? FreeName(file, taken) : FreeName(LatinFileName(file), taken);
    const fs::path made = fs::path(target) / fs::path(to);
    std::error_code error;
    fs::create_directories(made.parent_path(), error);
    if (!error) fs::copy_file(fs::path(folder) / fs::path(file), made, fs::copy_options::overwrite_existing, error);
    if (error) {
      throw EBookFileError(made.string(), "не удалось записать файл «" + made.string() + "»: " + error.message(),
                           error.value());
    }
    // An ASCII name that got a number is recorded here too. From is converted to the ANSI code
    // page because it is compared with the raw bytes of the text.
    if (to != file) latin.Renames.push_back({platform::Utf8ToAnsi(file), to});
  }
  return latin;
}

uint64_t RenamePictureLines(std::vector<uint8_t>& text, uint64_t length, const std::vector<TPictureRename>& renames) {
  if (renames.empty()) return length;
  // The reader takes [[X]] for the picture X, or X.png.
  std::map<std::string, std::string> names;
  // Both spellings are entered, and the bare one maps to a bare name, so a line written without
  // ".png" stays without it. emplace keeps the first entry if two pictures share a bare name.
  for (const TPictureRename& rename : renames) {
    names.emplace(rename.From, rename.To);
    names.emplace(rename.From.substr(0, rename.From.size() - 4), rename.To.substr(0, rename.To.size() - 4));
  }
  length = std::min<uint64_t>(length, text.size());
  std::vector<uint8_t> result;
  result.reserve(static_cast<size_t>(length) + 1);
  const auto isEnd = [](uint8_t c) { return c == '\r' || c == '\n' || c == 0; };
  for (size_t at = 0; at < length;) {
    const bool lineStart = at == 0 || text[at - 1] == '\n' || text[at - 1] == '\r';
    if (lineStart && at + 1 < length && text[at] == '[' && text[at + 1] == '[') {
      // The search for the closing bracket stops at a line end or zero byte, so an unclosed "[["
      // cannot swallow the following lines.
      size_t close = at + 2;
      while (close + 1 < length && text[close] != ']' && !isEnd(text[close])) ++close;
      if (close + 1 < length && text[close] == ']' && text[close + 1] == ']') {
        const std::string name(text.begin() + static_cast<std::ptrdiff_t>(at + 2),
                               text.begin() + static_cast<std::ptrdiff_t>(close));
        if (const auto found = names.find(name); found != names.end()) {
          result.insert(result.end(), {'[', '['});
          result.insert(result.end(), found->second.begin(), found->second.end());
          // Resumes at the closing brackets, which are then copied like ordinary bytes along with
          // the rest of the line.
          at = close;
          continue;
        }
      }
    }
    result.push_back(text[at++]);
  }
  const uint64_t made = result.size();
  // Checked before text is replaced, so the caller's buffer is unchanged when this throws.
  if (made > kMaxTextSize) throw EBookTooLarge("книга с переименованными изображениями больше допустимого");
  result.push_back(0);
  // The buffer never becomes smaller than it was; the tail is filled with zeros. The returned
  // length leaves out the zero byte added above.
  if (result.size() < text.size()) result.resize(text.size(), 0);
  text = std::move(result);
  return made;
}

}  // namespace book
