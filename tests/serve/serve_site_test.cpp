// The phone server's answers without a network: which paths reach which
// file, the descriptor as a phone gets it, the index page, and the log lines.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/serve/PhoneServer.h"
#include "app/serve/ServeSite.h"
#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;
using testsupport::ReadFileString;
using testsupport::TempDir;
using testsupport::WriteFile;

namespace {

// Has no slash at the end: a served address is this followed by "/Book.jar".
constexpr char kBase[] = "http://192.168.1.23:8080";

// A descriptor as the run writes it: eight lines ended by CR LF.
std::string Jad(const std::string& name, size_t jarSize) {
  // The .jar address is relative here, and the size is whatever the caller passes. These are the
  // two lines that serving rewrites, so tests can tell the descriptor on disk from the one sent.
  return "MIDlet-1: " + name + ", Veldo.png, Veldo\r\n" + "MIDlet-Jar-Size: " + std::to_string(jarSize) +
         "\r\n" + "MIDlet-Jar-URL: " + name + ".jar\r\n" + "MIDlet-Name: " + name +
         "\r\nMIDlet-Vendor: VX\r\nMIDlet-Version: 1.0\r\n"
         "MicroEdition-Configuration: CLDC-1.0\r\nMicroEdition-Profile: MIDP-1.0\r\n";
}

// Midlets/ with Book and Book2 whole, Lone with its .jar missing, Linked
// whose files are links to Book's, and a secret .jar beside the folder.
struct TFolder {
  // Must stay declared before Midlets, whose initialiser uses it: members are initialised in the
  // order of declaration.
  TempDir Dir;
  std::string Midlets = Dir / "Midlets";
  TFolder() {
    for (const char* name : {"Book", "Book2"}) {
      // Book's .jar comes to 11 + 4 + 300 = 315 bytes and Book2's to 316, so a mix-up of the two
      // shows in the size as well as in the bytes.
      const std::string jar = std::string("PK\x03\x04 jar of ", 11) + name + std::string(300, 'x');
      WriteFile(Midlets + "/" + name + ".jar", jar);
      WriteFile(Midlets + "/" + name + ".jad", Jad(name, jar.size()));
    }
    WriteFile(Midlets + "/Lone.jad", Jad("Lone", 5));
    // The links lead to good files inside the same folder, so only their being links can keep
    // Linked from being served.
    fs::create_symlink(Midlets + "/Book.jad", Midlets + "/Linked.jad");
    fs::create_symlink(Midlets + "/Book.jar", Midlets + "/Linked.jar");
    WriteFile(Dir / "secret.jar", "secret");
    WriteFile(Dir / "secret.jad", "secret");
  }
  std::string File(const std::string& name) const { return ReadFileString(Midlets + "/" + name); }
};

// Compares names exactly, case included, and gives the first match. A missing header and an empty
// one both come back as "".
std::string Header(const serve::TReply& reply, const std::string& name) {
  for (const auto& [key, value] : reply.Headers) {
    if (key == name) return value;
  }
  return "";
}

}  // namespace

TEST(ServeSiteTest, OnlyWholeVolumesOfRegularFilesAreServed) {
  TFolder folder;
  // Both files of "../secret" really exist beside the folder, so it has to be refused for its name
  // and not for a missing file. The second "Book" is dropped without a problem being noted: seven
  // names give two volumes and four problems.
  const serve::TServeSite site(folder.Midlets, {"Book", "Book2", "Book", "Lone", "Linked", "../secret", ".."});
  ASSERT_EQ(site.Volumes().size(), 2u);
  EXPECT_EQ(site.Volumes()[0].Name, "Book");
  EXPECT_EQ(site.Volumes()[1].Name, "Book2");
  EXPECT_EQ(site.Volumes()[0].JarSize, folder.File("Book.jar").size());
  // Each volume left out says why, once.
  ASSERT_EQ(site.Problems().size(), 4u);
  // Problems come in the order of the names given: Lone, Linked, "../secret", "..".
  EXPECT_NE(site.Problems()[0].find("«Lone.jar»"), std::string::npos) << site.Problems()[0];
  EXPECT_NE(site.Problems()[1].find("«Linked"), std::string::npos) << site.Problems()[1];
  EXPECT_NE(site.Problems()[2].find("недопустимо"), std::string::npos) << site.Problems()[2];
  EXPECT_NE(site.Problems()[3].find("недопустимо"), std::string::npos) << site.Problems()[3];
}

