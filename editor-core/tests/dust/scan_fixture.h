#pragma once
// A synthetic film scan with an infrared plane: a smooth colour scene, specks and a hair that block the
// infrared and darken the colour image at a known shift, and a known leak of the red density into the plane.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

struct TestScan {
  uint64_t w = 0, h = 0;
  std::vector<std::array<float, 3>> clean, dusty;
  std::vector<uint16_t> infrared;
  std::vector<uint8_t> defect;  // 1 where the colour image was darkened
};

inline TestScan make_test_scan(uint64_t w, uint64_t h, int shift_x, int shift_y, float leak, uint32_t seed = 11) {
  TestScan s;
  s.w = w;
  s.h = h;
  const uint64_t n = w * h;
  s.clean.resize(n);
  for (uint64_t y = 0; y < h; ++y)
    for (uint64_t x = 0; x < w; ++x) {
      const float fx = static_cast<float>(x) / w, fy = static_cast<float>(y) / h;
      // Red sweeps from deep to bright so the leak has densities to be measured on.
      s.clean[y * w + x] = {0.03f + 0.85f * fx * (0.6f + 0.4f * fy), 0.2f + 0.3f * std::sin(3.0f * fy + 1.0f) * fx + 0.2f,
                            0.35f + 0.15f * std::cos(2.0f * fx + 3.0f * fy)};
    }
  // Infrared blockage: specks and a hair, in infrared positions.
  std::vector<float> block(n, 0.0f);
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> ux(20.0f, static_cast<float>(w) - 20.0f), uy(20.0f, static_cast<float>(h) - 20.0f);
  for (int k = 0; k < 12; ++k) {
    const float cx = ux(rng), cy = uy(rng), r = 1.5f + static_cast<float>(k % 3);
    for (uint64_t y = 0; y < h; ++y)
      for (uint64_t x = 0; x < w; ++x)
        if (std::hypot(x + 0.5f - cx, y + 0.5f - cy) <= r) block[y * w + x] = 0.85f;
  }
  for (uint64_t x = w / 4; x < 3 * w / 4; ++x) {
    const float yc = static_cast<float>(h) * 0.3f + 12.0f * std::sin(static_cast<float>(x) * 0.05f);
    for (uint64_t y = 0; y < h; ++y)
      if (std::fabs(y + 0.5f - yc) <= 1.0f) block[y * w + x] = 0.7f;
  }
  s.dusty = s.clean;
  s.defect.assign(n, 0);
  for (uint64_t y = 0; y < h; ++y)
    for (uint64_t x = 0; x < w; ++x) {
      if (block[y * w + x] == 0) continue;
      const int64_t tx = static_cast<int64_t>(x) + shift_x, ty = static_cast<int64_t>(y) + shift_y;
      if (tx < 0 || ty < 0 || tx >= static_cast<int64_t>(w) || ty >= static_cast<int64_t>(h)) continue;
      const uint64_t i = static_cast<uint64_t>(ty) * w + static_cast<uint64_t>(tx);
      for (float& c : s.dusty[i]) c *= 1.0f - block[y * w + x];
      s.defect[i] = 1;
    }
  std::normal_distribution<float> noise(0.0f, 0.004f);
  s.infrared.resize(n);
  for (uint64_t i = 0; i < n; ++i) {
    const float red_density = -std::log10(std::max(s.dusty[i][0], 0.0001f));
    const float t = (0.9f + noise(rng)) * (1.0f - block[i]) * std::pow(10.0f, -leak * red_density);
    s.infrared[i] = static_cast<uint16_t>(std::clamp(t, 0.0f, 1.0f) * 65535.0f + 0.5f);
  }
  return s;
}
