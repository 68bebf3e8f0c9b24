#include "app/core/Paging.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "app/core/FileWriter.h"
#include "app/core/ParallelFor.h"
#include "app/core/RunControl.h"

namespace book {
namespace {

constexpr uint8_t kLF = 0x0A;
constexpr uint8_t kCR = 0x0D;
constexpr uint8_t kBlank = 0x20;

// The chapter keywords in cp1251, each five letters and a blank.
constexpr uint8_t kKeywords[][6] = {
    {0xC3, 0xEB, 0xE0, 0xE2, 0xE0, 0x20},  // Глава
    {0xC3, 0xCB, 0xC0, 0xC2, 0xC0, 0x20},  // ГЛАВА
    {0xD7, 0xE0, 0xF1, 0xF2, 0xFC, 0x20},  // Часть
    {0xD7, 0xC0, 0xD1, 0xD2, 0xDC, 0x20},  // ЧАСТЬ
    {0xCA, 0xED, 0xE8, 0xE3, 0xE0, 0x20},  // Книга
    {0xCA, 0xCD, 0xC8, 0xC3, 0xC0, 0x20},  // КНИГА
};
constexpr uint8_t kLastKeywordFollower = 'V';

bool IsMarker(uint8_t byte) { return byte == kMorePagesMarker || byte == kLastPageMarker; }

void PutLE16(uint8_t* out, uint16_t value) {
  out[0] = static_cast<uint8_t>(value & 0xFF);
  out[1] = static_cast<uint8_t>(value >> 8);
}

// Blanks at a line's end never reach a page: the CR moves back over them.
void DropTrailingBlanks(uint8_t* page, size_t& length) {
  while (length >= 2 && page[length - 1] == kCR && page[length - 2] == kBlank) {
    page[length - 2] = kCR;
    --length;
  }
}

// Whether a blank stands right before a CR among the first count bytes of
// bytes: the one case where a page takes fewer bytes than the text holds.
// Eight pairs of bytes are looked at a time.
bool HasBlankBeforeLineEnd(const uint8_t* bytes, size_t count) {
  constexpr uint64_t kLows = 0x7F7F7F7F7F7F7F7Full;
  auto equal = [](uint64_t word, uint8_t byte) {
    const uint64_t diff = word ^ (0x0101010101010101ull * byte);
    return ~(((diff & kLows) + kLows) | diff | kLows);
  };
  size_t i = 0;
  for (; i + 9 <= count; i += 8) {
    uint64_t word, next;
    std::memcpy(&word, bytes + i, 8);
    std::memcpy(&next, bytes + i + 1, 8);
    if ((equal(word, kBlank) & equal(next, kCR)) != 0) return true;
  }
  for (; i + 1 < count; ++i)
    if (bytes[i] == kBlank && bytes[i + 1] == kCR) return true;
  return false;
}

// Where one page cut from the text ends.
struct TPageCut {
  size_t Next = 0;    // the text position the next page begins at
  bool Full = false;  // the page filled and was cut; else the text ended in it
  bool Seam = false;  // the cut fell inside a paragraph
};

// Cuts one page from the text (ended at textEnd) starting at position into
// page, which has room for kMaxPageFile + 1 bytes; length receives its
// size, LF bytes still in it. A page depends on nothing but where it
// starts: cut again from the same place it comes out the same.
TPageCut CutOnePage(const uint8_t* text, size_t textEnd, size_t position, uint8_t* page, size_t& length) {
  length = 0;
  // Most pages hold no blank before a line end: such a page is the next
  // kPageFill bytes of the text as they stand, taken in one copy.
  if (textEnd - position >= kPageFill && !HasBlankBeforeLineEnd(text + position, kPageFill - 1)) {
    std::memcpy(page, text + position, kPageFill);
    length = kPageFill;
    position += kPageFill;
  }
  while (position < textEnd || length == kPageFill) {
    // A run of text up to the next CR, or to the byte that fills the page,
    // moves in one copy: only an appended CR can end a line in blanks, and
    // only the filling byte can call for a cut.
    const size_t run = std::min(kPageFill - length, textEnd - position);
    const void* cr = run > 0 ? std::memchr(text + position, kCR, run) : nullptr;
    const size_t count = cr ? static_cast<size_t>(static_cast<const uint8_t*>(cr) - (text + position)) + 1 : run;
    if (count > 0) std::memcpy(page + length, text + position, count);
    length += count;
    position += count;
    if (length < kPageFill) {
      if (cr) DropTrailingBlanks(page, length);
      continue;
    }
    // The page ends at the last CR, or the last blank after a '.', counting
    // the next text byte as a candidate too; every byte behind the break
    // point goes back to the text.
    size_t candidate = length;
    size_t at = position;  // the text position of the candidate
    auto candidateByte = [&] { return candidate == length ? (at < textEnd ? text[at] : 0) : page[candidate]; };
    auto isBreak = [&] {
      const uint8_t byte = candidateByte();
      return byte == kCR || (byte == kBlank && candidate > 0 && page[candidate - 1] == '.');
    };
    while (!isBreak() && candidate > 0) {
      --candidate;
      --at;
    }
    TPageCut cut;
    cut.Full = true;
    cut.Seam = !isBreak() || candidateByte() != kCR;
    if (isBreak()) {
      page[candidate] = kCR;  // a blank break point becomes the line end
      page[candidate + 1] = kMorePagesMarker;
      length = candidate + 2;
      cut.Next = at + 1;
    } else {
      // Not one line end or sentence end in a whole page: the page keeps its
      // bytes and gets a line end of its own, and the next page goes on with
      // the next text byte, so the run always moves forward.
      page[length] = kCR;
      page[length + 1] = kMorePagesMarker;
      length += 2;
      cut.Next = position;
    }
    return cut;
  }
  return TPageCut{position, false, false};
}

// The volume's last page ends with CR, 0x0F. Its last byte (the 0x0E of a
// cut, a final LF or CR, or a blank) becomes that CR; any other last byte
// is text and is kept, the CR goes behind it. A page into which nothing
// was taken holds CR, 0x0F alone.
void EndLastPage(uint8_t* page, size_t& length) {
  if (length > 0) {
    const uint8_t last = page[length - 1];
    if (last == kMorePagesMarker || last == kLF || last == kCR || last == kBlank) --length;
  }
  page[length++] = kCR;
  DropTrailingBlanks(page, length);
  page[length++] = kLastPageMarker;
}

// One page of a volume as the cut of the volume planned it.
struct TPagePlan {
  size_t Start = 0;
  size_t Next = 0;    // the text position reached after it
  bool Last = false;  // the volume's last page
  bool Seam = false;
};

// A page built on a worker, waiting to be handed on in order.
struct TBuiltPage {
  std::shared_ptr<std::vector<uint8_t>> Bytes;
  TChapterTable Chapters;  // its own chapter starts (Page 1)
};

// The pages of one volume cut from the normalised text.
class TVolumeCutter {
 public:
  TVolumeCutter(TTextBuffers& buffers, size_t position, TChapterTable& chapters,
                const TSplitSettings& settings)
      : Chapters_(chapters), Settings_(settings) {
    const std::vector<uint8_t>& text = buffers.TextBuf;
    Text_ = text.data();
    Position_ = std::min(position, text.size());
    TextEnd_ = text.size();
    if (Position_ < TextEnd_) {
      const void* zero = std::memchr(Text_ + Position_, 0, TextEnd_ - Position_);
      if (zero) TextEnd_ = static_cast<size_t>(static_cast<const uint8_t*>(zero) - Text_);
    }
    // The page needs room for the marker bytes behind the full page.
    if (buffers.WorkBuf.size() < kMaxPageFile + 1) buffers.WorkBuf.resize(kMaxPageFile + 1);
    Page_ = buffers.WorkBuf.data();
    PageLimit_ = settings.OnPage ? std::numeric_limits<int>::max()
                                 : std::clamp(settings.PageLimit, 1, kMaxPagesPerVolume);
  }

