#include "app/core/pages/Paging.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

#include "app/core/pack/FileWriter.h"
#include "app/core/pack/ParallelFor.h"
#include "platform/LittleEndian.h"
#include "platform/Path.h"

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
  bool Glued = false; // ... at the page's limit, with a CR of its own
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
    cut.Glued = !isBreak();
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
  bool Glued = false;
};

// A page built on a worker, waiting to be handed on in order: its bytes
// lie in the round's scratch.
struct TBuiltPage {
  size_t Length = 0;
  TChapterTable Chapters;
};

// Room for one page as it is cut, with its marker bytes.
constexpr size_t kPageRoom = kMaxPageFile + 1;

// Pages built at once on several threads: enough for every thread to take
// several, few enough that a round's scratch (a megabyte) is a small part
// of a small book.
constexpr size_t kPagesPerRound = 128;

// The pages of one volume cut from the normalised text.
class TVolumeCutter {
 public:
  TVolumeCutter(TTextBuffers& buffers, size_t position, int pageLimit, TPageSink& sink, int threads,
                std::shared_ptr<const void> textOwner)
      : Sink_(sink), Threads_(std::max(threads, 1)), Owner_(std::move(textOwner)) {
    std::vector<uint8_t>& text = buffers.TextBuf;
    Text_ = text.data();
    Position_ = std::min(position, text.size());
    TextEnd_ = text.size();
    if (Position_ < TextEnd_) {
      const void* zero = std::memchr(Text_ + Position_, 0, TextEnd_ - Position_);
      if (zero) TextEnd_ = static_cast<size_t>(static_cast<const uint8_t*>(zero) - Text_);
    }
    // The page needs room for the marker bytes behind the full page.
    if (buffers.WorkBuf.size() < kPageRoom) buffers.WorkBuf.resize(kPageRoom);
    Page_ = buffers.WorkBuf.data();
    Placed_ = Position_;
    if (Owner_) Laid_ = text.data();
    PageLimit_ = pageLimit <= 0 ? std::numeric_limits<int>::max() : std::min(pageLimit, kMaxPagesPerVolume);
  }

  std::optional<size_t> Run() {
    int pageNumber = 1;  // of the next page handed on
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
      plan.Glued = cut.Glued;
      Position_ = cut.Next;
      if (!cut.Full || pageNumber + static_cast<int>(round.size()) - 1 >= PageLimit_) {
        VolumeFull_ = cut.Full;
        plan.Last = true;
        plan.Seam = false;
        plan.Glued = false;
        done = true;
      }
      if (Threads_ == 1) {
        if (plan.Last) EndLastPage(Page_, length);
        length = static_cast<size_t>(std::remove(Page_, Page_ + length, kLF) - Page_);
        Chapters_.ChapterCount = 0;
        FindChapters(std::span<uint8_t>(Page_, length), pageNumber, Chapters_);
        HandOver(pageNumber++, plan, Page_, length, Chapters_);
        round.clear();
      } else if (done || round.size() == kPagesPerRound) {
        BuildRound(round, pageNumber);
        pageNumber += static_cast<int>(round.size());
        round.clear();
      }
    }
    --pageNumber;
    Sink_.VolumeEnd(pageNumber);
    if (VolumeFull_) return Position_;
    return std::nullopt;
  }

 private:
  // Builds the round's pages on every thread (each page cut again from
  // where the plan starts it, its LF bytes removed and its chapters found)
  // in one scratch buffer kept from round to round, then hands them on in
  // order.
  void BuildRound(const std::vector<TPagePlan>& round, int firstNumber) {
    Built_.resize(round.size());
    if (Scratch_.size() < round.size() * kPageRoom) Scratch_.resize(round.size() * kPageRoom);
    ParallelFor(round.size(), Threads_, [&](size_t k) {
      const TPagePlan& plan = round[k];
      uint8_t* bytes = Scratch_.data() + k * kPageRoom;
      size_t length = 0;
      CutOnePage(Text_, TextEnd_, plan.Start, bytes, length);
      if (plan.Last) EndLastPage(bytes, length);
      length = static_cast<size_t>(std::remove(bytes, bytes + length, kLF) - bytes);
      Built_[k].Length = length;
      Built_[k].Chapters.ChapterCount = 0;
      FindChapters(std::span<uint8_t>(bytes, length), firstNumber + static_cast<int>(k), Built_[k].Chapters);
    });
    // Every page of the round is read from the text by now.
    for (size_t k = 0; k < round.size(); ++k) {
      HandOver(firstNumber + static_cast<int>(k), round[k], Scratch_.data() + k * kPageRoom, Built_[k].Length,
               Built_[k].Chapters);
    }
  }

  void HandOver(int pageNumber, const TPagePlan& plan, const uint8_t* bytes, size_t length,
                const TChapterTable& chapters) {
    TPage page;
    page.Number = pageNumber;
    page.Bytes = std::span<const uint8_t>(bytes, length);
    if (Owner_) {
      // Laid over text the cut has read: everything below Position_ is, and
      // the pages laid before lie below Placed_.
      if (Placed_ + length <= Position_) {
        std::memcpy(Laid_ + Placed_, bytes, length);
        page.Bytes = std::span<const uint8_t>(Laid_ + Placed_, length);
        page.Keep = Owner_;
        Placed_ += length;
      } else {
        auto own = std::make_shared<const std::vector<uint8_t>>(bytes, bytes + length);
        page.Bytes = std::span<const uint8_t>(*own);
        page.Keep = std::move(own);
      }
    }
    page.Chapters = std::span<const TChapterEntry>(chapters.Chapters.data(), static_cast<size_t>(chapters.ChapterCount));
    page.Seam = plan.Seam;
    page.Glued = plan.Seam && plan.Glued;
    page.Last = plan.Last;
    page.Final = plan.Last && !VolumeFull_;
    page.Position = plan.Next;
    Sink_.Page(page);
  }

  TPageSink& Sink_;
  int Threads_ = 1;
  std::shared_ptr<const void> Owner_;  // set: pages are laid into the text
  uint8_t* Laid_ = nullptr;            // the text, where pages are laid
  size_t Placed_ = 0;                  // the end of the pages laid so far
  TUnfilledBytes Scratch_;             // a round's pages
  std::vector<TBuiltPage> Built_;
  TChapterTable Chapters_;  // of the page in hand on one thread
  const uint8_t* Text_ = nullptr;
  size_t TextEnd_ = 0;
  size_t Position_ = 0;
  uint8_t* Page_ = nullptr;
  int PageLimit_ = kMaxPagesPerVolume;
  bool VolumeFull_ = false;  // the volume ended at its page limit
};

}  // namespace

