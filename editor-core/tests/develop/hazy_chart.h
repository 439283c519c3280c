#pragma once
// A landscape for the haze view, in linear light: a blue sky over distant hills behind thick haze, a meadow near
// the camera with almost none, and three gray chart patches (light, mid, dark) standing in the meadow.
#include <array>
#include <cstdint>
#include <random>
#include <vector>

namespace hazy_chart {

using Rgb = std::array<float, 3>;

inline constexpr Rgb SKY_LOW = {0.60f, 0.66f, 0.80f}, SKY_TOP = {0.35f, 0.45f, 0.70f};
inline constexpr float GRAYS[3] = {0.55f, 0.18f, 0.05f};

// A part of the frame, in fractions of its width and height.
struct Area {
  const char* what;
  float x0, x1, y0, y1;
};
// The sky, the hills (they hold 70 % haze), the meadow and each patch, clear of their edges.
inline constexpr Area AREAS[] = {{"sky, high", 0.05f, 0.95f, 0.02f, 0.10f},     {"sky, low", 0.05f, 0.95f, 0.30f, 0.37f},
                                 {"hills", 0.05f, 0.95f, 0.42f, 0.58f},         {"meadow", 0.80f, 0.95f, 0.70f, 0.90f},
                                 {"light gray patch", 0.11f, 0.26f, 0.72f, 0.88f}, {"mid gray patch", 0.36f, 0.51f, 0.72f, 0.88f},
                                 {"dark gray patch", 0.61f, 0.76f, 0.72f, 0.88f}};

inline std::vector<Rgb> frame(uint64_t w, uint64_t h) {
  const uint64_t horizon = h * 2 / 5, meadow = h * 3 / 5;
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> texture(0.6f, 1.4f);
  std::vector<Rgb> px(w * h);
  for (uint64_t y = 0; y < h; ++y)
    for (uint64_t x = 0; x < w; ++x) {
      Rgb& p = px[y * w + x];
      if (y < horizon) {
        const float t = (static_cast<float>(y) + 0.5f) / static_cast<float>(horizon);
        for (int c = 0; c < 3; ++c) p[c] = SKY_TOP[c] + (SKY_LOW[c] - SKY_TOP[c]) * t;
        continue;
      }
      const float tex = texture(rng);
      const bool hills = y < meadow;
      const Rgb ground = hills ? Rgb{0.10f * tex, 0.16f * tex, 0.12f * tex} : Rgb{0.06f * tex, 0.14f * tex, 0.03f * tex};
      const float t = hills ? 0.3f : 0.95f;  // what of the ground's light comes through the haze
      for (int c = 0; c < 3; ++c) p[c] = ground[c] * t + SKY_LOW[c] * (1 - t);
    }
  for (int k = 0; k < 3; ++k)
    for (uint64_t y = h * 7 / 10; y < h * 9 / 10; ++y)
      for (uint64_t x = w / 10 + k * w / 4; x < w / 10 + k * w / 4 + w / 6; ++x) px[y * w + x] = {GRAYS[k], GRAYS[k], GRAYS[k]};
  return px;
}

}  // namespace hazy_chart
