// The benchmarks' generator of pseudo-random corpus bytes: fast, and the same sequence for the
// same seed on every machine, so that every run measures the same data.
#pragma once

#include <cstdint>

namespace kovra {

class Xorshift {
 public:
  explicit Xorshift(std::uint64_t seed) : state_(seed | 1) {}
  std::uint64_t next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 7;
    state_ ^= state_ << 17;
    return state_;
  }

 private:
  std::uint64_t state_;
};

}  // namespace kovra
