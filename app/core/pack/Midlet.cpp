#include "app/core/pack/Midlet.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <system_error>

#include "app/core/pack/ArchiverErrors.h"
#include "app/core/pack/DeflateAhead.h"
#include "app/core/pack/FileWriter.h"
#include "app/core/pack/HeldFiles.h"
#include "app/core/run/RunControl.h"
#include "app/core/place/RunFiles.h"
#include "app/core/pack/TemplateRules.h"
#include "app/core/TextBuffers.h"
#include "archiver/ZipArchiver.h"
#include "archiver/ZipExcept.h"
#include "archiver/ZipMemoryEntries.h"
#include "archiver/ZipZlib.h"
#include "platform/CodePage.h"
#include "platform/FileSystem.h"
#include "platform/FsPath.h"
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

using platform::JoinPath;

// Search attributes of every file kind (read-only, hidden, system, volume
// label, folder, archive, normal, compressed, not content-indexed).
constexpr uint32_t kAllFiles = platform::faAllAttributes;

// The reason a stream error gives, without the file it names (a
// temporary, which the user does not know).
std::string StreamReason(const platform::EStreamError& error) {
  const std::string what = error.what();
  constexpr std::string_view kNamed = "»: ";
  const size_t named = what.find(kNamed);
  return named == std::string::npos ? what : what.substr(named + kNamed.size());
}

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
    // The volume is built under a temporary name that a kill leaves to be
    // removed; the run's set flushes every file of the set once, before
    // any of them is put in place.
    Options().SetFlushBuffers(false);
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
      throw ETemplateError("шаблон читалки «" + platform::ShownPath(templatePath) + "» повреждён или не является архивом ZIP (" +
                         ArchiverFailureLine(error.NativeError(), 0, "") + ")");
    } catch (const platform::EStreamError& error) {
      if (readOnly) throw ETemplateError("шаблон читалки «" + platform::ShownPath(templatePath) + "» не читается (" + error.what() + ")");
      // What failed is the copy, the volume's .jar under its temporary name.
      throw EBookFileError(Shown(), "не удалось прочитать файл «" + platform::ShownPath(Shown()) +
                                        "», скопированный из шаблона читалки: " + StreamReason(error),
                           platform::LastWriteFailure());
    }
  }

  // The entries of the open archive, as the template rules see them.
  std::vector<TTemplateEntry> Entries() {
    std::vector<TTemplateEntry> entries;
    const archiver::TZipDirArray& dir = CurrentDir();
    entries.reserve(static_cast<size_t>(dir.Count()));
    for (int i = 0; i < dir.Count(); ++i) {
      const archiver::TDirItem& item = dir.ItemPtr(i);
      entries.push_back({item.Name, item.ActualUncompressedSize(), item.ActualCompressedSize()});
    }
    return entries;
  }

  // The name the archive is told by in messages (its finished name).
  void SetShownName(std::string name) { ShownName_ = std::move(name); }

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
    Batch([&] { AddByMask(mask, kAllFiles, std::string()); });
  }

  // Adds files held in memory as if they lay in folder and AddFolder(folder,
  // "*.*") had found them; throws as AddFolder does.
  void AddHeld(const std::string& folder, const std::vector<archiver::TMemoryFile>& files) {
    SetBaseDir(platform::ExpandFileName(folder));
    Aborted_ = false;
    Batch([&] { AddMemoryFiles(files); });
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
        throw EMidletError("имя файла «" + fileName + "» в папке «" + platform::ShownPath(BaseDir()) +
                           "» содержит нелатинские символы: с таким именем мидлет не откроется; "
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

  // A book run never asks: a file skipped would give a midlet without a
  // page that the log calls a success, and a retry cannot free the disk.
  // The first failure aborts the batch (the commit rolls back), and the
  // reason is kept for the line that ends the run.
  void DoProcessFileFailure(const std::string& fileName, archiver::TZipProcessOperation,
                            int nativeError, int, const std::string&,
                            archiver::TZipAction& action) override {
    action = archiver::TZipAction::uaAbort;
    if (Aborted_) return;
    Aborted_ = true;
    const int reason = platform::LastWriteFailure();
    // A failed write names the archive being written; anything else names
    // the file the archiver was taking in.
    AbortMessage_ = reason != 0 ? "не удалось записать файл «" + platform::ShownPath(Shown()) + "»: " + SystemReason(reason) +
                                      " (ошибка архиватора " + std::to_string(nativeError) + ")"
                                : ArchiverFailureLine(nativeError, 0, fileName);
    AbortReason_ = reason;
    AbortNative_ = nativeError;
  }

 private:
  // Runs one update batch; throws EMidletError with a Russian line when the
  // batch was aborted or the component refused it.
  template <typename TAdd>
  void Batch(TAdd add) {
    Aborted_ = false;
    platform::ClearLastWriteFailure();
    try {
      add();
    } catch (const platform::EStreamError& error) {
      // The stream names the archive's temporary or the commit's tail file,
      // neither of which the user knows: the line names the archive being
      // written, with the reason the stream gave.
      throw EBookFileError(Shown(), "не удалось записать файл «" + platform::ShownPath(Shown()) + "»: " + StreamReason(error),
                           platform::LastWriteFailure());
    } catch (const archiver::EZipException& error) {
      if (const int reason = ArchiveError(); reason != 0) {
        throw EBookFileError(Shown(), "не удалось записать файл «" + platform::ShownPath(Shown()) + "»: " + SystemReason(reason) +
                                          " (ошибка архиватора " + std::to_string(error.NativeError()) + ")",
                             reason);
      }
      throw EMidletError("архив «" + platform::ShownPath(Shown()) + "» не дополнен: " +
                         ArchiverFailureLine(error.NativeError(), 0, ""), error.NativeError());
    } catch (const archiver::EZlibError&) {
      throw EMidletError("архив «" + platform::ShownPath(Shown()) + "» не дополнен: ошибка сжатия (zlib)");
    }
    // A cancelled commit rolls back and returns quietly, as an abort does.
    if (Watch_) CheckCancel(Watch_->Cancel);
    if (Aborted_) {
      if (AbortReason_ != 0) throw EBookFileError(Shown(), AbortMessage_, AbortReason_);
      throw EMidletError("архив «" + platform::ShownPath(Shown()) + "» не дополнен: " + AbortMessage_, AbortNative_);
    }
    ++Batch_;
  }

  // The name the user knows the archive by: the finished .jar's.
  const std::string& Shown() const { return ShownName_.empty() ? FileName() : ShownName_; }

  static int ArchiveError() { return platform::LastWriteFailure(); }

  bool Aborted_ = false;
  std::string AbortMessage_;
  int AbortReason_ = 0;
  int AbortNative_ = 0;
  std::string ShownName_;
  const TPackWatch* Watch_ = nullptr;
  int BatchCount_ = 1;
  int Batch_ = 0;
};

// Adds the volume's files, and the pictures, to the archive at jarPath.
void PackArchive(const std::string& jarPath, const std::string& shownName, const TMidletPaths& paths,
                 const TPackWatch& watch) {
  TMidletArchiver zip;
  zip.SetShownName(shownName);
  // Adding works with BaseDir as the current folder; a full path keeps
  // naming the same file meanwhile.
  zip.SetFileName(platform::ExpandFileName(jarPath));
  zip.SetCompressionLevel(archiver::TZipCompressionLevel::clMax);
  if (!paths.ScratchDir.empty()) zip.SetTempDir(platform::ExpandFileName(paths.ScratchDir));
  zip.SetThreads(paths.Threads);
  zip.SetDeflater(paths.Deflater);
  zip.SetScratchArchive(paths.ScratchArchive);
  const auto prepared = paths.Ahead ? paths.Ahead->Finish() : paths.Prepared;
  // A stop request left the files no worker had begun undeflated: the
  // archiver is not to make them now.
  CheckCancel(watch.Cancel);
  zip.SetPreparedFiles(prepared);
  zip.OpenTemplateCopy(paths.TemplatePath);
  zip.Watch(watch, 1 + !paths.BookPictDir.empty() + !paths.PictDir.empty());
  if (paths.Held && platform::ListFolder(JoinPath(paths.TempDir, "*"), kAllFiles).empty()) {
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

std::string VolumeStem(std::string_view bookName) {
  std::string stem(bookName);
  if (!stem.empty() && ((stem.back() >= '0' && stem.back() <= '9') || stem.back() == '_')) stem += '_';
  return stem;
}

std::string VolumeName(std::string_view bookName, int volume, bool classic) {
  if (volume < 2) return std::string(bookName);
  return (classic ? std::string(bookName) : VolumeStem(bookName)) + std::to_string(volume);
}

namespace {
constexpr std::string_view kOwnerAttribute = "Zandora-Volume: ";
}  // namespace

std::string VolumeOwnerLine(const TVolumeOwner& owner) {
  return std::string(kOwnerAttribute) + std::to_string(owner.Volume) + " " + std::to_string(owner.Count) + " " +
         owner.Book + "\r\n";
}

std::optional<TVolumeOwner> ParseVolumeOwner(std::string_view descriptor) {
  for (size_t from = 0; from < descriptor.size();) {
    size_t end = descriptor.find('\n', from);
    if (end == std::string_view::npos) end = descriptor.size();
    std::string_view line = descriptor.substr(from, end - from);
    from = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.substr(0, kOwnerAttribute.size()) != kOwnerAttribute) continue;
    line.remove_prefix(kOwnerAttribute.size());
    TVolumeOwner owner;
    const auto number = [&line](int& value) {
      size_t digits = 0;
      value = 0;
      while (digits < line.size() && digits < 6 && line[digits] >= '0' && line[digits] <= '9')
        value = value * 10 + (line[digits++] - '0');
      if (digits == 0 || digits >= line.size() || line[digits] != ' ') return false;
      line.remove_prefix(digits + 1);
      return true;
    };
    if (!number(owner.Volume) || !number(owner.Count) || line.empty()) return std::nullopt;
    if (owner.Volume < 1 || owner.Count < owner.Volume) return std::nullopt;
    owner.Book = std::string(line);
    return owner;
  }
  return std::nullopt;
}

void CheckTemplate(const std::string& path, int pageLimit) {
  // Without the template the archive would hold the book but no reader.
  if (!platform::FileExists(path)) {
    if (platform::DirectoryExists(path)) throw ETemplateError("шаблон читалки «" + platform::ShownPath(path) + "» — папка, а не файл");
    throw ETemplateError("не найден шаблон читалки «" + platform::ShownPath(path) + "»");
  }
  TMidletArchiver zip;
  zip.SetFileName(platform::ExpandFileName(path));
  zip.OpenTemplateCopy(path, true);
  const std::vector<TTemplateEntry> entries = zip.Entries();
  zip.Close();
  // A volume adds its pages, its index, the name file, the manifest and its
  // folder, and a few files of the additions.
  constexpr size_t kVolumeFiles = 16;
  if (const std::string problem = TemplateProblem(path, entries, static_cast<size_t>(pageLimit) + kVolumeFiles);
      !problem.empty())
    throw ETemplateError(problem);
}

std::unique_ptr<TVolumeOutput> MakeMidlet(const std::string& name, const TMidletPaths& paths,
                                          const TPackWatch& watch) {
  const std::string jarPath = JoinPath(paths.MidletsDir, name + ".jar");
  // Without the template the archive would hold the book but no reader.
  if (!platform::FileExists(paths.TemplatePath)) {
    throw ETemplateError("не найден шаблон читалки «" + platform::ShownPath(paths.TemplatePath) + "»");
  }
  // A template that is itself this volume's archive would be replaced by
  // the midlet made from it.
  std::error_code ignored;
  if (std::filesystem::equivalent(platform::FsPath(paths.TemplatePath), platform::FsPath(jarPath), ignored)) {
    throw EMidletError("шаблон читалки «" + platform::ShownPath(paths.TemplatePath) + "» совпадает с файлом мидлета «" +
                       jarPath + "»");
  }
  CheckCancel(watch.Cancel);
  const std::string metaDir = JoinPath(paths.TempDir, "META-INF");
  const std::string manifestPath = JoinPath(metaDir, "MANIFEST.MF");
  auto output = std::make_unique<TVolumeOutput>(paths.MidletsDir, name);
  CopyTemplate(paths.TemplatePath, output->JarTemp(), output->JarPath());
  WriteBookFile(JoinPath(paths.TempDir, "RSData.txt"), RSDataText(name));
  if (!paths.Held) platform::CreateDir(metaDir);
  WriteBookFile(manifestPath, ManifestText(name));
  PackArchive(output->JarTemp(), output->JarPath(), paths, watch);
  CheckCancel(watch.Cancel);
  platform::DeleteFile(manifestPath);
  platform::RemoveDir(metaDir);
  return output;
}

}  // namespace book
