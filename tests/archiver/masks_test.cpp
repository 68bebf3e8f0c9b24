#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "archiver/ZipMasks.h"
#include "platform/FileSystem.h"
#include "platform/Path.h"
#include "tests/support/TestSupport.h"

namespace archiver {
namespace {

struct MaskCase {
  const char* Mask;
  const char* Name;
  bool Fits;
};

TEST(MaskTest, NamesAgainstMasks) {
  const MaskCase cases[] = {
      {"*.png", "x.PNG", true},
      {"*.png", "a.b.png", true},
      {"*.png", ".png", true},
      {"*.png", "png", false},
      {"*.png", "x.png.bak", false},
      {"*.png", "x.pn", false},
      {"*.*", "a.", true},
      {"*.*", ".x", true},
      {"*.*", "README", false},
      {"a?", "a", false},
      {"a?", "ab", true},
      {"a?", "abc", false},
      {"a?", "a\xC3\xA9", true},  // one UTF-8 character
      {"a??", "a\xC3\xA9", false},
      // Where a '?' starts decides how many bytes it takes: the later start
      // of "\x90?" takes one byte and leaves room for "\x80\x80", the
      // earlier one takes a four-byte character.
      {"*\x90?*\x80\x80", "\x90\xF0\x90\x80\x80\x80", true},
      {"*\x90?*\x80\x80", "\x90\xF0\x90\x80\x80", false},
      {"?", "", false},
      {"*?", "", true},  // a '?' right after '*' adds nothing
      {"a*?", "a", true},
      {"*?*?x", "x", true},
      {"[ab].txt", "[ab].txt", true},
      {"[ab].txt", "[AB].TXT", true},
      {"[ab].txt", "a.txt", false},
      {"[ab].txt", "b.txt", false},
      {"!x", "!X", true},
      {"\xDF.txt", "\xDF.TXT", true},   // cp1251 capital ya
      {"\xDF.txt", "\xFF.txt", false},  // small ya: no folding outside ASCII
      {"\xFF*", "\xDF\xFF", false},
      {"", "", true},
      {"", "a", false},
      {"a*b*c", "abc", true},
      {"a*b*c", "aXXbYYc", true},
      {"a*b*c", "abcbc", true},
      {"a*b*c", "acb", false},
      {"a*b*c", "abcb", false},
      {"*a", "bbbA", true},
      {"*a", "abab", false},
      {"**x", "x", true},
      {"*ab", "aab", true},  // the first 'a' is a false start
      {"*/*.txt", "d/e/x.txt", true},
      {"*.txt", "d/x.txt", true},  // '*' crosses '/'
      {"d\\x", "d\\X", true},      // a backslash is an ordinary character
  };
  for (const MaskCase& c : cases) {
    EXPECT_EQ(TMask(c.Mask).IsMatch(c.Name), c.Fits) << "mask '" << c.Mask << "' name '" << c.Name << "'";
    EXPECT_EQ(FitsMask(c.Name, c.Mask), c.Fits) << "mask '" << c.Mask << "' name '" << c.Name << "'";
  }
}

TEST(MaskTest, ParsesIntoSteps) {
  const TMask mask("a*?b?");
  const auto& steps = mask.Steps();
  ASSERT_EQ(steps.size(), 4u);
  EXPECT_EQ(steps[0].Kind, TMaskKind::mkLiteral);
  EXPECT_EQ(steps[0].Literal, 'A');
  EXPECT_FALSE(steps[0].AfterStar);
  EXPECT_EQ(steps[1].Literal, 'B');
  EXPECT_TRUE(steps[1].AfterStar);
  EXPECT_EQ(steps[2].Kind, TMaskKind::mkAnyChar);
  EXPECT_FALSE(steps[2].AfterStar);
  EXPECT_EQ(steps[3].Kind, TMaskKind::mkLiteral);
  EXPECT_EQ(steps[3].Literal, 0);
}

std::string Repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

TEST(MaskTest, AtMostThirtyRunsOfStars) {
  // Thirty runs, the last at the very end; "*?*" is one run.
  EXPECT_TRUE(TMask(Repeat("a*", 30)).IsMatch(Repeat("a", 30)));
  EXPECT_TRUE(TMask(Repeat("x*?*", 30)).IsMatch(Repeat("xy", 30)));

  const std::string inner = Repeat("*a", 31);
  try {
    TMask m(inner);
    FAIL() << "31 runs accepted";
  } catch (const EInvalidMask& e) {
    EXPECT_EQ(std::string(e.what()), "'" + inner + "' is an invalid mask at (62)");
  }
  const std::string atEnd = Repeat("a*", 31);
  try {
    FitsMask("a", atEnd);
    FAIL() << "31 runs accepted";
  } catch (const EInvalidMask& e) {
    EXPECT_EQ(std::string(e.what()), "'" + atEnd + "' is an invalid mask at (63)");
  }
}

TEST(MaskTest, ManyStarsDoNotBacktrackWithoutEnd) {
  // Trying every placement of 29 stars over 200 characters would never end.
  const std::string mask = Repeat("*a", 29) + "*b";
  const std::string name(200, 'a');
  EXPECT_FALSE(TMask(mask).IsMatch(name));
  EXPECT_TRUE(TMask(mask).IsMatch(name + "b"));
}

// An independent matcher: plain recursion over the mask text, with '?'
// inside a run of stars dropped as the parser does.
bool ReferenceMatch(const std::string& mask, size_t m, const std::string& name, size_t n) {
  auto up = [](char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; };
  if (m == mask.size()) return n == name.size();
  if (mask[m] == '*') {
    size_t next = m;
    while (next < mask.size() && (mask[next] == '*' || mask[next] == '?')) ++next;
    for (size_t k = n; k <= name.size(); ++k)
      if (ReferenceMatch(mask, next, name, k)) return true;
    return false;
  }
  if (n == name.size()) return false;
  if (mask[m] == '?' || up(mask[m]) == up(name[n])) return ReferenceMatch(mask, m + 1, name, n + 1);
  return false;
}

void AllStrings(const std::string& alphabet, size_t maxLen,
                const std::function<void(const std::string&)>& f) {
  std::vector<std::string> level{""};
  f("");
  for (size_t len = 1; len <= maxLen; ++len) {
    std::vector<std::string> next;
    for (const std::string& s : level)
      for (char c : alphabet) {
        next.push_back(s + c);
        f(next.back());
      }
    level = std::move(next);
  }
}

TEST(MaskTest, AgreesWithFullBacktrackingOnAllSmallCases) {
  std::vector<std::string> names;
  AllStrings("aB.", 6, [&](const std::string& s) { names.push_back(s); });
  int mismatches = 0;
  AllStrings("*?Ab.", 5, [&](const std::string& mask) {
    const TMask parsed(mask);
    for (const std::string& name : names) {
      if (parsed.IsMatch(name) != ReferenceMatch(mask, 0, name, 0) && ++mismatches <= 5)
        ADD_FAILURE() << "mask '" << mask << "' name '" << name << "'";
    }
  });
  EXPECT_EQ(mismatches, 0);
}

bool ShiftJisLikeLead(uint8_t c) { return c >= 0x81 && c <= 0x9F; }

TEST(MaskTest, DoubleByteCharactersOfAMultiByteCodePage) {
  const TMask mask("*\x81\x40z", &ShiftJisLikeLead);
  ASSERT_EQ(mask.Steps().size(), 3u);
  EXPECT_EQ(mask.Steps()[0].Kind, TMaskKind::mkDoubleByte);
  EXPECT_EQ(mask.Steps()[0].LeadByte, 0x81);
  EXPECT_EQ(mask.Steps()[0].TrailByte, 0x40);
  EXPECT_TRUE(mask.IsMatch("\x81\x40z"));
  EXPECT_TRUE(mask.IsMatch("ab\x81\x40\x81\x40z"));
  EXPECT_FALSE(mask.IsMatch("\x81\x41z"));
  EXPECT_FALSE(mask.IsMatch("ab\x81"));  // a lone lead byte at the end
  // A lead byte with nothing after it in the mask stands for itself.
  const TMask lone("a\x81", &ShiftJisLikeLead);
  EXPECT_TRUE(lone.IsMatch("a\x81"));
  EXPECT_FALSE(lone.IsMatch("a\x81\x40"));
}

// MatchPathMask reads the process's current folder: each test works in a
// fresh folder that it makes current.
class PathMaskTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(platform::SetCurrentDir(dir_.Path()));
    cur_ = platform::GetCurrentDir();
  }
  bool Match(const std::string& path, const std::string& mask, bool isFolder = false,
             const std::string& baseDir = "") {
    return MatchPathMask(path, mask, isFolder, baseDir);
  }

