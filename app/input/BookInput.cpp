#include "app/input/BookInput.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <iterator>
#include <fstream>

#include "app/input/Cp1251.h"
#include "app/input/Encoding.h"
#include "app/input/Epub.h"
#include "app/input/Fb2.h"
#include "app/input/InputCancel.h"
#include "app/input/Reflow.h"
#include "app/input/TextWriter.h"
#include "app/input/Xhtml.h"
#include "app/input/Xml.h"
#include "app/input/ZipBook.h"
#include "platform/Path.h"

namespace bookinput {
namespace {

std::string LowerAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  return out;
}

bool EndsWith(std::string_view name, std::string_view tail) {
  return name.size() >= tail.size() && LowerAscii(name.substr(name.size() - tail.size())) == tail;
}

// The first few KiB, lower-cased, zero bytes skipped: enough to see what
// markup a document starts with, also in UTF-16.
std::string Head(std::span<const uint8_t> bytes) {
  std::string head;
  for (size_t i = 0; i < bytes.size() && head.size() < 4096; ++i) {
    if (bytes[i] != 0) head.push_back(static_cast<char>(bytes[i] >= 'A' && bytes[i] <= 'Z' ? bytes[i] + 32 : bytes[i]));
  }
  return head;
}

bool LooksLikeHtml(std::span<const uint8_t> bytes) {
  const std::string head = Head(bytes);
  const size_t open = head.find_first_not_of(" \t\r\n\xEF\xBB\xBF\xFF\xFE");
  if (open == std::string::npos || head[open] != '<') return false;
  return head.find("<html") != std::string::npos || head.find("<!doctype html") != std::string::npos;
}

bool HasVisibleText(std::span<const uint8_t> text) {
  return std::any_of(text.begin(), text.end(), [](uint8_t c) {
    return c != ' ' && c != '\t' && c != '\r' && c != '\n' && c != '\f' && c != 0xA0 && c != 0x1A;
  });
}

enum class TChosenReader { crZip, crFb2, crHtml, crText };

// By content first, the file name only breaking ties.
TChosenReader ChooseReader(std::span<const uint8_t> bytes, std::string_view fileName) {
  if (LooksLikeZip(bytes)) return TChosenReader::crZip;
  if (LooksLikeFb2(bytes) || (EndsWith(fileName, ".fb2") && Head(bytes).find("<") != std::string::npos)) {
    return TChosenReader::crFb2;
  }
  if (LooksLikeHtml(bytes) || EndsWith(fileName, ".htm") || EndsWith(fileName, ".html") ||
      EndsWith(fileName, ".xhtml")) {
    return TChosenReader::crHtml;
  }
  return TChosenReader::crText;
}

const char* kNoText = "в файле нет текста: он пуст или в нём только пробелы и концы строк";

bool Forced(const TInputSettings& settings);

bool IsWide(const TTextEncoding& encoding) {
  return encoding.IconvName.rfind("UTF-16", 0) == 0 || encoding.IconvName.rfind("UTF-32", 0) == 0;
}

// A few zero bytes in a long text are damage (a bad copy, a broken
// sector), not a binary file: fewer than one in this many bytes are
// dropped, with a warning that counts them. A wide encoding is all zeros
// and ASCII, and a binary file holds far more.
constexpr size_t kStrayZeroShare = 10000;

// The text without its stray zero bytes, in cleaned, when it has any;
// bytes as they are otherwise.
std::span<const uint8_t> WithoutStrayZeros(std::span<const uint8_t> bytes, const TInputSettings& settings,
                                           std::vector<uint8_t>& cleaned, TBookInput& book) {
  if (std::memchr(bytes.data(), 0, bytes.size()) == nullptr) return bytes;
  if (Forced(settings)) {
    try {
      if (IsWide(NamedEncoding(settings.Encoding, bytes))) return bytes;
    } catch (const EBookInputError&) {
      return bytes;  // the name is refused where it is read
    }
  }
  const size_t zeros = static_cast<size_t>(std::count(bytes.begin(), bytes.end(), uint8_t{0}));
  if (zeros * kStrayZeroShare >= bytes.size()) return bytes;
  cleaned.reserve(bytes.size() - zeros);
  std::copy_if(bytes.begin(), bytes.end(), std::back_inserter(cleaned), [](uint8_t c) { return c != 0; });
  book.LogLines.push_back("Предупреждение: текст, похоже, повреждён: пропущено нулевых байтов: " + std::to_string(zeros) +
                          ".");
  return cleaned;
}

void ReadText(std::span<const uint8_t> bytes, const TInputSettings& settings, TBookInput& book) {
  std::vector<uint8_t> cleaned;
  bytes = WithoutStrayZeros(bytes, settings, cleaned, book);
  const bool detected = settings.Encoding.empty() || LowerAscii(settings.Encoding) == "auto";
  const TTextEncoding encoding = detected ? DetectEncoding(bytes) : NamedEncoding(settings.Encoding, bytes);
  book.Encoding = encoding.Shown;
  const bool wide = IsWide(encoding);
  // A single-byte page found without a mark was found after the whole book
  // was searched for zero bytes: no second search.
  const bool searched = detected && encoding.BomSize == 0 && encoding.IconvName.rfind("UTF", 0) != 0;
  if (!wide && !searched && std::memchr(bytes.data(), 0, bytes.size()) != nullptr) {
    throw EBookInputError("файл похож на двоичный, а не на текст (в нём нулевые байты)");
  }
  std::string text;
  if (encoding.IsCp1251()) {
    // The tool's own encoding: the bytes are the text, as they always were.
    // Taken straight into the result unless re-flowed: a copy beside it
    // would hold a third book's worth of memory at the run's peak.
    const std::string_view view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (settings.Reflow == TReflow::rfOn || (settings.Reflow == TReflow::rfAuto && LooksHardWrapped(view, true, settings.Cancel, settings.Spread))) {
      text = Reflow(view, settings.Cancel);
      book.Reflowed = true;
    } else if (settings.SourceKept) {
      book.TextIsSource = true;
      return;
    } else {
      book.Text.resize(bytes.size());
      CopyInParts(bytes, book.Text.data(), settings.Cancel);
      return;
    }
  } else if (encoding.IconvName == "UTF-8") {
    // The encoder reads UTF-8 itself and counts a broken sequence as one
    // character it lacks, as iconv's replacement would come out.
    TCp1251Encoder encoder;
    encoder.SetCancel(settings.Cancel);
    const std::span<const uint8_t> body = bytes.subspan(std::min(bytes.size(), encoding.BomSize));
    text = encoder.Encode(std::string_view(reinterpret_cast<const char*>(body.data()), body.size()));
    book.Replaced = encoder.Replaced();
  } else {
    size_t invalid = 0;
    TCp1251Encoder encoder;
    encoder.SetCancel(settings.Cancel);
    std::string utf8 = ToUtf8(bytes, encoding, invalid, settings.Cancel);
    CheckInputCancel(settings.Cancel);
    text = encoder.Encode(utf8);
    std::string().swap(utf8);
    book.Replaced = encoder.Replaced();
  }
  const bool reflow = !encoding.IsCp1251() && (settings.Reflow == TReflow::rfOn ||
                                               (settings.Reflow == TReflow::rfAuto && LooksHardWrapped(text, false, settings.Cancel, settings.Spread)));
  CheckInputCancel(settings.Cancel);
  if (reflow) {
    text = Reflow(text, settings.Cancel);
    book.Reflowed = true;
  }
  book.Text.assign(text.begin(), text.end());
  std::string().swap(text);
  if (!encoding.IsCp1251() || book.Reflowed) book.LogLines.insert(book.LogLines.begin(), DescribeEncoding(book));
}

// The charset a page declares in its first KiB (<meta charset=...>, the
// http-equiv form, or an XML declaration); empty when it declares none.
std::string DeclaredCharset(const std::string& head) {
  for (const char* key : {"charset=", "encoding="}) {
    size_t at = head.find(key);
    if (at == std::string::npos) continue;
    at += std::string_view(key).size();
    while (at < head.size() && (head[at] == '"' || head[at] == '\'' || head[at] == ' ')) ++at;
    size_t end = at;
    while (end < head.size() && (std::isalnum(static_cast<unsigned char>(head[end])) || head[end] == '-' || head[end] == '_')) ++end;
    if (end > at) return head.substr(at, end - at);
  }
  return "";
}

void ReadHtml(std::span<const uint8_t> bytes, const TInputSettings& settings, TBookInput& book) {
  // libxml2's HTML parser knows only the http-equiv form of the charset and
  // takes Latin-1 without one: the encoding is found here and handed to it,
  // from the page's declaration or, without one, as for a text book.
  std::string encoding;
  const std::string head = Head(bytes.first(std::min<size_t>(bytes.size(), 4096)));
  const bool marked = bytes.size() >= 2 && ((bytes[0] == 0xFF && bytes[1] == 0xFE) || (bytes[0] == 0xFE && bytes[1] == 0xFF) ||
                                            (bytes.size() >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF));
  if (LowerAscii(settings.Encoding) != "auto" && !settings.Encoding.empty()) {
    encoding = NamedEncoding(settings.Encoding, bytes).IconvName;
  } else if (marked) {
    encoding = DetectEncoding(bytes).IconvName;
  } else if (const std::string declared = DeclaredCharset(head); !declared.empty()) {
    try {
      encoding = NamedEncoding(declared, bytes).IconvName;
    } catch (const EBookInputError&) {
      encoding = DetectEncoding(bytes).IconvName;  // a name nobody knows
    }
  } else {
    encoding = DetectEncoding(bytes).IconvName;
  }
  TParsedXml parsed = ParseHtml(bytes, "HTML", encoding, settings.Cancel);
  const xmlDoc* doc = parsed.Doc.get();
  book.Encoding = ShownEncodingName(encoding);
  book.Title = XhtmlTitle(doc);
  TTextWriter writer(settings.Cancel);
  TXhtmlSink sink{writer, nullptr, {}};
  WriteXhtml(doc, sink);
  book.Replaced = writer.Replaced();
  book.Text.assign(writer.Text().begin(), writer.Text().end());
}

// A zipped FB2 beyond this is a ZIP bomb, not a book: the largest books
// with pictures are a few tens of megabytes.
constexpr size_t kMaxZippedFb2 = 64u << 20;

void ReadFb2Zip(TZipBook& zip, TBookInput& book, const std::atomic<bool>* cancel, const TSpread& spread) {
  std::vector<std::string> fb2;
  for (const std::string& name : zip.Names()) {
    if (EndsWith(name, ".fb2")) fb2.push_back(name);
  }
  if (fb2.size() != 1) {
    throw EBookInputError(fb2.empty() ? "в ZIP-архиве нет ни книги FB2 (.fb2), ни книги EPUB"
                                      : "в ZIP-архиве несколько книг FB2; распакуйте нужную");
  }
  const std::vector<uint8_t> bytes = *zip.Read(fb2.front(), kMaxZippedFb2);
  ReadFb2(bytes, book, cancel, spread);
}

bool Forced(const TInputSettings& settings) {
  return !settings.Encoding.empty() && LowerAscii(settings.Encoding) != "auto";
}

// Letters and signs of the text, line ends and blanks not counted.
size_t VisibleChars(const std::vector<uint8_t>& text) {
  return static_cast<size_t>(std::count_if(text.begin(), text.end(), [](uint8_t c) { return c > ' '; }));
}

// A text that came out largely as '?' was read in the wrong encoding, or
// is no Russian book: the run says so rather than pass it off as a book.
void WarnOfReplacements(std::span<const uint8_t> bytes, const TInputSettings& settings, TBookInput& book) {
  // Most books replace nothing: no need to count the whole text then.
  if (book.Replaced == 0) return;
  const size_t visible = VisibleChars(book.Text);
  if (book.Replaced * 20 <= visible) return;
  const bool forced = Forced(settings) && (book.Format == TBookFormat::bfText || book.Format == TBookFormat::bfHtml);
  std::string line = "Предупреждение: " + std::to_string(book.Replaced) + " из " + std::to_string(visible) +
                     " знаков текста заменены на «?» (больше 5%)";
  if (forced) {
    std::string found;
    try {
      found = DetectEncoding(bytes).Shown;
    } catch (const EBookInputError&) {
    }
    line += ": кодировка «" + settings.Encoding + "» задана в настройках и этой книге, похоже, не подходит";
    if (!found.empty()) line += "; сама программа прочла бы её как " + found;
    line += ".";
  } else {
    line += "; книга, похоже, не на русском или повреждена.";
  }
  book.LogLines.push_back(line);
}

}  // namespace

