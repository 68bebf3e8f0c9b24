// The midlet name of a book: given, else its title's, else its file name's.
#include <algorithm>
#include <array>
#include <exception>
#include <memory>
#include <vector>

#include "app/core/MidletName.h"
#include "app/core/request/RunRequest.h"
#include "platform/CodePage.h"
#include "platform/Stream.h"

namespace book {
namespace {

bool IsAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsAsciiDigit(char c) { return c >= '0' && c <= '9'; }

bool EndsWithNoCase(std::string_view text, std::string_view tail) {
  if (text.size() < tail.size()) return false;
  text.remove_prefix(text.size() - tail.size());
  for (size_t k = 0; k < tail.size(); ++k) {
    const char c = IsAsciiLetter(text[k]) ? static_cast<char>(text[k] | 0x20) : text[k];
    if (c != tail[k]) return false;
  }
  return true;
}

// Longer ones before their tails (".fb2.zip" before ".zip").
constexpr std::array<std::string_view, 11> kBookExtensions = {
    ".fb2.zip", ".fbz", ".fb2", ".epub", ".xhtml", ".html", ".htm", ".xml", ".text", ".txt", ".zip"};

// Whether ext (the part after the last dot) is one a file would carry.
bool LooksLikeExtension(std::string_view ext) {
  if (ext.empty() || ext.size() > 4) return false;
  bool letter = false;
  for (const char c : ext) {
    if (!IsAsciiLetter(c) && !IsAsciiDigit(c)) return false;
    letter = letter || IsAsciiLetter(c);
  }
  return letter;
}

// The first bytes of the book, enough for bookinput to tell its format.
constexpr size_t kHeadSize = size_t{64} << 10;

bool IsMarkupFile(const std::string& path, std::string_view fileName) {
  try {
    platform::TFileStream file(path, platform::TFileMode::fmOpenRead);
    std::vector<uint8_t> head(kHeadSize);
    size_t got = 0;
    while (got < head.size()) {
      const size_t n = file.Read(head.data() + got, head.size() - got);
      if (n == 0) break;
      got += n;
    }
    head.resize(got);
    return bookinput::IsMarkupBook(head, fileName);
  } catch (const std::exception&) {
    return false;  // the run says why the book cannot be read
  }
}

TNameProposal FromFileName(const TBookOrder& book, const TRunOptions& options) {
  std::string name = FileNameMidletName(BookFileName(book.SourcePath), options.Exact);
  if (name.empty()) return {};
  return {std::move(name), TNameSource::nsFileName};
}

}  // namespace

std::string_view BookFileName(std::string_view path) { return BookFileName(path, kSystemPathForm); }

std::string_view BookFileName(std::string_view path, TPathForm form) {
  if (form == TPathForm::pfPosix) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
  }
  const auto separator = [](char c) { return c == '/' || c == '\\'; };
  // "\\server\share" is the share itself, not a file of it; the long-path
  // and device prefixes ("\\?\", "\\.\") are followed by a path of their own.
  if (path.size() > 2 && separator(path[0]) && separator(path[1]) && path[2] != '?' && path[2] != '.') {
    size_t parts = 0;
    for (size_t at = 2; at < path.size();) {
      const size_t end = std::min(path.find_first_of("/\\", at), path.size());
      if (end > at) ++parts;
      at = end + 1;
    }
    if (parts <= 2) return {};
  }
  const size_t slash = path.find_last_of("/\\");
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  // "C:книга.txt" is a file in drive C's current folder.
  if (name.size() >= 2 && IsAsciiLetter(name[0]) && name[1] == ':') name.remove_prefix(2);
  return name;
}

std::string BookStem(std::string_view fileName, bool exact) {
  if (exact) {
    // The classic cut counts cp1251 characters, one byte each.
    const std::string ansi = platform::Utf8ToAnsi(fileName);
    if (ansi.size() <= 4) return {};
    return platform::AnsiToUtf8(std::string_view(ansi).substr(0, ansi.size() - 4));
  }
  for (const std::string_view ext : kBookExtensions) {
    if (fileName.size() > ext.size() && EndsWithNoCase(fileName, ext)) {
      return std::string(fileName.substr(0, fileName.size() - ext.size()));
    }
  }
  const size_t dot = fileName.find_last_of('.');
  if (dot != std::string_view::npos && dot > 0 && LooksLikeExtension(fileName.substr(dot + 1))) {
    return std::string(fileName.substr(0, dot));
  }
  return std::string(fileName);
}

std::string FileNameMidletName(std::string_view fileName, bool exact) {
  return MidletNameFromStem(BookStem(fileName, exact), NameSpellingFor(exact));
}

std::string TitleMidletName(const std::string& title, const std::vector<std::string>& authors) {
  std::string named = title.empty() && !authors.empty() ? authors.front() : title;
  // "Война/мир": a slash parts words as a blank does.
  std::replace(named.begin(), named.end(), '/', ' ');
  std::string name = MidletNameFromStem(named, TNameSpelling::nsReadable);
  if (name.size() > 40) name.resize(40);
  return name;
}

TNameProposal ProposeName(const TBookOrder& book, const TRunOptions& options) {
  if (!book.GivenName.empty()) return {book.GivenName, TNameSource::nsGiven};
  if (options.Exact) return FromFileName(book, options);
  return {};
}

TNameProposal SettleName(const TBookOrder& book, const TRunOptions& options, const bookinput::TBookInput& input) {
  if (!book.GivenName.empty()) return {book.GivenName, TNameSource::nsGiven};
  if (!options.Exact && input.Format != bookinput::TBookFormat::bfText) {
    if (std::string titled = TitleMidletName(input.Title, input.Authors); !titled.empty()) {
      return {std::move(titled), TNameSource::nsTitle};
    }
  }
  return FromFileName(book, options);
}

TNameProposal ProposeNameFromFile(const TBookOrder& book, const TRunOptions& options,
                                  std::shared_ptr<const TBookRead>* read) {
  if (read) read->reset();
  if (!book.GivenName.empty()) return {book.GivenName, TNameSource::nsGiven};
  if (options.Exact || !IsMarkupFile(book.SourcePath, BookFileName(book.SourcePath))) {
    return FromFileName(book, options);
  }
  bookinput::TInputSettings settings;
  settings.Encoding = options.Encoding;
  settings.Reflow = options.Reflow;
  try {
    auto taken = std::make_shared<TBookRead>();
    taken->Input = bookinput::ReadBook(book.SourcePath, settings);
    taken->Encoding = settings.Encoding;
    taken->Reflow = settings.Reflow;
    const TNameProposal proposal = SettleName(book, options, taken->Input);
    if (read) *read = std::move(taken);
    return proposal;
  } catch (const std::exception&) {
    return FromFileName(book, options);  // the run says why the book cannot be read
  }
}

}  // namespace book
