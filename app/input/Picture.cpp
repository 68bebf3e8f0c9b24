/*
 * Turns JPEG, PNG or GIF bytes into a PNG that fits a given box, and gives pictures unique file
 * names. ToPhonePng picks a decoder by the leading bytes; each decoder checks the size and charges
 * the shared budget before it allocates pixels, and fills a TRgb that ScaleDown shrinks and
 * EncodePng writes. libpng and libjpeg report errors by longjmp, so their buffers belong to the
 * callers and a cancel is noted in a flag, then thrown as EInputCancelled once the jump has
 * landed. giflib returns codes, so its decoder cleans up by a destructor.
 */
#include "app/input/Picture.h"

#include <gif_lib.h>
#include <jpeglib.h>
#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include "app/input/InputCancel.h"

namespace bookinput {
namespace {

// A decoded picture: 8-bit RGB, rows one after another.
struct TRgb {
  // Pixels holds Width * Height * 3 bytes with no padding between rows; the scaler and the encoder
  // compute row addresses from that.
  uint32_t Width = 0, Height = 0;
  std::vector<uint8_t> Pixels;
};

// The sides are checked before the product, and all of it is in 64 bits, so the multiplication
// cannot wrap for the 32-bit sizes passed in.
bool SizeFits(uint64_t width, uint64_t height, std::string& problem) {
  if (width == 0 || height == 0 || width > kMaxPictureSide || height > kMaxPictureSide ||
      width * height > kMaxPicturePixels) {
    problem = "изображение " + std::to_string(width) + "x" + std::to_string(height) + " слишком велико или пусто";
    return false;
  }
  return true;
}

// The size checked and its pixels taken from the book's budget, before
// anything of that size is allocated or decoded.
bool Admit(uint64_t width, uint64_t height, TPictureBudget* budget, std::string& problem) {
  // Without a budget only the size limits hold. A picture refused for its size takes nothing from
  // the budget.
  if (!SizeFits(width, height, problem)) return false;
  if (budget && !budget->Take(width * height)) {
    problem = kBudgetSpent;
    return false;
  }
  return true;
}

// Blends one channel over white, with 127 added to round to the nearest value. Value 100 at alpha
// 128 gives (12800 + 32385 + 127) / 255 = 177; alpha 0 gives 255 and alpha 255 leaves the value as
// it was.
uint8_t OnWhite(uint8_t value, uint8_t alpha) {
  return static_cast<uint8_t>((value * alpha + 255 * (255 - alpha) + 127) / 255);
}

// ---- PNG ------------------------------------------------------------------

struct TPngRead {
  // The read position in a memory buffer, shared by the PNG and GIF callbacks. At never passes the
  // end of Bytes, so the subtractions on it cannot wrap.
  std::span<const uint8_t> Bytes;
  size_t At = 0;
  const std::atomic<bool>* Cancel = nullptr;
  // Set just before the jump, so that the place where it lands can tell a cancel from damaged
  // data.
  bool Cancelled = false;
};

// libpng expects exactly length bytes and takes no count back, so a shortage has to be raised as
// an error.
void PngReadData(png_structp png, png_bytep out, png_size_t length) {
  auto* source = static_cast<TPngRead*>(png_get_io_ptr(png));
  if (source->Bytes.size() - source->At < length) png_error(png, "cut short");
  std::memcpy(out, source->Bytes.data() + source->At, length);
  source->At += length;
}

// Called after every row (of every pass of an interlaced picture).
void PngRowDone(png_structp png, png_uint_32, int) {
  auto* source = static_cast<TPngRead*>(png_get_io_ptr(png));
  if (InputCancelRequested(source->Cancel)) {
    // An exception must not cross libpng's C frames. The flag is set, png_error jumps back to
    // DecodePng, and the exception is thrown there.
    source->Cancelled = true;
    png_error(png, "cancelled");
  }
}

void PngQuiet(png_structp, png_const_charp) {}
// Leaves by the jump the caller set, before libpng's own handler prints.
void PngFail(png_structp png, png_const_charp) { png_longjmp(png, 1); }

// png_error leaves by longjmp, which runs no destructor: every vector this
// touches belongs to the caller.
struct TPngScratch {
  // Rows points into Rgba, so Rgba must not be resized between filling Rows and the end of the
  // read.
  std::vector<uint8_t> Rgba;
  std::vector<png_bytep> Rows;
};

bool DecodePng(std::span<const uint8_t> bytes, TRgb& out, TPngScratch& scratch, TPictureBudget* budget,
               std::string& problem) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, PngFail, PngQuiet);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  TPngRead source{bytes, 0, budget ? budget->Cancel() : nullptr, false};
  // Every png_error below lands here, including those raised by the callbacks. The structs are
  // freed first, then a cancel goes on as an exception; a reason already set by Admit is kept over
  // the general one.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    if (source.Cancelled) throw EInputCancelled();
    if (problem.empty()) problem = "повреждённый PNG";
    return false;
  }
  if (!info) png_error(png, "no memory");
  png_set_read_fn(png, &source, PngReadData);
  png_set_read_status_fn(png, PngRowDone);
  // libpng's own limit would call a picture too large a damaged one; the
  // size is judged below, with its own message.
  png_set_user_limits(png, 0x7FFFFFFF, 0x7FFFFFFF);
  png_read_info(png, info);
  const uint32_t width = png_get_image_width(png, info), height = png_get_image_height(png, info);
  if (!Admit(width, height, budget, problem)) png_error(png, "too large");
  // These settings bring all colour types to four 8-bit channels: palettes, low-depth grey and
  // transparency chunks are expanded, 16-bit samples cut to 8, grey spread to RGB, and an opaque
  // alpha added where there is none. The buffer below relies on four bytes per pixel.
  png_set_expand(png);
  png_set_strip_16(png);
  png_set_gray_to_rgb(png);
  png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
  png_set_interlace_handling(png);
  // Has to follow the settings above, as it makes them take effect for the rows read next.
  png_read_update_info(png, info);
  std::vector<uint8_t>& rgba = scratch.Rgba;
  rgba.resize(static_cast<size_t>(width) * height * 4);
  scratch.Rows.resize(height);
  for (uint32_t y = 0; y < height; ++y) scratch.Rows[y] = rgba.data() + static_cast<size_t>(y) * width * 4;
  // Runs through all passes of an interlaced picture, each refining the same rows, hence the
  // pointers to the whole picture rather than a single row buffer.
  png_read_image(png, scratch.Rows.data());
  png_destroy_read_struct(&png, &info, nullptr);
  out.Width = width;
  out.Height = height;
  // Drops the alpha after blending on white: a picture of 1000x1000 takes 4,000,000 bytes in rgba
  // and 3,000,000 here, both alive at once.
  out.Pixels.resize(static_cast<size_t>(width) * height * 3);
  for (size_t i = 0, n = static_cast<size_t>(width) * height; i < n; ++i) {
    const uint8_t alpha = rgba[i * 4 + 3];
    for (int c = 0; c < 3; ++c) out.Pixels[i * 3 + c] = OnWhite(rgba[i * 4 + c], alpha);
  }
  return true;
}

