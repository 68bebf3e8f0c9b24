// The input stage: turns a book as people keep it (text in any Cyrillic
// encoding, FB2, zipped FB2, EPUB, HTML) into the cp1251 text that the run
// normalises and pages, with the book's pictures as PNG files a MIDP 1.0
// phone reads. The run, the window and the command line all read books
// through this header.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace bookinput {

enum class TReflow { rfAuto, rfOn, rfOff };

struct TInputSettings {
  // "auto", or a code page name iconv knows ("cp1251", "utf-8", "koi8-r",
  // "cp866", "utf-16", ...); used for text books and for HTML without a
  // declared charset. FB2 and EPUB carry their own.
  std::string Encoding = "auto";
  TReflow Reflow = TReflow::rfAuto;
  // The classic path: the file's bytes are the text, unchanged and
  // unchecked; no format, no pictures, no log lines.
  bool Exact = false;
  // Set from outside (a window, a signal): the stage stops at its next safe
  // point (a chapter, a picture, a MiB of text) with EInputCancelled.
  const std::atomic<bool>* Cancel = nullptr;
};

enum class TBookFormat { bfText, bfFb2, bfEpub, bfHtml };

// A picture of the book: an ASCII file name ending in ".png" and the bytes
// of an 8-bit RGB PNG without interlace, at most kMaxPictureWidth wide and
// kMaxPictureHeight high: the screen of the largest phone a reader is for.
struct TBookPicture {
  std::string Name;
  std::vector<uint8_t> Png;
};

constexpr int kMaxPictureWidth = 240;
constexpr int kMaxPictureHeight = 320;

struct TBookInput {
  std::vector<uint8_t> Text;     // cp1251, no zero byte in it
  TBookFormat Format = TBookFormat::bfText;
  std::string Encoding;          // what the text was read as, e.g. "UTF-8", "cp1251"
  size_t Replaced = 0;           // characters cp1251 lacks, written as '?'
  bool Reflowed = false;         // hard-wrapped lines were joined
  std::string Title;             // UTF-8; empty when the book names none
  std::vector<std::string> Authors;  // UTF-8
  std::vector<TBookPicture> Pictures;
  // Russian lines for the run's log (what was found, warnings); empty for a
  // cp1251 text book taken as it is, whose log stays the classic one.
  std::vector<std::string> LogLines;
};

// The book cannot be read: its message is a Russian sentence fit for the
// log ("файл пуст", "похоже на двоичный файл", the XML parser's line and
// column, ...).
class EBookInputError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Largest file the stage reads, as the run's own limit.
constexpr size_t kMaxInputSize = size_t{256} << 20;

// Reads the book at path (file-system bytes) and converts it. The format is
// chosen by content (an XML root FictionBook, a ZIP with the EPUB mimetype
// or holding one .fb2, an HTML document), the file name only breaking ties.
// Throws EBookInputError for a book it cannot read; never returns an empty
// text except under Exact.
TBookInput ReadBook(const std::string& path, const TInputSettings& settings);

// The same for bytes already in memory; fileName only hints the format.
TBookInput ConvertBook(std::span<const uint8_t> bytes, std::string_view fileName,
                       const TInputSettings& settings);

// Whether ConvertBook reads a book that begins with head as FB2, EPUB or
// HTML, which may carry a title, rather than as text; fileName hints as it
// does there. The first 64 KiB of the file are head enough (the look goes
// as far as 4 KiB of non-zero bytes), so that a large text is not read for
// nothing.
bool IsMarkupBook(std::span<const uint8_t> head, std::string_view fileName);

// The "кодировка: ..." line: the encoding found and how many characters
// became '?'.
std::string DescribeEncoding(const TBookInput& book);

// n with the Russian word for its count: "1 знак", "3 знака", "5 знаков",
// "21 знак", "12 знаков".
std::string Count(size_t n, const char* one, const char* few, const char* many);

}  // namespace bookinput
