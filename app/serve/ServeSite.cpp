/*
 * Turns a request's method and path into a reply: the index page, a .jad with its address and size
 * fields rewritten, an open .jar, or an error text. The constructor checks each volume's pair of
 * files and lists those that pass; Answer looks the decoded name up in that list, so a path on
 * disk is built from a listed name and not from the request's own text. Answer opens the files
 * anew each time, so a file gone since then gives 404. SetCaption changes the list that Answer
 * reads and takes no lock, so it belongs before requests arrive on another thread.
 */
#include "app/serve/ServeSite.h"

#include <algorithm>

namespace serve {
namespace {

constexpr std::string_view kJad = ".jad";
constexpr std::string_view kJar = ".jar";

bool EndsWith(std::string_view text, std::string_view tail) {
  return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

// A name the server may join to its folder: one path component, no control
// characters. The run refuses such names already; a site is also built from
// what a caller passes, so it checks again.
bool SafeName(std::string_view name) {
  // The limit counts bytes: a Cyrillic name in UTF-8 passes with 127 letters (254 bytes) and fails
  // with 128.
  if (name.empty() || name == "." || name == ".." || name.size() > 255) return false;
  return std::none_of(name.begin(), name.end(), [](char c) {
    // Where char is signed, the bytes of a Cyrillic letter are negative and would pass for control
    // characters without this cast.
    const auto u = static_cast<unsigned char>(c);
    return c == '/' || c == '\\' || u < 0x20 || u == 0x7F;
  });
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The path of an origin-form target, %-escapes decoded; false for anything
// else (no leading slash, a bad escape, an escaped NUL).
bool DecodePath(std::string_view target, std::string& path) {
  // Cut before decoding, so that an escaped question mark stays in the name: "/a%3Fb.jad" asks for
  // "a?b.jad".
  const size_t end = target.find_first_of("?#");
  if (end != std::string_view::npos) target = target.substr(0, end);
  if (target.empty() || target.front() != '/') return false;
  path.clear();
  for (size_t i = 0; i < target.size(); ++i) {
    if (target[i] != '%') {
      path.push_back(target[i]);
      continue;
    }
    // Two digits must follow the percent sign: in "/a%4" it stands at 2 of 4 characters, and 2 + 2
    // >= 4 refuses it.
    if (i + 2 >= target.size()) return false;
    const int high = HexValue(target[i + 1]), low = HexValue(target[i + 2]);
    if (high < 0 || low < 0 || (high == 0 && low == 0)) return false;
    // An escaped slash is decoded too, but then matches no volume, since SafeName keeps slashes
    // out of the list.
    path.push_back(static_cast<char>(high * 16 + low));
    // Steps over the digits, so decoded text is not decoded again: "%2541" gives "%41", not "A".
    i += 2;
  }
  return true;
}

// The single quote passes unchanged, so the result suits text and double-quoted attributes only.
std::string HtmlEscape(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out.push_back(c);
    }
  }
  return out;
}

TReply TextReply(int status, std::string_view text) {
  TReply reply;
  reply.Status = status;
  reply.Headers.emplace_back("Content-Type", std::string(kTextType));
  reply.Body = std::string(text) + "\n";
  return reply;
}

TReply NotFound() { return TextReply(404, "Нет такого файла."); }

// Replaces the value of the first line that starts with key (the key
// compared as written, as phones compare it), or appends the line.
void SetField(std::string& jad, std::string_view key, std::string_view value) {
  size_t start = 0;
  while (start < jad.size()) {
    size_t end = jad.find('\n', start);
    if (end == std::string::npos) end = jad.size();
    size_t valueEnd = end;
    // The CR stays outside the replaced range, so the line keeps its own ending.
    if (valueEnd > start && jad[valueEnd - 1] == '\r') --valueEnd;
    if (std::string_view(jad).substr(start, key.size()) == key) {
      // The key holds no line end, so a match lies within this line and the length cannot fall
      // below zero. With the value 2048, "MIDlet-Jar-Size: 100" becomes "MIDlet-Jar-Size: 2048".
      jad.replace(start + key.size(), valueEnd - start - key.size(), " " + std::string(value));
      return;
    }
    start = end + 1;
  }
  // The line end the descriptor uses; CR LF, as ours, when it has none.
  const bool bareLf = jad.find('\n') != std::string::npos && jad.find("\r\n") == std::string::npos;
  const std::string eol = bareLf ? "\n" : "\r\n";
  // Without this the new field would run on from an unfinished last line.
  if (!jad.empty() && jad.back() != '\n') jad += eol;
  jad += std::string(key) + " " + std::string(value) + eol;
}

}  // namespace

// Works byte by byte, so the letter "Т" in UTF-8 becomes "%D0%A2"; DecodePath turns it back.
std::string EncodePathSegment(std::string_view text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '.' || c == '_' || c == '~') {
      out.push_back(c);
    } else {
      out.push_back('%');
      out.push_back(kHex[u >> 4]);
      out.push_back(kHex[u & 15]);
    }
  }
  return out;
}

