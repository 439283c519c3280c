#include "adjust/qualifier_fit.h"

#include <algorithm>
#include <cmath>

namespace {

// Below this chroma a sample's hue is noise.
constexpr float HUE_CHROMA = 0.02f;
constexpr float RANGE_MARGIN = 0.12f;
constexpr float HUE_MARGIN = 6.0f;
constexpr double PI = 3.14159265358979323846;

float wrap360(float h) {
  float w = std::fmod(h, 360.0f);
  if (w < 0.0f) w += 360.0f;
  return w >= 360.0f ? 0.0f : w;
}

// The difference folded into -180..180.
float fold180(float d) {
  float w = std::fmod(d, 360.0f);
  if (w > 180.0f) w -= 360.0f;
  if (w < -180.0f) w += 360.0f;
  return w;
}

float hue_width_of(float reach) { return std::min(std::max(reach + HUE_MARGIN, 8.0f), 179.0f); }

// The widest hue difference of the coloured samples from `hue`, or `start` when larger.
float widest_from(const std::vector<LchSample>& samples, float hue, float start) {
  float half = start;
  for (const LchSample& s : samples)
    if (s.c >= HUE_CHROMA) half = std::max(half, std::fabs(fold180(s.h - hue)));
  return half;
}

// Lows and highs stretched over the samples and given their margins, within 0..1.
void stretch_ranges(Qualifier& q, const std::vector<LchSample>& samples, std::array<float, 2> chroma,
                    std::array<float, 2> lum) {
  for (const LchSample& s : samples) {
    chroma = {std::min(chroma[0], s.c / 0.3f), std::max(chroma[1], s.c / 0.3f)};
    lum = {std::min(lum[0], s.l), std::max(lum[1], s.l)};
  }
  q.chroma = {std::max(chroma[0] - RANGE_MARGIN, 0.0f), std::min(chroma[1] + RANGE_MARGIN, 1.0f)};
  q.lum = {std::max(lum[0] - RANGE_MARGIN, 0.0f), std::min(lum[1] + RANGE_MARGIN, 1.0f)};
}

}  // namespace

Qualifier qualifier_from_samples(const std::vector<LchSample>& samples) {
  Qualifier q;
  q.on = true;
  if (samples.empty()) return q;
  double sum_c = 0, sin_sum = 0, cos_sum = 0;
  for (const LchSample& s : samples) {
    sum_c += s.c;
    const double w = std::max(s.c, 1e-4f), r = static_cast<double>(s.h) * PI / 180.0;
    sin_sum += w * std::sin(r);
    cos_sum += w * std::cos(r);
  }
  q.hue = wrap360(static_cast<float>(std::atan2(sin_sum, cos_sum) * 180.0 / PI));
  const float mean_c = static_cast<float>(sum_c / static_cast<double>(samples.size()));
  q.hue_width = mean_c >= HUE_CHROMA ? hue_width_of(widest_from(samples, q.hue, 0.0f)) : 180.0f;
  const float inf = INFINITY;
  stretch_ranges(q, samples, {inf, -inf}, {inf, -inf});
  return q;
}

void qualifier_add_samples(Qualifier& out, const std::vector<LchSample>& samples) {
  if (!out.on) {
    out = qualifier_from_samples(samples);
    return;
  }
  const Qualifier q = out;
  if (q.hue_width < 180.0f) {
    const float e = std::max(q.hue_width - HUE_MARGIN, 0.0f);
    std::vector<float> hues = {wrap360(q.hue - e), wrap360(q.hue + e)};
    for (const LchSample& s : samples)
      if (s.c >= HUE_CHROMA) hues.push_back(wrap360(s.h));
    std::sort(hues.begin(), hues.end());
    // The largest gap between neighbours (the wrap-around gap first, so it wins a tie); the arc that leaves it
    // out covers every hue.
    float gap = hues.front() + 360.0f - hues.back();
    size_t after = 0;
    for (size_t i = 1; i < hues.size(); ++i)
      if (hues[i] - hues[i - 1] > gap) gap = hues[i] - hues[i - 1], after = i;
    const float half = (360.0f - gap) / 2.0f;
    out.hue = wrap360(hues[after] + half);
    const float reach = widest_from(samples, out.hue, std::min(half, 180.0f));
    out.hue_width = hue_width_of(reach);
  }
  // The ranges without their margins, stretched over the samples.
  stretch_ranges(out, samples, {q.chroma[0] + RANGE_MARGIN, q.chroma[1] - RANGE_MARGIN},
                 {q.lum[0] + RANGE_MARGIN, q.lum[1] - RANGE_MARGIN});
}

