// The archiver as a benchmark subject.
//
//   bench_archiver add ARCHIVE FOLDER
//     makes a new archive of every file in FOLDER at the highest level (one
//     process per run, so that it can be timed beside other archivers);
//   bench_archiver commit BASE FOLDER NAME REPS
//     REPS times: copies the archive BASE (not timed), then adds FOLDER/NAME
//     to the copy (timed: Open, AddByMask, Close). A NAME already in BASE is
//     replaced in place, which parks every entry behind it in the tail file;
//     a new NAME is a pure append. Prints the fastest and the median time.
#include <cstdio>
#include <filesystem>
#include <string>

#include "archiver/ZipArchiver.h"
#include "bench/BenchTiming.h"

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kFiles = 0x2F;  // read-only, hidden, system, archive, normal

void Add(const std::string& archive, const std::string& folder, const std::string& mask) {
  archiver::TZipArchiver zip;
  zip.SetFileName(archive);
  zip.SetCompressionLevel(archiver::TZipCompressionLevel::clMax);
  zip.Open();
  zip.SetBaseDir(fs::absolute(folder).string());
  zip.AddByMask(mask, kFiles, std::string());
  zip.Close();
}

int Usage() {
  std::fprintf(stderr,
               "usage: bench_archiver add ARCHIVE FOLDER\n"
               "       bench_archiver commit BASE FOLDER NAME REPS\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  const std::string mode = argv[1];
  try {
    if (mode == "add" && argc == 4) {
      fs::remove(argv[2]);
      Add(fs::absolute(argv[2]).string(), argv[3], "*.*");
      return 0;
    }
    if (mode == "commit" && argc == 6) {
      const fs::path base = argv[2];
      const fs::path copy = fs::path(base).concat(".work");
      const std::string name = argv[4];
      const int reps = std::stoi(argv[5]);
      const bench::TTimes t = bench::Measure(
          reps, [&] { Add(fs::absolute(copy).string(), argv[3], name); },
          [&] { fs::copy_file(base, copy, fs::copy_options::overwrite_existing); });
      std::printf("%.1f %.1f %ju\n", t.MinMs, t.MedianMs, static_cast<uintmax_t>(fs::file_size(copy)));
      fs::remove(copy);
      return 0;
    }
  } catch (const std::exception& error) {
    std::fprintf(stderr, "bench_archiver: %s\n", error.what());
    return 1;
  }
  return Usage();
}
