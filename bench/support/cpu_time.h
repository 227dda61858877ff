// CPU time and repetition helpers the benchmarks share: every ratio they
// print compares figures taken the same way.
#pragma once

#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <utility>
#include <vector>

namespace benchsupport {

// User plus system CPU seconds of this process (RUSAGE_SELF) or of its
// waited-for children (RUSAGE_CHILDREN).
inline double CpuSeconds(int who = RUSAGE_SELF) {
  rusage usage{};
  getrusage(who, &usage);
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

inline double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

struct Timing {
  double wall = 1e30;
  double cpu = 1e30;
};

// The best wall and CPU times of `runs` runs; a failed run ends the benchmark.
template <typename Run>
Timing Best(int runs, Run run) {
  Timing best;
  for (int i = 0; i < runs; ++i) {
    const auto start = std::chrono::steady_clock::now();
    const double cpuStart = CpuSeconds();
    if (!run()) std::exit(1);
    best.cpu = std::min(best.cpu, CpuSeconds() - cpuStart);
    best.wall = std::min(best.wall, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  return best;
}

// The best times of two sides run in turns, `rounds` times each, so a change
// of the machine's load falls on both alike.
template <typename RunA, typename RunB>
std::pair<Timing, Timing> BestInTurns(int rounds, RunA a, RunB b) {
  Timing bestA;
  Timing bestB;
  for (int round = 0; round < rounds; ++round) {
    const Timing ta = Best(1, a);
    const Timing tb = Best(1, b);
    bestA = {std::min(bestA.wall, ta.wall), std::min(bestA.cpu, ta.cpu)};
    bestB = {std::min(bestB.wall, tb.wall), std::min(bestB.cpu, tb.cpu)};
  }
  return {bestA, bestB};
}

// CPU seconds of the calling thread.
inline double ThreadCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// Milliseconds of the thread's CPU per call of each of `calls`: rounds long
// enough to measure, taken in turns so that a change of the machine's load
// falls on every call alike; the median of each call's rounds.
inline std::vector<double> MillisecondsPerCall(const std::vector<std::function<void()>>& calls) {
  constexpr int kRounds = 7;
  std::vector<std::vector<double>> rounds(calls.size());
  for (int round = 0; round < kRounds; ++round) {
    for (std::size_t i = 0; i < calls.size(); ++i) {
      int count = 0;
      const double start = ThreadCpuSeconds();
      double spent = 0;
      do {
        calls[i]();
        ++count;
        spent = ThreadCpuSeconds() - start;
      } while (spent < 0.03);
      rounds[i].push_back(spent * 1000 / count);
    }
  }
  std::vector<double> medians;
  for (const std::vector<double>& times : rounds) medians.push_back(Median(times));
  return medians;
}

}  // namespace benchsupport
