// A small deterministic source of choices for generated test cases: the
// same seed gives the same cases on every run and every machine.
#pragma once

#include <cstddef>
#include <cstdint>

namespace regexpr::testing {

// A 64-bit linear congruential sequence; Below(n) takes the high bits.
class Random {
 public:
  explicit Random(uint64_t seed) : state_(seed) {}
  uint32_t Below(uint32_t n) {
    state_ = state_ * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<uint32_t>(state_ >> 33) % n;
  }
  bool OneIn(uint32_t n) { return Below(n) == 0; }
  template <size_t N>
  const char* Pick(const char* const (&items)[N]) {
    return items[Below(N)];
  }
  // Never runs out (a fuzzer's input does; see ExpressionGenerator).
  bool Exhausted() const { return false; }

 private:
  uint64_t state_;
};

}  // namespace regexpr::testing