// ---- JPEG -----------------------------------------------------------------

struct TJpegError {
  // Must stay the first member: JpegFail gets a pointer to Manager and casts it to the whole
  // struct to reach Jump.
  jpeg_error_mgr Manager;
  std::jmp_buf Jump;
};

// libjpeg's own error_exit ends the process, and a replacement may not return to the decoder; this
// one jumps to the setjmp in DecodeJpeg.
void JpegFail(j_common_ptr info) { std::longjmp(reinterpret_cast<TJpegError*>(info->err)->Jump, 1); }
// Swallows the text of messages. Warnings about damaged data do not stop libjpeg, so such a
// picture can still decode.
void JpegQuiet(j_common_ptr) {}

// Called by the decoder every few rows and at every scan: a progressive
// picture may repeat its scans without end, and each costs a full pass.
struct TJpegProgress {
  // First for the same reason as in TJpegError: common->progress is cast back to the whole struct.
  jpeg_progress_mgr Manager;
  TPictureBudget* Budget = nullptr;
  int Scan = 1;  // the scans after the first are charged to the budget
  bool Cancelled = false;
  bool TooManyScans = false;
  bool BudgetSpent = false;
};

void JpegProgress(j_common_ptr common) {
  auto* progress = reinterpret_cast<TJpegProgress*>(common->progress);
  // Each way out sets its own flag before the jump, and DecodeJpeg picks the exception or the
  // message from it.
  if (progress->Budget && InputCancelRequested(progress->Budget->Cancel())) {
    progress->Cancelled = true;
    JpegFail(common);
  }
  const auto* info = reinterpret_cast<j_decompress_ptr>(common);
  if (info->input_scan_number > kMaxJpegScans) {
    progress->TooManyScans = true;
    JpegFail(common);
  }
  // Charges every scan begun since the last call. With Scan at 1 and the decoder at scan 4, a
  // 1000x800 picture pays 800,000 pixels three times, and Scan ends at 4, so no scan is paid for
  // twice.
  for (; progress->Scan < info->input_scan_number; ++progress->Scan) {
    if (progress->Budget && !progress->Budget->TakeScan(uint64_t{info->image_width} * info->image_height)) {
      progress->BudgetSpent = true;
      JpegFail(common);
    }
  }
}

