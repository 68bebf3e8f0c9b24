/*
 * Takes a book from its source file to cut pages held in memory, for showing before anything is
 * packed. PreviewSourceText reads and converts the file; BuildBookPreview then prepares the text,
 * hyphenates it where the options call for that, cuts the pages and moves the results into a
 * TBookPreview. The order is fixed, since each step works on the buffers the one before it left.
 * Failures travel as exceptions up to BuildBookPreview, which turns them into Error.
 */
#include "app/gui/BookPreview.h"

#include <QFile>
#include <algorithm>
#include <new>
#include <stdexcept>

#include "app/core/pages/Paging.h"
#include "app/core/pages/PreviewPages.h"
#include "app/core/prepare/Hyphenate.h"
#include "app/core/prepare/PrepareText.h"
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
  // The size is tested before reading, so a file over the limit takes no memory for its content;
  // one of exactly limit bytes passes.
  if (static_cast<uint64_t>(file.size()) > limit) {
    throw std::runtime_error("файл «" + path.toStdString() + "» больше " + std::to_string(limit) +
                             " байт");
  }
  const QByteArray bytes = file.readAll();
  // readAll reports no error of its own and returns what it got, so a short read shows only in the
  // count.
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
  // In this case input is left as the caller passed it, so a fresh one keeps its default format
  // and has no pictures.
  if (options.Exact) return bytes;
  // The input stage the run uses: encodings, FB2, EPUB, re-flow.
  bookinput::TInputSettings settings;
  settings.Encoding = options.Encoding;
  settings.Reflow = options.Reflow;
  bookinput::TBookInput read = bookinput::ConvertBook(bytes, platform::ExtractFileName(book.SourcePath), settings);
  // The text is moved out before the rest goes to input, so a caller must take it from the return
  // value and not from input->Text.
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
    // The zero goes directly after the text, before the padding. The resize then only grows a
    // short buffer, filling it with more zeros, and never cuts a long one.
    buffers.TextBuf.push_back(0);
    buffers.TextBuf.resize(std::max(buffers.TextBuf.size(), book::kMinBufferSize));
    buffers.WorkBuf.resize(book::kMinBufferSize);
    book::PrepareText(buffers);
    // The soft hyphens the run puts, so that rows break where the phone's will.
    if (book::Hyphenates(request.Options.Hyphenation, request.Options.Exact, input.Format)) {
      book::HyphenateBook(buffers, nullptr);
    }

    // The pages as the run cuts them, straight from the page road.
    book::TPreviewPages cut = book::PreviewPages(
        buffers, request.Options.PageLimit > 0 ? request.Options.PageLimit : book::kMaxPagesPerVolume, keepPages);
    preview.MoreVolumes = cut.MoreVolumes;
    preview.PageCount = cut.PageCount;
    preview.Pages = std::move(cut.Pages);
    // Both lists grow by one entry per chapter, so the same index means the same chapter in each.
    for (const book::TChapterEntry& entry : cut.Chapters) {
      preview.Chapters << ChapterTitle(entry);
      preview.ChapterPlaces.emplace_back(entry.Page, entry.Offset);
    }
    // The full index, the whole titles and the seams the reader reads, as the run writes it.
    if (!request.Options.Exact) preview.FullIndex = std::move(cut.FullIndex);
    preview.PictureFolder = FromUtf8(request.PictDir);
    preview.BookPictures = std::move(input.Pictures);
  } catch (const std::bad_alloc&) {
    // This handler must stand before the one for std::exception, its base class. Resetting first
    // drops whatever was already filled in, so an Error never comes with pages, and frees memory
    // before the message is made.
    preview = TBookPreview();
    preview.Error = QString::fromUtf8("недостаточно памяти для книги");
  } catch (const std::exception& error) {
    preview = TBookPreview();
    preview.Error = FromUtf8(error.what());
  }
  return preview;
}

}  // namespace gui
