#pragma once
// Random numbers keyed by the sample they belong to: every sample of the file draws its noise from a stream of
// its own, so the bytes do not depend on how the rows are shared among threads.
#include <cstdint>

namespace synth {

inline uint64_t mix64(uint64_t z) {
  z += 0x9E3779B97F4A7C15ull;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

class SampleRandom {
 public:
  explicit SampleRandom(uint64_t key) : state_(mix64(key)) {}
  uint64_t next() {
    state_ += 0x9E3779B97F4A7C15ull;
    return mix64(state_);
  }
  // Uniform in [0, 1).
  double uniform() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }

 private:
  uint64_t state_;
};

// Photon counts: Poisson with this mean.
int64_t poisson(SampleRandom& rng, double mean);
// Standard normal.
double normal(SampleRandom& rng);

}  // namespace synth