  std::optional<size_t> Run() {
    Chapters_.ChapterCount = 0;
    int pageNumber = 1;  // of the next page handed on
    bool volumeFull = false;
    // The cuts follow one another: each page begins where the one before
    // ended. Finding where is the only part done in order; on several
    // threads the pages are then built and their chapters found at once,
    // a round at a time, and handed on in order.
    std::vector<TPagePlan> round;
    for (bool done = false; !done;) {
      size_t length = 0;
      const TPageCut cut = CutOnePage(Text_, TextEnd_, Position_, Page_, length);
      TPagePlan& plan = round.emplace_back();
      plan.Start = Position_;
      plan.Next = cut.Next;
      plan.Seam = cut.Seam;
      Position_ = cut.Next;
      if (!cut.Full || pageNumber + static_cast<int>(round.size()) - 1 >= PageLimit_) {
        volumeFull = cut.Full;
        plan.Last = true;
        plan.Seam = false;
        done = true;
      }
      if (Threads() == 1) {
        if (plan.Last) EndLastPage(Page_, length);
        WritePage(pageNumber++, plan, Page_, length, nullptr);
        round.clear();
      } else if (done || round.size() >= std::max<size_t>(Settings_.RoundPages, 1)) {
        BuildRound(round, pageNumber);
        pageNumber += static_cast<int>(round.size());
        round.clear();
      }
    }
    --pageNumber;
    if (!Settings_.OnPage) WriteIndex(pageNumber);
    if (Settings_.PagesWritten) *Settings_.PagesWritten = pageNumber;
    if (volumeFull) return Position_;
    return std::nullopt;
  }

