#pragma once
// A scanned strip of colour negative as a film scanner hands it over: the picture between two rebates of
// unexposed film (the orange mask alone), sprocket holes in the rebates through which the scanner sees its own
// light, and 16-bit samples. The scene holds neutral gray patches and coloured ones of known log exposure.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "film_scene.h"

namespace film_strip {

using Rgb = std::array<float, 3>;

struct Strip {
  film_scene::Film film;               // the stock, its orange mask and the scanner's cast
  Rgb hole{1.0f, 1.0f, 1.0f};          // the scanner's light through a sprocket hole, linear
  bool holes = true;                   // without: rebates of film base only
  bool soft = false;                   // the holes' edges blurred by the scanner's lens: a ring half film, half hole
  float mid = -1.6f;                   // the scene's middle log exposure
  uint64_t width = 1800, height = 1200;
};

// Where the picture lies: between the rebates, top and bottom 12 % of the height.
inline bool in_rebate(const Strip& s, uint64_t y) { return y < s.height * 12 / 100 || y >= s.height - s.height * 12 / 100; }

// Sprocket holes: in each rebate, rounded-off boxes 4 % of the width across, a hole every 8 % of the width,
// centred in the rebate's height.
inline bool in_hole(const Strip& s, uint64_t x, uint64_t y) {
  if (!s.holes || !in_rebate(s, y)) return false;
  const uint64_t band = s.height * 12 / 100;
  const uint64_t yy = y < band ? y : y - (s.height - band);
  if (yy < band / 4 || yy >= band - band / 4) return false;
  const uint64_t pitch = s.width * 8 / 100, hole = s.width * 4 / 100;
  return (x + pitch / 2) % pitch < hole;
}

// Six gray patches, one stop apart around the middle exposure, across the upper half of the picture; below
// them six coloured patches (red, green, blue, yellow, magenta, cyan) at the middle exposure.
inline constexpr int kPatches = 6;
inline Rgb patch_exposure(const Strip& s, int row, int k) {
  if (row == 0) {
    const float t = s.mid + 0.30103f * (float(k) - 2.5f);
    return {t, t, t};
  }
  static constexpr Rgb tilt[kPatches] = {{0.3f, -0.15f, -0.15f}, {-0.15f, 0.3f, -0.15f}, {-0.15f, -0.15f, 0.3f},
                                         {0.15f, 0.15f, -0.3f},  {0.15f, -0.3f, 0.15f},  {-0.3f, 0.15f, 0.15f}};
  return {s.mid + tilt[k][0], s.mid + tilt[k][1], s.mid + tilt[k][2]};
}

// The picture's (row, patch) at a pixel, or row -1 outside the patches (a mid-gray surround).
inline std::pair<int, int> patch_at(const Strip& s, uint64_t x, uint64_t y) {
  const uint64_t top = s.height * 12 / 100, tall = s.height - 2 * top;
  const float u = float(x) / float(s.width), v = float(y - top) / float(tall);
  if (u < 0.05f || u >= 0.95f || v < 0.08f || v >= 0.92f) return {-1, 0};
  const int k = std::min(int((u - 0.05f) / 0.9f * kPatches), kPatches - 1);
  return {v < 0.5f ? 0 : 1, k};
}

inline float quantise16(float v) { return std::round(std::clamp(v, 0.0f, 1.0f) * 65535.0f) / 65535.0f; }

// The stored (sRGB-encoded, 16-bit) value of film of log exposure e; of the film base alone when `base_only`.
inline Rgb stored(const Strip& s, const PreparedScan& p, Rgb e, bool base_only) {
  // Black-and-white film records the light of all colours alike.
  if (p.medium == ScanMedium::Bw) e[0] = e[1] = e[2] = (e[0] + e[1] + e[2]) / 3.0f;
  Rgb out;
  for (int c = 0; c < 3; ++c) {
    const float d = s.film.base[c] + (base_only ? 0.0f : s.film.cast[c] * film_scene::density_for(p, c, e[c]));
    out[c] = quantise16(film_scene::srgb_encode(std::pow(10.0f, -d)));
  }
  return out;
}

inline RasterRgbaF32 frame(const Strip& s) {
  const auto p = film_scene::curves_of(s.film.stock);
  std::vector<RgbaF32> px(s.width * s.height);
  const Rgb surround = stored(s, *p, {s.mid, s.mid, s.mid}, false);
  Rgb patches[2][kPatches];
  for (int r = 0; r < 2; ++r)
    for (int k = 0; k < kPatches; ++k) patches[r][k] = stored(s, *p, patch_exposure(s, r, k), false);
  const Rgb base = stored(s, *p, {}, true);
  Rgb hole;
  for (int c = 0; c < 3; ++c) hole[c] = quantise16(film_scene::srgb_encode(s.hole[c]));
  for (uint64_t y = 0; y < s.height; ++y)
    for (uint64_t x = 0; x < s.width; ++x) {
      Rgb v;
      if (in_hole(s, x, y)) v = hole;
      else if (s.soft && in_rebate(s, y) &&
               (in_hole(s, x + 1, y) || in_hole(s, x > 0 ? x - 1 : 0, y) || in_hole(s, x, y + 1) ||
                in_hole(s, x, y > 0 ? y - 1 : 0))) {
        // Light of the hole and of the film beside it, mixed as light.
        for (int c = 0; c < 3; ++c) {
          const float film = std::pow(10.0f, -s.film.base[c]);
          v[c] = quantise16(film_scene::srgb_encode(0.5f * (film + s.hole[c])));
        }
      } else if (in_rebate(s, y)) v = base;
      else {
        const auto [row, k] = patch_at(s, x, y);
        v = row < 0 ? surround : patches[row][k];
      }
      px[y * s.width + x] = {v[0], v[1], v[2], 1.0f};
    }
  return film_scene::from_pixels(s.width, s.height, px);
}

// The stored values of the patches, gray row first.
inline std::vector<Rgb> patch_values(const Strip& s, int row) {
  const auto p = film_scene::curves_of(s.film.stock);
  std::vector<Rgb> out;
  for (int k = 0; k < kPatches; ++k) out.push_back(stored(s, *p, patch_exposure(s, row, k), false));
  return out;
}

}  // namespace film_strip
