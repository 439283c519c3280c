#include "scan/sample.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "raster/pool.h"
#include "raster/resample.h"
#include "scan/order.h"

namespace scan {

std::pair<uint64_t, uint64_t> sample_size(uint64_t width, uint64_t height) {
  const float s = std::fmin(static_cast<float>(SAMPLE_SIDE) / static_cast<float>(std::max(width, height)), 1.0f);
  auto side = [&](uint64_t v) {
    return std::max<uint64_t>(static_cast<uint64_t>(std::lround(static_cast<float>(v) * s)), 1);
  };
  return {side(width), side(height)};
}

std::vector<ScanSample> sample_frame(const RasterRgbaF32& image) {
  if (image.width == 0 || image.height == 0) return {};
  // Plain names: lambdas below capture them, which structured bindings cannot be on every compiler.
  const auto size = sample_size(image.width, image.height);
  const uint64_t w = size.first, h = size.second;
  const bool reduce = w != image.width || h != image.height;
  const RasterRgbaF32 frame = reduce ? resampled_rgba_f32(image, w, h) : image;
  const uint64_t bx = w * 7 / 100, by = h * 7 / 100;
  // Rows in parallel, gathered in row order.
  std::vector<std::vector<ScanSample>> rows(h);
  pool::parallel_for(h, [&](size_t y) {
    std::vector<RgbaF32> px(w);
    frame.read_row(y, px.data());
    std::vector<ScanSample>& out = rows[y];
    out.reserve(w);
    const bool edge_row = y < by || y >= h - by;
    for (uint64_t x = 0; x < w; ++x) {
      if (!(px[x].a >= 0.5f)) continue;
      out.push_back({px[x].r, px[x].g, px[x].b, edge_row || x < bx || x >= w - bx});
    }
  });
  std::vector<ScanSample> out;
  size_t total = 0;
  for (const auto& r : rows) total += r.size();
  out.reserve(total);
  for (const auto& r : rows) out.insert(out.end(), r.begin(), r.end());
  return out;
}

uint8_t detect_medium(std::span<const ScanSample> samples) {
  const size_t n = samples.size();
  if (n < 64) return MEDIUM_UNDECIDED;
  struct Lit {
    std::array<float, 3> lin;
    float brightness;
  };
  auto decoded = [](const ScanSample& s) {
    Lit l{{order::decode(s.red, false), order::decode(s.green, false), order::decode(s.blue, false)}, 0};
    l.brightness = l.lin[0] + l.lin[1] + l.lin[2];
    return l;
  };
  std::vector<Lit> unclipped;
  for (const ScanSample& s : samples)
    if (s.red < 0.97f || s.green < 0.97f || s.blue < 0.97f) unclipped.push_back(decoded(s));
  if (unclipped.size() <= 63) return MEDIUM_UNDECIDED;
  std::stable_sort(unclipped.begin(), unclipped.end(),
                   [](const Lit& a, const Lit& b) { return order::less(b.brightness, a.brightness); });
  const size_t k = std::max<size_t>(unclipped.size() / 200, 1);
  std::array<float, 3> base{};
  for (int c = 0; c < 3; ++c) {
    std::vector<float> v(k);
    for (size_t i = 0; i < k; ++i) v[i] = unclipped[i].lin[c];
    base[c] = std::fmax(order::select(v, k / 2), 1e-5f);
  }
  std::vector<float> blue_red(n);
  for (size_t i = 0; i < n; ++i) {
    const Lit l = decoded(samples[i]);
    blue_red[i] = l.lin[2] / std::fmax(l.lin[0], 1e-5f);
  }
  const float mb = order::select(blue_red, n / 2);
  // The orange mask of a colour negative: the clearest film is reddest and least blue.
  if (base[0] > base[1] && base[1] > base[2] && base[1] / base[0] > 0.15f && base[2] / base[0] > 0.05f &&
      base[2] / base[0] < 0.62f && mb < 0.7f)
    return 0;
  const float S = unclipped[k / 2].brightness;
  size_t m = 0, bright = 0, dark = 0;
  std::vector<float> chroma;
  for (const ScanSample& s : samples) {
    if (s.border) {
      const float b = decoded(s).brightness;
      ++m;
      if (b > 0.85f * S) ++bright;
      if (b < 0.03f * S) ++dark;
    } else {
      chroma.push_back(std::fmax(std::fmax(s.red, s.green), s.blue) - std::fmin(std::fmin(s.red, s.green), s.blue));
    }
  }
  if (m <= 31) return MEDIUM_UNDECIDED;
  if (chroma.empty()) return MEDIUM_UNDECIDED;
  const bool colourless = order::select(chroma, 3 * chroma.size() / 4) < 0.05f;
  const float bright_share = static_cast<float>(bright) / static_cast<float>(m);
  const float dark_share = static_cast<float>(dark) / static_cast<float>(m);
  // A clear film edge is a negative's; a black one a slide's.
  if (bright_share > 0.3f) return colourless ? 1 : 0;
  if (dark_share > 0.3f && !colourless) return 2;
  return MEDIUM_UNDECIDED;
}

}  // namespace scan
