#include "app/gui/BookPreview.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>

#include "app/core/FullIndex.h"
#include "app/core/Hyphenate.h"
#include "app/core/Paging.h"
#include "app/core/PrepareText.h"
#include "app/core/TextBuffers.h"
#include "app/gui/PhoneLayout.h"
#include "app/input/BookInput.h"
#include "platform/Path.h"

namespace gui {
namespace {

QString FromUtf8(const std::string& text) { return QString::fromStdString(text); }

std::vector<uint8_t> ReadWhole(const QString& path, size_t limit) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    throw std::runtime_error("файл «" + path.toStdString() + "» не удаётся открыть: " +
                             file.errorString().toStdString());
  }
  if (static_cast<uint64_t>(file.size()) > limit) {
    throw std::runtime_error("файл «" + path.toStdString() + "» больше " + std::to_string(limit) +
                             " байт");
  }
  const QByteArray bytes = file.readAll();
  if (bytes.size() != file.size()) {
    throw std::runtime_error("файл «" + path.toStdString() + "» прочитан не целиком");
  }
  return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

// The title as the reader shows it: up to its first zero byte, trimmed.
QString ChapterTitle(const book::TChapterEntry& entry) {
  QString title;
  for (uint8_t byte : entry.Title) {
    if (byte == 0) break;
    title += ReaderChar(byte);
  }
  return title.trimmed();
}

}  // namespace

std::vector<uint8_t> PreviewSourceText(const book::TBookOrder& book, const book::TRunOptions& options,
                                       bookinput::TBookInput* input) {
  std::vector<uint8_t> bytes = ReadWhole(FromUtf8(book.SourcePath), book::kMaxBookSize);
  if (options.Exact) return bytes;
  // The input stage the run uses: encodings, FB2, EPUB, re-flow.
  bookinput::TInputSettings settings;
  settings.Encoding = options.Encoding;
  settings.Reflow = options.Reflow;
  bookinput::TBookInput read = bookinput::ConvertBook(bytes, platform::ExtractFileName(book.SourcePath), settings);
  std::vector<uint8_t> text = std::move(read.Text);
  if (input) *input = std::move(read);
  return text;
}

TBookPreview BuildBookPreview(const book::TRunRequest& request, int keepPages) {
  TBookPreview preview;
  try {
    if (request.Books.empty()) throw std::runtime_error("не указана книга");
    book::TTextBuffers buffers;
    bookinput::TBookInput input;
    buffers.TextBuf = PreviewSourceText(request.Books.front(), request.Options, &input);
    buffers.TextBuf.push_back(0);
    buffers.TextBuf.resize(std::max(buffers.TextBuf.size(), book::kMinBufferSize));
    buffers.WorkBuf.resize(book::kMinBufferSize);
    book::PrepareText(buffers);
    // The soft hyphens the run puts, so that rows break where the phone's will.
    if (book::Hyphenates(request.Options.Hyphenation, request.Options.Exact, input.Format)) {
      book::HyphenateBook(buffers, nullptr);
    }

    QTemporaryDir pagesDir;
    if (!pagesDir.isValid()) throw std::runtime_error("не удаётся создать временную папку");
    book::TSplitSettings split;
    split.TempDir = pagesDir.path().toStdString();
    if (request.Options.PageLimit > 0) split.PageLimit = request.Options.PageLimit;
    auto chapters = std::make_unique<book::TChapterTable>();
    // The full index beside the pages, outside exact mode as in the run: the
    // whole titles, the chapter lines and the seams the reader reads.
    std::optional<book::TFullIndex> full;
    if (!request.Options.Exact) split.Pages = &full.emplace(split.TempDir);
    preview.MoreVolumes = book::SplitVolume(buffers, 0, *chapters, split).has_value();

    const QDir pages(pagesDir.path());
    const std::vector<uint8_t> index = ReadWhole(pages.filePath("Data0.txt"), 4 + 24 * 200);
    if (index.size() < 2) throw std::runtime_error("оглавление тома не записано");
    preview.PageCount = index[0] | index[1] << 8;
    for (int n = 1; n <= std::min(keepPages, preview.PageCount); ++n) {
      preview.Pages.push_back(ReadWhole(pages.filePath(QString("Data%1.txt").arg(n)), book::kMaxPageFile));
    }
    for (int i = 0; i < chapters->ChapterCount; ++i) {
      const book::TChapterEntry& entry = chapters->Chapters[static_cast<size_t>(i)];
      preview.Chapters << ChapterTitle(entry);
      preview.ChapterPlaces.emplace_back(entry.Page, entry.Offset);
    }
    if (full) preview.FullIndex = ReadWhole(pages.filePath(book::kFullIndexName), book::kFullIndexMaxSize);
    preview.PictureFolder = FromUtf8(request.PictDir);
    preview.BookPictures = std::move(input.Pictures);
  } catch (const std::bad_alloc&) {
    preview = TBookPreview();
    preview.Error = QString::fromUtf8("недостаточно памяти для книги");
  } catch (const std::exception& error) {
    preview = TBookPreview();
    preview.Error = FromUtf8(error.what());
  }
  return preview;
}

}  // namespace gui
