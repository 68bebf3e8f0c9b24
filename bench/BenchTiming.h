// Repeated timing for the benchmark programs: a run is measured several
// times and reported by its fastest and its median time.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace bench {

struct TTimes {
  double MinMs = 0;
  double MedianMs = 0;
};

// Runs prepare (not timed) and then body (timed) reps times.
inline TTimes Measure(int reps, const std::function<void()>& body,
                      const std::function<void()>& prepare = {}) {
  std::vector<double> ms;
  for (int i = 0; i < reps; ++i) {
    if (prepare) prepare();
    const auto start = std::chrono::steady_clock::now();
    body();
    const auto stop = std::chrono::steady_clock::now();
    ms.push_back(std::chrono::duration<double, std::milli>(stop - start).count());
  }
  std::sort(ms.begin(), ms.end());
  return {ms.front(), ms[ms.size() / 2]};
}

// One row of a Markdown table: name, min, median, and an optional note.
inline void PrintRow(const std::string& name, const TTimes& t, const std::string& note = {}) {
  std::printf("| %-44s | %10.1f | %10.1f | %s |\n", name.c_str(), t.MinMs, t.MedianMs, note.c_str());
}

inline void PrintHeader() {
  std::printf("| %-44s | %10s | %10s | %s |\n", "run", "min ms", "median ms", "note");
  std::printf("|%s|%s|%s|%s|\n", std::string(46, '-').c_str(), std::string(12, '-').c_str(),
              std::string(12, '-').c_str(), "---");
}

}  // namespace bench
