#include "app/input/TextPlan.h"

#include <algorithm>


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
  const size_t contentShift = Content_.size();
  const size_t placeShift = Places_.size() - 1;
  Content_.append(other.Content_);
  AppendedReplaced_ += other.Replaced();
  const auto moved = [&](TStep step) {
    if (step.Kind == TKind::kPlace) {
      step.Offset += placeShift;
    } else {
      step.Offset += contentShift;
    }
    return step;
  };
  for (size_t place = 1; place < other.Places_.size(); ++place) {
    Places_.emplace_back();
    for (const TStep& step : other.Places_[place]) Places_.back().push_back(moved(step));
  }
  for (const TStep& step : other.Places_[kMain]) Places_[Place_].push_back(moved(step));
  other = TTextPlan();
}

void TTextPlan::NameImages(const std::function<std::string(std::string_view href)>& name) {
  for (std::vector<TStep>& place : Places_) {
    for (TStep& step : place) {
      if (step.Kind != TKind::kImage && step.Kind != TKind::kPend) continue;
      const std::string named = name(std::string_view(Content_).substr(step.Offset, step.Length));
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
  explicit TPlanWriter(std::string& text) : Text_(text) {}
  void Begin(int blankLines) {
    if (Text_.empty()) {
      Pending_ = 0;
      return;
    }
    const int wanted = std::max(Pending_, blankLines);
    for (int i = 0; i < wanted; ++i) Text_.append("\r\n");
    Pending_ = 0;
  }
  void Heading(std::string_view cp1251) {
    Begin(2);
    Text_.append(cp1251);
    Text_.append("\r\n");
    Pending_ = 1;
  }
  void Line(std::string_view cp1251, bool indent) {
    Begin(std::min(Pending_, 1));
    if (indent) Text_.append("  ");
    Text_.append(cp1251);
    Text_.append("\r\n");
  }
  void Blank() { Pending_ = 1; }
  void Picture(std::string_view name) {
    Begin(std::min(Pending_, 1));
    Text_.append("[[");
    Text_.append(name);
    Text_.append("]]\r\n");
  }

 private:
  std::string& Text_;
  int Pending_ = 0;
};

}  // namespace

std::string TTextPlan::Write(const std::function<std::string(std::string_view href)>& picture) const {
  std::string text;
  size_t planned = Content_.size();
  for (const std::vector<TStep>& place : Places_) planned += place.size() * 4;
  text.reserve(planned);
  TPlanWriter writer(text);
  std::vector<std::string_view> pending;
  const auto image = [&](std::string_view href) {
    if (const std::string name = picture(href); !name.empty()) writer.Picture(name);
  };
  // Places are written where they stand: a stack of where each stopped.
  std::vector<std::pair<size_t, size_t>> stack{{kMain, 0}};
  while (!stack.empty()) {
    auto& [place, next] = stack.back();
    if (next == Places_[place].size()) {
      stack.pop_back();
      continue;
    }
    const TStep& step = Places_[place][next++];
    const std::string_view content(Content_.data() + (step.Kind == TKind::kPlace ? 0 : step.Offset),
                                   step.Kind == TKind::kPlace ? 0 : step.Length);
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
      case TKind::kPlace: stack.emplace_back(step.Offset, 0); break;
    }
  }
  return text;
}

}  // namespace bookinput
