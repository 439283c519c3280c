#pragma once
// The fill's fixed-seed generator: SplitMix64's output function seeds a xorshift64 state (shifts 13, 7, 17),
// so every level, pass and band draws the same numbers on any number of threads.
#include <cstdint>

namespace inpaint {

inline constexpr uint64_t SEED_K = 0xD6E8FEB86659FD93ull;

inline uint64_t mix64(uint64_t z) {
  z += 0x9E3779B97F4A7C15ull;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

struct Xorshift {
  uint64_t state;
  explicit Xorshift(uint64_t seed) : state(mix64(seed) | 1) {}
  uint64_t next() {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  }
  uint64_t below(uint64_t n) { return next() % n; }
};

}  // namespace inpaint
