#include "develop_gpu/tone_table.h"

#include <algorithm>
#include <cmath>

#include "adjust/film.h"
#include "develop_gpu/pending_steps.h"

namespace develop_gpu {

namespace {

constexpr float TO_WHITE = 2.473931f;  // stops from mid gray to 1.0
constexpr float PIVOT = 1.17f;         // the contrast pivot below mid gray

const Knots& base_knots() {
  static const Knots k = {{-9, -11.2f},  {-7, -9.1f},   {-6, -7.9f},  {-5, -6.4f},  {-4.5f, -5.53f},
                                {-4, -4.65f},  {-3.5f, -3.7f}, {-3, -2.84f}, {-2.5f, -2.0f}, {-2, -1.22f},
                                {-1.5f, -0.45f}, {-1, 0.24f},  {-0.5f, 0.9f}, {0, 1.41f},   {0.5f, 1.79f},
                                {1, 2.08f},    {1.5f, 2.26f},  {2, 2.38f},   {2.5f, 2.44f}, {3, 2.46f},
                                {3.5f, 2.47f}};
  return k;
}

float look_factor(Look l) {
  switch (l) {
    case Look::Neutral: return 0.75f;
    case Look::Standard: return 1.0f;
    case Look::Vivid: return 1.12f;
    case Look::Portrait: return 0.9f;
    case Look::Landscape: return 1.06f;
    case Look::Monochrome: return 1.04f;
  }
  return 1.0f;
}

}  // namespace

std::vector<float> base_tone_table(float k, float shift) {
  std::vector<float> t(TONE_ENTRIES);
  for (size_t i = 0; i < TONE_ENTRIES; ++i) {
    const float x = -16.0f + 20.0f * static_cast<float>(i) / static_cast<float>(TONE_ENTRIES - 1);
    const float f = (x + shift + TO_WHITE + PIVOT) * k - PIVOT;
    float g;
    if (f <= -9) g = f + 9 - 11.2f;  // the deep shadows go on at slope 1
    else if (f >= 3.5f) g = TO_WHITE;
    else g = film::monotone_eval(base_knots(), f);
    t[i] = std::min(0.18f * std::exp2(std::min(g, TO_WHITE)), 1.0f);
  }
  return t;
}

gpu::Result<std::vector<float>> tone_curve_table(const Develop& d) {
  if (d.bw) return fail(not_built("the black-and-white print curve"));
  const float e = std::exp2(std::clamp(d.contrast, -100.0f, 100.0f) / 100.0f * 0.6f);
  return base_tone_table(e * look_factor(d.look), 0);
}

std::vector<float> tone_table_slopes(const std::vector<float>& table) {
  const size_t n = table.size();
  std::vector<float> s(n, 1.0f);
  auto l2 = [](float v) { return std::log2(std::max(v, 1e-9f)); };
  for (size_t j = 0; j < n; ++j) {
    const size_t lo = j - std::min<size_t>(j, 26), hi = std::min(j + 26, n - 1);
    if (lo < hi) s[j] = (l2(table[hi]) - l2(table[lo])) / (static_cast<float>(hi - lo) * 0.009770396f);
  }
  return s;
}

}  // namespace develop_gpu
