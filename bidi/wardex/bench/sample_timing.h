// Timing of single operations in wardex's benchmarks: the time since a start
// in microseconds, and the median of such samples.
#pragma once

#include <algorithm>
#include <chrono>
#include <vector>

namespace wardex::bench {

using Clock = std::chrono::steady_clock;

inline double Median(std::vector<double>& samples) {
  if (samples.empty()) return 0;
  std::nth_element(samples.begin(), samples.begin() + samples.size() / 2, samples.end());
  return samples[samples.size() / 2];
}

inline double Micros(Clock::time_point from) {
  return std::chrono::duration<double, std::micro>(Clock::now() - from).count();
}

}  // namespace wardex::bench
