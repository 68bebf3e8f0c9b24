#include "app/input/TextPlan.h"

#include <algorithm>
#include <cstring>


namespace bookinput {

bool TTextPlan::Encoded(std::string_view utf8, size_t& offset, size_t& length) {
  offset = Content_.size();
  if (!Encoder_.AppendFolded(utf8, Content_)) return false;
  length = Content_.size() - offset;
  return true;
}

void TTextPlan::Heading(std::string_view utf8) {
  size_t offset, length;
  if (Encoded(utf8, offset, length)) Add(TKind::kHeading, offset, length);
}

void TTextPlan::Line(std::string_view utf8, bool indent) {
  size_t offset, length;
  if (Encoded(utf8, offset, length)) Add(indent ? TKind::kIndentedLine : TKind::kLine, offset, length);
}

void TTextPlan::Blank() { Add(TKind::kBlank); }

void TTextPlan::Image(std::string_view href) {
  Add(TKind::kImage, Content_.size(), href.size());
  Content_.append(href);
}

void TTextPlan::PendImage(std::string_view href) {
  Add(TKind::kPend, Content_.size(), href.size());
  Content_.append(href);
}

void TTextPlan::FlushImages() { Add(TKind::kFlush); }

size_t TTextPlan::Later() {
  Places_.emplace_back();
  const size_t place = Places_.size() - 1;
  Add(TKind::kPlace, place);
  return place;
}

void TTextPlan::Append(TTextPlan&& other) {
  // The other plan's chunks come after this plan's, its places after its,
  // each place moved whole with what its numbers are counted from; its main
  // steps stand in a place of their own where steps go now.
  const auto chunkShift = static_cast<uint32_t>(Appended_.size() + 1);
  const size_t placeShift = Places_.size();
  Appended_.push_back(std::move(other.Content_));
  for (std::string& chunk : other.Appended_) Appended_.push_back(std::move(chunk));
  AppendedReplaced_ += other.Replaced();
  Add(TKind::kPlace, placeShift);
  for (TPlace& place : other.Places_) {
    place.ChunkShift += chunkShift;
    place.PlaceShift += placeShift;
    Places_.push_back(std::move(place));
  }
  other = TTextPlan();
}

void TTextPlan::NameImages(const std::function<std::string(std::string_view href)>& name) {
  for (TPlace& place : Places_) {
    for (TStep& step : place.Steps) {
      if (step.Kind != TKind::kImage && step.Kind != TKind::kPend) continue;
      const std::string named = name(Content(step, place.ChunkShift));
      // The plan's own chunk, whatever the place counts from.
      step.Chunk = 0u - place.ChunkShift;
      step.Offset = Content_.size();
      step.Length = named.size();
      Content_.append(named);
    }
  }
}

namespace {

// TTextWriter's rules for empty lines, on text already in cp1251.
class TPlanWriter {
 public:
  explicit TPlanWriter(std::vector<uint8_t>& text) : Text_(text) {}
  void Begin(int blankLines) {
    if (Text_.empty()) {
      Pending_ = 0;
      return;
    }
    const int wanted = std::max(Pending_, blankLines);
    for (int i = 0; i < wanted; ++i) Put("\r\n");
    Pending_ = 0;
  }
  void Heading(std::string_view cp1251) {
    Begin(2);
    Put(cp1251);
    Put("\r\n");
    Pending_ = 1;
  }
  void Line(std::string_view cp1251, bool indent) {
    Begin(std::min(Pending_, 1));
    if (indent) Put("  ");
    Put(cp1251);
    Put("\r\n");
  }
  void Blank() { Pending_ = 1; }
  void Picture(std::string_view name) {
    Begin(std::min(Pending_, 1));
    Put("[[");
    Put(name);
    Put("]]\r\n");
  }

 private:
  void Put(std::string_view bytes) {
    const size_t at = Text_.size();
    if (at + bytes.size() > Text_.capacity()) Text_.reserve(std::max(Text_.capacity() * 2, at + bytes.size()));
    Text_.resize(at + bytes.size());
    std::memcpy(Text_.data() + at, bytes.data(), bytes.size());
  }

  std::vector<uint8_t>& Text_;
  int Pending_ = 0;
};

}  // namespace

std::vector<uint8_t> TTextPlan::Write(const std::function<std::string(std::string_view href)>& picture) const {
  std::vector<uint8_t> text;
  size_t planned = Content_.size();
  for (const std::string& chunk : Appended_) planned += chunk.size();
  for (const TPlace& place : Places_) planned += place.Steps.size() * 4;
  // Room as well for what the run adds to the text where it lies (at most
  // a soft hyphen for every two letters, a little for the normalisation),
  // so that it can take this vector as it is. Room never written is never
  // touched.
  text.reserve(planned + planned / 2 + planned / 8 + (size_t{64} << 10));
  TPlanWriter writer(text);
  std::vector<std::string_view> pending;
  const auto image = [&](std::string_view href) {
    if (const std::string name = picture(href); !name.empty()) writer.Picture(name);
  };
  // Places are written where they stand: a stack of where each stopped.
  std::vector<std::pair<size_t, size_t>> stack{{kMain, 0}};
  while (!stack.empty()) {
    auto& [place, next] = stack.back();
    const TPlace& here = Places_[place];
    if (next == here.Steps.size()) {
      stack.pop_back();
      continue;
    }
    const TStep& step = here.Steps[next++];
    const std::string_view content = step.Kind == TKind::kPlace ? std::string_view() : Content(step, here.ChunkShift);
    switch (step.Kind) {
      case TKind::kHeading: writer.Heading(content); break;
      case TKind::kLine: writer.Line(content, false); break;
      case TKind::kIndentedLine: writer.Line(content, true); break;
      case TKind::kBlank: writer.Blank(); break;
      case TKind::kImage: image(content); break;
      case TKind::kPend: pending.push_back(content); break;
      case TKind::kFlush:
        for (const std::string_view href : pending) image(href);
        pending.clear();
        break;
      case TKind::kPlace: stack.emplace_back(step.Offset + here.PlaceShift, 0); break;
    }
  }
  return text;
}

}  // namespace bookinput
