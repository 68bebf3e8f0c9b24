// The zlib floor of a conversion: the page files of a volume deflated at
// level 9 in the archiver's chunks, in memory, with nothing else done, on
// one thread and on a given number of threads (each file by one thread, as
// the archiver's workers take them). Prints the fastest of the repetitions
// in milliseconds for each, and the deflated bytes.
//
//   bench_floor FOLDER THREADS REPS
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "archiver/ZipParallel.h"

namespace fs = std::filesystem;

namespace {

std::vector<std::vector<uint8_t>> ReadFiles(const fs::path& folder) {
  std::vector<std::vector<uint8_t>> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    files.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return files;
}

double Deflate(const std::vector<std::vector<uint8_t>>& files, int threads, uint64_t& bytes) {
  std::atomic<size_t> next{0};
  std::atomic<uint64_t> total{0};
  const auto start = std::chrono::steady_clock::now();
  auto work = [&] {
    for (size_t i; (i = next++) < files.size();)
      total += archiver::PrepareEntry(files[i], 9, false).CompressedSize();
  };
  std::vector<std::thread> pool;
  for (int t = 1; t < threads; ++t) pool.emplace_back(work);
  work();
  for (std::thread& thread : pool) thread.join();
  bytes = total;
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: bench_floor FOLDER THREADS REPS\n");
    return 2;
  }
  const auto files = ReadFiles(argv[1]);
  const int threads = std::max(1, std::stoi(argv[2]));
  const int reps = std::max(1, std::stoi(argv[3]));
  double one = 1e300, many = 1e300;
  uint64_t bytes = 0;
  for (int r = 0; r < reps; ++r) {
    one = std::min(one, Deflate(files, 1, bytes));
    many = std::min(many, Deflate(files, threads, bytes));
  }
  std::printf("%.1f %.1f %llu\n", one, many, static_cast<unsigned long long>(bytes));
  return 0;
}
