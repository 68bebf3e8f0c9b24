#include "app/core/Midlet.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <system_error>

#include "app/core/DeflateAhead.h"
#include "app/core/FileWriter.h"
#include "app/core/HeldFiles.h"
#include "app/core/RunControl.h"
#include "app/core/RunFiles.h"
#include "app/core/TextBuffers.h"
#include "archiver/ZipArchiver.h"
#include "archiver/ZipExcept.h"
#include "archiver/ZipMemoryEntries.h"
#include "platform/CodePage.h"
#include "platform/FileSystem.h"
#include "platform/Path.h"
#include "platform/Stream.h"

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

// Search attributes of every file kind (read-only, hidden, system, volume
// label, folder, archive, normal, compressed, not content-indexed).
constexpr uint32_t kAllFiles = 10431;

// The archive component with the settings of the main window's component.
// A failing file whose answer is Abort makes the commit roll back and
// return quietly; the book must not call that a success, so the answer is
// remembered here.
class TMidletArchiver : public archiver::TZipArchiver {
 public:
  TMidletArchiver() {
    SetName("ZipF");
    SetExtractCorruptedFiles(false);
    SetCompressionLevel(archiver::TZipCompressionLevel::clFastest);
    SetCompressionMode(1);
    SetSpanningMode(archiver::TZipSpanningMode::smNone);
    SpanningOptions().SetAdvancedNaming(true);
    SpanningOptions().SetVolumeSize(archiver::TZipVolumeSize::vsAutoDetect);
    Options().SetFlushBuffers(true);
    Options().SetOEMFileNames(true);
    SetInMemory(false);
    SetZip64Mode(archiver::TZip64Mode::zmDisabled);
    // The archive opened is a fresh copy of the template. Rebuilt from its
    // local headers, a cut or damaged template would give a midlet without
    // part of its reader that the log calls a success.
    FOpenDamaged = false;
  }

  // Opens FileName; throws EMidletError naming the template when the copy
  // of it is no sound archive. readOnly opens it without the right to write.
  void OpenTemplateCopy(const std::string& templatePath, bool readOnly = false) {
    try {
      if (readOnly) {
        OpenArchive(archiver::TZipStreamMode::stReadOnly);
      } else {
        Open();
      }
    } catch (const archiver::EZipException& error) {
      throw EMidletError("шаблон читалки \"" + templatePath + "\" повреждён или не является архивом ZIP (" +
                         error.what() + ")");
    } catch (const platform::EStreamError& error) {
      throw EMidletError("шаблон читалки \"" + templatePath + "\" не читается (" + error.what() + ")");
    }
  }

  // Watched from here on: the batches to come, of batchCount in all.
  void Watch(const TPackWatch& watch, int batchCount) {
    Watch_ = &watch;
    BatchCount_ = std::max(batchCount, 1);
    Batch_ = 0;
  }

  // Adds what matches mask below folder; throws EMidletError when the batch
  // was aborted or the component refused it.
  void AddFolder(const std::string& folder, const std::string& mask) {
    SetBaseDir(platform::ExpandFileName(folder));
    Aborted_ = false;
    try {
      AddByMask(mask, kAllFiles, std::string());
    } catch (const archiver::EZipException& error) {
      throw EMidletError("архив \"" + FileName() + "\" не дополнен: " + error.what());
    }
    // A cancelled commit rolls back and returns quietly, as an abort does.
    if (Watch_) CheckCancel(Watch_->Cancel);
    if (Aborted_) {
      throw EMidletError("архив \"" + FileName() + "\" не дополнен: " + AbortMessage_);
    }
    ++Batch_;
  }

  // Adds files held in memory as if they lay in folder and AddFolder(folder,
  // "*.*") had found them; throws as AddFolder does.
  void AddHeld(const std::string& folder, const std::vector<archiver::TMemoryFile>& files) {
    SetBaseDir(platform::ExpandFileName(folder));
    Aborted_ = false;
    try {
      AddMemoryFiles(files);
    } catch (const archiver::EZipException& error) {
      throw EMidletError("архив \"" + FileName() + "\" не дополнен: " + error.what());
    }
    if (Watch_) CheckCancel(Watch_->Cancel);
    if (Aborted_) {
      throw EMidletError("архив \"" + FileName() + "\" не дополнен: " + AbortMessage_);
    }
    ++Batch_;
  }

 protected:
  // Java reads the entry names of a .jar as UTF-8 and refuses the whole
  // archive for one name that is not; a name beyond ASCII, stored in the OEM
  // code page, is never that.
  void DoStoreFile(std::string& fileName, uint32_t& fileAttr, std::string& comment,
                   const std::string& originalFileName) override {
    archiver::TZipArchiver::DoStoreFile(fileName, fileAttr, comment, originalFileName);
    for (const char c : fileName) {
      if (static_cast<unsigned char>(c) >= 0x80) {
        throw EMidletError("имя файла \"" + fileName + "\" в папке \"" + BaseDir() +
                           "\" содержит нелатинские символы: с таким именем мидлет не откроется; "
                           "переименуйте файл.");
      }
    }
  }

  void DoOverallProgress(double progress, archiver::TZipProcessOperation operation,
                         archiver::TZipProgressPhase phase, bool& cancel) override {
    archiver::TZipArchiver::DoOverallProgress(progress, operation, phase, cancel);
    if (!Watch_) return;
    if (CancelRequested(Watch_->Cancel)) cancel = true;
    if (Watch_->Progress) {
      Watch_->Progress((Batch_ + std::clamp(progress, 0.0, 100.0) / 100) / BatchCount_);
    }
  }

