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

namespace {

bool clipped(const RgbaF32& p) { return p.a >= 0.5f && p.r >= CLIPPED && p.g >= CLIPPED && p.b >= CLIPPED; }

// The reduced cells (w x h, row by row) next to light that clipped the scanner: a cell whose pixels of the frame
// hold such light, and the eight around it. Reducing the frame averages a sprocket hole's edge with the film
// beside it into samples clearer than any film there is; without them the film base is the film's.
std::vector<uint8_t> no_film_cells(const RasterRgbaF32& image, uint64_t w, uint64_t h) {
  const uint64_t W = image.width, H = image.height;
  std::vector<uint8_t> hit(w * h, 0);
  pool::parallel_for(h, [&](size_t y) {
    const uint64_t y0 = y * H / h, y1 = std::max((y + 1) * H / h, y0 + 1);
    std::vector<RgbaF32> px(W);
    for (uint64_t sy = y0; sy < y1 && sy < H; ++sy) {
      image.read_row(sy, px.data());
      for (uint64_t sx = 0; sx < W; ++sx)
        if (clipped(px[sx])) hit[y * w + std::min(sx * w / W, w - 1)] = 1;
    }
  });
  std::vector<uint8_t> near(w * h, 0);
  pool::parallel_for(h, [&](size_t y) {
    for (uint64_t x = 0; x < w; ++x) {
      uint8_t any = 0;
      for (uint64_t yy = y > 0 ? y - 1 : 0; yy <= std::min<uint64_t>(y + 1, h - 1) && !any; ++yy)
        for (uint64_t xx = x > 0 ? x - 1 : 0; xx <= std::min(x + 1, w - 1) && !any; ++xx) any = hit[yy * w + xx];
      near[y * w + x] = any;
    }
  });
  return near;
}

}  // namespace

std::vector<ScanSample> sample_frame(const RasterRgbaF32& image) {
  if (image.width == 0 || image.height == 0) return {};
  // Plain names: lambdas below capture them, which structured bindings cannot be on every compiler.
  const auto size = sample_size(image.width, image.height);
  const uint64_t w = size.first, h = size.second;
  const bool reduce = w != image.width || h != image.height;
  const RasterRgbaF32 frame = reduce ? resampled_rgba_f32(image, w, h) : image;
  const uint64_t bx = w * 7 / 100, by = h * 7 / 100;
  const std::vector<uint8_t> no_film = no_film_cells(image, w, h);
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
      out.push_back({px[x].r, px[x].g, px[x].b, edge_row || x < bx || x >= w - bx, no_film[y * w + x] != 0});
    }
  });
  std::vector<ScanSample> out;
  size_t total = 0;
  for (const auto& r : rows) total += r.size();
  out.reserve(total);
  for (const auto& r : rows) out.insert(out.end(), r.begin(), r.end());
  return out;
}