std::string RewriteDescriptor(std::string_view jad, std::string_view jarUrl, uint64_t jarSize) {
  std::string out(jad);
  SetField(out, "MIDlet-Jar-URL:", jarUrl);
  SetField(out, "MIDlet-Jar-Size:", std::to_string(jarSize));
  return out;
}

TServeSite::TServeSite(std::string folder, const std::vector<std::string>& volumes)
    : folder_(std::move(folder)) {
  // PathOf simply joins the parts, so the slash must be there. An empty folder stays empty: a
  // slash would turn the current directory into the root.
  if (!folder_.empty() && folder_.back() != '/') folder_.push_back('/');
  for (const std::string& name : volumes) {
    // A name given twice is listed once, without a problem reported.
    if (Find(name + std::string(kJad), kJad)) continue;
    if (!SafeName(name)) {
      problems_.push_back("том «" + name + "» не раздаётся: такое имя файла недопустимо");
      continue;
    }
    const platform::TReadOnlyFile jad = platform::TReadOnlyFile::Open(PathOf(name, kJad));
    const platform::TReadOnlyFile jar = platform::TReadOnlyFile::Open(PathOf(name, kJar));
    if (!jad.IsOpen() || !jar.IsOpen()) {
      // When both files are missing, the message names the .jad.
      problems_.push_back("том «" + name + "» не раздаётся: нет файла «" + name +
                          std::string(jad.IsOpen() ? kJar : kJad) + "» (или это не обычный файл)");
      continue;
    }
    // This size serves the index page; the descriptor takes a fresh one in Answer.
    volumes_.push_back({name, {}, jar.Size()});
  }
}

std::string TServeSite::PathOf(const std::string& name, std::string_view extension) const {
  return folder_ + name + std::string(extension);
}

// The extension is compared with its case, so "Book.JAR" finds nothing. The result points into
// volumes_ and holds only until that vector grows.
const TServedVolume* TServeSite::Find(std::string_view fileName, std::string_view extension) const {
  if (!EndsWith(fileName, extension)) return nullptr;
  const std::string_view name = fileName.substr(0, fileName.size() - extension.size());
  for (const TServedVolume& volume : volumes_) {
    if (volume.Name == name) return &volume;
  }
  return nullptr;
}

// An unknown name changes nothing; an empty caption makes the page show the file name again.
void TServeSite::SetCaption(std::string_view name, std::string caption) {
  for (TServedVolume& volume : volumes_) {
    if (volume.Name == name) volume.Caption = caption;
  }
}