 private:
  int Threads() const { return std::max(Settings_.Threads, 1); }

  // Builds the round's pages on every thread (each page cut again from
  // where the plan starts it, its LF bytes removed and its chapters found),
  // then hands them on in order.
  void BuildRound(const std::vector<TPagePlan>& round, int firstNumber) {
    std::vector<TBuiltPage> built(round.size());
    ParallelFor(round.size(), Threads(), [&](size_t k) {
      if (Settings_.Cancel) CheckCancel(Settings_.Cancel);
      const TPagePlan& plan = round[k];
      auto bytes = std::make_shared<std::vector<uint8_t>>(kMaxPageFile + 1);
      size_t length = 0;
      CutOnePage(Text_, TextEnd_, plan.Start, bytes->data(), length);
      if (plan.Last) EndLastPage(bytes->data(), length);
      length = static_cast<size_t>(std::remove(bytes->data(), bytes->data() + length, kLF) - bytes->data());
      bytes->resize(length);
      FindChapters(std::span<uint8_t>(*bytes), 1, built[k].Chapters);
      built[k].Bytes = std::move(bytes);
    });
    for (size_t k = 0; k < round.size(); ++k) {
      std::vector<uint8_t>& bytes = *built[k].Bytes;
      WritePage(firstNumber + static_cast<int>(k), round[k], bytes.data(), bytes.size(), &built[k]);
    }
  }

  // Hands on one page: LF bytes removed and chapters found unless it was
  // built on a worker (built), then given to OnPage or written as a file.
  void WritePage(int pageNumber, const TPagePlan& plan, uint8_t* page, size_t length, TBuiltPage* built) {
    if (!built) length = static_cast<size_t>(std::remove(page, page + length, kLF) - page);
    if (Settings_.Pages && plan.Seam) Settings_.Pages->PageSeam(pageNumber);
    if (Settings_.OnPage) {
      if (built) {
        Settings_.OnPage(std::span<const uint8_t>(page, length), built->Chapters, plan.Last);
        return;
      }
      Chapters_.ChapterCount = 0;
      FindChapters(std::span<uint8_t>(page, length), 1, Chapters_);
      Settings_.OnPage(std::span<const uint8_t>(page, length), Chapters_, plan.Last);
      return;
    }
    if (built) {
      // The page's chapters join the volume's table in page order, while
      // it has room, as FindChapters would have entered them.
      for (int i = 0; i < built->Chapters.ChapterCount && Chapters_.ChapterCount < kMaxChapters; ++i) {
        TChapterEntry entry = built->Chapters.Chapters[i];
        entry.Page = static_cast<uint16_t>(pageNumber);
        Chapters_.Chapters[Chapters_.ChapterCount++] = entry;
      }
      WriteBookFile(FilePath(pageNumber), std::shared_ptr<const std::vector<uint8_t>>(built->Bytes));
    } else {
      FindChapters(std::span<uint8_t>(page, length), pageNumber, Chapters_);
      WriteBookFile(FilePath(pageNumber), page, length);
    }
    if (Settings_.Pages) Settings_.Pages->PageWritten(pageNumber, std::span<const uint8_t>(page, length));
    if (Settings_.PageWritten) Settings_.PageWritten(plan.Next);
  }

