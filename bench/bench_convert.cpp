// Converts a generated 2.5 MB cp1251 book end to end and sets the time
// against its parts: the text work alone (normalising and paging), the
// archiver packing the page files into a copy of the template, and zlib
// alone deflating the same page files at level 9.
//
//   bench_convert --template FILE [--size BYTES] [--reps N]
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include "app/core/BookRun.h"
#include "app/core/pages/Paging.h"
#include "app/core/prepare/PrepareText.h"
#include "archiver/ZipArchiver.h"
#include "bench/BenchTiming.h"
#include "platform/CodePage.h"

namespace fs = std::filesystem;

namespace {

// A book of about size bytes: sentences of Russian words in paragraphs,
// with a chapter heading after two empty lines now and then.
std::string MakeBook(size_t size) {
  static const char* const kWords[] = {
      "книга", "страница", "сказал", "она", "он", "и", "в", "не", "на", "дом", "город",
      "утро", "вечер", "дорога", "письмо", "вдруг", "тихо", "долго", "потом", "снова",
      "окно", "свет", "река", "человек", "время", "слово", "рука", "глаза", "ответил"};
  // The seed is fixed and the draws use plain remainders, not library distributions, so the same
  // size gives the same book on each run and timings can be compared.
  std::mt19937 random(2026);
  std::string text;
  int chapter = 1;
  while (text.size() < size) {
    if (random() % 40 == 0) text += "\r\n\r\nГлава " + std::to_string(chapter++) + "\r\n";
    std::string paragraph = "  ";
    // Gives 2 to 7 sentences, and below 4 to 15 words in each: a remainder of 11 gives 4 + 11 =
    // 15.
    const int sentences = 2 + static_cast<int>(random() % 6);
    for (int s = 0; s < sentences; ++s) {
      const int words = 4 + static_cast<int>(random() % 12);
      for (int w = 0; w < words; ++w) {
        std::string word = kWords[random() % std::size(kWords)];
        // The word is turned into ANSI and back because the upper-casing works on ANSI text while
        // the paragraph is still being put together in UTF-8. The whole word becomes capitals, not
        // just its first letter.
        if (w == 0) word = platform::AnsiToUtf8(platform::AnsiUpperCase(platform::Utf8ToAnsi(word)));
        paragraph += word + (w + 1 < words ? " " : ". ");
      }
    }
    text += platform::Utf8ToAnsi(paragraph) + "\r\n";
  }
  // The loop stops only after a complete paragraph and so may overshoot; the cut gives the exact
  // size asked for, even in the middle of a word.
  text.resize(size);
  return text;
}

// A file that cannot be opened gives an empty vector, with no error raised.
std::vector<uint8_t> ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Collects the builder's messages without printing them; main shows them only when a conversion
// fails.
class TQuietLog : public book::TRunLog {
 public:
  void Clear() override { lines.clear(); }
  void AddLine(const std::string& utf8) override { lines.push_back(utf8); }
  std::vector<std::string> lines;
};

// Raw Deflate at level 9 as the archiver configures zlib; gives the size.
size_t Deflate9(const std::vector<uint8_t>& input, std::vector<uint8_t>& output) {
  // Zeroed allocator fields make zlib use its default memory functions.
  z_stream z{};
  // Negative window bits leave out the zlib header and checksum trailer, which is the form ZIP
  // entries hold.
  deflateInit2(&z, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  // The bound depends on the settings of the stream, so it is asked for after the initialisation.
  // With that much room a single deflate call with Z_FINISH can take the whole input.
  output.resize(deflateBound(&z, input.size()));
  z.next_in = const_cast<Bytef*>(input.data());
  z.avail_in = static_cast<uInt>(input.size());
  z.next_out = output.data();
  z.avail_out = static_cast<uInt>(output.size());
  deflate(&z, Z_FINISH);
  const size_t produced = z.total_out;
  deflateEnd(&z);
  return produced;
}

[[noreturn]] void Usage() {
  std::fprintf(stderr, "usage: bench_convert --template FILE [--size BYTES] [--reps N]\n");
  std::exit(2);
}

}  // namespace

// Runs the four measurements in a fixed order: the archiver and zlib passes read the page files
// that the text pass leaves in the pages folder, and the shares are worked out against the
// end-to-end time.
int main(int argc, char** argv) {
  std::string templatePath;
  size_t size = 2'500'000;
  int reps = 5;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Each option takes a value, so an option in last place leads to the usage text.
    if (i + 1 >= argc) Usage();
    if (arg == "--template") templatePath = argv[++i];
    else if (arg == "--size") size = std::stoul(argv[++i]);
    else if (arg == "--reps") reps = std::stoi(argv[++i]);
    else Usage();
  }
  if (templatePath.empty() || !fs::exists(templatePath)) Usage();
  templatePath = fs::absolute(templatePath).string();

