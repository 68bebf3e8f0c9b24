#include "app/input/MarkupBudget.h"

#include <cstring>
#include <string_view>

#include "app/input/BookInput.h"
#include "app/input/InputCancel.h"

namespace bookinput {
namespace {

// What libxml2's tree costs per element with its text, measured on a book
// of tiny paragraphs (254 bytes), rounded up; and the room every document
// has whatever its size.
constexpr uint64_t kBytesPerNode = 128;
constexpr uint64_t kBaseRoom = uint64_t{64} << 20;
constexpr size_t kCancelStride = size_t{1} << 20;

// The document's characters as numbers, whatever their width and order;
// only their ASCII values matter here.
template <size_t Width, bool BigEndian>
class TUnits {
 public:
  explicit TUnits(std::span<const uint8_t> bytes) : Bytes_(bytes), Size_(bytes.size() / Width) {}
  size_t Size() const { return Size_; }
  uint32_t At(size_t i) const {
    const uint8_t* p = Bytes_.data() + i * Width;
    uint32_t value = 0;
    for (size_t k = 0; k < Width; ++k) value |= static_cast<uint32_t>(p[BigEndian ? Width - 1 - k : k]) << (8 * k);
    return value;
  }
  // The first i at or after from where pattern (ASCII) begins, or Size().
  size_t Find(size_t from, std::string_view pattern) const {
    if constexpr (Width == 1) {
      const std::string_view text(reinterpret_cast<const char*>(Bytes_.data()), Size_);
      const size_t at = text.find(pattern, from);
      return at == std::string_view::npos ? Size_ : at;
    } else {
      for (size_t i = from; i + pattern.size() <= Size_; ++i) {
        size_t k = 0;
        while (k < pattern.size() && At(i + k) == static_cast<uint8_t>(pattern[k])) ++k;
        if (k == pattern.size()) return i;
      }
      return Size_;
    }
  }

