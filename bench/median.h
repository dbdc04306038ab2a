// The median wall time of repeated runs, for the in-process benchmarks.
#pragma once

#include <algorithm>
#include <chrono>
#include <vector>

namespace mirn::bench {

template <class F>
double median_ms(int runs, F&& f) {
  using Clock = std::chrono::steady_clock;
  std::vector<double> ms;
  for (int i = 0; i < runs; ++i) {
    const auto t = Clock::now();
    f();
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t).count());
  }
  std::sort(ms.begin(), ms.end());
  return ms[ms.size() / 2];
}

}  // namespace mirn::bench