TEST(ServeSiteTest, EachPathReachesItsFileOrNothing) {
  TFolder folder;
  // Lone and Linked are asked for here, so their 404s below come from the site having left them
  // out and not from their never being named.
  const serve::TServeSite site(folder.Midlets, {"Book", "Book2", "Lone", "Linked"});
  // Served is "/" for the index, the file's name for a volume's file and empty for a refusal. The
  // rows also fix the order of the checks. The method comes first: "*" is 405 with OPTIONS but 400
  // with GET. Escapes are decoded once: %42 is "B", so "/%42ook.jar" finds Book.jar, while
  // "/%2525" becomes "/%25", a proper path that names nothing. A broken escape or a zero byte is
  // 400. Methods and file names are matched with their case.
  const struct {
    const char* Method;
    const char* Target;
    int Status;
    const char* Type;
    const char* Served;
  } cases[] = {
      {"GET", "/", 200, "text/html; charset=utf-8", "/"},
      {"HEAD", "/", 200, "text/html; charset=utf-8", "/"},
      {"GET", "/index.html", 200, "text/html; charset=utf-8", "/"},
      {"GET", "/Book.jad", 200, "text/vnd.sun.j2me.app-descriptor", "Book.jad"},
      {"GET", "/Book.jar", 200, "application/java-archive", "Book.jar"},
      {"HEAD", "/Book2.jar", 200, "application/java-archive", "Book2.jar"},
      {"GET", "/Book2.jad?from=phone", 200, "text/vnd.sun.j2me.app-descriptor", "Book2.jad"},
      {"GET", "/%42ook.jar", 200, "application/java-archive", "Book.jar"},
      // Nothing but the volumes' two files.
      {"GET", "/book.jar", 404, "text/plain; charset=utf-8", ""},
      {"GET", "/Book.jar/", 404, "text/plain; charset=utf-8", ""},
      {"GET", "/Book", 404, "text/plain; charset=utf-8", ""},
      {"GET", "/Book.txt", 404, "text/plain; charset=utf-8", ""},
      {"GET", "/Lone.jad", 404, "text/plain; charset=utf-8", ""},
      {"GET", "/Linked.jar", 404, "text/plain; charset=utf-8", ""},
      {"GET", "/Midlets/Book.jar", 404, "text/plain; charset=utf-8", ""},
      {"GET", "//Book.jar", 404, "text/plain; charset=utf-8", ""},
      {"GET", "/../secret.jar", 404, "text/plain; charset=utf-8", ""},
      {"GET", "/%2e%2e/secret.jad", 404, "text/plain; charset=utf-8", ""},
      {"GET", "/..%2fsecret.jar", 404, "text/plain; charset=utf-8", ""},
      {"GET", "/%2525", 404, "text/plain; charset=utf-8", ""},
      // Not a path at all.
      {"GET", "*", 400, "text/plain; charset=utf-8", ""},
      {"GET", "http://evil/Book.jar", 400, "text/plain; charset=utf-8", ""},
      {"GET", "/Book%00.jar", 400, "text/plain; charset=utf-8", ""},
      {"GET", "/Book.ja%", 400, "text/plain; charset=utf-8", ""},
      {"GET", "/%zzBook.jar", 400, "text/plain; charset=utf-8", ""},
      {"GET", "", 400, "text/plain; charset=utf-8", ""},
      // Reading only.
      {"POST", "/Book.jar", 405, "text/plain; charset=utf-8", ""},
      {"PUT", "/Book.jar", 405, "text/plain; charset=utf-8", ""},
      {"DELETE", "/Book.jad", 405, "text/plain; charset=utf-8", ""},
      {"OPTIONS", "*", 405, "text/plain; charset=utf-8", ""},
      {"get", "/Book.jar", 405, "text/plain; charset=utf-8", ""},
  };
  for (const auto& c : cases) {
    const serve::TReply reply = site.Answer(c.Method, c.Target, kBase);
    EXPECT_EQ(reply.Status, c.Status) << c.Method << " " << c.Target;
    EXPECT_EQ(Header(reply, "Content-Type"), c.Type) << c.Method << " " << c.Target;
    EXPECT_EQ(reply.Served, c.Served) << c.Method << " " << c.Target;
    // Only a .jar answer holds an open file, for HEAD as well as GET; the index and the
    // descriptors travel in Body.
    EXPECT_EQ(reply.File.IsOpen(), std::string(c.Served).ends_with(".jar")) << c.Target;
    // HTTP asks a 405 answer to list the methods that are allowed.
    if (c.Status == 405) {
      EXPECT_EQ(Header(reply, "Allow"), "GET, HEAD") << c.Method;
    }
    if (c.Status != 200) {
      EXPECT_FALSE(reply.Body.empty()) << c.Target;
    }
  }
  // Nothing was changed by answering.
  EXPECT_EQ(folder.File("Book.jad"), Jad("Book", folder.File("Book.jar").size()));
  EXPECT_EQ(ReadFileString(folder.Dir / "secret.jar"), "secret");
}

