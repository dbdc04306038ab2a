// A small fixed-seed generator for the benchmarks' inputs, so that every run
// makes the same data.
#pragma once

#include <cstddef>
#include <cstdint>

namespace mirn::bench {

class Random {
 public:
  std::uint32_t next() {
    state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<std::uint32_t>(state_ >> 33);
  }
  std::size_t below(std::size_t n) { return next() % n; }
  bool chance(unsigned percent) { return below(100) < percent; }

 private:
  std::uint64_t state_ = 0x6d69726eULL;
};

}  // namespace mirn::bench