  void WriteIndex(int pageCount) {
    std::array<uint8_t, 4 + kChapterEntrySize * kMaxChapters> index{};
    const int count = std::clamp(Chapters_.ChapterCount, 0, kMaxChapters);
    PutLE16(index.data(), static_cast<uint16_t>(pageCount));
    PutLE16(index.data() + 2, static_cast<uint16_t>(count));
    for (int i = 0; i < count; ++i) {
      EncodeChapterEntry(Chapters_.Chapters[i], index.data() + 4 + kChapterEntrySize * i);
    }
    WriteBookFile(FilePath(0), index.data(), 4 + kChapterEntrySize * count);
    if (Settings_.Pages) Settings_.Pages->VolumeWritten(pageCount);
  }

  const std::string& FilePath(int number) {
    // One string for every page: no allocation per page once it is long enough.
    Path_.assign(Settings_.TempDir);
    if (!Path_.empty() && Path_.back() != '/') Path_ += '/';
    Path_ += "Data";
    Path_ += std::to_string(number);
    Path_ += ".txt";
    return Path_;
  }

  TChapterTable& Chapters_;
  const TSplitSettings& Settings_;
  const uint8_t* Text_ = nullptr;
  size_t TextEnd_ = 0;
  size_t Position_ = 0;
  uint8_t* Page_ = nullptr;
  int PageLimit_ = kMaxPagesPerVolume;
  std::string Path_;
};

}  // namespace

bool StartsWithKeyword(const uint8_t* at) {
  return std::any_of(std::begin(kKeywords), std::end(kKeywords),
                     [at](const uint8_t(&keyword)[6]) { return std::memcmp(at, keyword, 6) == 0; });
}

void EncodeChapterEntry(const TChapterEntry& entry, uint8_t* out) {
  PutLE16(out, entry.Page);
  PutLE16(out + 2, entry.Offset);
  std::memcpy(out + 4, entry.Title.data(), kChapterTitleSize);
}

void FindChapters(std::span<uint8_t> page, int pageNumber, TChapterTable& chapters) {
  const size_t length = page.size();
  size_t i = 0;
  while (i < length) {
    // Only a CR can begin a run of three.
    const void* cr = std::memchr(page.data() + i, kCR, length - i);
    if (!cr) break;
    i = static_cast<size_t>(static_cast<const uint8_t*>(cr) - page.data());
    if (!(i + 2 < length && page[i] == kCR && page[i + 1] == kCR && page[i + 2] == kCR)) {
      ++i;
      continue;
    }
    size_t title = i;
    while (title < length && page[title] == kCR) ++title;
    if (title == length || IsMarker(page[title])) {
      i = title;
      continue;
    }
    if (chapters.ChapterCount >= 0 && chapters.ChapterCount < kMaxChapters) {
      TChapterEntry& entry = chapters.Chapters[chapters.ChapterCount++];
      entry.Page = static_cast<uint16_t>(pageNumber);
      entry.Offset = static_cast<uint16_t>(title);
      entry.Title.fill(0);
      for (size_t k = 0; k < kChapterTitleSize && title + k < length && page[title + k] != kCR; ++k) {
        entry.Title[k] = page[title + k];
      }
    }
    size_t word = title;
    while (word < length && page[word] == kBlank) ++word;
    if (word + 7 <= length && StartsWithKeyword(&page[word]) && page[word + 6] <= kLastKeywordFollower) {
      page[word + 5] = kNoBreakSpace;
    }
    i = word;
  }
}

std::optional<size_t> SplitVolume(TTextBuffers& buffers, size_t position,
                                  TChapterTable& chapters, const TSplitSettings& settings) {
  return TVolumeCutter(buffers, position, chapters, settings).Run();
}

}  // namespace book