TEST(ServeSiteTest, TheJarIsTheFileOnDisk) {
  TFolder folder;
  const serve::TServeSite site(folder.Midlets, {"Book"});
  serve::TReply reply = site.Answer("GET", "/Book.jar", kBase);
  ASSERT_TRUE(reply.File.IsOpen());
  EXPECT_EQ(reply.File.Size(), folder.File("Book.jar").size());
  // The argument is a limit far above the 315 bytes of this file. Body stays empty below, because
  // a .jar is handed over as an open file and not as text.
  EXPECT_EQ(reply.File.ReadAll(1 << 20), folder.File("Book.jar"));
  EXPECT_TRUE(reply.Body.empty());
}

TEST(ServeSiteTest, TheServedDescriptorPointsAtTheServedJarWithItsSize) {
  TFolder folder;
  const serve::TServeSite site(folder.Midlets, {"Book"});
  const std::string onDisk = folder.File("Book.jad");
  const size_t jarSize = folder.File("Book.jar").size();
  const serve::TReply reply = site.Answer("GET", "/Book.jad", kBase);
  ASSERT_EQ(reply.Status, 200);
  std::string expected = onDisk;
  // 24 is the length of "MIDlet-Jar-URL: Book.jar": 16 up to the value and 8 for the name. Only
  // this line may differ, since the size on disk is already right.
  expected.replace(expected.find("MIDlet-Jar-URL: Book.jar"), 24,
                   "MIDlet-Jar-URL: http://192.168.1.23:8080/Book.jar");
  EXPECT_EQ(reply.Body, expected);
  EXPECT_NE(reply.Body.find("MIDlet-Jar-Size: " + std::to_string(jarSize) + "\r\n"), std::string::npos);
  // The file on disk keeps its relative address.
  EXPECT_EQ(folder.File("Book.jad"), onDisk);

  // A .jar made anew after the site was built: the size sent is the new one.
  WriteFile(folder.Midlets + "/Book.jar", std::string(jarSize + 1000, 'y'));
  // The same site object answers, and the descriptor on disk still says 315. The expected 1315 can
  // only come from looking at the .jar while answering, so neither the size noted at construction
  // nor the one in the descriptor may be sent.
  const serve::TReply later = site.Answer("GET", "/Book.jad", kBase);
  EXPECT_NE(later.Body.find("MIDlet-Jar-Size: " + std::to_string(jarSize + 1000) + "\r\n"),
            std::string::npos)
      << later.Body;
}

