#pragma once
// A linear scene of known radiance over about 14 stops (a ramp across, fine texture, a sun far above every
// exposure, flat patches) and its brackets: each photo is the radiance times its exposure, quantised to 14 bits
// and clipped at full scale, optionally shifted by whole pixels and with an object that moves between photos.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "merge/hdr_merge.h"

namespace hdr_scene {

struct Scene {
  uint64_t width = 0, height = 0;
  std::vector<float> radiance;  // one value a pixel, grey (all three channels alike)
  float at(int64_t x, int64_t y) const {
    x = std::clamp<int64_t>(x, 0, int64_t(width) - 1);
    y = std::clamp<int64_t>(y, 0, int64_t(height) - 1);
    return radiance[uint64_t(y) * width + uint64_t(x)];
  }
};

// Blocks of 12 x 12 pixels at levels spread over -7..+7 stops, with texture of +-0.3 stops; a sun of 2^12 sits in
// a corner and two flat patches (2^-4 and 2^3) lie in the middle rows. Levels come by blocks, not as one ramp
// across the frame, so that a shift cannot pass for a change of exposure.
// The radiance of pixel (x, y) of a w x h scene; large scenes are computed a pixel at a time from it.
inline float radiance_at(uint64_t x, uint64_t y, uint64_t w, uint64_t h) {
  uint64_t block = (x / 12) * 0x9E3779B97F4A7C15ull ^ ((y / 12) + 0x632BE59BD9B4E019ull);
  block = (block ^ (block >> 31)) * 0xBF58476D1CE4E5B9ull;
  block ^= block >> 29;
  const float level = float(block % 1000) / 999.0f;
  float stops = -7.0f + 14.0f * level + 0.3f * std::sin(float(x) * 0.7f) * std::cos(float(y) * 0.45f);
  if (x < w / 8 && y < h / 8) stops = 12.0f;
  if (y > h / 2 && y < h / 2 + h / 8 && x > w / 4 && x < w / 4 + w / 8) stops = -4.0f;
  if (y > h / 2 && y < h / 2 + h / 8 && x > w / 2 && x < w / 2 + w / 8) stops = 3.0f;
  return std::exp2(stops);
}

inline Scene make_scene(uint64_t w, uint64_t h) {
  Scene s{w, h, std::vector<float>(w * h)};
  for (uint64_t y = 0; y < h; ++y)
    for (uint64_t x = 0; x < w; ++x) s.radiance[y * w + x] = radiance_at(x, y, w, h);
  return s;
}

struct Shot {
  float exposure = 1;      // multiplies the radiance; also written as the metadata exposure when `metadata`
  int32_t dx = 0, dy = 0;  // the photo's pixel (x + dx, y + dy) shows the scene's (x, y)
  bool metadata = true;
  // A square of radiance `object` whose left edge is at object_x (none when object_side is 0).
  int64_t object_x = 0, object_y = 0, object_side = 0;
  float object = 0;
};

inline float sample(float v) { return std::min(1.0f, std::round(v * 16383.0f) / 16383.0f); }

inline merge::HdrFrame photograph(const Scene& s, const Shot& shot) {
  merge::HdrFrame f;
  f.width = s.width;
  f.height = s.height;
  f.exposure = shot.metadata ? shot.exposure : 0.0f;
  f.pixels.resize(s.width * s.height);
  for (uint64_t y = 0; y < s.height; ++y)
    for (uint64_t x = 0; x < s.width; ++x) {
      const int64_t sx = int64_t(x) - shot.dx, sy = int64_t(y) - shot.dy;
      float l = s.at(sx, sy);
      if (shot.object_side > 0 && sx >= shot.object_x && sx < shot.object_x + shot.object_side &&
          sy >= shot.object_y && sy < shot.object_y + shot.object_side)
        l = shot.object;
      const float v = sample(l * shot.exposure);
      f.pixels[y * s.width + x] = {v, v, v};
    }
  return f;
}

// Brackets two stops apart around exposure 1/16: the brightest at 2^2 / 16, the darkest at 2^-2 / 16 ...
inline std::vector<merge::HdrFrame> bracket(const Scene& s, std::vector<Shot> shots) {
  std::vector<merge::HdrFrame> out;
  for (const Shot& shot : shots) out.push_back(photograph(s, shot));
  return out;
}

}  // namespace hdr_scene
