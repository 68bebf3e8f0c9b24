// Normalises arbitrary book bytes and cuts them into volumes of a few pages.
// The first byte chooses the page limit (1 to 4); the rest is the book.
// Checked: the normalised text (no TAB, every LF after a CR), the page files
// (at most 8,195 bytes, no LF, CR then 0x0E on every page but the last, CR
// then 0x0F on the last), the index (4 + 24n bytes, page count and chapter
// entries that point into the pages and carry their titles), and that every
// volume moves the text on.
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "app/core/pages/Paging.h"
#include "app/core/prepare/PrepareText.h"
#include "fuzz/FuzzTemp.h"
#include "fuzz/ZipCheck.h"

namespace fs = std::filesystem;
using fuzzcheck::Fail;

namespace {

constexpr uint8_t CR = 0x0D, LF = 0x0A;

// The buffer may be longer than the text, so length, as PrepareText returned it, marks the end: a
// zero must stand there and none before it. A CR without LF is accepted; only the reverse fails.
void CheckText(const std::vector<uint8_t>& text, size_t length) {
  if (length >= text.size() || text[length] != 0) Fail("PrepareText's length does not end at a zero byte");
  if (std::memchr(text.data(), 0, length)) Fail("a zero byte inside the normalised text");
  for (size_t i = 0; i < length; ++i) {
    if (text[i] == 0x09) Fail("a TAB survived normalisation at " + std::to_string(i));
    if (text[i] == LF && (i == 0 || text[i - 1] != CR)) Fail("an LF without CR at " + std::to_string(i));
  }
}

// Low byte first: 0x03 0x01 reads as 3 + 256 = 259. The caller must have made sure that at + 1
// lies inside b.
uint16_t U16(const std::vector<uint8_t>& b, size_t at) { return static_cast<uint16_t>(b[at] | b[at + 1] << 8); }

// Fail does not return, so each check can build on the ones before it: the index size is settled
// before its entries are read, and the pages are loaded before chapters are looked up in them.
void CheckVolume(const fs::path& dir, int pageLimit, int volume) {
  const std::string where = "volume " + std::to_string(volume) + ": ";
  const std::vector<uint8_t> index = fuzzcheck::ReadAll(dir / "Data0.txt");
  if (index.size() < 4) Fail(where + "Data0.txt shorter than 4 bytes");
  const int pages = U16(index, 0), chapters = U16(index, 2);
  if (pages < 1 || pages > pageLimit) Fail(where + "page count " + std::to_string(pages));
  if (chapters > book::kMaxChapters) Fail(where + "chapter count " + std::to_string(chapters));
  // Two chapters need 4 + 48 = 52 bytes. The exact match also keeps the entry reads below within
  // the index.
  if (index.size() != 4 + 24 * static_cast<size_t>(chapters))
    Fail(where + "Data0.txt holds " + std::to_string(index.size()) + " bytes for " +
         std::to_string(chapters) + " chapters");
  if (fs::exists(dir / ("Data" + std::to_string(pages + 1) + ".txt")))
    Fail(where + "a page file beyond the page count");

  // Slot 0 stays empty so that page[p] matches the file number, Data0.txt being the index.
  std::vector<std::vector<uint8_t>> page(pages + 1);
  for (int p = 1; p <= pages; ++p) {
    const fs::path file = dir / ("Data" + std::to_string(p) + ".txt");
    if (!fs::exists(file)) Fail(where + file.filename().string() + " is missing");
    page[p] = fuzzcheck::ReadAll(file);
    const std::vector<uint8_t>& bytes = page[p];
    const std::string name = where + file.filename().string();
    if (bytes.size() > book::kMaxPageFile) Fail(name + " holds " + std::to_string(bytes.size()) + " bytes");
    if (bytes.size() < 2) Fail(name + " is shorter than its end");
    if (std::memchr(bytes.data(), LF, bytes.size())) Fail(name + " holds an LF");
    // The last-page marker closes each volume, even when the book goes on in another one.
    const uint8_t marker = p == pages ? book::kLastPageMarker : book::kMorePagesMarker;
    if (bytes.back() != marker || bytes[bytes.size() - 2] != CR) Fail(name + " does not end with CR and its marker");
  }

  for (int c = 0; c < chapters; ++c) {
    // An entry holds the page number, the offset in that page at + 2 and the title from + 4; entry
    // 1 starts at byte 28.
    const size_t at = 4 + 24 * static_cast<size_t>(c);
    const int p = U16(index, at);
    const size_t offset = U16(index, at + 2);
    const std::string name = where + "chapter " + std::to_string(c) + " ";
    if (p < 1 || p > pages) Fail(name + "on page " + std::to_string(p));
    const std::vector<uint8_t>& bytes = page[p];
    if (offset >= bytes.size()) Fail(name + "beyond its page");
    // The title runs to the next CR, the end of the page or the full title size, whichever comes
    // first.
    size_t length = 0;
    while (length < book::kChapterTitleSize && offset + length < bytes.size() && bytes[offset + length] != CR) ++length;
    // Bytes past the title must be zero. A no-break space in the page may stand as a plain space
    // in the index, but no other difference is accepted.
    for (size_t k = 0; k < book::kChapterTitleSize; ++k) {
      const uint8_t title = index[at + 4 + k];
      if (k >= length) {
        if (title != 0) Fail(name + "title not zero-filled");
      } else if (title != bytes[offset + k] && !(title == ' ' && bytes[offset + k] == book::kNoBreakSpace)) {
        Fail(name + "title differs from its page");
      }
    }
    // Three CRs are the end of the previous line and two empty lines. Testing offset first keeps
    // the look back from running before the page's start.
    if (offset < 3 || bytes[offset - 1] != CR || bytes[offset - 2] != CR || bytes[offset - 3] != CR)
      Fail(name + "does not follow three CRs");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  // Kept between inputs to save allocations, so the buffer may still hold the tail of a longer
  // earlier book.
  static book::TTextBuffers buffers;
  static book::TChapterTable chapters;
  // A first byte of 6 gives 1 + 2 = 3 pages.
  const int pageLimit = 1 + data[0] % 4;
  --size, ++data;

  if (buffers.TextBuf.size() < size + 1) buffers.TextBuf.resize(size + 1);
  std::memcpy(buffers.TextBuf.data(), data, size);
  // Ends this book ahead of any bytes left from an earlier one.
  buffers.TextBuf[size] = 0;
  const size_t length = book::PrepareText(buffers);
  CheckText(buffers.TextBuf, length);

  const fs::path dir = fuzzcheck::ScratchDir() / "Temp";
  book::TSplitSettings settings;
  settings.TempDir = dir.string();
  settings.PageLimit = pageLimit;
  // Starts with a value, so even an empty book is cut once and must give a valid volume; the loop
  // ends when SplitVolume returns no position.
  std::optional<size_t> position = 0;
  for (int volume = 1; position; ++volume) {
    // Page files of the previous volume would otherwise trip the check for a file beyond the page
    // count.
    fs::remove_all(dir);
    fs::create_directory(dir);
    const size_t from = *position;
    position = book::SplitVolume(buffers, from, chapters, settings);
    CheckVolume(dir, pageLimit, volume);
    // Moving strictly forward and never past length is what guarantees that the loop ends.
    if (position && (*position <= from || *position > length))
      Fail("volume " + std::to_string(volume) + " goes from " + std::to_string(from) + " to " +
           std::to_string(*position) + " of " + std::to_string(length));
  }
  return 0;
}
