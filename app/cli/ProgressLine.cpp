#include "app/cli/ProgressLine.h"

#include <algorithm>

#include "platform/Terminal.h"
#include "platform/Utf8.h"

namespace cli {
namespace {

// Back to the line's start, and erasing what is left of it: the line is
// drawn over itself, and a shorter text leaves nothing of a longer one.
constexpr std::string_view kReturn = "\r";
constexpr std::string_view kEraseToEnd = "\x1b[K";

// Characters, not bytes: a Cyrillic letter takes two bytes and one column.
int Columns(std::string_view text) { return static_cast<int>(platform::Utf8Chars(text)); }

// The first n (at least one) characters of text.
std::string FirstCharacters(std::string_view text, int n) {
  return std::string(platform::FirstUtf8Chars(text, static_cast<size_t>(n)));
}

std::string Bar(int percent, int width) {
  const int filled = percent * width / 100;
  return "[" + std::string(static_cast<size_t>(filled), '#') + std::string(static_cast<size_t>(width - filled), '.') +
         "]";
}

}  // namespace

TProgressLine::TProgressLine(bool enabled, int columns, TWrite write, TClock clock, bool escapes)
    : enabled_(enabled),
      escapes_(escapes),
      columns_(std::max(columns, 2)),
      write_(std::move(write)),
      clock_(std::move(clock)) {}

std::string TProgressLine::Frame(const std::string& book, int index, int count, int volume, int percent,
                                 int columns) {
  const int room = std::max(columns - 1, 1);
  const std::string prefix =
      count > 1 ? "книга " + std::to_string(index + 1) + " из " + std::to_string(count) + ": " : std::string();
  const int shown = std::clamp(percent, 0, 100);
  auto tail = [&](int barWidth) {
    if (percent < 0) return std::string(": подготовка…");
    std::string text = ", том " + std::to_string(volume);
    if (barWidth > 0) text += " " + Bar(shown, barWidth);
    return text + " " + std::to_string(shown) + "%";
  };
  // The bar narrows first, then the book's name is cut, then the bar goes.
  for (int barWidth : {20, 10, 0}) {
    const std::string end = tail(barWidth);
    const int fixed = Columns(prefix) + Columns(end) + 2;  // the quotes
    const int nameRoom = room - fixed;
    if (Columns(book) <= nameRoom) return prefix + "«" + book + "»" + end;
    if (nameRoom >= 2 && barWidth == 0) {
      return prefix + "«" + FirstCharacters(book, nameRoom - 1) + "…»" + end;
    }
  }
  return FirstCharacters(prefix + "«" + book + "»" + tail(0), room);
}

void TProgressLine::StartBook(const std::string& book, int index, int count) {
  book_ = book;
  index_ = index;
  count_ = count;
  volume_ = 0;
  percent_ = -1;
  Draw();
}

void TProgressLine::Update(uint64_t done, uint64_t total, int volume) {
  const int percent = total == 0 ? 100 : static_cast<int>(std::min(done, total) * 100 / total);
  if (percent == percent_ && volume == volume_ && shown_) return;
  percent_ = percent;
  volume_ = volume;
  Draw();
}

void TProgressLine::Draw() {
  if (!enabled_) return;
  const auto now = clock_();
  if (drawnOnce_ && now - lastDraw_ < kInterval) return;
  lastDraw_ = now;
  drawnOnce_ = true;
  shown_ = true;
  write_(Drawn(Frame(book_, index_, count_, volume_, percent_, columns_)));
}

std::string TProgressLine::Drawn(const std::string& text) {
  std::string line = std::string(kReturn) + text;
  if (escapes_) return line + std::string(kEraseToEnd);
  const int width = Columns(text);
  if (width < shownColumns_) line += std::string(static_cast<size_t>(shownColumns_ - width), ' ');
  // A wiped line is left with the cursor at its start, where the log's next
  // line begins.
  if (text.empty()) line += kReturn;
  shownColumns_ = width;
  return line;
}

void TProgressLine::Clear() {
  if (!enabled_ || !shown_) return;
  shown_ = false;
  write_(Drawn(""));
}

bool ErrorStreamIsTerminal() { return platform::ErrorIsTerminal(); }

int ErrorStreamColumns() { return platform::ErrorColumns(); }

}  // namespace cli