// A CMYK picture as Adobe's programs write it holds the inks inverted.
void CmykToRgb(const uint8_t* cmyk, uint8_t* rgb, uint32_t width, bool inverted) {
  // Inverted samples already mean the light left by each ink, so they are used as they stand;
  // others are flipped first. Each colour is then dimmed by black: plain cyan 55 and black 55 both
  // become 200, and red is (200 * 200 + 127) / 255 = 157.
  for (uint32_t x = 0; x < width; ++x, cmyk += 4, rgb += 3) {
    const unsigned k = inverted ? cmyk[3] : 255u - cmyk[3];
    for (int c = 0; c < 3; ++c) {
      const unsigned ink = inverted ? cmyk[c] : 255u - cmyk[c];
      rgb[c] = static_cast<uint8_t>((ink * k + 127) / 255);
    }
  }
}

// The row scratch of a CMYK picture lives with the caller: the error path
// leaves by longjmp.
bool DecodeJpeg(std::span<const uint8_t> bytes, TRgb& out, std::vector<uint8_t>& row4, TPictureBudget* budget,
                std::string& problem) {
  jpeg_decompress_struct info{};
  TJpegError error;
  TJpegProgress progress;
  progress.Manager.progress_monitor = JpegProgress;
  progress.Budget = budget;
  // The error manager has to be in place before jpeg_create_decompress, which may itself report an
  // error.
  info.err = jpeg_std_error(&error.Manager);
  error.Manager.error_exit = JpegFail;
  error.Manager.output_message = JpegQuiet;
  // Armed before the first libjpeg call that can fail. The flags of the progress monitor outrank
  // the general message, and a reason set by Admit is kept.
  if (setjmp(error.Jump)) {
    jpeg_destroy_decompress(&info);
    if (progress.Cancelled) throw EInputCancelled();
    if (progress.TooManyScans) problem = "в JPEG больше " + std::to_string(kMaxJpegScans) + " проходов";
    if (progress.BudgetSpent) problem = kBudgetSpent;
    if (problem.empty()) problem = "повреждённый JPEG";
    return false;
  }
  jpeg_create_decompress(&info);
  // Set after jpeg_create_decompress, because that call clears the struct apart from err and
  // client_data.
  info.progress = &progress.Manager;
  jpeg_mem_src(&info, bytes.data(), static_cast<unsigned long>(bytes.size()));
  jpeg_read_header(&info, TRUE);
  if (!Admit(info.image_width, info.image_height, budget, problem)) JpegFail(reinterpret_cast<j_common_ptr>(&info));
  const bool cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
  // libjpeg turns YCCK into CMYK but not CMYK into RGB, so four-ink pictures are taken as CMYK and
  // converted row by row below.
  info.out_color_space = cmyk ? JCS_CMYK : JCS_RGB;
  jpeg_start_decompress(&info);
  // The row buffers are sized for exactly this many bytes per pixel; any other count would write
  // past them.
  if (info.output_components != (cmyk ? 4 : 3)) JpegFail(reinterpret_cast<j_common_ptr>(&info));
  out.Width = info.output_width;
  out.Height = info.output_height;
  out.Pixels.resize(static_cast<size_t>(out.Width) * out.Height * 3);
  if (cmyk) row4.resize(static_cast<size_t>(out.Width) * 4);
  while (info.output_scanline < info.output_height) {
    // Worked out before the read, since jpeg_read_scanlines moves output_scanline on. An RGB row
    // is decoded straight into its place, a CMYK row goes through row4.
    uint8_t* target = out.Pixels.data() + static_cast<size_t>(info.output_scanline) * out.Width * 3;
    JSAMPROW row = cmyk ? row4.data() : target;
    if (jpeg_read_scanlines(&info, &row, 1) != 1) JpegFail(reinterpret_cast<j_common_ptr>(&info));
    if (cmyk) CmykToRgb(row4.data(), target, out.Width, info.saw_Adobe_marker);
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return true;
}

// ---- GIF ------------------------------------------------------------------

int GifRead(GifFileType* gif, GifByteType* out, int length) {
  // At the end of the data this returns fewer bytes than asked, possibly 0, which giflib takes as
  // a read error.
  auto* source = static_cast<TPngRead*>(gif->UserData);
  const size_t take = std::min(static_cast<size_t>(length), source->Bytes.size() - source->At);
  std::memcpy(out, source->Bytes.data() + source->At, take);
  source->At += take;
  return static_cast<int>(take);
}

// Only the first frame is decoded, row by row onto the screen: the frames
// after it would each cost their own size, which the file's few bytes do
// not bound.
bool DecodeGif(std::span<const uint8_t> bytes, TRgb& out, TPictureBudget* budget, std::string& problem) {
  TPngRead source{bytes, 0, budget ? budget->Cancel() : nullptr, false};
  int error = 0;
  GifFileType* gif = DGifOpen(&source, GifRead, &error);
  if (!gif) {
    problem = "повреждённый GIF";
    return false;
  }
  // Closes the file on every return below and also when CheckInputCancel throws.
  struct TClose {
    GifFileType* Gif;
    ~TClose() {
      int ignored;
      DGifCloseFile(Gif, &ignored);
    }
  } close{gif};
  const int screenWidth = gif->SWidth, screenHeight = gif->SHeight;
  // A negative side becomes 0, which SizeFits refuses. The budget is not touched until the frame
  // too has been checked.
  if (!SizeFits(static_cast<uint32_t>(std::max(screenWidth, 0)), static_cast<uint32_t>(std::max(screenHeight, 0)), problem))
    return false;
  GraphicsControlBlock control{};
  // A zeroed field would make palette entry 0 transparent in a picture that names no transparent
  // colour.
  control.TransparentColor = NO_TRANSPARENT_COLOR;
  // Skips records up to the first image. A file that ends before one counts as damaged.
  for (;;) {
    GifRecordType type = UNDEFINED_RECORD_TYPE;
    if (DGifGetRecordType(gif, &type) != GIF_OK || type == TERMINATE_RECORD_TYPE) {
      problem = "повреждённый GIF";
      return false;
    }
    if (type == EXTENSION_RECORD_TYPE) {
      int code = 0;
      GifByteType* block = nullptr;
      if (DGifGetExtension(gif, &code, &block) != GIF_OK) {
        problem = "повреждённый GIF";
        return false;
      }
      // The first byte of a block is its length; the four bytes needed for the transparency
      // settings must be there. Settings from a later block replace earlier ones.
      if (code == GRAPHICS_EXT_FUNC_CODE && block && block[0] >= 4) DGifExtensionToGCB(block[0], block + 1, &control);
      // The remaining sub-blocks have to be read up to the null that ends them, or the next record
      // type would be taken from the middle of the extension.
      while (block) {
        if (DGifGetExtensionNext(gif, &block) != GIF_OK) {
          problem = "повреждённый GIF";
          return false;
        }
      }
      continue;
    }
    if (type == IMAGE_DESC_RECORD_TYPE) break;
  }
  if (DGifGetImageDesc(gif) != GIF_OK) {
    problem = "повреждённый GIF";
    return false;
  }
  const GifImageDesc& d = gif->Image;
  // The frame may be no larger than the screen, but its offset may still push part of it over the
  // right or bottom edge; the drawing loop clips that part.
  if (d.Width <= 0 || d.Height <= 0 || d.Left < 0 || d.Top < 0 || d.Width > screenWidth || d.Height > screenHeight) {
    problem = "кадр GIF " + std::to_string(d.Width) + "x" + std::to_string(d.Height) + " не помещается в его экран " +
              std::to_string(screenWidth) + "x" + std::to_string(screenHeight);
    return false;
  }
  // The whole screen is charged, as that is what gets allocated: a 10x10 frame on a 100x100 screen
  // costs 10,000 pixels.
  if (!Admit(static_cast<uint32_t>(screenWidth), static_cast<uint32_t>(screenHeight), budget, problem)) return false;
  // The frame's own palette goes before the one shared by the file.
  const ColorMapObject* map = d.ColorMap ? d.ColorMap : gif->SColorMap;
  if (!map) {
    problem = "GIF без палитры";
    return false;
  }
  out.Width = static_cast<uint32_t>(screenWidth);
  out.Height = static_cast<uint32_t>(screenHeight);
  // Starts all white, so transparent pixels and the screen around the frame come out as they do
  // for a PNG.
  out.Pixels.assign(static_cast<size_t>(out.Width) * out.Height * 3, 0xFF);
  std::vector<GifPixelType> line(static_cast<size_t>(d.Width));
  // An interlaced frame sends its rows in four passes.
  constexpr int kStart[] = {0, 4, 2, 1}, kStep[] = {8, 8, 4, 2};
  const int passes = d.Interlace ? 4 : 1;
  for (int pass = 0; pass < passes; ++pass) {
    // For an interlaced frame 10 rows high the passes give rows 0 8, then 4, then 2 6, then 1 3 5
    // 7 9: each row once.
    for (int y = d.Interlace ? kStart[pass] : 0; y < d.Height; y += d.Interlace ? kStep[pass] : 1) {
      CheckInputCancel(source.Cancel);
      if (DGifGetLine(gif, line.data(), d.Width) != GIF_OK) {
        problem = "повреждённый GIF";
        return false;
      }
      const int py = d.Top + y;
      // Skipped only after the row was read: the compressed rows follow one another, and leaving
      // one unread would shift those after it.
      if (py >= screenHeight) continue;
      for (int x = 0; x < d.Width; ++x) {
        const int px = d.Left + x;
        const int index = line[static_cast<size_t>(x)];
        // Points past the right edge, transparent or without a palette entry leave the white
        // background.
        if (px >= screenWidth || index == control.TransparentColor || index >= map->ColorCount) continue;
        uint8_t* p = out.Pixels.data() + (static_cast<size_t>(py) * out.Width + px) * 3;
        p[0] = map->Colors[index].Red, p[1] = map->Colors[index].Green, p[2] = map->Colors[index].Blue;
      }
    }
  }
  return true;
}

// ---- scaling and writing --------------------------------------------------

// Averages the source pixels that fall into each target pixel. The side
// that must shrink the more sets the scale, so that the whole picture fits
// the box with its shape kept.
TRgb ScaleDown(const TRgb& in, uint32_t width, uint32_t height, const std::atomic<bool>* cancel) {
  // A picture that already fits is copied as it is, never enlarged.
  if (in.Width <= width && in.Height <= height) return in;
  TRgb out;
  // in.Width / in.Height against width / height, without dividing.
  if (static_cast<uint64_t>(in.Width) * height >= static_cast<uint64_t>(in.Height) * width) {
    out.Width = width;
    out.Height = std::max<uint32_t>(1, static_cast<uint32_t>(static_cast<uint64_t>(in.Height) * width / in.Width));
  } else {
    out.Height = height;
    out.Width = std::max<uint32_t>(1, static_cast<uint32_t>(static_cast<uint64_t>(in.Width) * height / in.Height));
  }
  out.Pixels.resize(static_cast<size_t>(out.Width) * out.Height * 3);
  for (uint32_t y = 0; y < out.Height; ++y) {
    CheckInputCancel(cancel);
    // The source rows for this target row, y1 excluded. From 1000 rows to 120, row 0 averages 0 to
    // 7, row 1 averages 8 to 15 and row 2 averages 16 to 24, so the ranges meet without gaps or
    // overlaps. At least one row is taken, which keeps n above 0.
    const uint64_t y0 = static_cast<uint64_t>(y) * in.Height / out.Height;
    const uint64_t y1 = std::max(y0 + 1, static_cast<uint64_t>(y + 1) * in.Height / out.Height);
    for (uint32_t x = 0; x < out.Width; ++x) {
      const uint64_t x0 = static_cast<uint64_t>(x) * in.Width / out.Width;
      const uint64_t x1 = std::max(x0 + 1, static_cast<uint64_t>(x + 1) * in.Width / out.Width);
      uint64_t sum[3] = {0, 0, 0};
      for (uint64_t sy = y0; sy < y1; ++sy) {
        const uint8_t* row = in.Pixels.data() + (sy * in.Width + x0) * 3;
        for (uint64_t sx = x0; sx < x1; ++sx, row += 3) sum[0] += row[0], sum[1] += row[1], sum[2] += row[2];
      }
      const uint64_t n = (y1 - y0) * (x1 - x0);
      uint8_t* p = out.Pixels.data() + (static_cast<size_t>(y) * out.Width + x) * 3;
      // Adding half of n rounds to the nearest: a sum of 10 over 4 pixels gives 3, not 2.
      for (int c = 0; c < 3; ++c) p[c] = static_cast<uint8_t>((sum[c] + n / 2) / n);
    }
  }
  return out;
}

// Appends to the vector that EncodePng handed to png_set_write_fn.
void PngWriteData(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}
// Nothing to flush in memory, yet a function is passed, because with a null libpng falls back to
// one that expects a FILE.
void PngFlush(png_structp) {}

bool EncodePng(const TRgb& image, std::vector<uint8_t>& out) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, PngFail, PngQuiet);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  // After an error out may hold the start of a file; ToPhonePng discards it.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  if (!info) png_error(png, "no memory");
  png_set_write_fn(png, &out, PngWriteData, PngFlush);
  png_set_IHDR(png, info, image.Width, image.Height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_compression_level(png, 9);
  png_write_info(png, info);
  for (uint32_t y = 0; y < image.Height; ++y) {
    png_write_row(png, image.Pixels.data() + static_cast<size_t>(y) * image.Width * 3);
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

// Compares before subtracting, so Left_ cannot wrap below zero. A refusal takes nothing, and a
// smaller picture may still fit afterwards.
bool TPictureBudget::Take(uint64_t pixels) {
  if (pixels > Left_) return false;
  Left_ -= pixels;
  return true;
}

// Repeated JPEG scans draw on a count of their own, apart from the pixels taken by Take.
bool TPictureBudget::TakeScan(uint64_t pixels) {
  if (pixels > ScansLeft_) return false;
  ScansLeft_ -= pixels;
  return true;
}

std::vector<uint8_t> ToPhonePng(std::span<const uint8_t> bytes, int maxWidth, int maxHeight, std::string& problem,
                                TPictureBudget* budget) {
  // Cleared first, since the decoders put in their general message only when problem is still
  // empty.
  problem.clear();
  CheckInputCancel(budget ? budget->Cancel() : nullptr);
  TRgb image;
  // These buffers live here, outside the decoders, so that a longjmp passes over no destructor of
  // theirs.
  TPngScratch scratch;
  std::vector<uint8_t> jpegRow;
  bool decoded = false;
  // png_sig_cmp returns 0 on a match. Each test checks the length before it looks at the bytes.
  if (bytes.size() >= 8 && png_sig_cmp(bytes.data(), 0, 8) == 0) {
    decoded = DecodePng(bytes, image, scratch, budget, problem);
  } else if (bytes.size() >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF) {
    decoded = DecodeJpeg(bytes, image, jpegRow, budget, problem);
  } else if (bytes.size() >= 6 && std::memcmp(bytes.data(), "GIF8", 4) == 0) {
    decoded = DecodeGif(bytes, image, budget, problem);
  } else {
    problem = "неизвестный формат изображения (нужен JPEG, PNG или GIF)";
  }
  if (!decoded) return {};
  // Swapping with an empty vector gives the memory back, which clear would not; the four-byte copy
  // is not needed while scaling.
  std::vector<uint8_t>().swap(scratch.Rgba);
  std::vector<uint8_t> png;
  // A box side of zero or less is taken as 1, so the scaler's sizes stay positive after the cast
  // to unsigned.
  const TRgb fitted = ScaleDown(image, static_cast<uint32_t>(std::max(1, maxWidth)),
                                static_cast<uint32_t>(std::max(1, maxHeight)), budget ? budget->Cancel() : nullptr);
  if (!EncodePng(fitted, png)) {
    problem = "не удалось записать PNG";
    return {};
  }
  return png;
}

// Checks a PNG by decoding its pixels. With no budget nothing is charged and no cancel is looked
// at, but the size limits still apply. An empty string means no problem was reported.
std::string PngProblem(std::span<const uint8_t> bytes) {
  if (bytes.size() < 8 || png_sig_cmp(bytes.data(), 0, 8) != 0) return "это не PNG";
  TRgb image;
  TPngScratch scratch;
  std::string problem;
  if (!DecodePng(bytes, image, scratch, nullptr, problem)) return problem;
  return "";
}

std::string PictureFileName(const std::string& bookName) {
  std::string stem = bookName;
  // The folders go first, so a dot in a folder name is not taken for the extension. A dot in first
  // place does not count as one either.
  if (const size_t slash = stem.find_last_of('/'); slash != std::string::npos) stem.erase(0, slash + 1);
  if (const size_t dot = stem.find_last_of('.'); dot != std::string::npos && dot > 0) stem.erase(dot);
  std::string out;
  // Works byte by byte: a blank becomes one '_', a two-byte UTF-8 letter two. So img/cover
  // art.jpeg gives cover_art.png, and a name with nothing but '_' left becomes pic.png.
  for (char c : stem) {
    const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    if (out.size() < 40) out.push_back(keep ? c : '_');
  }
  if (out.empty() || out.find_first_not_of('_') == std::string::npos) out = "pic";
  return out + ".png";
}

// Names are compared in upper case, so Cover.png and cover.png count as the same; the name
// returned keeps its own case.
std::string TPictureNames::Take(const std::string& bookName) {
  auto upper = [](std::string s) {
    for (char& c : s) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
    return s;
  };
  // The reader's icon lies in the template under this name.
  if (Taken_.empty()) Taken_.insert("VELDO.PNG");
  const std::string first = PictureFileName(bookName);
  std::string name = first;
  if (Taken_.count(upper(name))) {
    // The stem without .png is cut to 36 characters, which leaves room for a suffix up to _999
    // within the 40 that PictureFileName allows.
    const std::string stem = first.substr(0, std::min<size_t>(first.size() - 4, 36));
    // The next number is remembered for each stem, so repeats do not count up from 2 again: three
    // pictures named cover become cover.png, cover_2.png and cover_3.png. The loop passes over
    // numbers already taken by a picture named that way in the book.
    int& next = NextSuffix_.try_emplace(upper(stem), 2).first->second;
    do name = stem + "_" + std::to_string(next++) + ".png";
    while (Taken_.count(upper(name)));
  }
  Taken_.insert(upper(name));
  return name;
}

}  // namespace bookinput