std::vector<ScanSample> film_base_samples(std::span<const ScanSample> samples, bool linear) {
  std::vector<ScanSample> candidates;
  for (const ScanSample& s : samples)
    if (base_candidate(s)) candidates.push_back(s);
  using Lin = std::array<float, 3>;
  auto lin = [&](const ScanSample& s) {
    return Lin{order::decode(s.red, linear), order::decode(s.green, linear), order::decode(s.blue, linear)};
  };
  auto sum = [](const Lin& l) { return l[0] + l[1] + l[2]; };
  if (candidates.size() < 64) return candidates;
  // The brightest light, measured as the base is: each channel's median over the brightest 1/200.
  std::vector<std::pair<float, size_t>> order_by;
  order_by.reserve(candidates.size());
  for (size_t i = 0; i < candidates.size(); ++i) order_by.emplace_back(sum(lin(candidates[i])), i);
  std::stable_sort(order_by.begin(), order_by.end(),
                   [](const auto& a, const auto& b) { return order::less(b.first, a.first); });
  const size_t k = std::max<size_t>(candidates.size() / 200, 1);
  Lin brightest;
  for (int c = 0; c < 3; ++c) {
    std::vector<float> v(k);
    for (size_t i = 0; i < k; ++i) v[i] = lin(candidates[order_by[i].second])[c];
    brightest[c] = order::select(v, k / 2);
  }
  // The picture's clear part: what 90 % of the interior is no brighter than (holes may reach into it).
  std::vector<float> interior;
  size_t border = 0;
  for (const ScanSample& s : samples) {
    if (s.border) ++border;
    else interior.push_back(sum(lin(s)));
  }
  if (interior.empty() || border == 0) return candidates;
  const float clearest = order::select(interior, 9 * interior.size() / 10);
  constexpr float kDenser = 0.7943282f;  // 10^-0.1
  std::vector<Lin> rebate;
  for (const ScanSample& s : candidates) {
    if (!s.border) continue;
    const Lin l = lin(s);
    if (sum(l) >= clearest && l[0] <= brightest[0] * kDenser && l[1] <= brightest[1] * kDenser &&
        l[2] <= brightest[2] * kDenser)
      rebate.push_back(l);
  }
  if (rebate.size() * 5 < border) return candidates;
  Lin middle;
  for (int c = 0; c < 3; ++c) {
    std::vector<float> v(rebate.size());
    for (size_t i = 0; i < rebate.size(); ++i) v[i] = rebate[i][c];
    middle[c] = std::fmax(order::select(v, v.size() / 2), 1e-5f);
  }
  // Even: most of it within 0.03 of its middle's density in every channel.
  constexpr float kNear = 1.0715193f;  // 10^0.03
  const size_t even = static_cast<size_t>(std::count_if(rebate.begin(), rebate.end(), [&](const Lin& l) {
    for (int c = 0; c < 3; ++c)
      if (l[c] > middle[c] * kNear || l[c] < middle[c] / kNear) return false;
    return true;
  }));
  if (even * 2 < rebate.size()) return candidates;
  // Light clearer than the rebate, and in no channel denser, passed no film (or partly: a hole's edge). Holes
  // are a small part of a frame: when most of the frame would go, the "rebate" was the picture's.
  const float rebate_sum = sum(middle);
  std::vector<ScanSample> film;
  film.reserve(candidates.size());
  for (const ScanSample& s : candidates) {
    const Lin l = lin(s);
    const bool no_film = sum(l) > rebate_sum * kNear && l[0] * kNear >= middle[0] && l[1] * kNear >= middle[1] &&
                         l[2] * kNear >= middle[2];
    if (!no_film) film.push_back(s);
  }
  if ((candidates.size() - film.size()) * 4 > candidates.size()) return candidates;
  return film;
}

uint8_t detect_medium(std::span<const ScanSample> samples) {
  constexpr float kFlat = 0.7943282f;  // 10^-0.1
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
  for (const ScanSample& s : film_base_samples(samples, false)) unclipped.push_back(decoded(s));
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
  std::vector<float> blue_red(n), brightness(n);
  for (size_t i = 0; i < n; ++i) {
    const Lit l = decoded(samples[i]);
    blue_red[i] = l.lin[2] / std::fmax(l.lin[0], 1e-5f);
    brightness[i] = l.brightness;
  }
  // A frame of one tone (nine tenths of it within 0.1 in density) holds no picture to tell film by, however
  // orange it is.
  if (order::select(brightness, n / 20) >= kFlat * order::select(brightness, n - 1 - n / 20)) return MEDIUM_UNDECIDED;
  const float mb = order::select(blue_red, n / 2);
  // The orange mask of a colour negative: the clearest film is reddest and least blue.
  if (base[0] > base[1] && base[1] > base[2] && base[1] / base[0] > 0.15f && base[2] / base[0] > 0.05f &&
      base[2] / base[0] < 0.62f && mb < 0.7f)
    return 0;
  const float S = unclipped[k / 2].brightness;
  size_t m = 0, bright = 0, dark = 0, bright_inside = 0;
  std::vector<float> chroma;
  for (const ScanSample& s : samples) {
    const float b = decoded(s).brightness;
    if (s.border) {
      ++m;
      if (b > 0.85f * S) ++bright;
      if (b < 0.03f * S) ++dark;
    } else {
      if (b > 0.85f * S) ++bright_inside;
      chroma.push_back(std::fmax(std::fmax(s.red, s.green), s.blue) - std::fmin(std::fmin(s.red, s.green), s.blue));
    }
  }
  if (m <= 31) return MEDIUM_UNDECIDED;
  if (chroma.empty()) return MEDIUM_UNDECIDED;
  const bool colourless = order::select(chroma, 3 * chroma.size() / 4) < 0.05f;
  const float bright_share = static_cast<float>(bright) / static_cast<float>(m);
  const float dark_share = static_cast<float>(dark) / static_cast<float>(m);
  const float bright_inside_share = static_cast<float>(bright_inside) / static_cast<float>(chroma.size());
  // A clear film edge is a negative's; a black one a slide's. The edge is clear film only when the picture it
  // frames is denser: a flat frame, or a positive whose bright sky runs into the border, is as clear inside.
  if (bright_share > 0.3f && 2.0f * bright_inside_share <= bright_share) return colourless ? 1 : 0;
  if (dark_share > 0.3f && !colourless) return 2;
  return MEDIUM_UNDECIDED;
}

}  // namespace scan