  testsupport::CurrentDirGuard guard_;
  testsupport::TempDir dir_;
  std::string cur_;  // the current folder as the platform reports it
};

TEST_F(PathMaskTest, StarDotStarFitsEverything) {
  EXPECT_TRUE(Match(cur_ + "/README", "*.*"));
  EXPECT_TRUE(Match(cur_ + "/sub", "*.*", true));
  EXPECT_TRUE(Match("/elsewhere/x", "*.*"));
}

TEST_F(PathMaskTest, ArchivePathAsExclusion) {
  const std::string archive = cur_ + "/Midlets/book.jar";
  const struct {
    std::string Path;
    bool Fits;
  } cases[] = {
      {archive, true},
      {cur_ + "/Midlets/BOOK.JAR", true},
      {cur_ + "/midlets/book.jar", true},  // folders compare without ASCII case
      {cur_ + "/Midlets/book.jar.bak", false},
      {cur_ + "/Midlets/book.ja", false},
      {cur_ + "/Midlets/sub/book.jar", false},
      {cur_ + "/book.jar", false},
      {cur_ + "/Other/book.jar", false},
  };
  for (const auto& c : cases) EXPECT_EQ(Match(c.Path, archive), c.Fits) << c.Path;
}

TEST_F(PathMaskTest, FolderMasks) {
  const std::string sub = cur_ + "/t/sub";
  EXPECT_TRUE(Match(sub, sub, true));
  EXPECT_TRUE(Match(sub + "/", sub, true));
  EXPECT_TRUE(Match(sub, sub + "/", true));
  EXPECT_TRUE(Match(cur_ + "/T/SUB", sub, true));
  EXPECT_FALSE(Match(cur_ + "/t/su", sub, true));
  EXPECT_FALSE(Match(sub + "/deeper", sub, true));
  // An empty folder path stands for the current folder.
  EXPECT_TRUE(Match("", cur_, true));
  // A relative folder mask gets its '/' and so names a path below the
  // current folder; one that ends with '*' fits the folder's own name in any
  // folder.
  EXPECT_TRUE(Match(cur_ + "/sub", "sub", true));
  EXPECT_TRUE(Match(cur_ + "/SUB", "sub", true));
  EXPECT_FALSE(Match(sub, "sub", true));
  EXPECT_TRUE(Match(sub, "t/sub", true));
  EXPECT_FALSE(Match(cur_ + "/x/sub", "t/sub", true));
  EXPECT_FALSE(Match(sub, "t", true));
  EXPECT_TRUE(Match(sub, "s*", true));
  EXPECT_FALSE(Match(sub, "x*", true));
}