 private:
  std::span<const uint8_t> Bytes_;
  size_t Size_;
};

bool IsSpace(uint32_t c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool IsNameStart(uint32_t c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':' || c >= 0x80;
}
uint32_t Lower(uint32_t c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; }

template <class TText>
class TScan {
 public:
  TScan(const TText& text, const std::string& what, TMarkupBudget& budget, const std::atomic<bool>* cancel, bool html)
      : Text_(text), What_(what), Budget_(budget), Cancel_(cancel), Html_(html), Limit_(budget.Nodes) {}

  void Run() {
    const size_t n = Text_.Size();
    for (size_t i = Text_.Find(0, "<"); i < n; i = Text_.Find(i, "<")) {
      Tick(i);
      ++i;
      if (i >= n) break;
      const uint32_t c = Text_.At(i);
      if (c == '!') {
        i = SkipDeclaration(i + 1);
      } else if (c == '?') {
        i = Past(i + 1, "?>");
      } else if (IsNameStart(c)) {
        i = StartTag(i);
      }
      // An end tag or a stray '<' holds nothing to count.
    }
  }

 private:
  void Tick(size_t at) {
    if (at < NextCheck_) return;
    CheckInputCancel(Cancel_);
    NextCheck_ = at + kCancelStride;
  }

  void Spend() {
    if (Budget_.Nodes == 0) {
      throw EBookInputError(What_ + ": слишком много элементов разметки и атрибутов для файла такого размера (больше " +
                            std::to_string(Limit_) + "); такие файлы не читаются");
    }
    --Budget_.Nodes;
  }

  size_t Past(size_t from, std::string_view end) const {
    const size_t at = Text_.Find(from, end);
    return at >= Text_.Size() ? at : at + end.size();
  }

  // <!-- -->, <![CDATA[ ]]>, or a declaration such as the doctype, whose
  // internal subset may hold '>' of its own.
  size_t SkipDeclaration(size_t i) {
    if (Text_.Find(i, "--") == i) return Past(i + 2, "-->");
    if (Text_.Find(i, "[CDATA[") == i) return Past(i + 7, "]]>");
    int depth = 0;
    uint32_t quote = 0;
    for (; i < Text_.Size(); ++i) {
      Tick(i);
      const uint32_t c = Text_.At(i);
      if (quote) {
        if (c == quote) quote = 0;
      } else if (c == '"' || c == '\'') {
        quote = c;
      } else if (c == '[') {
        ++depth;
      } else if (c == ']') {
        --depth;
      } else if (c == '>' && depth <= 0) {
        return i + 1;
      }
    }
    return i;
  }

  size_t StartTag(size_t i) {
    Spend();
    // The name, lower-cased, as far as it tells a raw text element.
    std::string name;
    for (; i < Text_.Size(); ++i) {
      const uint32_t c = Text_.At(i);
      if (IsSpace(c) || c == '/' || c == '>') break;
      if (name.size() < 8) name.push_back(static_cast<char>(Lower(c) < 0x80 ? Lower(c) : '?'));
    }
    uint64_t attributes = 0;
    bool afterGap = false;
    uint32_t quote = 0;
    for (; i < Text_.Size(); ++i) {
      Tick(i);
      const uint32_t c = Text_.At(i);
      if (quote) {
        if (c == quote) {
          quote = 0;
          afterGap = true;  // a value's end parts it from the next name
        }
        continue;
      }
      if (c == '>') break;
      if (c == '"' || c == '\'') {
        quote = c;
      } else if (IsSpace(c)) {
        afterGap = true;
        continue;
      } else if (afterGap && IsNameStart(c)) {
        if (++attributes > kMaxAttributesPerElement) {
          throw EBookInputError(What_ + ": у элемента <" + name + "> больше " +
                                std::to_string(kMaxAttributesPerElement) + " атрибутов; такие файлы не читаются");
        }
        Spend();
      }
      afterGap = false;
    }
    // HTML's scripts and styles are raw text, where '<' starts nothing.
    if (Html_ && i < Text_.Size() && (name == "script" || name == "style")) {
      const std::string end = "</" + name;
      for (size_t at = Text_.Find(i, "</"); at < Text_.Size(); at = Text_.Find(at + 2, "</")) {
        Tick(at);
        size_t k = 0;
        while (k < end.size() && at + k < Text_.Size() && Lower(Text_.At(at + k)) == static_cast<uint8_t>(end[k])) ++k;
        if (k == end.size()) return at;
      }
      return Text_.Size();
    }
    return i;
  }

  const TText& Text_;
  const std::string& What_;
  TMarkupBudget& Budget_;
  const std::atomic<bool>* Cancel_;
  bool Html_;
  uint64_t Limit_;
  size_t NextCheck_ = 0;
};

template <size_t Width, bool BigEndian>
void ScanAs(std::span<const uint8_t> bytes, const std::string& what, TMarkupBudget& budget,
            const std::atomic<bool>* cancel, bool html) {
  const TUnits<Width, BigEndian> text(bytes);
  TScan<TUnits<Width, BigEndian>>(text, what, budget, cancel, html).Run();
}

}  // namespace

TMarkupBudget MarkupBudgetFor(uint64_t documentBytes) { return {(documentBytes + kBaseRoom) / kBytesPerNode}; }

void SpendMarkupBudget(std::span<const uint8_t> bytes, const std::string& what, TMarkupBudget& budget,
                       const std::atomic<bool>* cancel, bool html) {
  const auto starts = [&bytes](std::initializer_list<uint8_t> head) {
    return bytes.size() >= head.size() && std::memcmp(bytes.data(), head.begin(), head.size()) == 0;
  };
  // The width and order the parser will find: the byte order mark, or the
  // first character '<' (or a blank) in its wide forms.
  if (starts({0xFF, 0xFE, 0, 0}) || starts({'<', 0, 0, 0})) return ScanAs<4, false>(bytes, what, budget, cancel, html);
  if (starts({0, 0, 0xFE, 0xFF}) || starts({0, 0, 0, '<'})) return ScanAs<4, true>(bytes, what, budget, cancel, html);
  if (starts({0xFF, 0xFE}) || (bytes.size() >= 2 && bytes[1] == 0 && bytes[0] != 0))
    return ScanAs<2, false>(bytes, what, budget, cancel, html);
  if (starts({0xFE, 0xFF}) || (bytes.size() >= 2 && bytes[0] == 0 && bytes[1] != 0))
    return ScanAs<2, true>(bytes, what, budget, cancel, html);
  ScanAs<1, false>(bytes, what, budget, cancel, html);
}

}  // namespace bookinput
