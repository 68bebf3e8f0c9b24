#include "app/core/pack/TemplateRules.h"
#include "platform/Path.h"

#include <algorithm>

namespace book {
namespace {

// A name that would leave the folder it is unpacked into, or that names
// a place outside the archive's tree: absolute, with a drive, with a
// backslash that some tools take for a folder break, or with "..".
bool LeavesTheArchive(const std::string& name) {
  if (name.empty()) return false;
  if (name[0] == '/' || name.find('\\') != std::string::npos) return true;
  if (name.size() >= 2 && name[1] == ':') return true;
  size_t at = 0;
  while (at <= name.size()) {
    size_t end = name.find('/', at);
    if (end == std::string::npos) end = name.size();
    if (name.compare(at, end - at, "..") == 0 && end - at == 2) return true;
    at = end + 1;
  }
  return false;
}

}  // namespace

std::string TemplateProblem(const std::string& path, const std::vector<TTemplateEntry>& entries, size_t addedEntries) {
  const std::string named = "шаблон читалки «" + platform::ShownPath(path) + "»";
  for (const TTemplateEntry& entry : entries) {
    if (LeavesTheArchive(entry.Name)) {
      return named + " содержит элемент «" + entry.Name + "», путь которого ведёт за пределы архива";
    }
  }
  if (entries.size() + addedEntries > kMaxPlainEntries) {
    return named + " содержит " + std::to_string(entries.size()) + " элементов: вместе с файлами тома (до " +
           std::to_string(addedEntries) + ") их больше " + std::to_string(kMaxPlainEntries) +
           ", такой архив требует Zip64, а его телефоны не читают";
  }
  for (const TTemplateEntry& entry : entries) {
    // Sizes, not the template's own Zip64 fields: some tools write those for
    // small entries too, and the midlet is written without them.
    if (entry.Size > kMaxPlainSize || entry.CompressedSize > kMaxPlainSize) {
      return named + " содержит элемент «" + entry.Name +
             "» больше 4 ГБ: такой архив требует Zip64, а его телефоны не читают";
    }
  }
  for (const char* needed : {kReaderClass, kReaderIcon}) {
    const bool found = std::any_of(entries.begin(), entries.end(),
                                   [&](const TTemplateEntry& entry) { return entry.Name == needed; });
    if (!found) {
      return named + " не содержит файла «" + std::string(needed) + "», который называет манифест мидлета: " +
             "без него мидлет не запустится";
    }
  }
  return "";
}

}  // namespace book
