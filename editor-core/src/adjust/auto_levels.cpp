/*
 * Finds where the tones of a photo begin and end and stretches one level to match. Each sample is
 * reduced to a low and a high value, rank_value picks the 0.1 % and 99.9 % ranks from them, and
 * these become the new black and white. The result starts as a copy of the current levels, so
 * every early return hands those back with changed still false.
 */
#include "adjust/auto_levels.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace curves {

namespace {

float clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }

// The value of rank round(q * (n - 1)), halves away from zero, in ascending order (n > 0).
float rank_value(std::vector<float>& v, double q) {
  const size_t r = static_cast<size_t>(std::llround(q * double(v.size() - 1)));
  std::nth_element(v.begin(), v.begin() + std::ptrdiff_t(r), v.end());
  return v[r];
}

}  // namespace

AutoLevels auto_levels(const Levels& current, const std::vector<Vec3>& samples, Mode mode) {
  AutoLevels out{current, false, {}};
  if (mode == Mode::Cmyk) return out;
  const size_t target = mode == Mode::Lab ? 1 : 0;
  std::vector<float> lows, highs;
  lows.reserve(samples.size());
  highs.reserve(samples.size());
  for (const Vec3& s : samples) {
    float low, high;
    if (mode == Mode::Rgb) {
      float c[3];
      // The master sits at index 0, so the channel levels are at 1 to 3; measuring after them
      // makes the master fit what they put out.
      for (int i = 0; i < 3; ++i) c[i] = apply_level(current.levels[size_t(i) + 1], clamp01(s[i]));
      low = std::min({c[0], c[1], c[2]});
      high = std::max({c[0], c[1], c[2]});
    } else {
      low = high = clamp01(s[0]);
    }
    if (!std::isfinite(low) || !std::isfinite(high)) continue;
    lows.push_back(low);
    highs.push_back(high);
  }
  // Nothing measured (an all-transparent input): no rank to take.
  const size_t n = lows.size();
  if (n == 0) return out;
  float b = rank_value(lows, 0.001);
  const size_t at_black = size_t(std::count_if(lows.begin(), lows.end(), [b](float v) { return v <= b; }));
  // Many equal samples at the rank would clip together: if 1 % of them sit at 0.1, black moves
  // down to about 0.099 and keeps them.
  if (double(at_black) / double(n) > 0.002) b = std::max(b - 1.0f / 1024.0f, 0.0f);
  float w = rank_value(highs, 0.999);
  const size_t at_white = size_t(std::count_if(highs.begin(), highs.end(), [w](float v) { return v >= w; }));
  if (double(at_white) / double(n) > 0.002) w = std::min(w + 1.0f / 1024.0f, 1.0f);
  const Level& was = current.levels[target];
  if (w - b < 0.05f) return out;
  // Less than half an 8-bit step at both ends counts as no change.
  if (std::fabs(b - was.black) < 0.5f / 255.0f && std::fabs(w - was.white) < 0.5f / 255.0f) return out;
  Level l = was;
  l.black = std::isfinite(b) ? std::clamp(b, 0.0f, 253.0f / 255.0f) : 0.0f;
  l.white = std::clamp(w, l.black + 2.0f / 255.0f, 1.0f);
  l.gamma = std::isfinite(l.gamma) ? std::clamp(l.gamma, 0.1f, 9.99f) : 1.0f;
  l.out_black = std::isfinite(l.out_black) ? clamp01(l.out_black) : 0.0f;
  l.out_white = std::isfinite(l.out_white) ? clamp01(l.out_white) : 1.0f;
  out.levels.levels[target] = l;
  out.changed = true;
  out.clip = levels_clip_counts(out.levels, samples, mode);
  return out;
}

}  // namespace curves
