/*
 * Computes a landscape picture from closed formulas, each pixel depending only on its coordinates,
 * the raster size and the horizon height. Coordinates become fractions u and v, with v growing
 * downward. Above the horizon, a gradient with a sun glow is overpainted by three ridges; from the
 * horizon down, a mirrored gradient and a glitter streak replace it.
 */
#include "raster/sample_image.h"

#include <algorithm>
#include <cmath>

namespace {
inline float fsin(float v) { return static_cast<float>(std::sin(static_cast<double>(v))); }
inline float fexp(float v) { return static_cast<float>(std::exp(static_cast<double>(v))); }

struct Rgb3 {
  float r, g, b;
};

// Two linear pieces meeting at 0.6, for t in 0..1: t = 0.3 gives s = 0.5, halfway from top to mid.
Rgb3 sky(float t) {
  const Rgb3 top{0.16f, 0.24f, 0.46f}, mid{0.86f, 0.48f, 0.38f}, hor{1.0f, 0.8f, 0.52f};
  if (0.6f > t) {
    float s = t / 0.6f;
    return {top.r + (mid.r - top.r) * s, top.g + (mid.g - top.g) * s, top.b + (mid.b - top.b) * s};
  }
  float s = (t - 0.6f) / 0.4f;
  return {mid.r + (hor.r - mid.r) * s, mid.g + (hor.g - mid.g) * s, mid.b + (hor.b - mid.b) * s};
}

struct Ridge {
  float p, a, b, c, e, w;
  Rgb3 own;  // own colour times (1 - w), precomputed as the products of the table
};

// The weighted sines stay within 0..1 after fabs, so the line lies between c - e and c; the first
// ridge spans 0.43 to 0.5.
float ridge_line(float u, const Ridge& r) {
  float pu = r.p * u;
  return r.c - r.e * std::fabs(0.6f * fsin(pu + r.a) + 0.4f * fsin(pu * 2.3f + r.b));
}

const Ridge* ridges() {
  static const Ridge table[3] = {
      {3.1f, 0.4f, 0.68f, 0.5f, 0.07f, 0.35f, {0.42f * 0.65f, 0.36f * 0.65f, 0.46f * 0.65f}},
      {5.3f, 1.7f, 2.89f, 0.56f, 0.06f, std::nextafter(0.23f, 0.0f), {0.25f * 0.77f, 0.22f * 0.77f, 0.30f * 0.77f}},
      {8.7f, 2.9f, 4.93f, 0.61f, 0.05f, 0.11f, {0.12f * 0.89f, 0.11f * 0.89f, 0.15f * 0.89f}},
  };
  return table;
}
}  // namespace

RgbaF32 sample_image_pixel(uint64_t x, uint64_t y, uint64_t W, uint64_t H, float k) {
  float u = static_cast<float>(x) / static_cast<float>(W);
  float v = static_cast<float>(y) / static_cast<float>(H);
  Rgb3 c = sky(std::clamp(v / k, 0.0f, 1.0f));
  float du = (u - 0.68f) * 1.6f, dv0 = v - 0.86f * k;
  float d = std::sqrt(du * du + dv0 * dv0);
  float g = 0.55f * fexp(-9.0f * d);
  if (d < 0.035f) g += 1.0f;
  c.r += g;
  c.g += 0.85f * g;
  c.b += 0.6f * g;
  if (v < k) {
    // Table order matters: a later ridge overwrites an earlier one where both cover the pixel.
    for (int i = 0; i < 3; ++i) {
      const Ridge& rd = ridges()[i];
      float h = ridge_line(u, rd);
      if (v > h) {
        Rgb3 S = sky(std::clamp(h / k, 0.0f, 1.0f));
        // v > h and v < k together keep k - h above zero.
        float depth = std::clamp((v - h) / (k - h), 0.0f, 1.0f);
        c.r = S.r * rd.w + rd.own.r - 0.04f * depth;
        c.g = S.g * rd.w + rd.own.g - 0.04f * depth;
        c.b = S.b * rd.w + rd.own.b - 0.04f * depth;
      }
    }
  } else {
    // Reflects v about the horizon: k = 0.62 and v = 0.8 sample the sky at 0.44 / 0.62, about
    // 0.71.
    Rgb3 S = sky(std::clamp(std::fmax(2.0f * k - v, 0.0f) / k, 0.0f, 1.0f));
    float dv = v - k;
    // The 0.012 keeps the divisor above zero at the horizon, where dv is 0; the streak widens as
    // dv grows.
    float q = (u - 0.68f) / (0.25f * dv + 0.012f);
    float w = std::fabs(fsin(40.0f * v + 260.0f * u) * fsin(900.0f * v));
    float P = (0.55f + 0.45f * w) * std::fmax(1.0f - 2.2f * dv, 0.0f) * fexp(-(q * q));
    float m = 0.55f - 0.9f * dv;
    c.r = 0.95f * P + m * S.r;
    c.g = 0.75f * P + m * S.g;
    c.b = 1.05f * (m * S.b) + 0.45f * P;
    if (v > 0.9f + 0.03f * fsin(13.0f * u) + 0.02f * fsin(31.0f * u + 1.0f)) c = {0.05f, 0.06f, 0.05f};
  }
  return {std::clamp(c.r, 0.0f, 1.0f), std::clamp(c.g, 0.0f, 1.0f), std::clamp(c.b, 0.0f, 1.0f), 1.0f};
}

RasterRgbaF32 sample_image(uint64_t w, uint64_t h, float horizon) {
  return from_fn(w, h, RgbaF32{0, 0, 0, 0}, [=](uint64_t x, uint64_t y) { return sample_image_pixel(x, y, w, h, horizon); });
}
