/*
 * Checks how book pictures become PNGs that fit the phone screen and how they get their archive
 * names. The conversion tests use Pillow on both sides: one script draws a source file in a
 * temporary directory, ToPhonePng turns its bytes into a PNG, and a second script reads that PNG
 * back and reports what it holds. A refused picture shows as an empty result with the reason in
 * the last argument. The name test needs neither Python nor files.
 */
#include "app/input/Picture.h"

#include "app/input/BookInput.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/input/InputTestSupport.h"

namespace {

// Draws a picture with Pillow: format, mode, size and save options.
const char kDraw[] = R"PY(
import sys
from PIL import Image
path, fmt, mode, w, h = sys.argv[1:6]
options = dict(a.split('=') for a in sys.argv[6:])
options = {k: int(v) for k, v in options.items()}
img = Image.new('RGBA', (int(w), int(h)), (255, 0, 0, 255))
for x in range(int(w) // 2):
    for y in range(int(h)):
        img.putpixel((x, y), (0, 0, 255, 0))   # the left half transparent
if mode == 'I;16':
    img = Image.new('I;16', img.size, 40000)
elif mode != 'RGBA':
    img = img.convert(mode)
img.save(path, fmt, **options)
)PY";

// Prints one line that the test compares from its start. load() makes Pillow decode all the
// pixels, so a PNG with a sound header but broken data fails here as well.
const char kLook[] = R"PY(
import sys
from PIL import Image
img = Image.open(sys.argv[1])
img.load()
print(img.format, img.mode, img.size[0], img.size[1], img.info.get('interlace', 0), img.getpixel((img.size[0] - 1, 0)))
)PY";

class PictureTest : public ::testing::Test {
 protected:
  // A skip in SetUp keeps the test body from running, so without Pillow these tests count as
  // skipped, not failed.
  void SetUp() override {
    if (inputtest::ImagingPython().empty()) GTEST_SKIP() << "no Python with Pillow to draw the pictures";
  }
  testsupport::TempDir Dir;
};

// Whatever comes in, out comes an 8-bit RGB PNG without interlace that fits
// 240 x 320 pixels with its proportions kept, transparency on white.
TEST_F(PictureTest, EveryKindBecomesAPlainPngThatFitsTheScreen) {
  // The smaller of 240/width and 320/height sets the scale, and fractions are dropped: 200 x 334
  // scales by 320/334 to 191.6 x 320, hence 191. A picture that already fits, such as 100 x 50, is
  // not enlarged. The 16-bit grey 40000 of 65535 comes out as 156 of 255.
  const struct {
    const char* Format;
    const char* Mode;
    int Width, Height;
    std::vector<std::string> Options;
    const char* Seen;  // format, mode, size, interlace, the top right pixel
  } cases[] = {
      {"PNG", "RGBA", 600, 300, {"interlace=1"}, "PNG RGB 240 120 0 (255, 0, 0)"},
      {"PNG", "I;16", 100, 50, {}, "PNG RGB 100 50 0 (156, 156, 156)"},
      {"PNG", "P", 480, 100, {}, "PNG RGB 240 50 0 (255, 0, 0)"},
      {"JPEG", "RGB", 1000, 10, {"quality=95"}, "PNG RGB 240 2 0"},
      {"JPEG", "L", 300, 600, {"progressive=1"}, "PNG RGB 160 320 0"},
      // A cover narrower than the screen but higher: it fits the height.
      {"PNG", "RGB", 200, 334, {}, "PNG RGB 191 320 0"},
      {"GIF", "P", 250, 250, {}, "PNG RGB 240 240 0"},
  };
  for (const auto& c : cases) {
    // The name has no extension, so Pillow can't tell the format from the path and kDraw is given
    // it as an argument.
    const std::string name = std::string(c.Format) + "-" + c.Mode + "-" + std::to_string(c.Width);
    SCOPED_TRACE(name);
    std::vector<std::string> args{Dir / name, c.Format, c.Mode, std::to_string(c.Width), std::to_string(c.Height)};
    args.insert(args.end(), c.Options.begin(), c.Options.end());
    const testsupport::CommandResult drawn = inputtest::RunImaging(kDraw, args);
    ASSERT_EQ(drawn.ExitCode, 0) << drawn.Output;
    std::string problem;
    const std::vector<uint8_t> png =
        bookinput::ToPhonePng(testsupport::ReadFileBytes(Dir / name), bookinput::kMaxPictureWidth,
                              bookinput::kMaxPictureHeight, problem);
    ASSERT_FALSE(png.empty()) << problem;
    testsupport::WriteFile(Dir / (name + ".png"), png);
    const testsupport::CommandResult seen = inputtest::RunImaging(kLook, {Dir / (name + ".png")});
    ASSERT_EQ(seen.ExitCode, 0) << seen.Output;
    // Only the start is compared, so a row that ends at the interlace field leaves the pixel
    // unchecked.
    EXPECT_EQ(seen.Output.rfind(c.Seen, 0), 0u) << seen.Output;
  }
}