  void DoFileProgress(const std::string& fileName, double progress, archiver::TZipProcessOperation operation,
                      archiver::TZipProgressPhase phase, bool& cancel) override {
    archiver::TZipArchiver::DoFileProgress(fileName, progress, operation, phase, cancel);
    if (Watch_ && CancelRequested(Watch_->Cancel)) cancel = true;
  }

  void DoProcessFileFailure(const std::string& fileName, archiver::TZipProcessOperation operation,
                            int nativeError, int errorCode, const std::string& errorMessage,
                            archiver::TZipAction& action) override {
    archiver::TZipArchiver::DoProcessFileFailure(fileName, operation, nativeError, errorCode,
                                                 errorMessage, action);
    if (action == archiver::TZipAction::uaAbort) {
      Aborted_ = true;
      AbortMessage_ = errorMessage.empty() ? fileName : errorMessage;
    }
  }

 private:
  bool Aborted_ = false;
  std::string AbortMessage_;
  const TPackWatch* Watch_ = nullptr;
  int BatchCount_ = 1;
  int Batch_ = 0;
};

// Adds the volume's files, and the pictures, to the archive at jarPath.
void PackArchive(const std::string& jarPath, const TMidletPaths& paths, const TPackWatch& watch) {
  TMidletArchiver zip;
  // Adding works with BaseDir as the current folder; a full path keeps
  // naming the same file meanwhile.
  zip.SetFileName(platform::ExpandFileName(jarPath));
  zip.SetCompressionLevel(archiver::TZipCompressionLevel::clMax);
  if (!paths.ScratchDir.empty()) zip.SetTempDir(platform::ExpandFileName(paths.ScratchDir));
  zip.SetThreads(paths.Threads);
  if (paths.Smallest) zip.SetDeflater(archiver::TZipDeflater::dfSmallest);
  zip.SetPreparedFiles(paths.Ahead ? paths.Ahead->Finish() : paths.Prepared);
  zip.OpenTemplateCopy(paths.TemplatePath);
  zip.Watch(watch, 1 + !paths.BookPictDir.empty() + !paths.PictDir.empty());
  if (paths.Held && platform::ListFolder(Join(paths.TempDir, "*"), kAllFiles).empty()) {
    zip.AddHeld(paths.TempDir, paths.Held->TakeAll());
  } else {
    // Something else lies in TempDir: the held files join it there, so that
    // the folder decides the volume as it always has.
    if (paths.Held) paths.Held->Spill();
    zip.AddFolder(paths.TempDir, "*.*");
  }
  if (!paths.BookPictDir.empty()) zip.AddFolder(paths.BookPictDir, "*.png");
  if (!paths.PictDir.empty()) zip.AddFolder(paths.PictDir, "*.png");
  zip.Close();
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

void CheckTemplate(const std::string& path) {
  // Without the template the archive would hold the book but no reader.
  if (!platform::FileExists(path)) {
    if (platform::DirectoryExists(path)) throw EMidletError("шаблон читалки \"" + path + "\" — папка, а не файл");
    throw EMidletError("не найден шаблон читалки \"" + path + "\"");
  }
  TMidletArchiver zip;
  zip.SetFileName(platform::ExpandFileName(path));
  zip.OpenTemplateCopy(path, true);
  zip.Close();
}

void MakeMidlet(const std::string& name, const TMidletPaths& paths, const TPackWatch& watch) {
  const std::string jarPath = Join(paths.MidletsDir, name + ".jar");
  // Without the template the archive would hold the book but no reader.
  if (!platform::FileExists(paths.TemplatePath)) {
    throw EMidletError("не найден шаблон читалки \"" + paths.TemplatePath + "\"");
  }
  // A template that is itself this volume's archive would be replaced by
  // the midlet made from it.
  std::error_code ignored;
  if (std::filesystem::equivalent(paths.TemplatePath, jarPath, ignored)) {
    throw EMidletError("шаблон читалки \"" + paths.TemplatePath + "\" совпадает с файлом мидлета \"" +
                       jarPath + "\"");
  }
  CheckCancel(watch.Cancel);
  const std::string metaDir = Join(paths.TempDir, "META-INF");
  const std::string manifestPath = Join(metaDir, "MANIFEST.MF");
  TVolumeOutput output(paths.MidletsDir, name);
  CopyTemplate(paths.TemplatePath, output.JarTemp(), output.JarPath());
  WriteBookFile(Join(paths.TempDir, "RSData.txt"), RSDataText(name));
  if (!paths.Held) platform::CreateDir(metaDir);
  WriteBookFile(manifestPath, ManifestText(name));
  PackArchive(output.JarTemp(), paths, watch);
  const std::optional<uint64_t> jarSize = platform::FileSize(output.JarTemp());
  if (!jarSize) throw EMidletError("не удалось прочитать размер файла \"" + jarPath + "\"");
  output.WriteDescriptor(DescriptorText(name, static_cast<uint32_t>(*jarSize)));
  // The last safe point: from here on the volume is put in place whole.
  CheckCancel(watch.Cancel);
  output.Commit();
  platform::DeleteFile(manifestPath);
  platform::RemoveDir(metaDir);
}

}  // namespace book
