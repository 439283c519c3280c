#pragma once
// Scanned film frames made from a known scene: each pixel is what a scanner sees through film exposed to the
// scene, so the tests know the film base, the scene's exposures and the scanner's cast the measurement must find.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "adjust/scan.h"
#include "raster/raster.h"
#include "scan/sample.h"

namespace film_scene {

using Rgb = std::array<float, 3>;

inline float srgb_encode(float v) {
  v = std::clamp(v, 0.0f, 1.0f);
  return v <= 0.0031308f ? 12.92f * v : 1.055f * std::pow(v, 1.0f / 2.4f) - 0.055f;
}

// The density above the film base at which the stock's curves read log exposure e (channel c), found by
// bisection on the conversion's own inverse curve.
inline float density_for(const PreparedScan& p, int c, float e) {
  const std::vector<float>& inv = p.inverse[p.medium == ScanMedium::Bw ? 0 : c];
  float lo = -0.4f, hi = 4.4f;
  const bool rising = inv.back() > inv.front();
  for (int i = 0; i < 60; ++i) {
    const float mid = 0.5f * (lo + hi);
    const float x = scan::lookup(inv, -0.4f, 4.4f, mid);
    if ((x < e) == rising)
      lo = mid;
    else
      hi = mid;
  }
  return 0.5f * (lo + hi);
}

struct Film {
  ScanFilm stock = ScanFilm::Portra400;
  Rgb base{0.220f, 0.647f, 0.867f};  // density of the clear film
  Rgb cast{1, 1, 1};                 // how much more strongly the scanner reads each dye
  bool linear = false;               // the scanner hands linear light (else sRGB-encoded values)
};

// Scene log exposure of channel c at (u, v) in 0..1 of the picture area: a neutral ramp over most of the frame,
// left to right from deep shadow to bright highlight, with a band of coloured patches along the bottom.
inline Rgb scene_exposure(float u, float v, float mid) {
  const float t = mid - 1.3f + 2.4f * u;
  if (v < 0.8f) return {t, t, t};
  // Coloured patches: warm, green, cool, in turn.
  const int k = static_cast<int>(u * 6.0f) % 3;
  const Rgb tilt = k == 0 ? Rgb{0.25f, 0.0f, -0.25f} : k == 1 ? Rgb{-0.15f, 0.2f, -0.15f} : Rgb{-0.25f, 0.0f, 0.25f};
  return {t + tilt[0], t + tilt[1], t + tilt[2]};
}

// The stored value the scanner gives for film exposed to e.
inline Rgb scanned(const Film& f, const PreparedScan& p, const Rgb& e) {
  Rgb out;
  for (int c = 0; c < 3; ++c) {
    const float d = f.base[c] + f.cast[c] * density_for(p, c, e[c]);
    const float t = std::pow(10.0f, -d);
    out[c] = f.linear ? t : srgb_encode(t);
  }
  return out;
}

// The preparation the fixture reads its curves from: the stock with base 0 and no calibration.
inline std::shared_ptr<const PreparedScan> curves_of(ScanFilm stock) {
  Scan s;
  s.film = stock;
  s.linear = true;
  return s.prepare();
}

inline RasterRgbaF32 from_pixels(uint64_t w, uint64_t h, const std::vector<RgbaF32>& px) {
  RasterRgbaF32 r = RasterRgbaF32::filled(w, h, RgbaF32{});
  for (uint64_t y = 0; y < h; ++y)
    for (uint64_t x = 0; x < w; ++x) r.pixel_mut(x, y) = px[y * w + x];
  return r;
}

// A negative of w x h: a clear film edge (unexposed film, the film base alone) around the picture; `mid` is the
// scene's middle log exposure.
inline RasterRgbaF32 negative(const Film& f, uint64_t w, uint64_t h, float mid = -1.6f) {
  const auto p = curves_of(f.stock);
  std::vector<RgbaF32> px(w * h);
  const uint64_t ex = w * 9 / 100, ey = h * 9 / 100;
  for (uint64_t y = 0; y < h; ++y)
    for (uint64_t x = 0; x < w; ++x) {
      Rgb v;
      if (x < ex || x >= w - ex || y < ey || y >= h - ey) {
        for (int c = 0; c < 3; ++c) {
          const float t = std::pow(10.0f, -f.base[c]);
          v[c] = f.linear ? t : srgb_encode(t);
        }
      } else {
        const float u = float(x - ex) / float(w - 2 * ex - 1), vv = float(y - ey) / float(h - 2 * ey - 1);
        v = scanned(f, *p, scene_exposure(u, vv, mid));
      }
      px[y * w + x] = {v[0], v[1], v[2], 1.0f};
    }
  return from_pixels(w, h, px);
}

// A slide: a positive picture (bright sky, colourful ground) inside a black edge (the unexposed slide film is opaque).
inline RasterRgbaF32 slide(uint64_t w, uint64_t h) {
  std::vector<RgbaF32> px(w * h);
  const uint64_t ex = w * 9 / 100, ey = h * 9 / 100;
  for (uint64_t y = 0; y < h; ++y)
    for (uint64_t x = 0; x < w; ++x) {
      RgbaF32 v{0.0f, 0.0f, 0.0f, 1.0f};
      if (!(x < ex || x >= w - ex || y < ey || y >= h - ey)) {
        const float u = float(x) / float(w), t = float(y) / float(h);
        // A near-white sky over colourful ground.
        v = t < 0.25f ? RgbaF32{0.93f, 0.94f, 0.95f, 1.0f} : RgbaF32{0.2f + 0.7f * u, 0.15f + 0.5f * t, 0.8f - 0.6f * u, 1.0f};
      }
      px[y * w + x] = v;
    }
  return from_pixels(w, h, px);
}

// The interior's neutral ramp as stored values: n exposures spread over the scene's neutral range.
inline std::vector<Rgb> gray_steps(const Film& f, int n, float mid = -1.6f) {
  const auto p = curves_of(f.stock);
  std::vector<Rgb> out;
  for (int i = 0; i < n; ++i) {
    const float t = mid - 1.0f + 2.0f * float(i) / float(n - 1);
    out.push_back(scanned(f, *p, {t, t, t}));
  }
  return out;
}

// The largest difference between the channels of the positive each gray step gives.
inline float worst_gray_spread(const Scan& s, const std::vector<Rgb>& steps) {
  const auto p = s.prepare();
  float worst = 0;
  for (const Rgb& v : steps) {
    const Rgb o = p->apply(v);
    worst = std::max(worst, std::max({o[0], o[1], o[2]}) - std::min({o[0], o[1], o[2]}));
  }
  return worst;
}

}  // namespace film_scene