TEST_F(PathMaskTest, AbsoluteFolderStarDotStar) {
  const std::string mask = cur_ + "/t/*.*";
  EXPECT_TRUE(Match(cur_ + "/t/a.txt", mask));
  EXPECT_FALSE(Match(cur_ + "/t/README", mask)) << "in the folder itself only names with a dot";
  EXPECT_TRUE(Match(cur_ + "/t/sub/README", mask)) << "every file below the folder";
  EXPECT_TRUE(Match(cur_ + "/T/Sub/deep/x", mask));
  EXPECT_FALSE(Match(cur_ + "/tt/a.txt", mask));
  EXPECT_FALSE(Match(cur_ + "/a.txt", mask));
  EXPECT_TRUE(Match(cur_ + "/t/a.txt", cur_ + "/t/*.TXT"));
  EXPECT_FALSE(Match(cur_ + "/t/sub/a.txt", cur_ + "/t/*.txt")) << "only '*.*' reaches below";
}

TEST_F(PathMaskTest, MasksRelativeToTheCurrentFolder) {
  const struct {
    std::string Path;
    const char* Mask;
    bool Fits;
  } cases[] = {
      {cur_ + "/a.txt", "*.txt", true},
      {cur_ + "/sub/b.TXT", "*.txt", true},  // no folder in the mask: the name alone
      {cur_ + "/a.png", "*.txt", false},
      {cur_ + "/sub/b.txt", "sub/*.txt", true},
      {cur_ + "/b.txt", "sub/*.txt", false},
      {cur_ + "/other/b.txt", "sub/*.txt", false},
      {cur_ + "/sub/a.txt", "sub/a.txt", true},
      {cur_ + "/SUB/A.TXT", "sub/a.txt", true},
      {cur_ + "/sub/a.txt", "./sub/a.txt", true},
      {cur_ + "/a.txt", "./sub/a.txt", false},
      {cur_ + "/a.txt", "sub/../a.txt", true},
      {platform::ExtractFilePath(cur_) + "up.txt", "../*.txt", true},
      {cur_ + "/up.txt", "../*.txt", false},
  };
  for (const auto& c : cases) EXPECT_EQ(Match(c.Path, c.Mask), c.Fits) << c.Path << " / " << c.Mask;
}

TEST_F(PathMaskTest, FollowsTheCurrentFolder) {
  ASSERT_TRUE(platform::CreateDir(cur_ + "/w"));
  ASSERT_TRUE(platform::SetCurrentDir(cur_ + "/w"));
  EXPECT_TRUE(Match(cur_ + "/w/sub/a.txt", "sub/a.txt"));
  EXPECT_FALSE(Match(cur_ + "/sub/a.txt", "sub/a.txt"));
  EXPECT_TRUE(Match(cur_ + "/w/x/a.txt", "./x/*.txt"));
  EXPECT_FALSE(Match(cur_ + "/x/a.txt", "./x/*.txt"));
}

TEST_F(PathMaskTest, BaseDirGivesASecondChance) {
  // With a relative BaseDir the mask is tried once more as seen from it: a
  // mask for the BaseDir's parent folder.
  EXPECT_FALSE(Match(platform::ExtractFilePath(cur_) + "a.txt", "sub/a.txt"));
  EXPECT_FALSE(Match(platform::ExtractFilePath(cur_) + "sub/a.txt", "sub/a.txt", false, "/abs/base"));
  EXPECT_TRUE(Match(platform::ExtractFilePath(cur_) + "sub/a.txt", "sub/a.txt", false, "temp"));
}

TEST_F(PathMaskTest, EmptyMaskAndInvalidMask) {
  EXPECT_FALSE(Match(cur_ + "/a", ""));
  EXPECT_TRUE(Match("", ""));
  EXPECT_THROW(Match(cur_ + "/a", Repeat("*x", 31)), EInvalidMask);
  EXPECT_THROW(Match(cur_ + "/a", cur_ + "/" + Repeat("*x", 31)), EInvalidMask);
}

}  // namespace
}  // namespace archiver
