// Pictures made to exhaust a decoder: each is refused with its reason, or
// decoded within its budget, inside a child process whose CPU time and
// memory are limited, so that a decoder without a budget fails the test
// rather than holding the machine.
#include "app/input/BookPictures.h"
#include "app/input/Picture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "app/input/InputCancel.h"
#include "tests/input/InputTestSupport.h"

namespace {

constexpr int kCpuSeconds = 30;
constexpr size_t kMemory = size_t{1} << 30;

// Writes the hostile pictures of these tests into a folder.
const char kDrawHostile[] = R"PY(
import io, struct, sys, zlib
from PIL import Image
out = sys.argv[1]

# A progressive JPEG whose last scan is repeated: each repeat is a further
# pass over the whole picture.
img = Image.new('RGB', (64, 64), (200, 40, 40))
buf = io.BytesIO(); img.save(buf, 'JPEG', progressive=True, quality=90)
data = buf.getvalue()
last = data.rfind(b'\xff\xda')
end = data.rfind(b'\xff\xd9')
open(out + '/scans.jpg', 'wb').write(data[:end] + data[last:end] * 2000 + data[end:])
# The same picture as it was: a few scans, read as any other.
open(out + '/progressive.jpg', 'wb').write(data)

# A GIF of a 10x10 screen whose second frame claims 65535x32767 pixels.
buf = io.BytesIO(); Image.new('P', (10, 10), 1).save(buf, 'GIF')
gif = buf.getvalue()
assert gif[-1:] == b'\x3b'
huge = b'\x2c' + struct.pack('<HHHH', 0, 0, 65535, 32767) + b'\x00' + b'\x02' + b'\xff' + b'\x00' * 255 + b'\x00'
open(out + '/frames.gif', 'wb').write(gif[:-1] + huge * 3 + b'\x3b')
# The same screen whose first frame is that large.
head = gif[:13 + 3 * (2 << (gif[10] & 7))]
open(out + '/frame.gif', 'wb').write(head + huge + b'\x3b')

# A PNG header of 30000x30000: too large, not damaged.
def chunk(kind, body):
    return struct.pack('>I', len(body)) + kind + body + struct.pack('>I', zlib.crc32(kind + body) & 0xffffffff)
png = b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', 30000, 30000, 8, 2, 0, 0, 0))
png += chunk(b'IDAT', zlib.compress(b'\x00' * 1000)) + chunk(b'IEND', b'')
open(out + '/huge.png', 'wb').write(png)

# A plain red CMYK JPEG, its inks inverted as Adobe's programs store them.
Image.new('CMYK', (300, 30), (0, 255, 255, 0)).save(out + '/cmyk.jpg', 'JPEG', quality=95)
# Small pictures for the book's budget.
for i in range(5):
    Image.new('RGB', (50, 50), (i * 40, 0, 0)).save(out + '/small%d.png' % i, 'PNG')
)PY";

const char kTopRightPixel[] = R"PY(
import sys
from PIL import Image
img = Image.open(sys.argv[1]).convert('RGB')
print(*img.getpixel((img.size[0] - 1, 0)))
)PY";

uint32_t Be32(const std::vector<uint8_t>& png, size_t at) {
  return uint32_t{png[at]} << 24 | uint32_t{png[at + 1]} << 16 | uint32_t{png[at + 2]} << 8 | png[at + 3];
}

// "ok WxH" for a picture decoded, else "problem: ...".
std::string Decode(const std::string& path) {
  std::string problem;
  bookinput::TPictureBudget budget;
  const std::vector<uint8_t> png =
      bookinput::ToPhonePng(testsupport::ReadFileBytes(path), bookinput::kMaxPictureWidth,
                            bookinput::kMaxPictureHeight, problem, &budget);
  if (png.empty()) return "problem: " + problem;
  return "ok " + std::to_string(Be32(png, 16)) + "x" + std::to_string(Be32(png, 20));
}

class BudgetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (inputtest::ImagingPython().empty()) GTEST_SKIP() << "no Python with Pillow to draw the pictures";
    const testsupport::CommandResult drawn = inputtest::RunImaging(kDrawHostile, {Dir.Path()});
    ASSERT_EQ(drawn.ExitCode, 0) << drawn.Output;
  }
  testsupport::TempDir Dir;
};

TEST_F(BudgetTest, EveryDecoderStopsAtItsLimitWithItsOwnReason) {
  const struct {
    const char* File;
    const char* Result;
  } cases[] = {
      {"scans.jpg", "problem: в JPEG больше 300 проходов"},
      {"progressive.jpg", "ok 64x64"},
      // Only the first frame is decoded; the frames after it are never read.
      {"frames.gif", "ok 10x10"},
      {"frame.gif", "problem: кадр GIF 65535x32767 не помещается в его экран 10x10"},
      {"huge.png", "problem: изображение 30000x30000 слишком велико или пусто"},
      {"cmyk.jpg", "ok 240x24"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.File);
    const inputtest::TLimited run = inputtest::RunLimited([&] { return Decode(Dir / c.File); }, kCpuSeconds, kMemory);
    ASSERT_TRUE(run.Finished) << run.Why;
    EXPECT_EQ(run.Output, c.Result);
  }
}

