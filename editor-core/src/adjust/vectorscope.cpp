#include "adjust/vectorscope.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <mutex>

#include "raster/pool.h"

namespace {

constexpr size_t BIN_COUNT = size_t{SCOPE_BINS} * SCOPE_BINS;

// Linear light of the 256 8-bit sRGB codes.
const std::array<float, 256>& decode8() {
  static const std::array<float, 256> t = [] {
    std::array<float, 256> out{};
    for (int i = 0; i < 256; ++i) {
      const double v = i / 255.0;
      out[i] = static_cast<float>(v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4));
    }
    return out;
  }();
  return t;
}

// Byte sums and counts in integers: means and ratios then come out exact (a grey's channel reaches 255).
struct Bins {
  std::vector<uint64_t> v = std::vector<uint64_t>(BIN_COUNT * 4, 0);
};

}  // namespace

std::pair<uint64_t, uint64_t> scope_measure_size(uint64_t w, uint64_t h) {
  const double scale = std::min(1.0, 240.0 / static_cast<double>(std::max<uint64_t>({w, h, 1})));
  return {std::max<uint64_t>(1, static_cast<uint64_t>(w * scale)),
          std::max<uint64_t>(1, static_cast<uint64_t>(h * scale))};
}

ScopeBin scope_bin(uint8_t r8, uint8_t g8, uint8_t b8) {
  const auto& d = decode8();
  const float r = d[r8], g = d[g8], b = d[b8];
  // OKLab: linear sRGB to LMS, cube roots, then a and b.
  const float l = std::cbrt(0.4122214708f * r + 0.5363325363f * g + 0.0514459929f * b);
  const float m = std::cbrt(0.2119034982f * r + 0.6806995451f * g + 0.1073969566f * b);
  const float s = std::cbrt(0.0883024619f * r + 0.2817188376f * g + 0.6299787005f * b);
  const float a = 1.9779984951f * l - 2.4285922050f * m + 0.4505937099f * s;
  const float bb = 0.0259040371f * l + 0.7827717662f * m - 0.8086757660f * s;
  const float chroma = std::sqrt(a * a + bb * bb);
  float hue = std::atan2(bb, a) * (180.0f / 3.14159265358979f);
  hue = std::fmod(hue, 360.0f);
  if (hue < 0) hue += 360.0f;
  const float rad = hue * (3.14159265358979f / 180.0f);
  const float fx = 160.0f * (0.5f + 0.5f * 4.0f * chroma * std::cos(rad));
  const float fy = 160.0f * (0.5f - 0.5f * 4.0f * chroma * std::sin(rad));
  // Truncation toward zero: a value just below 0 lands on 0, as the grid's rule says.
  const float tx = std::trunc(fx), ty = std::trunc(fy);
  if (!(tx >= 0 && tx < SCOPE_BINS && ty >= 0 && ty < SCOPE_BINS)) return {};
  return {static_cast<int32_t>(tx), static_cast<int32_t>(ty)};
}

std::vector<uint8_t> measure_vectorscope(const uint8_t* rgba, uint64_t width, uint64_t height) {
  const size_t pixels = static_cast<size_t>(width * height);
  Bins total;
  std::mutex merge;
  pool::parallel_for_chunks(pixels, 8192, [&](size_t begin, size_t end) {
    Bins local;
    for (size_t i = begin; i < end; ++i) {
      const uint8_t* p = rgba + 4 * i;
      const ScopeBin bin = scope_bin(p[0], p[1], p[2]);
      if (!bin.inside()) continue;
      uint64_t* cell = &local.v[(static_cast<size_t>(bin.y) * SCOPE_BINS + bin.x) * 4];
      cell[0] += p[0];
      cell[1] += p[1];
      cell[2] += p[2];
      cell[3] += 1;
    }
    std::lock_guard g(merge);
    for (size_t k = 0; k < local.v.size(); ++k) total.v[k] += local.v[k];
  });
  uint64_t n_max = 1;
  for (size_t k = 0; k < BIN_COUNT; ++k) n_max = std::max(n_max, total.v[k * 4 + 3]);
  std::vector<uint8_t> out(BIN_COUNT * 4, 0);
  const double log_max = std::log1p(static_cast<double>(n_max));
  for (size_t k = 0; k < BIN_COUNT; ++k) {
    const uint64_t* cell = &total.v[k * 4];
    const uint64_t n = cell[3];
    if (n == 0) continue;
    const double level = std::max(std::log1p(static_cast<double>(n)) / log_max, 0.15);
    const int alpha = static_cast<int>(255.0 * std::min(1.0, level));
    // Each channel is 255 * mean / m with m the brightest mean, at least 0.2: with the sums S (bytes) that is
    // 255 * S / S_max, or 5 * S / n when the brightest mean is below 0.2.
    const uint64_t s_max = std::max({cell[0], cell[1], cell[2]});
    const bool dim = 5 * s_max < 255 * n;
    for (int c = 0; c < 3; ++c) {
      const uint64_t v64 = dim ? 5 * cell[c] / n : 255 * cell[c] / s_max;
      const int v = static_cast<int>(std::min<uint64_t>(v64, 255));
      out[k * 4 + c] = static_cast<uint8_t>(alpha == 255 ? v : static_cast<int>(std::lround(v * alpha / 255.0)));
    }
    out[k * 4 + 3] = static_cast<uint8_t>(alpha);
  }
  return out;
}