  // The process id keeps benches running at the same time out of each other's folders.
  const fs::path work = fs::temp_directory_path() / ("zandora-bench-" + std::to_string(getpid()));
  fs::create_directories(work);
  const fs::path source = work / "book.txt";
  {
    const std::string book = MakeBook(size);
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the builder reads it. The enclosing block then frees the book's memory ahead of the
    // timing.
    std::ofstream(source, std::ios::binary).write(book.data(), static_cast<std::streamsize>(book.size()));
  }

  // End to end, as the command line runs it.
  book::TBookBuilder builder;
  TQuietLog log;
  book::TBookSettings settings;
  settings.SourcePath = source.string();
  settings.BookName = "bench";
  settings.TemplatePath = templatePath;
  settings.WorkDir = (work / "run").string();
  // Once a repetition fails, the && below skips the remaining conversions, so the times mean
  // nothing and are dropped in favour of the log.
  bool converted = true;
  const bench::TTimes whole = bench::Measure(
      reps, [&] { converted = converted && builder.ConvertBook(settings, log) == book::TRunStatus::rsDone; },
      [&] { fs::remove_all(work / "run"); fs::create_directories(work / "run"); });
  if (!converted) {
    std::fprintf(stderr, "the conversion failed:\n");
    for (const std::string& line : log.lines) std::fprintf(stderr, "  %s\n", line.c_str());
    return 1;
  }
  const auto jarSize = fs::file_size(work / "run" / "Midlets" / "bench.jar");

  // The text work alone: normalise and cut one volume into a folder.
  const fs::path pages = work / "pages";
  book::TTextBuffers buffers;
  book::TChapterTable chapters;
  const std::vector<uint8_t> raw = ReadFile(source);
  const bench::TTimes text = bench::Measure(
      reps,
      [&] {
        // The text is normalised inside TextBuf itself, so each repetition has to start from the
        // raw bytes again.
        buffers.TextBuf.assign(raw.begin(), raw.end());
        // The extra byte leaves a zero after the text: 2,500,000 bytes of book need at least
        // 2,500,001 of buffer. Short books are padded with zeros up to the minimum size.
        buffers.TextBuf.resize(std::max(raw.size() + 1, book::kMinBufferSize), 0);
        buffers.WorkBuf.resize(book::kMinBufferSize);
        book::PrepareText(buffers);
        book::TSplitSettings split;
        split.TempDir = pages.string();
        // One call from position 0 with the returned position ignored: text beyond the first
        // volume is not cut, and the later passes do not see it either.
        book::SplitVolume(buffers, 0, chapters, split);
      },
      [&] { fs::remove_all(pages); fs::create_directories(pages); });

  // The archiver packing those files into a copy of the template.
  const fs::path jar = work / "pack.jar";
  const bench::TTimes pack = bench::Measure(
      reps,
      [&] {
        // The archiver changes the jar in place, so every repetition needs a fresh copy, and the
        // copying counts towards this row.
        fs::copy_file(templatePath, jar, fs::copy_options::overwrite_existing);
        archiver::TZipArchiver zip;
        zip.SetFileName(jar.string());
        zip.Options().SetOEMFileNames(true);
        zip.Options().SetFlushBuffers(true);
        zip.SetCompressionLevel(archiver::TZipCompressionLevel::clMax);
        zip.Open();
        zip.SetBaseDir(pages.string());
        zip.AddByMask("*.*", 0x2F, std::string());
        zip.Close();
      },
      [&] { fs::remove(jar); });

  // zlib alone on the same bytes, already in memory.
  std::vector<std::vector<uint8_t>> files;
  // Counts the index file along with the pages, as everything in the folder is packed.
  size_t pageBytes = 0;
  for (const auto& entry : fs::directory_iterator(pages)) {
    files.push_back(ReadFile(entry.path()));
    pageBytes += files.back().size();
  }
  size_t deflated = 0;
  std::vector<uint8_t> out;
  const bench::TTimes zlib9 = bench::Measure(reps, [&] {
    // Reset in each repetition, or the total would grow with the number of repetitions.
    deflated = 0;
    for (const auto& f : files) deflated += Deflate9(f, out);
  });

  std::printf("book %zu bytes; %zu page and index files, %zu bytes; deflated %zu bytes; jar %ju bytes; %d reps\n\n",
              size, files.size(), pageBytes, deflated, static_cast<uintmax_t>(jarSize), reps);
  bench::PrintHeader();
  auto share = [&](const bench::TTimes& t) {
    char note[64];
    // Compares medians: 50 ms against a whole run of 200 ms prints 25 %. The rows overlap, since
    // packing includes compressing the same files, so the shares are not meant to add up to 100.
    std::snprintf(note, sizeof note, "%.0f %% of the whole run", 100.0 * t.MedianMs / whole.MedianMs);
    return std::string(note);
  };
  bench::PrintRow("ConvertBook, end to end", whole);
  bench::PrintRow("PrepareText + SplitVolume (page files)", text, share(text));
  bench::PrintRow("archiver: template copy + AddByMask + Close", pack, share(pack));
  bench::PrintRow("zlib alone: raw Deflate level 9, in memory", zlib9, share(zlib9));
  fs::remove_all(work);
  return 0;
}
