#include "app/core/Midlet.h"

#include <optional>

#include "app/core/FileWriter.h"
#include "app/core/TextBuffers.h"
#include "platform/CodePage.h"
#include "platform/FileSystem.h"

namespace book {
namespace {

constexpr std::string_view kManifestTemplate =
    "Manifest-Version: 1.0\r\n"
    "MicroEdition-Configuration: CLDC-1.0\r\n"
    "MIDlet-Name: %NAME\r\n"
    "Created-By: 1.4.2_04 (Sun Microsystems Inc.)\r\n"
    "MIDlet-Vendor: VX\r\n"
    "MIDlet-1: %NAME, Veldo.png, Veldo\r\n"
    "MIDlet-Version: 1.0\r\n"
    "MicroEdition-Profile: MIDP-1.0\r\n";

constexpr std::string_view kDescriptorTemplate =
    "MIDlet-1: %NAME, Veldo.png, Veldo\r\n"
    "MIDlet-Jar-Size: %SIZE\r\n"
    "MIDlet-Jar-URL: %NAME.jar\r\n"
    "MIDlet-Name: %NAME\r\n"
    "MIDlet-Vendor: VX\r\n"
    "MIDlet-Version: 1.0\r\n"
    "MicroEdition-Configuration: CLDC-1.0\r\n"
    "MicroEdition-Profile: MIDP-1.0\r\n";

std::string Join(const std::string& folder, std::string_view name) {
  std::string path = folder;
  if (!path.empty() && path.back() != '/') path += '/';
  path += name;
  return path;
}

// Adds the files of the volume to the archive at jarPath.
void PackArchive(const std::string& jarPath, const TMidletPaths& paths) {
  // The archive component's AddByMask is not available yet: until it is,
  // packing fails rather than leaving a .jar without the book in it.
  (void)jarPath;
  (void)paths;
  throw EMidletError("упаковка архива ещё не подключена");
}

}  // namespace

std::string ReplaceEach(std::string_view text, std::string_view pattern, std::string_view with) {
  std::string result;
  size_t from = 0;
  for (size_t at; !pattern.empty() && (at = text.find(pattern, from)) != std::string_view::npos;
       from = at + pattern.size()) {
    result.append(text, from, at - from);
    result.append(with);
  }
  result.append(text.substr(from));
  return result;
}

std::string ManifestText(std::string_view name) {
  return ReplaceEach(kManifestTemplate, "%NAME", name);
}

std::string DescriptorText(std::string_view name, uint32_t jarSize) {
  std::string text(kDescriptorTemplate);
  const size_t size = text.find("%SIZE");
  text.replace(size, 5, std::to_string(jarSize));
  return ReplaceEach(text, "%NAME", name);
}

std::string RSDataText(std::string_view name) {
  return ("Midlets\\" + platform::Utf8ToAnsi(name)).substr(4, 100);
}

std::string VolumeName(std::string_view bookName, int volume) {
  std::string name(bookName);
  if (volume >= 2) name += std::to_string(volume);
  return name;
}

void MakeMidlet(const std::string& name, const TMidletPaths& paths) {
  const std::string jarPath = Join(paths.MidletsDir, name + ".jar");
  // Without the template the archive would hold the book but no reader.
  if (!platform::FileExists(paths.TemplatePath)) {
    throw EMidletError("не найден шаблон читалки \"" + paths.TemplatePath + "\"");
  }
  if (!platform::CopyFile(paths.TemplatePath, jarPath, true)) {
    throw EBookFileError(jarPath, "не удалось записать файл \"" + jarPath + "\"");
  }
  WriteBookFile(Join(paths.TempDir, "RSData.txt"), RSDataText(name));
  const std::string metaDir = Join(paths.TempDir, "META-INF");
  const std::string manifestPath = Join(metaDir, "MANIFEST.MF");
  platform::CreateDir(metaDir);
  WriteBookFile(manifestPath, ManifestText(name));

  PackArchive(jarPath, paths);

  const std::optional<uint64_t> jarSize = platform::FileSize(jarPath);
  if (!jarSize) throw EMidletError("не удалось прочитать размер файла \"" + jarPath + "\"");
  WriteBookFile(Join(paths.MidletsDir, name + ".jad"),
                DescriptorText(name, static_cast<uint32_t>(*jarSize)));
  platform::DeleteFile(manifestPath);
  platform::RemoveDir(metaDir);
}

}  // namespace book
