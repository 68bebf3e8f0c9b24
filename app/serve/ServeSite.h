// What the phone server hands out, and how it answers a request: the run's
// volumes (each a .jad and its .jar in the Midlets folder), the index page,
// the rewritten descriptor and the headers phones need. No transport here:
// TPhoneServer (PhoneServer.h) feeds requests in and sends the replies out,
// and the tests call Answer directly.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/ReadOnlyFile.h"

namespace serve {

// MIME types of the two files, as phones insist on them: a browser that gets
// a descriptor as plain text shows it instead of offering to install.
inline constexpr std::string_view kJadType = "text/vnd.sun.j2me.app-descriptor";
inline constexpr std::string_view kJarType = "application/java-archive";
inline constexpr std::string_view kIndexType = "text/html; charset=utf-8";
inline constexpr std::string_view kTextType = "text/plain; charset=utf-8";

// A descriptor is a few hundred bytes; anything far larger lying in its
// place is not one of ours and is not read into memory.
inline constexpr uint64_t kMaxJadSize = 64 * 1024;

// One volume of the run: Name.jad and Name.jar in the site's folder.
struct TServedVolume {
  std::string Name;      // the volume name, as the run wrote it (UTF-8)
  std::string Caption;   // what a person knows it by: "Иуда Искариот, том 1 из 3"; empty: Name
  uint64_t JarSize = 0;  // when the site was made; the replies use the size of the day
};

// Percent-encoded for a URL path segment: every byte but letters, digits and
// "-._~" as %XX.
std::string EncodePathSegment(std::string_view text);

// What Answer sends back. A file reply carries the open file (Body empty);
// every other reply carries its Body. Headers come in the order to send,
// Content-Length aside: the transport sets it from Body or File.
struct TReply {
  int Status = 404;
  std::vector<std::pair<std::string, std::string>> Headers;
  std::string Body;
  platform::TReadOnlyFile File;
  // For the log: the file name sent ("Book.jar", "Book.jad"), "/" for the
  // index, empty when nothing of the site was sent.
  std::string Served;
};

class TServeSite {
 public:
  // The volumes named in volumes, from folder. A volume whose name could
  // leave the folder, or whose .jad or .jar is missing, a link or not a
  // regular file, is left out, with a Russian line in Problems(); a name
  // given twice is taken once.
  TServeSite(std::string folder, const std::vector<std::string>& volumes);

  const std::string& Folder() const { return folder_; }
  const std::vector<TServedVolume>& Volumes() const { return volumes_; }
  // The index page shows caption (UTF-8) for the volume name, with the
  // file's name beside it; a name not served is ignored.
  void SetCaption(std::string_view name, std::string caption);
  const std::vector<std::string>& Problems() const { return problems_; }

  // The reply to one request. method and target as the request line gave
  // them; baseUrl is the server's own address as the phone reaches it
  // ("http://192.168.1.23:8080"), put into the descriptors' MIDlet-Jar-URL.
  // GET and HEAD of "/", "/index.html", "/Name.jad" and "/Name.jar" of a
  // served volume answer 200 (HEAD: the transport drops the body and keeps
  // the length); any other method 405; any other target, one whose file is
  // gone or no longer a regular file, 404; a target that is not a path
  // ("*", an absolute URL, a bad %-escape) 400. Files are opened anew for
  // each request, never followed through a link, never written.
  TReply Answer(std::string_view method, std::string_view target, std::string_view baseUrl) const;

  // The index page: plain HTML 3 that the oldest phone browsers render, one
  // link per volume to its .jad.
  std::string IndexPage() const;

 private:
  const TServedVolume* Find(std::string_view fileName, std::string_view extension) const;
  std::string PathOf(const std::string& name, std::string_view extension) const;

  std::string folder_;
  std::vector<TServedVolume> volumes_;
  std::vector<std::string> problems_;
};

// The descriptor jad as sent from a server: the MIDlet-Jar-URL line's value
// replaced by jarUrl and the MIDlet-Jar-Size line's by jarSize (each added
// at the end when missing); every other byte as it was, the line ends too.
std::string RewriteDescriptor(std::string_view jad, std::string_view jarUrl, uint64_t jarSize);

}  // namespace serve