// The huge file is only 45 bytes, yet its claimed pixels would fill 30 GB at three bytes each.
TEST_F(PictureTest, BrokenAndOversizedPicturesAreSkippedWithAReason) {
  // A PNG header that claims 100000 x 100000 pixels, and a cut JPEG.
  const testsupport::CommandResult made = testsupport::RunPython(
      "import struct, sys, zlib\n"
      "ihdr = struct.pack('>IIBBBBB', 100000, 100000, 8, 2, 0, 0, 0)\n"
      "chunk = lambda t, d: struct.pack('>I', len(d)) + t + d + struct.pack('>I', zlib.crc32(t + d))\n"
      "open(sys.argv[1], 'wb').write(b'\\x89PNG\\r\\n\\x1a\\n' + chunk(b'IHDR', ihdr) + chunk(b'IEND', b''))\n",
      {Dir / "huge.png"});
  ASSERT_EQ(made.ExitCode, 0) << made.Output;
  ASSERT_EQ(inputtest::RunImaging(kDraw, {Dir / "whole.jpg", "JPEG", "RGB", "64", "64"}).ExitCode, 0);
  std::vector<uint8_t> cut = testsupport::ReadFileBytes(Dir / "whole.jpg");
  // The first third keeps the JPEG signature, so the data starts as a JPEG and then breaks off.
  cut.resize(cut.size() / 3);

  const struct {
    const char* Name;
    std::vector<uint8_t> Bytes;
  } cases[] = {
      {"huge.png", testsupport::ReadFileBytes(Dir / "huge.png")},
      {"cut.jpg", cut},
      {"text", {'h', 'e', 'l', 'l', 'o'}},
      {"gif header only", {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // Fresh for each case, so a reason left by an earlier one can't satisfy the check.
    std::string problem;
    EXPECT_TRUE(
        bookinput::ToPhonePng(c.Bytes, bookinput::kMaxPictureWidth, bookinput::kMaxPictureHeight, problem).empty());
    EXPECT_FALSE(problem.empty());
  }
}

// One object takes all the names, so the order of calls matters: "Cover" gets _2 because "cover"
// came first, while "Veldo" gets it at once. Folders are dropped, and each byte outside ASCII
// becomes an underscore: seven Cyrillic letters of two bytes plus a space give 15.
TEST(PictureNamesTest, NamesAreAsciiDistinctAndSpareTheReadersIcon) {
  bookinput::TPictureNames names;
  EXPECT_EQ(names.Take("cover.jpg"), "cover.png");
  EXPECT_EQ(names.Take("Cover.gif"), "Cover_2.png");  // the archive ignores letter case
  EXPECT_EQ(names.Take("OEBPS/images/обложка 1.jpeg"), "_______________1.png");
  EXPECT_EQ(names.Take("Veldo.jpg"), "Veldo_2.png");
  EXPECT_EQ(names.Take(".jpg"), "_jpg.png");
  EXPECT_EQ(names.Take("..."), "pic.png");
}

}  // namespace
