// The input stage against the whole run: a generated 4 MB UTF-8 text book
// and a 4 MB FB2 book (sections, paragraphs, a note), each read by the stage
// alone (bytes in memory to cp1251 text) and converted end to end.
//
//   bench_input --template FILE [--size BYTES] [--reps N]
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include "app/core/BookRun.h"
#include "app/input/BookInput.h"
#include "bench/BenchTiming.h"

namespace fs = std::filesystem;

namespace {

// Keeps the log lines in memory, so the measured runs print nothing; main shows them only when a
// conversion fails.
class TQuietLog : public book::TRunLog {
 public:
  void Clear() override { lines.clear(); }
  void AddLine(const std::string& utf8) override { lines.push_back(utf8); }
  std::vector<std::string> lines;
};

// Paragraphs of Russian words (UTF-8), about size bytes; every fortieth a
// chapter. paragraph wraps each paragraph's text, heading each heading's.
template <class P, class H>
std::string MakeBook(size_t size, P&& paragraph, H&& heading) {
  static const char* const kWords[] = {
      "книга", "страница", "сказал", "она", "он", "и", "в", "не", "на", "дом", "город", "утро",
      "вечер", "дорога", "письмо", "вдруг", "тихо", "долго", "потом", "снова", "окно", "свет",
      "река", "человек", "время", "слово", "рука", "глаза", "ответил", "«да»", "—", "ёлка"};
  // The fixed seed and plain modulo instead of a library distribution give the same words on every
  // run, so timings can be compared. The generator is local, so both books start from the same
  // sequence of paragraphs and differ mainly in markup.
  std::mt19937 random(2026);
  std::string text;
  int chapter = 1;
  // The size is counted in UTF-8 bytes, two for a Cyrillic letter, and tested only between
  // paragraphs, so the result may run over by one paragraph and its heading.
  while (text.size() < size) {
    // A chance of one in forty before each paragraph, not a strict count. The paragraph always
    // follows, so no chapter is left empty.
    if (random() % 40 == 0) text += heading("Глава " + std::to_string(chapter++));
    std::string p;
    // 2 to 7 sentences of 4 to 15 words each, so a paragraph has between 8 and 105 words.
    const int sentences = 2 + static_cast<int>(random() % 6);
    for (int s = 0; s < sentences; ++s) {
      const int words = 4 + static_cast<int>(random() % 12);
      for (int w = 0; w < words; ++w) p += std::string(kWords[random() % std::size(kWords)]) + (w + 1 < words ? " " : ". ");
    }
    text += paragraph(p);
  }
  return text;
}

// The stream is a temporary that closes at the end of the statement, so the file is complete
// before a conversion opens it. Binary mode keeps the line ends as generated.
void Write(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

[[noreturn]] void Usage() {
  std::fprintf(stderr, "usage: bench_input --template FILE [--size BYTES] [--reps N]\n");
  std::exit(2);
}

}  // namespace

int main(int argc, char** argv) {
  std::string templatePath;
  size_t size = 4'000'000;
  int reps = 5;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Every option takes a value, so a last argument standing alone is a usage error; this also
    // keeps each argv[++i] below in range.
    if (i + 1 >= argc) Usage();
    if (arg == "--template") templatePath = argv[++i];
    else if (arg == "--size") size = std::stoul(argv[++i]);
    else if (arg == "--reps") reps = std::stoi(argv[++i]);
    else Usage();
  }
  if (templatePath.empty() || !fs::exists(templatePath)) Usage();
  templatePath = fs::absolute(templatePath).string();

  const fs::path work = fs::temp_directory_path() / ("zandora-bench-input-" + std::to_string(getpid()));
  fs::create_directories(work);
  const std::string text = MakeBook(
      size, [](const std::string& p) { return "  " + p + "\r\n"; },
      [](const std::string& h) { return "\r\n\r\n" + h + "\r\n"; });
  // The opening part leaves one section open. Each generated heading closes the section before it
  // and opens its own, and the closing part ends the last one, so the tags balance however many
  // chapters there are.
  std::string fb2 = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<FictionBook><description><title-info>"
                    "<book-title>Книга</book-title></title-info></description><body><section><title><p>Начало</p></title>";
  fb2 += MakeBook(
      size - fb2.size() - 200, [](const std::string& p) { return "<p>" + p + "<a type=\"note\">1</a></p>\n"; },
      [](const std::string& h) { return "</section><section><title><p>" + h + "</p></title>\n"; });
  fb2 += "</section></body><body name=\"notes\"><section><title><p>1</p></title><p>Примечание.</p></section></body></FictionBook>\n";

  bench::PrintHeader();
  for (const auto& [name, bytes] : {std::pair{std::string("book.txt"), text}, std::pair{std::string("book.fb2"), fb2}}) {
    const fs::path source = work / name;
    Write(source, bytes);
    // Copied before the timing starts, so the stage figure holds no disk reading and no copying of
    // the book.
    const std::vector<uint8_t> raw(bytes.begin(), bytes.end());
    size_t textSize = 0;
    const bench::TTimes stage = bench::Measure(reps, [&] {
      textSize = bookinput::ConvertBook(raw, name, {}).Text.size();
    });

    book::TBookBuilder builder;
    TQuietLog log;
    book::TBookSettings settings;
    settings.SourcePath = source.string();
    settings.BookName = "bench";
    settings.TemplatePath = templatePath;
    settings.WorkDir = (work / "run").string();
    bool converted = true;
    // After a failed repetition the && skips the later conversions, so their times would mean
    // nothing; the check below returns before any row is printed. The second callable provides an
    // empty run folder and stays outside the conversion's own callable.
    const bench::TTimes whole = bench::Measure(
        reps, [&] { converted = converted && builder.ConvertBook(settings, log) == book::TRunStatus::rsDone; },
        [&] { fs::remove_all(work / "run"); fs::create_directories(work / "run"); });
    if (!converted) {
      std::fprintf(stderr, "the conversion of %s failed:\n", name.c_str());
      for (const std::string& line : log.lines) std::fprintf(stderr, "  %s\n", line.c_str());
      return 1;
    }
    char note[96];
    std::snprintf(note, sizeof note, "%zu bytes in, %zu bytes of cp1251 text", bytes.size(), textSize);
    bench::PrintRow(name + ": whole run", whole, note);
    // Two separately measured medians are compared: 50 ms for the stage against 200 ms for the run
    // prints 25.0 %.
    std::snprintf(note, sizeof note, "%.1f %% of the whole run (medians)", 100.0 * stage.MedianMs / whole.MedianMs);
    bench::PrintRow(name + ": input stage alone", stage, note);
  }
  fs::remove_all(work);
  return 0;
}