std::string DescribeEncoding(const TBookInput& book) {
  std::string line;
  switch (book.Format) {
    case TBookFormat::bfText: break;
    case TBookFormat::bfFb2: line = "формат: FB2, "; break;
    case TBookFormat::bfEpub: line = "формат: EPUB, "; break;
    case TBookFormat::bfHtml: line = "формат: HTML, "; break;
  }
  line += "кодировка: " + book.Encoding;
  if (book.Replaced > 0) {
    line += ", " + Count(book.Replaced, "знак заменён", "знака заменены", "знаков заменены") + " на «?»";
  }
  if (!book.Pictures.empty()) line += ", " + Count(book.Pictures.size(), "изображение", "изображения", "изображений");
  if (book.Reflowed) line += ", строки склеены в абзацы";
  return line;
}

TBookInput ConvertBook(std::span<const uint8_t> bytes, std::string_view fileName, const TInputSettings& settings) {
  TBookInput book;
  if (settings.Exact) {
    book.Text.assign(bytes.begin(), bytes.end());
    book.Encoding = "cp1251";
    return book;
  }
  if (bytes.empty()) throw EBookInputError(kNoText);
  const TChosenReader reader = ChooseReader(bytes, fileName);
  if (reader == TChosenReader::crZip) {
    TZipBook zip(bytes);
    if (IsEpub(zip)) {
      book.Format = TBookFormat::bfEpub;
      ReadEpub(zip, book, settings.Cancel, settings.Spread);
    } else {
      book.Format = TBookFormat::bfFb2;
      ReadFb2Zip(zip, book, settings.Cancel, settings.Spread);
    }
    if (book.Encoding.empty()) book.Encoding = "UTF-8";
  } else if (reader == TChosenReader::crFb2) {
    book.Format = TBookFormat::bfFb2;
    ReadFb2(bytes, book, settings.Cancel, settings.Spread);
  } else if (reader == TChosenReader::crHtml) {
    book.Format = TBookFormat::bfHtml;
    ReadHtml(bytes, settings, book);
  } else {
    ReadText(bytes, settings, book);
  }
  if (!HasVisibleText(book.TextIsSource ? bytes : std::span<const uint8_t>(book.Text))) throw EBookInputError(kNoText);
  WarnOfReplacements(bytes, settings, book);
  if (book.Format != TBookFormat::bfText) book.LogLines.insert(book.LogLines.begin(), DescribeEncoding(book));
  return book;
}