bool StartsWithKeyword(const uint8_t* at) {
  return std::any_of(std::begin(kKeywords), std::end(kKeywords),
                     [at](const uint8_t(&keyword)[6]) { return std::memcmp(at, keyword, 6) == 0; });
}

void EncodeChapterEntry(const TChapterEntry& entry, uint8_t* out) {
  platform::PutLE16(out, entry.Page);
  platform::PutLE16(out + 2, entry.Offset);
  std::memcpy(out + 4, entry.Title.data(), kChapterTitleSize);
}

void FindChapters(std::span<uint8_t> page, int pageNumber, TChapterTable& chapters) {
  const size_t length = page.size();
  ForEachChapterTitle(page, [&](size_t title) {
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
  });
}

TPageSinks::TPageSinks(std::initializer_list<TPageSink*> sinks) {
  for (TPageSink* sink : sinks)
    if (sink) Sinks_.push_back(sink);
}

void TPageSinks::Page(const TPage& page) {
  for (TPageSink* sink : Sinks_) sink->Page(page);
}

void TPageSinks::VolumeEnd(int pageCount) {
  for (TPageSink* sink : Sinks_) sink->VolumeEnd(pageCount);
}

void ClosePage(std::vector<uint8_t>& page) {
  if (page.empty() || page.back() != kMorePagesMarker) return;
  page.back() = kCR;
  page.push_back(kLastPageMarker);
}

std::vector<uint8_t> VolumeIndex(int pageCount, std::span<const TChapterEntry> entries) {
  const size_t count = std::min(entries.size(), static_cast<size_t>(kMaxChapters));
  std::vector<uint8_t> index(4 + kChapterEntrySize * count);
  platform::PutLE16(index.data(), static_cast<uint16_t>(pageCount));
  platform::PutLE16(index.data() + 2, static_cast<uint16_t>(count));
  for (size_t i = 0; i < count; ++i) EncodeChapterEntry(entries[i], index.data() + 4 + kChapterEntrySize * i);
  return index;
}

std::optional<size_t> CutVolume(TTextBuffers& buffers, size_t position, int pageLimit, TPageSink& sink, int threads,
                                std::shared_ptr<const void> textOwner) {
  return TVolumeCutter(buffers, position, pageLimit, sink, threads, std::move(textOwner)).Run();
}

TPageFiles::TPageFiles(std::string tempDir) : Prefix_(platform::JoinPath(tempDir, "Data")) {}

void TPageFiles::Page(const TPage& page) {
  if (page.Number == 1) Entries_.clear();
  for (const TChapterEntry& entry : page.Chapters) {
    if (Entries_.size() == static_cast<size_t>(kMaxChapters)) break;
    Entries_.push_back(entry);
    Entries_.back().Page = static_cast<uint16_t>(page.Number);
  }
  Path_.assign(Prefix_);
  Path_ += std::to_string(page.Number);
  Path_ += ".txt";
  if (page.Keep)
    WriteBookFile(Path_, archiver::TSharedBytes(page.Keep, page.Bytes.data(), page.Bytes.size()));
  else
    WriteBookFile(Path_, page.Bytes.data(), page.Bytes.size());
}

void TPageFiles::VolumeEnd(int pageCount) {
  Index_ = VolumeIndex(pageCount, Entries_);
  Path_.assign(Prefix_);
  Path_ += "0.txt";
  WriteBookFile(Path_, Index_.data(), Index_.size());
}

std::optional<size_t> SplitVolume(TTextBuffers& buffers, size_t position,
                                  TChapterTable& chapters, const TSplitSettings& settings) {
  // The volume's chapter table, for those who read it (the preview).
  class TTable : public TPageSink {
   public:
    explicit TTable(TChapterTable& table, int* count) : Table_(table), Count_(count) { Table_.ChapterCount = 0; }
    void Page(const TPage& page) override {
      for (const TChapterEntry& entry : page.Chapters) {
        if (Table_.ChapterCount >= kMaxChapters) break;
        Table_.Chapters[static_cast<size_t>(Table_.ChapterCount++)] = entry;
      }
    }
    void VolumeEnd(int pageCount) override {
      if (Count_) *Count_ = pageCount;
    }

   private:
    TChapterTable& Table_;
    int* Count_;
  } table(chapters, settings.PagesWritten);
  TPageFiles files(settings.TempDir);
  TPageSinks sinks{&files, settings.Pages, &table};
  return CutVolume(buffers, position, std::clamp(settings.PageLimit, 1, kMaxPagesPerVolume), sinks);
}

}  // namespace book