std::string TServeSite::IndexPage() const {
  std::string page =
      "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 3.2 Final//EN\">\n"
      "<html><head>\n"
      "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">\n"
      "<title>Книги для телефона</title>\n"
      "</head><body>\n"
      "<h3>Книги для телефона</h3>\n";
  if (volumes_.empty()) {
    page += "<p>Здесь пока нет книг.</p>\n";
  } else {
    page += "<p>Выберите том, чтобы установить его:</p>\n<ul>\n";
    for (const TServedVolume& volume : volumes_) {
      // Rounded up, so a small file does not show as 0: 2048 bytes give 2, 2049 give 3.
      const uint64_t kib = (volume.JarSize + 1023) / 1024;
      // The Latin file name alone says little to a person: the title and
      // the volume come first, the file name after it to tell sets apart.
      const std::string file = volume.Caption.empty() ? "" : HtmlEscape(volume.Name) + ".jad, ";
      // The name is percent-encoded in the link and HTML-escaped in the text. Book with the
      // caption "Том 1" and 2049 bytes reads "Том 1 (Book.jad, 3 КБ)".
      page += "<li><a href=\"" + EncodePathSegment(volume.Name) + ".jad\">" +
              HtmlEscape(volume.Caption.empty() ? volume.Name : volume.Caption) + "</a> (" + file +
              std::to_string(kib) + " КБ)</li>\n";
    }
    page += "</ul>\n";
  }
  page += "</body></html>\n";
  return page;
}

TReply TServeSite::Answer(std::string_view method, std::string_view target,
                          std::string_view baseUrl) const {
  if (method != "GET" && method != "HEAD") {
    TReply reply = TextReply(405, "Можно только GET и HEAD.");
    // HTTP requires a 405 reply to list the methods allowed.
    reply.Headers.emplace_back("Allow", "GET, HEAD");
    return reply;
  }
  std::string path;
  if (!DecodePath(target, path)) return TextReply(400, "Неверный запрос.");
  // DecodePath has made sure of the leading slash. This is a view into path, which must stay
  // unchanged while it is used.
  const std::string_view fileName = std::string_view(path).substr(1);

  if (fileName.empty() || fileName == "index.html") {
    TReply reply;
    reply.Status = 200;
    reply.Headers.emplace_back("Content-Type", std::string(kIndexType));
    reply.Body = IndexPage();
    // EventLine recognises the book list by this value.
    reply.Served = "/";
    return reply;
  }

  if (const TServedVolume* volume = Find(fileName, kJar)) {
    TReply reply;
    reply.File = platform::TReadOnlyFile::Open(PathOf(volume->Name, kJar));
    if (!reply.File.IsOpen()) return NotFound();
    reply.Status = 200;
    reply.Headers.emplace_back("Content-Type", std::string(kJarType));
    reply.Served = std::string(fileName);
    return reply;
  }

  if (const TServedVolume* volume = Find(fileName, kJad)) {
    const platform::TReadOnlyFile jadFile = platform::TReadOnlyFile::Open(PathOf(volume->Name, kJad));
    // Opened only to learn its size and that it is still there; the phone fetches the .jar in a
    // request of its own.
    const platform::TReadOnlyFile jarFile = platform::TReadOnlyFile::Open(PathOf(volume->Name, kJar));
    const std::optional<std::string> jad = jadFile.ReadAll(kMaxJadSize);
    if (!jad || !jarFile.IsOpen()) return NotFound();
    TReply reply;
    reply.Status = 200;
    reply.Headers.emplace_back("Content-Type", std::string(kJadType));
    // The size of the .jar as it lies now: a phone refuses a midlet whose
    // size differs from the descriptor's by a single byte.
    const std::string jarUrl = std::string(baseUrl) + "/" + EncodePathSegment(volume->Name) + ".jar";
    reply.Body = RewriteDescriptor(*jad, jarUrl, jarFile.Size());
    reply.Served = std::string(fileName);
    return reply;
  }
  // Also the answer for a file that lies in the folder but belongs to no listed volume.
  return NotFound();
}

}  // namespace serve