TEST(ServeSiteTest, AFileSwappedForALinkOrTakenAwayIsNotServed) {
  TFolder folder;
  // Both volumes are whole at this point. The files change only afterwards, so what follows tests
  // the checks made for each answer and not those of the constructor.
  const serve::TServeSite site(folder.Midlets, {"Book", "Book2"});
  fs::remove(folder.Midlets + "/Book.jar");
  fs::create_symlink(folder.Dir / "secret.jar", folder.Midlets + "/Book.jar");
  EXPECT_EQ(site.Answer("GET", "/Book.jar", kBase).Status, 404);
  // The descriptor itself is untouched, but it would need the size and address of a .jar that is
  // no longer served.
  EXPECT_EQ(site.Answer("GET", "/Book.jad", kBase).Status, 404);  // its .jar is no longer one
  fs::remove(folder.Midlets + "/Book2.jad");
  // Opening a FIFO for reading normally waits for a writer, and none ever comes here. The answer
  // has to be a 404 without hanging on the open.
  ASSERT_EQ(mkfifo((folder.Midlets + "/Book2.jad").c_str(), 0600), 0);
  EXPECT_EQ(site.Answer("GET", "/Book2.jad", kBase).Status, 404);
  // The dependence goes one way: a .jar is still served when its descriptor is not.
  EXPECT_EQ(site.Answer("GET", "/Book2.jar", kBase).Status, 200);
  // A huge file in a descriptor's place is not read into memory.
  fs::remove(folder.Midlets + "/Book2.jad");
  // One byte over the limit, the smallest size that must be refused.
  WriteFile(folder.Midlets + "/Book2.jad", std::string(serve::kMaxJadSize + 1, 'M'));
  EXPECT_EQ(site.Answer("GET", "/Book2.jad", kBase).Status, 404);
}

