// The progress of a run on the terminal: one line on standard error with
// the book, the volume being made and the share done, drawn over itself.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace cli {

class TProgressLine {
 public:
  using TClock = std::function<std::chrono::steady_clock::time_point()>;
  using TWrite = std::function<void(std::string_view)>;

  // Draws nothing at all when enabled is false. columns is the terminal's
  // width; a line never takes the last column, so that it cannot wrap.
  // Without escapes (a console that does not read them) a shorter line
  // wipes what is left of a longer one with blanks.
  TProgressLine(bool enabled, int columns, TWrite write, TClock clock, bool escapes = true);

  // A new book, the index-th (from 0) of count: drawn as being prepared,
  // since reading a large book takes a while before its pages come.
  void StartBook(const std::string& book, int index, int count);
  // done of total bytes while volume is made; drawn at most ten times a
  // second, whatever the rate of the calls.
  void Update(uint64_t done, uint64_t total, int volume);
  // Wipes the line, if one is shown, before anything else is written.
  void Clear();

  bool Enabled() const { return enabled_; }

  // The text of one line: the book in «», the volume, a bar and the
  // percentage, cut to fit into columns - 1 characters (not bytes).
  static std::string Frame(const std::string& book, int index, int count, int volume, int percent,
                           int columns);

  static constexpr std::chrono::milliseconds kInterval{100};

 private:
  void Draw();

  // The line's start, the text, and what wipes the rest of the line.
  std::string Drawn(const std::string& text);

  bool enabled_;
  bool escapes_;
  int columns_;
  int shownColumns_ = 0;  // of the line on the screen, for the blanks
  TWrite write_;
  TClock clock_;
  std::string book_;
  int index_ = 0, count_ = 1, volume_ = 0, percent_ = -1;
  bool shown_ = false;
  bool drawnOnce_ = false;
  std::chrono::steady_clock::time_point lastDraw_{};
};

// Whether standard error is a terminal, and its width in columns (80 when
// it does not tell).
bool ErrorStreamIsTerminal();
int ErrorStreamColumns();

}  // namespace cli