bool IsMarkupBook(std::span<const uint8_t> head, std::string_view fileName) {
  return !head.empty() && ChooseReader(head, fileName) != TChosenReader::crText;
}

TBookInput ReadBook(const std::string& path, const TInputSettings& settings) {
  std::ifstream file(path, std::ios::binary | std::ios::ate);
  if (!file) throw EBookInputError("не удалось открыть файл «" + platform::ShownPath(path) + "»");
  const std::streamoff size = file.tellg();
  if (size < 0 || static_cast<uint64_t>(size) > kMaxInputSize) {
    throw EBookInputError("книга «" + platform::ShownPath(path) + "» длиннее " + std::to_string(kMaxInputSize) + " байт");
  }
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  file.seekg(0);
  if (!file.read(reinterpret_cast<char*>(bytes.data()), size)) {
    throw EBookInputError("не удалось прочитать файл «" + platform::ShownPath(path) + "»");
  }
  const size_t slash = path.find_last_of('/');
  return ConvertBook(bytes, slash == std::string::npos ? path : path.substr(slash + 1), settings);
}

std::string Count(size_t n, const char* one, const char* few, const char* many) {
  const size_t tens = n % 100, units = n % 10;
  const char* word = (tens >= 11 && tens <= 14) ? many : units == 1 ? one : (units >= 2 && units <= 4) ? few : many;
  return std::to_string(n) + " " + word;
}

}  // namespace bookinput