TEST(ServeSiteTest, DescriptorRewriteKeepsEveryOtherByte) {
  // A line that is there is replaced where it stands and keeps its own line end, whether CR LF, LF
  // or none; "MIDlet-Jar-URL:B.jar" also gains the space after the colon. A missing line is added
  // at the end with CR LF, the address before the size, and a last line without an end is closed
  // first: "A: 1" becomes "A: 1\r\n" and then the two lines. A key counts only at the start of a
  // line.
  const struct {
    const char* Label;
    std::string Jad;
    std::string Expected;
  } cases[] = {
      {"CR LF, both lines there", "A: 1\r\nMIDlet-Jar-Size: 5\r\nMIDlet-Jar-URL: B.jar\r\nZ: 2\r\n",
       "A: 1\r\nMIDlet-Jar-Size: 77\r\nMIDlet-Jar-URL: http://h:1/B.jar\r\nZ: 2\r\n"},
      {"LF only", "MIDlet-Jar-URL: B.jar\nMIDlet-Jar-Size: 5\n",
       "MIDlet-Jar-URL: http://h:1/B.jar\nMIDlet-Jar-Size: 77\n"},
      {"last line without an end", "MIDlet-Jar-Size: 5\r\nMIDlet-Jar-URL:B.jar",
       "MIDlet-Jar-Size: 77\r\nMIDlet-Jar-URL: http://h:1/B.jar"},
      {"both missing", "A: 1\r\n", "A: 1\r\nMIDlet-Jar-URL: http://h:1/B.jar\r\nMIDlet-Jar-Size: 77\r\n"},
      {"no line end at the end", "A: 1", "A: 1\r\nMIDlet-Jar-URL: http://h:1/B.jar\r\nMIDlet-Jar-Size: 77\r\n"},
      {"a key inside a value is no key", "X: MIDlet-Jar-URL: old\r\n",
       "X: MIDlet-Jar-URL: old\r\nMIDlet-Jar-URL: http://h:1/B.jar\r\nMIDlet-Jar-Size: 77\r\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(serve::RewriteDescriptor(c.Jad, "http://h:1/B.jar", 77), c.Expected) << c.Label;
  }
}

TEST(ServeSiteTest, TheIndexLinksEveryVolumeInPlainHtml) {
  TFolder folder;
  // Each of these characters needs escaping in two ways: percent codes inside href, where "<" is
  // %3C, and HTML entities in the visible text, where it is &lt;. Using one in place of the other
  // would break either the link or the page.
  const std::string odd = "Tom <1> & \"2\"";
  WriteFile(folder.Midlets + "/" + odd + ".jar", "PK");
  WriteFile(folder.Midlets + "/" + odd + ".jad", Jad(odd, 2));
  const serve::TServeSite site(folder.Midlets, {"Book", "Book2", odd});
  const std::string page = site.Answer("GET", "/", kBase).Body;
  EXPECT_NE(page.find("<a href=\"Book.jad\">Book</a>"), std::string::npos) << page;
  EXPECT_NE(page.find("<a href=\"Book2.jad\">Book2</a>"), std::string::npos) << page;
  EXPECT_NE(page.find("<a href=\"Tom%20%3C1%3E%20%26%20%222%22.jad\">Tom &lt;1&gt; &amp; &quot;2&quot;</a>"),
            std::string::npos)
      << page;
  // Lone and secret exist on disk but were not given to this site, so the page has to come from
  // the volumes and not from a listing of the folder. The other strings keep scripts and styling
  // out of it.
  for (const char* absent : {"<script", "<style", "style=", "<link", "onclick", "Lone", "secret"}) {
    EXPECT_EQ(page.find(absent), std::string::npos) << absent;
  }
  // The escaped link leads to that volume.
  EXPECT_EQ(site.Answer("GET", "/Tom%20%3C1%3E%20%26%20%222%22.jad", kBase).Served, odd + ".jad");

  // With no volumes the page still comes, and says that there are no books.
  const serve::TServeSite empty(folder.Midlets, {});
  EXPECT_NE(empty.IndexPage().find("нет книг"), std::string::npos);
}

// A person knows a volume by its book's title and number, not its Latin
// file name: the caption is the link, escaped, the file name beside it.
TEST(ServeSiteTest, TheIndexShowsEachVolumesTitleAndNumber) {
  TFolder folder;
  // Not const, unlike the other sites here, because captions are set after it is built.
  serve::TServeSite site(folder.Midlets, {"Book", "Book2"});
  site.SetCaption("Book", "Иуда <Искариот>, том 1 из 2");
  // A caption for a name that is not a volume is accepted without complaint, but must not add an
  // entry to the page.
  site.SetCaption("Gone", "not served");
  const std::string page = site.IndexPage();
  EXPECT_NE(page.find("<a href=\"Book.jad\">Иуда &lt;Искариот&gt;, том 1 из 2</a> (Book.jad, "), std::string::npos)
      << page;
  // Without a caption, the name as before.
  EXPECT_NE(page.find("<a href=\"Book2.jad\">Book2</a> ("), std::string::npos) << page;
  EXPECT_EQ(page.find("not served"), std::string::npos) << page;
}

TEST(ServeSiteTest, LogLinesSayWhatThePhoneGot) {
  // The last field of an event says whether the answer went out whole: false turns "загрузил" into
  // "прервал загрузку". HEAD has a wording of its own, as nothing was downloaded. Text sent by the
  // phone is tamed before it is logged: the control byte in "/x\x01y" becomes "?", and a target of
  // 201 characters is cut to 80, the slash and 79 letters, with "…" after them.
  const struct {
    serve::TServeEvent Event;
    std::string Line;
  } cases[] = {
      {{"192.168.1.23", "GET", "/Book.jar", 200, "Book.jar", true}, "телефон 192.168.1.23 загрузил Book.jar"},
      {{"192.168.1.23", "GET", "/Book.jad", 200, "Book.jad", true}, "телефон 192.168.1.23 загрузил Book.jad"},
      {{"10.0.0.5", "GET", "/Book.jar", 200, "Book.jar", false}, "телефон 10.0.0.5 прервал загрузку Book.jar"},
      {{"10.0.0.5", "HEAD", "/Book.jar", 200, "Book.jar", true}, "телефон 10.0.0.5 проверил Book.jar"},
      {{"10.0.0.5", "GET", "/", 200, "/", true}, "телефон 10.0.0.5 открыл список книг"},
      {{"10.0.0.5", "GET", "/x\x01y", 404, "", true}, "телефон 10.0.0.5: нет файла «/x?y»"},
      {{"10.0.0.5", "POST", "/", 405, "", true},
       "телефон 10.0.0.5: запрос «POST» отклонён (можно только GET и HEAD)"},
      {{"10.0.0.5", "GET", "*", 400, "", true}, "телефон 10.0.0.5: неверный запрос «*»"},
      {{"10.0.0.5", "GET", "/" + std::string(200, 'a'), 404, "", true},
       "телефон 10.0.0.5: нет файла «/" + std::string(79, 'a') + "…»"},
  };
  for (const auto& c : cases) EXPECT_EQ(serve::EventLine(c.Event), c.Line) << c.Event.Target;
}
