// The log of a run is one view of its events: TLogWriter writes the Russian
// lines the window, the command line and the page show, as Line events, and
// passes every event on, so that every front end prints the same words and
// none learns anything from them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "app/core/run/RunEvents.h"

namespace book {

// The first words of the line that says why a run failed, and of the line
// that says it was cancelled.
inline constexpr std::string_view kErrorLinePrefix = "Ошибка: ";
inline constexpr std::string_view kCancelLinePrefix = "Отменено: ";

// The line a volume in place is logged with (with the classic tab in exact
// mode), and the line of its size (outside exact mode).
std::string VolumeMadeLine(const std::string& name, bool exact);
std::string VolumeSizeLine(uint64_t jarSize, int pages);

// The line that ends a run that did not finish.
std::string ErrorLine(const TRunError& error);

class TLogWriter : public TRunEvents {
 public:
  // exact: the classic log (no size lines, the classic header).
  TLogWriter(TRunEvents& next, bool exact) : Next_(next), Exact_(exact) {}

  void BookStarted(size_t book, const std::string& sourcePath) override;
  void NameSettled(size_t book, const std::string& name) override;
  void BookRead(size_t book, const std::string& fileName, const std::vector<std::string>& notes) override;
  void Line(size_t book, const std::string& utf8) override;
  void Warning(size_t book, TWarningKind kind, const std::string& utf8) override;
  void Progress(size_t book, uint64_t done, uint64_t total, int volume) override;
  void VolumePacked(size_t book, int volume) override;
  void VolumeMade(size_t book, const TVolumeMade& volume) override;
  void BookDone(size_t book, const TBookResult& result) override;

 private:
  TRunEvents& Next_;
  bool Exact_;
};

}  // namespace book
