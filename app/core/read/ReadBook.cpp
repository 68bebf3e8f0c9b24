#include "app/core/read/ReadBook.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "app/core/pack/FileWriter.h"
#include "app/core/pack/ParallelFor.h"
#include "app/core/prepare/Hyphenate.h"
#include "app/core/prepare/PrepareText.h"
#include "app/core/run/RunControl.h"
#include "app/core/run/RunFault.h"
#include "app/input/InputCancel.h"
#include "archiver/ZipParallel.h"
#include "platform/Memory.h"
#include "platform/Path.h"
#include "platform/SystemFile.h"

namespace book {
namespace {

// Reads the whole source file into TextBuf, followed by a zero byte; returns
// its size. Throws with the system's reason when it cannot.
// The bytes of buffer from its size up to size, mapped in on threads threads
// at once (the system clears every new page of a large book: on one thread
// that is most of the read), then made part of the vector.
void GrowForRead(std::vector<uint8_t>& buffer, size_t size, int threads) {
  if (buffer.size() >= size) return;
  constexpr size_t kPiece = size_t{2} << 20;
  uint8_t* const from = buffer.data() + buffer.size();
  const size_t count = size - buffer.size();
  ParallelFor((count + kPiece - 1) / kPiece, threads, [&](size_t k) {
    platform::PrepareToFill(from + k * kPiece, std::min(kPiece, count - k * kPiece));
  });
  buffer.resize(size);
}

size_t ReadSource(const std::string& path, std::vector<uint8_t>& textBuf, int threads, const std::atomic<bool>* cancel) {
  const auto fail = [&path](int error) {
    throw ERunFault(TErrorKind::ekSystem, "не удалось прочитать книгу «" + platform::ShownPath(path) + "»: " + SystemReason(error), error,
                    path);
  };
  int error = 0;
  platform::TSystemFile file = platform::TSystemFile::Open(path, platform::TFileOpen::Read, error);
  if (!file.IsOpen()) fail(error);
  uint64_t size = 0;
  bool folder = false;
  if (!file.Describe(size, folder, error)) fail(error);
  if (folder) fail(EISDIR);
  if (size > kMaxBookSize) {
    throw EBookTooLarge("книга «" + platform::ShownPath(path) + "» длиннее " + std::to_string(kMaxBookSize) +
                        " байт (" + std::to_string(size) + " байт)");
  }
  const auto wanted = static_cast<size_t>(size);
  if (textBuf.capacity() < TextRoom(wanted)) {
    // What the buffer held goes before the larger one is taken.
    std::vector<uint8_t>().swap(textBuf);
    textBuf.reserve(std::max(kMinBufferSize, TextRoom(wanted)));
  }
  // The least room is reserved, not filled: the read fills what it needs.
  GrowForRead(textBuf, wanted + 1, threads);
  // A read that stops short (an I/O error, or a file cut while it is read)
  // fails the run: a book silently cut short would be reported a success.
  // In parts, so that a stop request waits for one part only.
  constexpr size_t kReadPart = size_t{16} << 20;
  size_t done = 0;
  while (done < wanted) {
    CheckCancel(cancel);
    const int64_t n = file.Read(textBuf.data() + done, std::min(wanted - done, kReadPart), error);
    if (n < 0) fail(error);
    if (n == 0) {
      throw ERunFault(TErrorKind::ekBook, "не удалось прочитать книгу «" + platform::ShownPath(path) + "»: файл стал короче, пока его читали",
                      0, path);
    }
    done += static_cast<size_t>(n);
  }
  textBuf[wanted] = 0;
  return wanted;
}

// The room a converted text of length bytes is given: TextRoom's, and for
// a text that gets soft hyphens room for them too (at most one for every
// two letters), so that they are set where the text lies.
size_t TextRoomFor(size_t length, bool hyphenated) { return TextRoom(hyphenated ? length + length / 2 : length); }

// The converted text into TextBuf, followed by a zero byte. TextBuf's room
// is reserved as TextRoomFor says, since a vector grown by resize doubles it.
void TextIntoBuffer(const std::vector<uint8_t>& text, std::vector<uint8_t>& textBuf, const std::atomic<bool>* cancel,
                    bool hyphenated) {
  if (text.size() + 1 > kMaxTextSize) throw EBookTooLarge("текст книги длиннее " + std::to_string(kMaxTextSize) + " байт");
  const size_t need = std::max(kMinBufferSize, text.size() + 1);
  const size_t room = TextRoomFor(text.size(), hyphenated);
  if (textBuf.capacity() < room) {
    std::vector<uint8_t>().swap(textBuf);
    textBuf.reserve(std::max(need, room));
  }
  if (textBuf.size() < need) {
    platform::PrepareToFill(textBuf.data() + textBuf.size(), need - textBuf.size());
    textBuf.resize(need);
  }
  // The text ends at its zero byte: what lies behind it from an earlier
  // book is never read, and is not cleared for every book of a batch.
  try {
    bookinput::CopyInParts(text, textBuf.data(), cancel);
  } catch (const bookinput::EInputCancelled&) {
    throw ERunCancelled();
  }
  textBuf[text.size()] = 0;
}

// The converted text made TextBuf itself, with its zero byte, when its own
// room is what TextIntoBuffer would reserve: no copy of the whole text. The
// buffer TextBuf held goes into text. False, and nothing moved, otherwise.
bool TextTakenOver(std::vector<uint8_t>& text, std::vector<uint8_t>& textBuf, bool hyphenated) {
  if (text.size() + 1 > kMaxTextSize) return false;
  const size_t need = std::max(kMinBufferSize, text.size() + 1);
  if (text.capacity() < std::max(need, TextRoomFor(text.size(), hyphenated))) return false;
  const size_t length = text.size();
  text.resize(need);
  text[length] = 0;
  text.swap(textBuf);
  return true;
}

// The input stage: the book as read, in any encoding or format, becomes the
// cp1251 text in TextBuf. Exact mode keeps the bytes as read.
bookinput::TBookInput ReadInput(const TBookSettings& settings, std::vector<uint8_t>& textBuf, size_t size) {
  bookinput::TInputSettings input;
  input.Exact = settings.Exact;
  input.Encoding = settings.Encoding;
  input.Reflow = settings.Reflow;
  input.Cancel = settings.Cancel;
  // A text that is the bytes as read stays where it was read: TextBuf.
  input.SourceKept = true;
  const int threads = archiver::ResolveThreads(settings.Threads);
  input.Spread = [threads](size_t count, const std::function<void(size_t)>& work) { ParallelFor(count, threads, work); };
  if (input.Exact) return {};
  bookinput::TBookInput book;
  try {
    book = bookinput::ConvertBook(std::span<const uint8_t>(textBuf.data(), size),
                                  platform::ExtractFileName(settings.SourcePath), input);
  } catch (const bookinput::EInputCancelled&) {
    throw ERunCancelled();
  }
  if (book.TextIsSource) return book;
  const bool hyphenated = Hyphenates(settings.Hyphenation, settings.Exact, book.Format);
  if (!TextTakenOver(book.Text, textBuf, hyphenated)) TextIntoBuffer(book.Text, textBuf, settings.Cancel, hyphenated);
  // The book is kept with its pictures for the whole run: its copy of the
  // text (or the source it was read from) goes at once, or it would hold a
  // second book's worth of memory to the end.
  std::vector<uint8_t>().swap(book.Text);
  return book;
}

// A book the front end has read already, with this run's options: its text
// into TextBuf, the rest as the input stage gave it. Its own text stays
// with the front end.
bookinput::TBookInput TakeRead(const TBookSettings& settings, const bookinput::TBookInput& read,
                               std::vector<uint8_t>& textBuf) {
  TextIntoBuffer(read.Text, textBuf, settings.Cancel, Hyphenates(settings.Hyphenation, settings.Exact, read.Format));
  bookinput::TBookInput book;
  book.Format = read.Format;
  book.Encoding = read.Encoding;
  book.Replaced = read.Replaced;
  book.Reflowed = read.Reflowed;
  book.Title = read.Title;
  book.Authors = read.Authors;
  book.Pictures = read.Pictures;
  book.LogLines = read.LogLines;
  return book;
}

// Whether the front end's read of the book is what this run would read.
bool ReadFits(const TBookSettings& settings) {
  const TBookRead* read = settings.Read.get();
  return read && !settings.Exact && !read->Input.TextIsSource && read->Encoding == settings.Encoding &&
         read->Reflow == settings.Reflow;
}

}  // namespace

bookinput::TBookInput ReadBook(const TBookSettings& settings, TTextBuffers& buffers) {
  if (ReadFits(settings)) {
    bookinput::TBookInput input = TakeRead(settings, settings.Read->Input, buffers.TextBuf);
    CheckCancel(settings.Cancel);
    return input;
  }
  const size_t sourceSize =
      ReadSource(settings.SourcePath, buffers.TextBuf, archiver::ResolveThreads(settings.Threads), settings.Cancel);
  CheckCancel(settings.Cancel);
  bookinput::TBookInput input = ReadInput(settings, buffers.TextBuf, sourceSize);
  CheckCancel(settings.Cancel);
  return input;
}

uint64_t PrepareBook(const TBookSettings& settings, TTextBuffers& buffers, bookinput::TBookFormat format) {
  if (buffers.WorkBuf.size() < kMinBufferSize) buffers.WorkBuf.resize(kMinBufferSize);
  TPrepareOptions prepare;
  prepare.Threads = archiver::ResolveThreads(settings.Threads);
  prepare.Cancel = settings.Cancel;
  const size_t length = PrepareText(buffers, prepare);
  CheckCancel(settings.Cancel);
  // The normalised text holds no zero byte before the one that ends it.
  if (!Hyphenates(settings.Hyphenation, settings.Exact, format)) return length;
  HyphenateBook(buffers, settings.Cancel, prepare.Threads);
  const std::vector<uint8_t>& text = buffers.TextBuf;
  // Up to its first zero byte.
  const void* zero = std::memchr(text.data(), 0, text.size());
  return zero ? static_cast<uint64_t>(static_cast<const uint8_t*>(zero) - text.data()) : text.size();
}

}  // namespace book