// Adobe's CMYK is stored with its inks inverted; read wrongly the red
// picture would come out cyan or black.
TEST_F(BudgetTest, ACmykJpegKeepsItsColours) {
  std::string problem;
  const std::vector<uint8_t> png =
      bookinput::ToPhonePng(testsupport::ReadFileBytes(Dir / "cmyk.jpg"), bookinput::kMaxPictureWidth,
                            bookinput::kMaxPictureHeight, problem);
  ASSERT_FALSE(png.empty()) << problem;
  testsupport::WriteFile(Dir / "cmyk.png", png);
  const testsupport::CommandResult seen = inputtest::RunImaging(kTopRightPixel, {Dir / "cmyk.png"});
  ASSERT_EQ(seen.ExitCode, 0) << seen.Output;
  int r = -1, g = -1, b = -1;
  ASSERT_EQ(std::sscanf(seen.Output.c_str(), "%d %d %d", &r, &g, &b), 3) << seen.Output;
  EXPECT_GT(r, 230);
  EXPECT_LT(g, 25);
  EXPECT_LT(b, 25);
}

// Beyond the book's budget of decoded pixels the further pictures are
// skipped, and one line says how many.
TEST_F(BudgetTest, PicturesBeyondTheBooksBudgetAreSkippedWithOneLine) {
  bookinput::TBookInput book;
  bookinput::TBookPictures pictures(book, nullptr, 3 * 50 * 50);
  std::vector<std::string> names;
  for (int i = 0; i < 5; ++i) {
    names.push_back(pictures.Add("small" + std::to_string(i) + ".png",
                                 testsupport::ReadFileBytes(Dir / ("small" + std::to_string(i) + ".png"))));
  }
  pictures.Finish();
  EXPECT_EQ(names, (std::vector<std::string>{"small0.png", "small1.png", "small2.png", "", ""}));
  EXPECT_EQ(book.Pictures.size(), 3u);
  EXPECT_EQ(book.LogLines, (std::vector<std::string>{
                               "Предупреждение: пропущено изображений: 2 — все изображения книги вместе больше 0 млн точек."}));
}

// The scans of a progressive JPEG beyond its first are charged to the
// book: a dozen passes over each of its pixels on average. A picture whose
// scans the book can no longer pay for is skipped as over the budget.
TEST_F(BudgetTest, JpegScansAreChargedToTheBooksBudget) {
  const uint64_t pixels = 64 * 64;
  for (const auto& [file, decoded] : {std::pair{"progressive.jpg", true}, std::pair{"scans.jpg", false}}) {
    SCOPED_TRACE(file);
    // Room for two such pictures: 24 scans in all.
    bookinput::TPictureBudget budget(2 * pixels);
    std::string problem;
    const std::vector<uint8_t> png =
        bookinput::ToPhonePng(testsupport::ReadFileBytes(Dir / file), bookinput::kMaxPictureWidth,
                              bookinput::kMaxPictureHeight, problem, &budget);
    EXPECT_EQ(!png.empty(), decoded) << problem;
    if (!decoded) {
      EXPECT_EQ(problem, bookinput::kBudgetSpent);
    }
  }
}

// A picture being decoded stops at a set cancel flag, whatever its kind.
TEST_F(BudgetTest, ACancelStopsADecoderMidway) {
  std::atomic<bool> cancel{true};
  for (const char* file : {"progressive.jpg", "frames.gif", "small0.png"}) {
    SCOPED_TRACE(file);
    bookinput::TPictureBudget budget(bookinput::kMaxBookPixels, &cancel);
    std::string problem;
    EXPECT_THROW(bookinput::ToPhonePng(testsupport::ReadFileBytes(Dir / file), 240, 320, problem, &budget),
                 bookinput::EInputCancelled);
  }
}

// Names that all come out alike ("d1/x.gif", "d2/x.gif"; Cyrillic ids all
// become "pic") get the suffixes _2, _3, ... in linear time: 10,000 of them
// once took minutes.
TEST(PictureNamesTest, CollidingNamesAreMadeUniqueInLinearTime) {
  // Cyrillic letters for the digits of i: every such id keeps no character.
  const auto cyrillic = [](int i) {
    std::string id = "рис";
    for (const char digit : std::to_string(i)) id += std::string("абвгдежзик").substr(static_cast<size_t>(digit - '0') * 2, 2);
    return id;
  };
  const struct {
    std::function<std::string(int)> Name;
    const char* First;
    const char* Second;
  } cases[] = {
      {[](int i) { return "d" + std::to_string(i) + "/x.gif"; }, "x.png", "x_2.png"},
      {cyrillic, "pic.png", "pic_2.png"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.First);
    const inputtest::TLimited run = inputtest::RunLimited(
        [&] {
          bookinput::TPictureNames names;
          std::set<std::string> seen;
          for (int i = 0; i < 20000; ++i) {
            std::string taken = names.Take(c.Name(i));
            for (char& ch : taken) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
            if (!seen.insert(taken).second) return "twice: " + taken;
          }
          return std::to_string(seen.size());
        },
        10, kMemory);
    ASSERT_TRUE(run.Finished) << run.Why;
    EXPECT_EQ(run.Output, "20000");
    bookinput::TPictureNames names;
    EXPECT_EQ(names.Take(c.Name(1)), c.First);
    EXPECT_EQ(names.Take(c.Name(2)), c.Second);
  }
  // A suffix a book's own name already took is passed over; the reader's
  // icon is never handed out; letter case does not make a name new.
  bookinput::TPictureNames names;
  EXPECT_EQ(names.Take("x_2.gif"), "x_2.png");
  EXPECT_EQ(names.Take("X.jpg"), "X.png");
  EXPECT_EQ(names.Take("x.png"), "x_3.png");
  EXPECT_EQ(names.Take("veldo.jpg"), "veldo_2.png");
}

}  // namespace
