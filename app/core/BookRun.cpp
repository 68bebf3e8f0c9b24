#include "app/core/BookRun.h"

#include <algorithm>
#include <new>

#include "app/core/Midlet.h"
#include "app/core/MidletName.h"
#include "app/core/Paging.h"
#include "app/core/PrepareText.h"
#include "app/input/BookInput.h"
#include "platform/FileSystem.h"
#include "platform/Path.h"
#include "platform/Stream.h"

namespace book {
namespace {

constexpr size_t kBookNameLength = 80;  // characters kept of the name field

bool IsContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The first count characters of a UTF-8 text.
std::string FirstChars(std::string_view text, size_t count) {
  size_t at = 0;
  for (size_t seen = 0; at < text.size(); ++at) {
    if (!IsContinuationByte(text[at]) && seen++ == count) break;
  }
  return std::string(text.substr(0, at));
}

// A UTF-8 text less its last count characters.
std::string DropLastChars(std::string_view text, size_t count) {
  size_t end = text.size();
  for (size_t dropped = 0; end > 0 && dropped < count; ++dropped) {
    do --end;
    while (end > 0 && IsContinuationByte(text[end]));
  }
  return std::string(text.substr(0, end));
}

std::string InFolder(const std::string& folder, std::string_view name) {
  if (folder.empty()) return std::string(name);
  return platform::IncludeTrailingPathDelimiter(folder) + std::string(name);
}

// Deletes every file directly in folder; subfolders and their files stay.
void ClearTempFolder(const std::string& folder) {
  constexpr uint32_t kFilesOnly = 0x2F;
  for (const platform::TSearchRec& found : platform::ListFolder(InFolder(folder, "*.*"), kFilesOnly)) {
    platform::DeleteFile(InFolder(folder, found.Name));
  }
}

// Reads the whole source file into TextBuf, followed by a zero byte; returns
// its size.
size_t ReadSource(const std::string& path, std::vector<uint8_t>& textBuf) {
  platform::TFileStream file(path, platform::TFileMode::fmOpenRead);
  const int64_t size = file.Size();
  if (size < 0 || static_cast<uint64_t>(size) > kMaxBookSize) {
    throw EBookTooLarge("книга \"" + path + "\" длиннее " + std::to_string(kMaxBookSize) +
                        " байт (" + std::to_string(size) + " байт)");
  }
  const auto wanted = static_cast<size_t>(size);
  if (textBuf.size() < std::max(kMinBufferSize, wanted + 1)) {
    textBuf.resize(std::max(kMinBufferSize, wanted + 1));
  }
  // A read that stops short (an I/O error, or a file cut while it is read)
  // fails the run: a book silently cut short would be reported a success.
  file.ReadBuffer(textBuf.data(), wanted);
  textBuf[wanted] = 0;
  return wanted;
}

// The input stage: the book as read, in any encoding or format, becomes the
// cp1251 text in TextBuf. Exact mode keeps the bytes as read.
bookinput::TBookInput ReadInput(const TBookSettings& settings, std::vector<uint8_t>& textBuf, size_t size) {
  bookinput::TInputSettings input;
  input.Exact = settings.Exact;
  input.Encoding = settings.Encoding;
  input.Reflow = settings.Reflow == TReflowMode::rmOn    ? bookinput::TReflow::rfOn
                 : settings.Reflow == TReflowMode::rmOff ? bookinput::TReflow::rfOff
                                                         : bookinput::TReflow::rfAuto;
  if (input.Exact) return {};
  bookinput::TBookInput book = bookinput::ConvertBook(
      std::span<const uint8_t>(textBuf.data(), size), platform::ExtractFileName(settings.SourcePath), input);
  if (book.Text.size() + 1 > kMaxTextSize) throw EBookTooLarge("текст книги длиннее " + std::to_string(kMaxTextSize) + " байт");
  textBuf.assign(book.Text.begin(), book.Text.end());
  textBuf.resize(std::max(kMinBufferSize, book.Text.size() + 1), 0);
  book.Text.clear();
  return book;
}

// The book's own pictures, written into Temp beside the pages: they are this
// run's files and go into the volume with them.
void WriteBookPictures(const std::string& tempDir, const std::vector<bookinput::TBookPicture>& pictures) {
  for (const bookinput::TBookPicture& picture : pictures) {
    const std::string path = InFolder(tempDir, picture.Name);
    platform::TFileStream file(path, platform::TFileMode::fmCreate);
    file.WriteBuffer(picture.Png.data(), picture.Png.size());
  }
}

}  // namespace

TRunStatus TBookBuilder::ConvertBook(const TBookSettings& settings, TRunLog& log) {
  const std::string bookName = FirstChars(settings.BookName, kBookNameLength);
  if (bookName.empty() || !platform::FileExists(settings.SourcePath)) return TRunStatus::rsNotStarted;

  log.Clear();
  if (const std::string problem = MidletNameProblem(bookName); !problem.empty()) {
    log.AddLine("Ошибка: " + problem);
    return TRunStatus::rsFailed;
  }
  // A picture folder that is not there would give a midlet without its
  // pictures that the log calls a success.
  if (!settings.PictDir.empty() && !platform::DirectoryExists(settings.PictDir)) {
    log.AddLine("Ошибка: папка изображений \"" + settings.PictDir + "\" не найдена.");
    return TRunStatus::rsFailed;
  }

  // Two runs in one folder share Temp/ and the archives in Midlets/: each
  // would pack the other's pages, or delete the midlet the other has just
  // reported a success.
  const platform::TFolderLock workLock(settings.WorkDir);
  if (workLock.Busy()) {
    log.AddLine("Ошибка: в папке \"" + (settings.WorkDir.empty() ? std::string(".") : settings.WorkDir) +
                "\" уже идёт другое преобразование; дождитесь его конца.");
    return TRunStatus::rsFailed;
  }

  TMidletPaths paths;
  paths.TempDir = InFolder(settings.WorkDir, "Temp");
  paths.MidletsDir = InFolder(settings.WorkDir, "Midlets");
  paths.TemplatePath =
      settings.TemplatePath.empty() ? InFolder(settings.WorkDir, "Zandora.dat") : settings.TemplatePath;
  paths.PictDir = settings.PictDir;

  int volume = 1;
  try {
    const size_t sourceSize = ReadSource(settings.SourcePath, Buffers_.TextBuf);
    const bookinput::TBookInput input = ReadInput(settings, Buffers_.TextBuf, sourceSize);
    if (Buffers_.WorkBuf.size() < kMinBufferSize) Buffers_.WorkBuf.resize(kMinBufferSize);
    PrepareText(Buffers_);
    platform::CreateDir(paths.MidletsDir);

    log.AddLine("Генерация книги \"" +
                DropLastChars(platform::ExtractFileName(settings.SourcePath), 3) + "\"");
    for (const std::string& line : input.LogLines) log.AddLine(line);
    log.AddLine("");

    TSplitSettings split;
    split.TempDir = paths.TempDir;
    split.PageLimit = settings.PageLimit;
    std::optional<size_t> position = 0;
    while (position) {
      const std::string name = VolumeName(bookName, volume);
      platform::CreateDir(paths.TempDir);
      position = SplitVolume(Buffers_, *position, Chapters_, split);
      WriteBookPictures(paths.TempDir, input.Pictures);
      MakeMidlet(name, paths);
      ++volume;
      ClearTempFolder(paths.TempDir);
      platform::RemoveDir(paths.TempDir);
      log.AddLine("-- " + name + "\t (jar,jad) - успешно");
      log.Repaint();
    }
  } catch (const std::bad_alloc&) {
    log.AddLine("Ошибка: недостаточно памяти для книги.");
    return TRunStatus::rsFailed;
  } catch (const std::exception& error) {
    // Every failure of a volume ends the run here: what the volume wrote
    // stays in Temp/, and no line says it succeeded.
    log.AddLine("Ошибка: " + std::string(error.what()));
    return TRunStatus::rsFailed;
  }
  log.AddLine("");
  log.AddLine("Завершено.");
  return TRunStatus::rsDone;
}

}  // namespace book
