// A book's text as the steps that write it (headings, lines, empty lines,
// pictures), held until what they depend on is known: the pictures an FB2
// book keeps at its end, the notes that tell a note link from another.
// Written out, the steps give exactly what TTextWriter gives for the same
// calls; the lines' text is folded and in cp1251 as soon as it is planned.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "app/input/Cp1251.h"
#include "app/input/TextWriter.h"

namespace bookinput {

class TTextPlan : public TTextSink {
 public:
  explicit TTextPlan(const std::atomic<bool>* cancel = nullptr) { Encoder_.SetCancel(cancel); }

  // As TTextWriter's.
  void Heading(std::string_view utf8) override;
  void Paragraph(std::string_view utf8) override { Line(utf8, true); }
  using TTextSink::Line;
  void Line(std::string_view utf8, bool indent) override;
  void Blank() override;
  // A picture named by href, written where it stands if it is found then.
  void Image(std::string_view href);
  void Picture(std::string_view href) override { Image(href); }
  // A picture that waits for the next FlushImages, as the pictures inside
  // a paragraph wait for its end.
  void PendImage(std::string_view href);
  void FlushImages();

  // A place for steps planned later; returns its number for Into.
  size_t Later();
  // Steps go into that place from now on (Into(kMain): the end again).
  static constexpr size_t kMain = 0;
  void Into(size_t place) { Place_ = place; }

  // The steps of other after the steps so far, where steps go now.
  void Append(TTextPlan&& other);
  // Every picture's href replaced by what name gives for it.
  void NameImages(const std::function<std::string(std::string_view href)>& name);

  // Characters cp1251 lacks, so far.
  size_t Replaced() const { return Encoder_.Replaced() + AppendedReplaced_; }

  // The text: the steps in order, a place's steps where it stands. picture
  // gives the file name of the picture an href names, empty when there is
  // none (and pictures waiting at the end are dropped, as a writer drops
  // them).
  std::vector<uint8_t> Write(const std::function<std::string(std::string_view href)>& picture) const;

 private:
  enum class TKind : uint8_t { kHeading, kLine, kIndentedLine, kBlank, kImage, kPend, kFlush, kPlace };
  struct TStep {
    TKind Kind;
    uint32_t Chunk = 0;  // of Contents_
    size_t Offset = 0;   // into the chunk, or a place's number
    size_t Length = 0;
  };
  // Steps are added only to places of this plan's own, whose shifts are 0.
  void Add(TKind kind, size_t offset = 0, size_t length = 0) { Places_[Place_].Steps.push_back({kind, 0, offset, length}); }
  // Appends the folded cp1251 form of utf8 to the plan's own chunk; false
  // when it holds no text.
  bool Encoded(std::string_view utf8, size_t& offset, size_t& length);
  // A place's steps, and what their chunks and places are counted from: a
  // plan appended keeps its own numbers, its places taken over whole.
  struct TPlace {
    std::vector<TStep> Steps;
    uint32_t ChunkShift = 0;
    size_t PlaceShift = 0;
  };
  std::string_view Content(const TStep& step, uint32_t chunkShift) const {
    const uint32_t chunk = step.Chunk + chunkShift;
    const std::string& text = chunk == 0 ? Content_ : Appended_[chunk - 1];
    return std::string_view(text).substr(step.Offset, step.Length);
  }

  // The text of the steps: the plan's own (chunk 0), and that of the plans
  // appended, taken over whole (chunks 1, 2, ...).
  std::string Content_;
  std::vector<std::string> Appended_;
  std::vector<TPlace> Places_{1};
  size_t Place_ = kMain;
  TCp1251Encoder Encoder_;
  size_t AppendedReplaced_ = 0;
};

}  // namespace bookinput
