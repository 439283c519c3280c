/*
 * Turns a row of scene RGB into 16-bit sensor samples. expose_row converts each pixel to camera
 * colour, scales it by the exposure and passes it to sample, which adds the noise and quantises.
 * Randomness comes only from the seed, mode and pixel position, so rows can be made in any order
 * with the same result.
 */
#include "sensor.h"

#include <algorithm>
#include <cmath>

#include "sample_random.h"

namespace synth {

Sensor::Sensor(const Exposure& e)
    : e_(e), colour_(camera_colour()), gain_(sensor_gain(e.iso)), read_noise_(read_noise_dn(e.iso)) {}

uint16_t Sensor::sample(double signal, uint64_t key) const {
  SampleRandom rng(key);
  const double electrons = static_cast<double>(poisson(rng, signal * gain_));
  const double dn = electrons / gain_ + read_noise_ * normal(rng) + BLACK;
  // Clamping at WHITE comes before the full-range stretch, so a clipped sample lands exactly on
  // 65535 and expose_row still counts it.
  double raw = std::clamp(std::nearbyint(dn), 0.0, static_cast<double>(WHITE));
  if (e_.full_range) raw = std::clamp(std::nearbyint((raw - BLACK) * (65535.0 / (WHITE - BLACK))), 0.0, 65535.0);
  return static_cast<uint16_t>(raw);
}

uint64_t Sensor::expose_row(const float* rgb, int width, int y, uint8_t* out) const {
  const float scale = static_cast<float>(std::ldexp(EXPOSURE * (WHITE - BLACK), e_.ev));
  const auto& m = colour_.rgb_to_cam;
  const uint64_t row_key =
      mix64(mix64(static_cast<uint64_t>(e_.seed) * 2 + (e_.linear ? 1 : 0)) + static_cast<uint64_t>(y));
  const int top = white();
  uint64_t clipped = 0;
  auto put = [&](uint16_t v) {
    clipped += v == top;
    *out++ = static_cast<uint8_t>(v & 0xFF);
    *out++ = static_cast<uint8_t>(v >> 8);
  };
  for (int x = 0; x < width; ++x) {
    const float* p = rgb + 3 * x;
    float cam[3];
    for (int c = 0; c < 3; ++c) cam[c] = std::max(0.0f, m[c * 3] * p[0] + m[c * 3 + 1] * p[1] + m[c * 3 + 2] * p[2]);
    const uint64_t key = mix64(row_key + static_cast<uint64_t>(x) * 3);
    if (e_.linear) {
      for (int c = 0; c < 3; ++c) put(sample(static_cast<double>(cam[c] * scale), key + static_cast<uint64_t>(c)));
    } else {
      // RGGB from the frame's origin.
      const int c = (y & 1) + (x & 1);
      put(sample(static_cast<double>(cam[c] * scale), key));
    }
  }
  return clipped;
}

}  // namespace synth
