// The decode analyses' parallel selections against their plain serial forms, bit for bit, on planes with many
// equal values, clipped (NaN) and infinite pixels, and sizes that leave partial blocks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <span>
#include <tuple>
#include <vector>

#include "develop/ca.h"
#include "develop/ca_order.h"
#include "develop/camcolor.h"
#include "develop/capture.h"
#include "develop/capture_cubic.h"
#include "develop/denoise.h"
#include "develop/highlights.h"

namespace {

uint32_t bits(float f) {
  uint32_t u;
  std::memcpy(&u, &f, 4);
  return u;
}

// The block noise as one serial pass: every sample in one list, nth_element for the rank and a walk in sample
// order for the ties.
float block_noise_reference(const std::vector<float>& l, uint64_t width, uint64_t height) {
  if (width < 4 || height < 4) return 0.004f;
  struct BlockSample {
    float roughness, residual;
  };
  std::vector<BlockSample> all;
  const uint64_t rows = (height - 4 + 2) / 3, cols = (width - 4 + 2) / 3;
  for (uint64_t y = 2; y < 2 + 3 * rows && y + 1 < height; y += 3)
    for (uint64_t x = 2; x < 2 + 3 * cols && x + 1 < width; x += 3) {
      auto L = [&](uint64_t xx, uint64_t yy) { return l[yy * width + xx]; };
      const float ctr = L(x, y);
      if (!(ctr >= 0.01f && ctr < 0.7f)) continue;
      float sum = 0.0f;
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) sum += L(x + dx, y + dy);
      if (std::isnan(sum)) continue;
      const float k = std::sqrt(0.18f / ctr);
      const float mean = sum / 9.0f;
      all.push_back({k * (std::fabs(L(x, y + 1) - L(x, y - 1)) + std::fabs(L(x + 1, y) - L(x - 1, y))),
                     1.0606601f * k * std::fabs(ctr - mean)});
    }
  const size_t n = all.size();
  if (n < 100) return 0.004f;
  const size_t count = n / 5;
  std::vector<float> r(n);
  for (size_t i = 0; i < n; ++i) r[i] = all[i].roughness;
  std::nth_element(r.begin(), r.begin() + static_cast<std::ptrdiff_t>(count - 1), r.end());
  const float edge = r[count - 1];
  // A NaN there would leave no residual to rank (no defined result in either form): the fixtures avoid it.
  if (std::isnan(edge)) {
    ADD_FAILURE() << "NaN roughness at the rank";
    return 0.0f;
  }
  size_t below = 0;
  for (const BlockSample& b : all) below += b.roughness < edge;
  size_t ties = count - below;
  std::vector<float> res;
  for (const BlockSample& b : all) {
    if (b.roughness < edge) {
      res.push_back(b.residual);
    } else if (b.roughness == edge && ties > 0) {
      res.push_back(b.residual);
      --ties;
    }
  }
  std::nth_element(res.begin(), res.begin() + static_cast<std::ptrdiff_t>(n / 10), res.end());
  return std::fmax(1.4826f * res[n / 10], 0.00001f);
}

// The aberration fit's samples as one serial pass over a full plane of radial edge strengths.
std::vector<ca::CaSample> edge_samples_reference(const std::vector<std::array<float, 3>>& px, const std::vector<float>& Dg,
                                                 uint64_t W, uint64_t H, const std::array<float, 3>& white) {
  const uint64_t n = W * H;
  const float cx = static_cast<float>(W - 1) * 0.5f, cy = static_cast<float>(H - 1) * 0.5f;
  const float R = std::sqrt(static_cast<float>(W * W + H * H)) * 0.5f;
  const float rmin = static_cast<float>(std::min(W, H)) * 0.15f;
  std::vector<float> e(n, 0.0f);
  for (uint64_t y = 8; y + 8 < H; ++y)
    for (uint64_t x = 8; x + 8 < W; ++x) {
      const float dx = static_cast<float>(x) - cx, dy = static_cast<float>(y) - cy;
      const float r = std::sqrt(dx * dx + dy * dy);
      if (r < rmin) continue;
      const uint64_t i = y * W + x;
      const float gx = (Dg[i + 1] - Dg[i - 1]) * 0.5f, gy = (Dg[i + W] - Dg[i - W]) * 0.5f;
      e[i] = std::fabs(gx * dx + gy * dy) / r;
    }
  std::vector<float> kept;
  for (uint64_t i = 0; i < n; i += 7)
    if (e[i] > 0.0f) kept.push_back(e[i]);
  if (kept.size() < 100) return {};
  const size_t rank = 47 * kept.size() / 50;
  std::nth_element(kept.begin(), kept.begin() + static_cast<std::ptrdiff_t>(rank), kept.end());
  float t = kept[rank];
  if (!(t > 0.01f)) t = 0.01f;
  std::vector<uint64_t> cand;
  for (uint64_t y = 0; y < H; ++y)
    for (uint64_t x = 0; x < W; ++x) {
      const uint64_t i = y * W + x;
      if (!(e[i] > 0.0f)) continue;
      bool near = false;
      for (uint64_t yy = y >= 2 ? y - 2 : 0; yy <= std::min(y + 2, H - 1); ++yy)
        for (uint64_t xx = x >= 2 ? x - 2 : 0; xx <= std::min(x + 2, W - 1); ++xx) near |= e[yy * W + xx] >= t;
      if (near && px[i][0] < 0.95f * white[0] && px[i][1] < 0.95f * white[1] && px[i][2] < 0.95f * white[2])
        cand.push_back(i);
    }
  if (cand.size() < 500) return {};
  const size_t step = (cand.size() + 239999) / 240000;
  std::vector<ca::CaSample> out;
  for (size_t k = 0; k < cand.size(); k += step) {
    const uint64_t i = cand[k];
    const float x = static_cast<float>(i % W), y = static_cast<float>(i / W);
    const float r2 = ((x - cx) * (x - cx) + (y - cy) * (y - cy)) / (R * R);
    out.push_back({static_cast<double>(Dg[i]), x, y, r2});
  }
  return out;
}

// The highlight ratio statistics as first written: one sum per 4096 pixels, all kept, then summed pairwise level
// by level.
highlights::RatioStatistics ratio_statistics_reference(const std::vector<Rgb>& px, const Rgb& t, const Rgb& c) {
  constexpr size_t CHUNK = 4096;
  auto clampf = [](float v, float lo, float hi) { return std::fmin(std::fmax(v, lo), hi); };
  auto bin_of = [](float num, float den) -> size_t {
    if (!(den > 0.0f)) return 32;
    const float b = std::floor(std::fmax(num / den, 0.0f) * 64.0f);
    if (!(b < 63.0f)) return 63;
    return static_cast<size_t>(b);
  };
  std::vector<highlights::RatioStatistics> parts((px.size() + CHUNK - 1) / CHUNK);
  for (size_t k = 0; k < parts.size(); ++k)
    for (size_t i = k * CHUNK; i < std::min(px.size(), (k + 1) * CHUNK); ++i) {
      const float R = px[i][0], G = px[i][1], B = px[i][2];
      if (!(R < 0.85f * t[0] && G < 0.85f * t[1] && B < 0.85f * t[2])) continue;
      const float u = (R + G + B) / 3.0f;
      if (!(u > 0.0f)) continue;
      const float m = std::fmax(std::fmax(std::fmax(R / c[0], 0.0f), G / c[1]), B / c[2]);
      const float q = clampf((m - 0.5f) / 0.3f, 0.0f, 1.0f);
      const float w = (3.0f - 2.0f * q) * q * q;
      if (!(w > 0.0f)) continue;
      const double rr = clampf(R / u, 0.25f, 4.0f), rg = clampf(G / u, 0.25f, 4.0f), rb = clampf(B / u, 0.25f, 4.0f);
      const double wd = w;
      double* s = parts[k].v.data();
      s[0] += wd;
      s[1] += wd * rr;
      s[2] += wd * rg;
      s[3] += wd * rb;
      const size_t bins[3] = {bin_of(G, G + B), bin_of(R, R + B), bin_of(R, R + G)};
      for (int h = 0; h < 3; ++h) {
        double* b = s + 4 + h * 256 + bins[h] * 4;
        b[0] += wd;
        b[1] += wd * rr;
        b[2] += wd * rg;
        b[3] += wd * rb;
      }
    }
  for (size_t stride = 1; stride < parts.size(); stride *= 2)
    for (size_t i = 0; i + stride < parts.size(); i += 2 * stride)
      for (size_t k = 0; k < 772; ++k) parts[i].v[k] += parts[i + stride].v[k];
  return parts.empty() ? highlights::RatioStatistics{} : parts[0];
}

// One channel's best scale by plain serial sums over the samples in their order, each sample read bilinearly
// from the plane at the 81 scales about the centre.
ca::ScaleFit scale_reference(const std::vector<ca::CaSample>& s, const std::vector<float>& D, uint64_t w, uint64_t h) {
  const float cx = static_cast<float>(w - 1) * 0.5f, cy = static_cast<float>(h - 1) * 0.5f;
  auto value = [&](float x, float y, float sc) {
    float qx = cx + (x - cx) * sc, qy = cy + (y - cy) * sc;
    qx = std::fmin(std::fmax(qx, 0.0f), static_cast<float>(w - 1) - 0.001f);
    qy = std::fmin(std::fmax(qy, 0.0f), static_cast<float>(h - 1) - 0.001f);
    const uint64_t x0 = static_cast<uint64_t>(qx), y0 = static_cast<uint64_t>(qy);
    const float fx = qx - static_cast<float>(x0), fy = qy - static_cast<float>(y0);
    const uint64_t x1 = std::min(x0 + 1, w - 1), y1 = std::min(y0 + 1, h - 1);
    const float top = D[y0 * w + x0] + (D[y0 * w + x1] - D[y0 * w + x0]) * fx;
    const float bot = D[y1 * w + x0] + (D[y1 * w + x1] - D[y1 * w + x0]) * fx;
    return top + (bot - top) * fy;
  };
  double sg = 0, sgg = 0;
  for (const auto& p : s) {
    sg += p.g;
    sgg += p.g * p.g;
  }
  const double n = static_cast<double>(s.size());
  std::array<double, 81> rho{};
  for (int k = 0; k < 81; ++k) {
    const float sc = 1.0f + static_cast<float>(k - 40) * 0.0001f;
    double sv = 0, sgv = 0, svv = 0;
    for (const auto& p : s) {
      const double v = value(p.x, p.y, sc);
      sv += v;
      sgv += p.g * v;
      svv += v * v;
    }
    const double cov = sgv / n - (sg / n) * (sv / n);
    const double vg = sgg / n - (sg / n) * (sg / n), vv = svv / n - (sv / n) * (sv / n);
    rho[k] = vg * vv > 0 ? cov / std::sqrt(vg * vv) : 0.0;
  }
  size_t b = 0;
  for (size_t k = 1; k < 81; ++k)
    if (!(rho[k] < rho[b])) b = k;
  const double gain = rho[b] - rho[40];
  ca::ScaleFit r;
  if (b == 0 || b == 80 || gain < 0.0005) {
    if (rho[40] > 0.2) {
      r.found = true;
      r.scale = 1.0f;
      r.gain = 0.0;
    }
    return r;
  }
  const double kappa = rho[b - 1] - 2 * rho[b] + rho[b + 1];
  double delta = 0;
  if (std::fabs(kappa) > 1e-12) delta = std::clamp((rho[b - 1] - rho[b + 1]) * 0.5 / kappa, -0.5, 0.5);
  r.found = true;
  r.scale = 1.0f + static_cast<float>(static_cast<int>(b) - 40) * 0.0001f + static_cast<float>(delta) * 0.0001f;
  r.gain = gain;
  return r;
}

// The noise fit as first written: each bin gathered by a scan of every part, nth_element for the smoothest
// fifth, a full sort of its residuals.
std::optional<denoise::NoiseFit> noise_fit_reference(const std::vector<std::vector<denoise::NoiseSample>>& parts) {
  using denoise::NoiseSample;
  std::vector<std::array<double, 3>> pts;
  for (size_t bin = 0; bin < 12; ++bin) {
    std::vector<NoiseSample> b;
    for (const auto& part : parts)
      for (const auto& s : part)
        if (s.bin == bin) b.push_back(s);
    const size_t k = b.size();
    if (k < 200) continue;
    const size_t q = k / 5;
    std::vector<float> r(k);
    for (size_t i = 0; i < k; ++i) r[i] = b[i].roughness;
    std::nth_element(r.begin(), r.begin() + static_cast<std::ptrdiff_t>(q - 1), r.end());
    const float edge = r[q - 1];
    size_t below = 0;
    for (const auto& s : b) below += s.roughness < edge;
    size_t ties = q - below;
    std::vector<NoiseSample> first;
    for (const auto& s : b)
      if (s.roughness < edge || (s.roughness == edge && ties > 0 && ties--)) first.push_back(s);
    std::stable_sort(first.begin(), first.end(),
                     [](const NoiseSample& a, const NoiseSample& c) { return a.roughness < c.roughness; });
    double xm = 0;
    std::vector<float> res;
    for (size_t i = 0; i < q; ++i) {
      xm += first[i].mean;
      res.push_back(first[i].residual);
    }
    xm /= static_cast<double>(q);
    std::sort(res.begin(), res.end());
    const double sigma = 1.4826 * res[k / 10];
    if (!(sigma > 0)) continue;
    pts.push_back({xm, sigma * sigma, static_cast<double>(q) / (sigma * sigma * sigma * sigma)});
  }
  if (pts.size() < 3) return std::nullopt;
  double Sw = 0, Sx = 0, Sy = 0, Sxx = 0, Sxy = 0;
  for (const auto& p : pts) {
    Sw += p[2];
    Sx += p[2] * p[0];
    Sy += p[2] * p[1];
    Sxx += p[2] * p[0] * p[0];
    Sxy += p[2] * p[0] * p[1];
  }
  const double d = Sw * Sxx - Sx * Sx;
  double a = (Sy * Sxx - Sx * Sxy) / d, b = (Sw * Sxy - Sx * Sy) / d;
  if (a < 0 || !(d > 0)) {
    b = Sxy / Sxx;
    a = 0;
  }
  if (!(b > 0) || !std::isfinite(b)) return std::nullopt;
  return denoise::NoiseFit{static_cast<float>(b), static_cast<float>(a)};
}

// The aberration detail plane in plain serial form: ln(max(v, 0) + 0.001) minus its 7 x 7 box mean clipped to the
// image, the box as double running sums along each row rounded to float, then double running sums down the
// columns, started afresh at each band of 64 rows.
std::vector<float> detail_reference(const std::vector<std::array<float, 3>>& px, uint64_t w, uint64_t h, int ch) {
  std::vector<float> L(w * h), rows(w * h), D(w * h);
  for (uint64_t i = 0; i < w * h; ++i) L[i] = std::log((px[i][ch] > 0.0f ? px[i][ch] : 0.0f) + 0.001f);
  for (uint64_t y = 0; y < h; ++y) {
    double sum = 0.0;
    for (uint64_t k = 0; k < std::min<uint64_t>(w, 4); ++k) sum += L[y * w + k];
    for (uint64_t j = 0; j < w; ++j) {
      const uint64_t hi = std::min<uint64_t>(w, j + 4), lo = j >= 3 ? j - 3 : 0;
      rows[y * w + j] = static_cast<float>(sum / static_cast<double>(hi - lo));
      if (j + 4 < w) sum += L[y * w + j + 4];
      if (j >= 3) sum -= L[y * w + j - 3];
    }
  }
  // The column sums start afresh at every band of 64 rows.
  for (uint64_t x = 0; x < w; ++x)
    for (uint64_t y0 = 0; y0 < h; y0 += 64) {
      double acc = 0.0;
      for (uint64_t k = y0 >= 3 ? y0 - 3 : 0; k < std::min<uint64_t>(h, y0 + 4); ++k) acc += rows[k * w + x];
      for (uint64_t y = y0; y < std::min<uint64_t>(h, y0 + 64); ++y) {
        const uint64_t hi = std::min<uint64_t>(h, y + 4), lo = y >= 3 ? y - 3 : 0;
        D[y * w + x] = L[y * w + x] - static_cast<float>(acc / static_cast<double>(hi - lo));
        if (y + 4 < h) acc += rows[(y + 4) * w + x];
        if (y >= 3) acc -= rows[(y - 3) * w + x];
      }
    }
  return D;
}

}  // namespace

// The noise measurement's flat samples one by one: every third pixel of every third row, its 3 x 3 mean, then
// the 5 x 5 sum of its gradients' magnitudes, in that order.
std::vector<denoise::NoiseSample> flat_samples_reference(const std::vector<float>& Y, uint64_t W, uint64_t R,
                                                         uint64_t first_row, uint64_t end_row) {
  std::vector<denoise::NoiseSample> out;
  if (W < 8 || R < 7) return out;
  const uint64_t y0 = (std::max<uint64_t>(first_row, 3) + 2) / 3 * 3, y1 = std::min(R - 3, end_row);
  auto at = [&](uint64_t x, uint64_t y) { return Y[y * W + x]; };
  for (uint64_t y = y0; y < y1; y += 3)
    for (uint64_t x = 3; x + 3 < W; x += 3) {
      float s = 0.0f;
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) s += at(x + dx, y + dy);
      const float m = s / 9.0f;
      if (!(m > 0.002f && m < 0.8f)) continue;
      float G = 0.0f;
      for (int dy = -2; dy <= 2; ++dy)
        for (int dx = -2; dx <= 2; ++dx)
          G += std::fabs(at(x + dx + 1, y + dy) - at(x + dx - 1, y + dy)) +
               std::fabs(at(x + dx, y + dy + 1) - at(x + dx, y + dy - 1));
      if (!std::isfinite(G)) continue;
      const float b = std::floor(std::log(m / 0.002f) / 5.9914646f * 12.0f);
      out.push_back({G / std::sqrt(m), 1.0606601f * std::fabs(at(x, y) - m), static_cast<uint8_t>(std::fmin(b, 11.0f)), m});
    }
  return out;
}

// The capture blur's edge widths as one serial pass over a full plane of the square-root luminance (NaN where
// clipped), every sample read from the whole plane by the cubic, then each group's widths sorted in full.
struct BlurWidths {
  bool measured = false;
  float center = 0.9f, edge = 0.9f;
};
BlurWidths blur_widths_reference(const std::vector<std::array<float, 3>>& px, uint64_t width, uint64_t height,
                                 const std::array<float, 3>& white) {
  BlurWidths b;
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float clip = 0.95f * std::fmin(std::fmin(white[0], white[1]), white[2]);
  const uint64_t n = width * height;
  std::vector<float> Y(n);
  for (uint64_t i = 0; i < n; ++i) {
    const auto& p = px[i];
    float mx = -std::numeric_limits<float>::infinity();
    for (float v : p)
      if (v > mx) mx = v;
    const float l = capture::LUMA[0] * p[0] + capture::LUMA[1] * p[1] + capture::LUMA[2] * p[2];
    Y[i] = mx >= clip ? nan : std::sqrt(std::fmax(0.0f, l));
  }
  struct Edge {
    float r2, contrast, sigma;
  };
  std::vector<Edge> all, centre, corners;
  const uint64_t s = n > 8000000 ? 3 : 2;
  const float hw = static_cast<float>(width) / 2.0f, hh = static_cast<float>(height) / 2.0f;
  for (uint64_t y = 10; y + 10 < height; y += s)
    for (uint64_t x = 10; x + 10 < width; x += s) {
      auto at = [&](uint64_t xx, uint64_t yy) { return Y[yy * width + xx]; };
      const float gx = (at(x + 1, y) - at(x - 1, y)) / 2.0f, gy = (at(x, y + 1) - at(x, y - 1)) / 2.0f;
      const float m = std::sqrt(gx * gx + gy * gy);
      if (!(m >= 0.01f)) continue;
      const float nx = gx / m, ny = gy / m;
      auto S = [&](float t) {
        return capture::cubic_rows([&](uint64_t row) { return Y.data() + row * width; }, width, height,
                                   static_cast<float>(x) + t * nx, static_cast<float>(y) + t * ny);
      };
      const float L = (S(1.0f) - S(-1.0f)) / 2.0f;
      if (!(L >= (S(0.5f) - S(-1.5f)) / 2.0f && L >= (S(1.5f) - S(-0.5f)) / 2.0f)) continue;
      const float D = S(6.0f) - S(-6.0f);
      if (!(D >= 0.05f && std::fabs(S(6.0f) - S(4.0f)) <= 0.1f * D && std::fabs(S(-6.0f) - S(-4.0f)) <= 0.1f * D)) continue;
      const float dy = static_cast<float>(y) - hh, dx = static_cast<float>(x) - hw;
      const Edge e{(dy * dy + dx * dx) / (hw * hw + hh * hh), D, capture::sigma_of_ratio(2.0f * L / D)};
      all.push_back(e);
      if (e.r2 < 0.25f) centre.push_back(e);
      if (e.r2 > 0.36f) corners.push_back(e);
    }
  const auto group = [](std::vector<Edge> g) {
    std::stable_sort(g.begin(), g.end(), [](const Edge& a, const Edge& c) { return a.contrast > c.contrast; });
    const size_t k = (g.size() + 4) / 5;
    std::vector<float> w;
    for (size_t i = 0; i < k; ++i) w.push_back(g[i].sigma);
    std::stable_sort(w.begin(), w.end(), [](float a, float c) {
      if (std::isnan(a)) return false;
      if (std::isnan(c)) return true;
      return a < c;
    });
    return w[std::min(static_cast<size_t>(0.25f * static_cast<float>(k)), w.size() - 1)];
  };
  if (all.size() >= 40) {
    const float wa = group(all);
    const float c = centre.size() >= 40 ? group(centre) : wa, e = corners.size() >= 40 ? group(corners) : wa;
    b.center = std::fmin(std::fmax(c, 0.4f), 2.0f);
    b.edge = std::fmin(std::fmax(e, 0.4f), 2.0f);
    if (b.edge < b.center) b.edge = b.center;
    b.measured = true;
  }
  return b;
}

TEST(AnalysesReference, NoiseFlatSamplesMatchTheOneByOneForm) {
  // Widths that leave every count of samples over a step of several, row ranges that start and end off the
  // sample rows, and planes with dark, bright, NaN and infinite values.
  const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
  std::mt19937 rng(41);
  for (uint64_t W : std::initializer_list<uint64_t>{7, 8, 9, 10, 12, 14, 15, 16, 17, 18, 19, 21, 27, 40, 101, 302}) {
    for (auto [R, first, end] : {std::array<uint64_t, 3>{6, 0, 6}, {7, 0, 7}, {20, 0, 20}, {53, 4, 50}, {53, 13, 29}}) {
      std::vector<float> Y(W * R);
      for (float& v : Y) {
        v = 0.1f + 0.05f * static_cast<float>(rng() % 1000) / 1000.0f;
        const uint32_t k = rng() % 200;
        if (k == 0) v = nan;
        if (k == 1) v = inf;
        if (k == 2) v = 0.0f;
        if (k == 3) v = 0.95f;
        if (k == 4) v = 0.0015f;
      }
      const auto got = denoise::flat_samples(Y, W, R, first, end), want = flat_samples_reference(Y, W, R, first, end);
      ASSERT_EQ(got.size(), want.size()) << W << "x" << R << " rows " << first << ".." << end;
      for (size_t i = 0; i < got.size(); ++i) {
        ASSERT_EQ(bits(got[i].roughness), bits(want[i].roughness)) << W << "x" << R << " sample " << i;
        ASSERT_EQ(bits(got[i].residual), bits(want[i].residual)) << W << "x" << R << " sample " << i;
        ASSERT_EQ(got[i].bin, want[i].bin) << W << "x" << R << " sample " << i;
        ASSERT_EQ(bits(got[i].mean), bits(want[i].mean)) << W << "x" << R << " sample " << i;
      }
      if (W >= 40 && R >= 20) {
        EXPECT_GT(want.size(), 10u) << "the plane gives samples";
      }
    }
  }
}

TEST(AnalysesReference, BlockNoiseMatchesTheSerialSelection) {
  const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    uint64_t w, h;
    int kind;  // 0 smooth noise, 1 few levels (many equal roughnesses), 2 constant, 3 clipped and infinite pixels
  } cases[] = {{4, 4, 0},     {37, 41, 1},   {64, 64, 2},   {101, 67, 0},  {250, 199, 1},
               {640, 481, 0}, {512, 512, 3}, {1003, 997, 1}, {998, 1001, 3}, {2048, 1536, 0}};
  std::mt19937 rng(11);
  for (const Case& c : cases) {
    std::vector<float> l(c.w * c.h);
    for (uint64_t y = 0; y < c.h; ++y)
      for (uint64_t x = 0; x < c.w; ++x) {
        const float base = 0.05f + 0.5f * static_cast<float>(x + y) / static_cast<float>(c.w + c.h);
        const float noise = static_cast<float>(rng() % 2001) / 2000.0f - 0.5f;
        float v = c.kind == 0   ? base + 0.02f * noise
                  : c.kind == 1 ? 0.1f + 0.05f * static_cast<float>(rng() % 3)
                  : c.kind == 2 ? 0.25f
                                : base + 0.01f * noise;
        if (c.kind == 3) {
          const uint32_t r = rng() % 50;
          if (r == 0) v = nan;
          if (r == 1) v = -inf;  // two below one another make a NaN roughness
          if (r == 2) v = inf;
          if (r == 3) v = 0.0f;
        }
        l[y * c.w + x] = v;
      }
    EXPECT_EQ(bits(capture::block_noise(l, c.w, c.h)), bits(block_noise_reference(l, c.w, c.h)))
        << c.w << "x" << c.h << " kind " << c.kind;
  }
}

TEST(AnalysesReference, AberrationSamplesMatchAFullEdgePlane) {
  const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    uint64_t w, h;
    double period;  // of the rings; 0 for noise, which gives so many candidates that only every few is taken
    bool odd_pixels;  // clipped, NaN and infinite pixels
  } cases[] = {{40, 40, 9, false}, {97, 83, 7, true},     {333, 251, 14, false},
               {641, 481, 11, true}, {1500, 1201, 0, false}, {1203, 1100, 0, true}};
  const std::array<float, 3> white = {1.0f, 0.9f, 1.1f};
  std::mt19937 rng(3);
  for (const Case& c : cases) {
    std::vector<std::array<float, 3>> px(c.w * c.h);
    const double cx = (c.w - 1) * 0.5, cy = (c.h - 1) * 0.5;
    for (uint64_t y = 0; y < c.h; ++y)
      for (uint64_t x = 0; x < c.w; ++x) {
        const double r = std::hypot(x - cx, y - cy);
        const float v = c.period > 0 ? static_cast<float>(0.45 + 0.45 * std::tanh(3.0 * std::sin(r * 2 * M_PI / c.period)))
                                     : 0.05f + 0.7f * static_cast<float>(rng() % 1000) / 1000.0f;
        px[y * c.w + x] = {v, 0.97f * v, 1.02f * v};
        if (c.odd_pixels) {
          const uint32_t k = rng() % 400;
          if (k == 0) px[y * c.w + x][0] = nan;
          if (k == 1) px[y * c.w + x][1] = inf;
          if (k == 2) px[y * c.w + x][2] = 5.0f;
        }
      }
    const std::vector<float> green = ca::detail(px, c.w, c.h, 1);
    const auto got = ca::edge_samples(px, green, c.w, c.h, white);
    const auto want = edge_samples_reference(px, green, c.w, c.h, white);
    ASSERT_EQ(got.size(), want.size()) << c.w << "x" << c.h;
    if (c.period == 0 && !c.odd_pixels) {
      EXPECT_GT(got.size(), 100000u) << c.w << "x" << c.h << ": enough candidates that every few is taken";
    }
    for (size_t i = 0; i < got.size(); ++i) {
      ASSERT_EQ(std::memcmp(&got[i].g, &want[i].g, sizeof(double)), 0) << c.w << "x" << c.h << " sample " << i;
      ASSERT_EQ(bits(got[i].x), bits(want[i].x));
      ASSERT_EQ(bits(got[i].y), bits(want[i].y));
      ASSERT_EQ(bits(got[i].r2), bits(want[i].r2));
    }
  }
}

TEST(AnalysesReference, HighlightStatisticsSumAsTheFullPairwiseTree) {
  const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
  const Rgb white = {1.0f, 1.3f, 0.9f}, t = {0.985f, 0.985f * 1.3f, 0.985f * 0.9f};
  std::mt19937 rng(17);
  // Sizes around the 4096-pixel chunks and the runs of 64 chunks, and counts of runs that are no power of two.
  for (size_t n : {size_t{0}, size_t{1}, size_t{4095}, size_t{4096}, size_t{4097}, size_t{64 * 4096},
                   size_t{64 * 4096 + 1}, size_t{65 * 4096 - 3}, size_t{201 * 4096 + 17}, size_t{1000 * 4096 + 5}}) {
    std::vector<Rgb> px(n);
    for (Rgb& p : px) {
      for (float& v : p) v = static_cast<float>(rng() % 100000) / 100000.0f;
      const uint32_t k = rng() % 1000;
      if (k == 0) p[0] = nan;
      if (k == 1) p[1] = inf;
      if (k == 2) p[2] = -1.0f;
      if (k == 3) p = {0.0f, 0.0f, 0.0f};
      // Pixels at and just around half of white, where the weight starts, in one channel or all.
      if (k >= 4 && k < 40) {
        const int ch = static_cast<int>(k % 3);
        const float half = 0.5f * white[ch];
        const float near[] = {half, std::nextafter(half, 0.0f), std::nextafter(half, 1.0f), 0.49f * white[ch],
                              std::nextafter(0.49f * white[ch], 0.0f), std::nextafter(0.49f * white[ch], 1.0f)};
        p[ch] = near[rng() % std::size(near)];
        if (k >= 30)
          for (int o = 0; o < 3; ++o) p[o] = std::min(p[o], 0.49f * white[o]);
      }
    }
    const auto got = highlights::ratio_statistics(px, t, white);
    const auto want = ratio_statistics_reference(px, t, white);
    ASSERT_EQ(std::memcmp(got.v.data(), want.v.data(), sizeof(got.v)), 0) << n << " pixels";
  }
}

namespace {

// A plane of a pattern that rings out from the frame's centre, for the scale fit to find.
std::vector<float> radial_pattern(uint64_t w, uint64_t h) {
  std::vector<float> D(w * h);
  const double cx = (w - 1) * 0.5, cy = (h - 1) * 0.5;
  for (uint64_t y = 0; y < h; ++y)
    for (uint64_t x = 0; x < w; ++x) D[y * w + x] = static_cast<float>(std::sin(std::hypot(x - cx, y - cy) * 0.9));
  return D;
}

// `count` samples of that pattern at random points (seeded by the count), each slightly scaled out from the
// centre: by a constant, plus `drift` times the squared distance over the corner's.
std::vector<ca::CaSample> radial_samples(uint64_t w, uint64_t h, uint64_t count, double drift) {
  const double cx = (w - 1) * 0.5, cy = (h - 1) * 0.5, corner = cx * cx + cy * cy;
  std::mt19937 rng(static_cast<uint32_t>(count));
  std::vector<ca::CaSample> s(count);
  for (auto& p : s) {
    const float x = static_cast<float>(rng() % w), y = static_cast<float>(rng() % h);
    const double r = std::hypot(x - cx, y - cy);
    p = {std::sin(r * (0.9 * 1.0012 + drift * r * r / corner)), x, y, static_cast<float>(r * r / corner)};
  }
  return s;
}

}  // namespace

TEST(AnalysesReference, AberrationScaleSumsAsOneSerialPass) {
  // Sample lists of one partial block, of several blocks with a partial last one, in no image order and with
  // repeated points, on a plane of a radially scaled pattern.
  for (auto [w, h, count] : {std::array<uint64_t, 3>{301, 203, 5000}, {640, 481, 150001}, {97, 1201, 65536}}) {
    const std::vector<float> D = radial_pattern(w, h);
    std::vector<ca::CaSample> s = radial_samples(w, h, count, 0.0);
    for (size_t i = 0; i + 1 < s.size(); i += 97) s[i + 1] = s[i];
    const std::array<std::vector<float>, 3> planes = {D, D, D};
    const ca::ScaleFit got = ca::scale_at(s, 0, planes, w, h), want = scale_reference(s, D, w, h);
    EXPECT_EQ(got.found, want.found) << w << "x" << h;
    EXPECT_EQ(bits(got.scale), bits(want.scale)) << w << "x" << h;
    EXPECT_EQ(std::memcmp(&got.gain, &want.gain, sizeof(double)), 0) << w << "x" << h;
    EXPECT_TRUE(got.found && got.scale != 1.0f) << "the fit finds the pattern's scale";
  }
}

TEST(AnalysesReference, AberrationRingSumsMatchEachRingSummedAlone) {
  // The fit's rings summed in the same pass as the whole list against each ring summed as a list of its own
  // (rings that are not consecutive parts of the list take that path): the same bits. Rings of uneven sizes
  // whose bounds fall inside blocks of samples, and lists of one block and of several.
  for (auto [w, h, count] : {std::array<uint64_t, 3>{301, 203, 15007}, {640, 481, 150001}}) {
    const std::vector<float> D = radial_pattern(w, h);
    std::vector<ca::CaSample> s = radial_samples(w, h, count, 0.0009);
    std::stable_sort(s.begin(), s.end(), [](const ca::CaSample& a, const ca::CaSample& b) { return a.r2 < b.r2; });
    const std::vector<ca::CaSample> copy = s;
    const size_t cuts[] = {0, count / 9, count / 4, count / 3 + 11, count / 2, 3 * count / 4 + 5, count};
    std::vector<std::span<const ca::CaSample>> in_list, apart;
    for (size_t r = 0; r + 1 < std::size(cuts); ++r) {
      in_list.emplace_back(s.data() + cuts[r], cuts[r + 1] - cuts[r]);
      apart.emplace_back(copy.data() + cuts[r], cuts[r + 1] - cuts[r]);
    }
    const std::array<std::vector<float>, 3> planes = {D, D, D};
    const auto got = ca::fit(s, in_list, 0, planes, w, h), want = ca::fit(s, apart, 0, planes, w, h);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(bits(got[i]), bits(want[i])) << w << "x" << h << " coefficient " << i;
    EXPECT_NE(want[0], 1.0f) << "the fit finds the pattern's scale";
    EXPECT_NE(want[1], 0.0f) << "the rings' scales make a curve";
  }
}

TEST(AnalysesReference, NoiseFitMatchesTheSerialForm) {
  std::mt19937 rng(23);
  struct Case {
    size_t parts, per_part;
    // 0 spread, 1 few levels (many ties), 2 zeros of both signs mixed in, 3 bins past the last, 4 bins of means
    // too fine or too large for their sum to be exact in every order (see below). No NaN: the samples never have
    // one, and the standard orderings have no defined result for it.
    int kind;
  } cases[] = {{1, 3000, 0}, {7, 1001, 1}, {84, 30000, 0}, {13, 5000, 2}, {5, 4000, 3}, {40, 257, 1}, {3, 150, 0},
               {20, 3000, 4}};
  for (const Case& c : cases) {
    std::vector<std::vector<denoise::NoiseSample>> parts(c.parts);
    for (auto& part : parts) {
      // Parts of different lengths, some empty.
      const size_t n = rng() % 9 == 0 ? 0 : c.per_part / 2 + rng() % (c.per_part + 1);
      for (size_t i = 0; i < n; ++i) {
        denoise::NoiseSample s;
        const uint32_t r = rng();
        s.bin = static_cast<uint8_t>(c.kind == 3 ? r % 15 : r % 12);
        s.mean = 0.002f * std::exp(static_cast<float>(s.bin) / 2.0f) * (1.0f + static_cast<float>(r % 97) / 200.0f);
        if (c.kind == 4 && s.bin == 2) s.mean *= 1e-3f + static_cast<float>(rng() % 1000) * 1e-7f;
        if (c.kind == 4 && s.bin == 5) s.mean *= 1e6f;
        s.roughness = c.kind == 1 ? static_cast<float>(rng() % 6) * 0.5f : static_cast<float>(rng() % 100000) / 1e4f;
        s.residual = c.kind == 1 ? static_cast<float>(rng() % 4) * 0.01f
                                 : (0.001f + 0.0005f * s.mean) * static_cast<float>(rng() % 1000) / 300.0f;
        if (c.kind == 2) {
          const uint32_t odd = rng() % 50;
          if (odd == 0) s.roughness = -0.0f;
          if (odd == 1) s.roughness = 0.0f;
          if (odd == 2) s.residual = -0.0f;
          if (odd == 3) s.residual = 0.0f;
        }
        part.push_back(s);
      }
      // Kind 4 also has pairs of huge means that cancel, among the smoothest: summed in order of roughness they
      // come first and cancel exactly; summed in sample order the means between them would be rounded away.
      for (size_t j = 0; c.kind == 4 && j + 40 < part.size(); j += 200) {
        part[j].bin = part[j + 40].bin = 7;
        part[j].roughness = part[j + 40].roughness = 0.0f;
        part[j].mean = 1e12f;
        part[j + 40].mean = -1e12f;
      }
    }
    const auto got = denoise::fit(std::span<const std::vector<denoise::NoiseSample>>(parts));
    const auto want = noise_fit_reference(parts);
    ASSERT_EQ(got.has_value(), want.has_value()) << c.parts << " parts, kind " << c.kind;
    if (c.kind == 4) {
      EXPECT_TRUE(got.has_value()) << "the fixture should make a line";
    }
    if (!got) continue;
    EXPECT_EQ(bits(got->slope), bits(want->slope)) << c.parts << " parts, kind " << c.kind;
    EXPECT_EQ(bits(got->intercept), bits(want->intercept)) << c.parts << " parts, kind " << c.kind;
  }
}

TEST(AnalysesReference, AberrationLogTableGivesThePlainLogarithms) {
  // Pixels that are whole multiples of the step (16-bit extremes included) with rebuilt highlights, values just
  // off a multiple, negatives, zeros of both signs, NaN and infinities among them.
  const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
  std::mt19937 rng(29);
  for (float step : {1.0f / 65535.0f, 1.0f / (0.61f * 65535.0f), 1.0f, 3.7e-6f, 1e-30f}) {
    // Widths of a few pixels leave rows shorter than, and rows not a multiple of, a step of several values.
    for (auto [w, h] : {std::pair<uint64_t, uint64_t>{1, 1}, {3, 2}, {5, 9}, {7, 5}, {129, 67}, {640, 481}}) {
      std::vector<std::array<float, 3>> px(w * h);
      for (auto& p : px)
        for (float& v : p) {
          const uint32_t r = rng();
          const uint32_t k = r % 7 == 0 ? (r % 2 ? 65535u : 0u) : (r >> 8) % 65536;
          v = static_cast<float>(k) * step;
          switch (rng() % 40) {
            case 0: v = std::nextafter(v, inf); break;
            case 1: v = -v; break;
            case 2: v = -0.0f; break;
            case 3: v = nan; break;
            case 4: v = inf; break;
            case 5: v = -inf; break;
            case 6: v = 65536.0f * step; break;
            case 7: v = 1.37f * v + 0.25f * step; break;
            default: break;
          }
        }
      for (int ch = 0; ch < 3; ++ch) {
        const auto plain = ca::detail(px, w, h, ch), table = ca::detail(px, w, h, ch, step);
        ASSERT_EQ(std::memcmp(plain.data(), table.data(), plain.size() * sizeof(float)), 0)
            << "step " << step << ", " << w << "x" << h << ", channel " << ch;
      }
    }
  }
  // The whole measurement on a photo of 16-bit values: the same fit with the table and without.
  const uint64_t w = 641, h = 481;
  const float step = 1.0f / 65535.0f;
  std::vector<std::array<float, 3>> px(w * h);
  const double cx = (w - 1) * 0.5, cy = (h - 1) * 0.5;
  for (uint64_t y = 0; y < h; ++y)
    for (uint64_t x = 0; x < w; ++x) {
      auto level = [&](double s) {
        const double r = std::hypot((x - cx) / s, (y - cy) / s);
        return static_cast<float>(std::lround(65535.0 * (0.3 + 0.25 * std::tanh(3.0 * std::sin(r * 2 * M_PI / 14.0))))) *
               step;
      };
      px[y * w + x] = {level(1.0015), level(1.0), level(0.998)};
    }
  const std::array<float, 3> white = {1.0f, 1.0f, 1.0f};
  const CaFit plain = ca::measure(px, w, h, white), table = ca::measure(px, w, h, white, step);
  EXPECT_FALSE(plain.is_identity());
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(bits(plain.red[i]), bits(table.red[i]));
    EXPECT_EQ(bits(plain.blue[i]), bits(table.blue[i]));
  }
}

TEST(AnalysesReference, AberrationDetailPlaneIsTheSerialBoxFilter) {
  // Widths under and around the 7-pixel window, heights within one band of rows and across several, whose row
  // counts leave partial groups, and last bands of one or two rows (made while the rows' ring is still filling).
  // A tall narrow photo of many bands too: the threads' working rows serve band after band, so a row or column
  // sum one band leaves behind must never reach the next.
  const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
  std::mt19937 rng(31);
  for (auto [w, h] : {std::pair<uint64_t, uint64_t>{1, 1}, {2, 9}, {3, 5}, {4, 4}, {7, 70}, {8, 3}, {13, 131},
                      {64, 64}, {257, 199}, {1001, 67}, {5, 65}, {6, 130}, {11, 17},
                      {37, 64 * 40 + 5}}) {
    std::vector<std::array<float, 3>> px(w * h);
    for (auto& p : px)
      for (float& v : p) {
        v = static_cast<float>(rng() % 100000) / 50000.0f;
        const uint32_t odd = rng() % 300;
        if (odd == 0) v = nan;
        if (odd == 1) v = -1.0f;
        if (odd == 2) v = 0.0f;
        if (odd == 3 && w * h > 200) v = inf;  // its row and column turn to NaN: a few images keep one
      }
    for (int ch = 0; ch < 3; ++ch) {
      const auto got = ca::detail(px, w, h, ch), want = detail_reference(px, w, h, ch);
      ASSERT_EQ(std::memcmp(got.data(), want.data(), got.size() * sizeof(float)), 0) << w << "x" << h << " channel " << ch;
    }
  }
}

TEST(AnalysesReference, AberrationMeasureIsItsStepsOnSeparatePlanes) {
  // The measurement keeps red and blue interleaved in two blocks of rows and sums both in one pass: the same
  // fit as its steps on three separate detail planes, channel by channel. Odd widths and heights (the split at
  // half the rows), with values on 16-bit steps and with the table of logarithms.
  // A photo wider than 32769 pixels too: there the last column's float rounds so that scaled points land on it.
  for (auto [w, h, step] : {std::tuple<uint64_t, uint64_t, float>{641, 481, 0.0f}, {1001, 753, 0.0f},
                            {1001, 753, 1.0f / 65535.0f}, {32771, 97, 0.0f}}) {
    std::vector<std::array<float, 3>> px(w * h);
    const double cx = (w - 1) * 0.5, cy = (h - 1) * 0.5;
    for (uint64_t y = 0; y < h; ++y)
      for (uint64_t x = 0; x < w; ++x) {
        auto level = [&](double s) {
          const double r = std::hypot((x - cx) / s, (y - cy) / s);
          const double v = 0.3 + 0.25 * std::tanh(3.0 * std::sin(r * 2 * M_PI / 14.0));
          return step > 0.0f ? static_cast<float>(std::lround(v / step)) * step : static_cast<float>(v);
        };
        px[y * w + x] = {level(1.0015), level(1.0), level(0.998)};
      }
    const std::array<float, 3> white = {1.0f, 1.0f, 1.0f};
    const CaFit got = ca::measure(px, w, h, white, step);
    const std::array<std::vector<float>, 3> planes = {ca::detail(px, w, h, 0, step), ca::detail(px, w, h, 1, step),
                                                      ca::detail(px, w, h, 2, step)};
    std::vector<ca::CaSample> samples = ca::edge_samples(px, planes[1], w, h, white);
    ASSERT_GE(samples.size(), 15000u) << "enough samples for rings";
    {
      const std::vector<uint32_t> order = ca::radius_order(samples);
      std::vector<ca::CaSample> sorted;
      for (uint32_t i : order) sorted.push_back(samples[i]);
      samples.swap(sorted);
    }
    std::vector<std::span<const ca::CaSample>> rings;
    const size_t q = samples.size() / 6;
    for (size_t r = 0; r < 6; ++r) rings.emplace_back(samples.data() + r * q, r == 5 ? samples.size() - 5 * q : q);
    const auto red = ca::fit(samples, rings, 0, planes, w, h), blue = ca::fit(samples, rings, 2, planes, w, h);
    EXPECT_FALSE(got.is_identity()) << w << "x" << h;
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(bits(got.red[i]), bits(red[i])) << w << "x" << h << " red " << i;
      EXPECT_EQ(bits(got.blue[i]), bits(blue[i])) << w << "x" << h << " blue " << i;
    }
  }
}

TEST(AnalysesReference, BlurNoiseReadsTheLuminanceOfThePixels) {
  // The blur measurement's noise works the luminance out where it reads it: the same as the block noise of a
  // plane of it, with clipped pixels not-a-number, on pixels with clipped, NaN, negative and infinite values.
  const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
  const std::array<float, 3> white = {1.0f, 0.8f, 1.2f};
  const float clip = 0.95f * 0.8f;
  std::mt19937 rng(37);
  for (auto [w, h] : {std::pair<uint64_t, uint64_t>{64, 64}, {101, 67}, {640, 481}, {1201, 903}}) {
    std::vector<std::array<float, 3>> px(w * h);
    for (uint64_t i = 0; i < w * h; ++i) {
      const float base = 0.05f + 0.4f * static_cast<float>(i % w) / static_cast<float>(w);
      for (float& v : px[i]) v = base * (1.0f + 0.05f * (static_cast<float>(rng() % 1001) / 1000.0f - 0.5f));
      switch (rng() % 60) {
        case 0: px[i][1] = 0.9f; break;
        case 1: px[i][0] = nan; break;
        case 2: px[i] = {nan, nan, nan}; break;
        case 3: px[i][2] = -0.5f; break;
        case 4: px[i][0] = -inf; break;
        default: break;
      }
    }
    std::vector<float> lin(w * h);
    for (uint64_t i = 0; i < w * h; ++i) {
      const auto& p = px[i];
      float mx = -inf;
      for (float v : p)
        if (v > mx) mx = v;
      lin[i] = mx >= clip ? nan : capture::LUMA[0] * p[0] + capture::LUMA[1] * p[1] + capture::LUMA[2] * p[2];
    }
    EXPECT_EQ(bits(capture::measure(px, w, h, white).noise), bits(capture::block_noise(lin, w, h))) << w << "x" << h;
  }
}

TEST(AnalysesReference, BlurWidthsMatchAFullLuminancePlane) {
  // The blur measurement makes the luminance rows as its samples reach them, run by run, never a whole plane:
  // the same widths as a full plane read by the plain cubic. Rings blurred by a sigma growing to the corners,
  // with clipped, NaN and negative pixels, on sizes whose sample rows split unevenly into runs, up to a size
  // past 8 megapixels, where the samples are every third pixel.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const std::array<float, 3> white = {1.0f, 0.9f, 1.1f};
  std::mt19937 rng(53);
  for (auto [w, h] : {std::pair<uint64_t, uint64_t>{64, 64}, {97, 131}, {641, 479}, {4001, 2003}}) {
    std::vector<std::array<float, 3>> px(w * h);
    const double cx = 0.5 * static_cast<double>(w - 1), cy = 0.5 * static_cast<double>(h - 1);
    const double corner = std::hypot(cx, cy);
    for (uint64_t y = 0; y < h; ++y)
      for (uint64_t x = 0; x < w; ++x) {
        const double r = std::hypot(static_cast<double>(x) - cx, static_cast<double>(y) - cy);
        const double sharp = 1.5 + 2.0 * r / corner;  // softer edges towards the corners
        const double v = 0.35 + 0.25 * std::tanh(sharp * std::sin(r * 2.0 * M_PI / 23.0));
        const float l = static_cast<float>(v * v) * (1.0f + 0.01f * (static_cast<float>(rng() % 1001) / 1000.0f - 0.5f));
        auto& p = px[y * w + x];
        p = {l, l, l};
        switch (rng() % 97) {
          case 0: p[1] = 0.9f; break;   // clipped
          case 1: p[2] = nan; break;    // NaN luminance
          case 2: p = {-0.2f, -0.1f, -0.3f}; break;
          default: break;
        }
      }
    const Blur got = capture::measure(px, w, h, white);
    const BlurWidths want = blur_widths_reference(px, w, h, white);
    EXPECT_EQ(got.measured, want.measured) << w << "x" << h;
    EXPECT_EQ(bits(got.center), bits(want.center)) << w << "x" << h;
    EXPECT_EQ(bits(got.edge), bits(want.edge)) << w << "x" << h;
    if (w > 600) {
      EXPECT_TRUE(want.measured) << w << "x" << h << ": the fixture should have edges to measure";
    }
  }
}

TEST(AnalysesReference, NoiseReadsTheTransformedLuminance) {
  // The noise measurement applies the camera transform inline: the same result as the pixels transformed
  // first and measured without one, for a transform with root terms and one without, on pixels with NaN and
  // negative values (a white so high that nothing clips either way).
  const std::array<float, 3> white = {1e30f, 1e30f, 1e30f};
  const float nan = std::numeric_limits<float>::quiet_NaN();
  camcolor::Transform plain;
  plain.gains = {1.9f, 1.0f, 1.4f};
  plain.lin = {0.8f, 0.15f, 0.05f, 0.1f, 0.85f, 0.05f, 0.02f, 0.18f, 0.8f};
  camcolor::Transform rooted = plain;
  rooted.root = {0.03f, -0.01f, 0.02f, 0.0f, 0.04f, -0.02f, 0.01f, 0.0f, 0.05f};
  ASSERT_TRUE(rooted.has_root());
  ASSERT_FALSE(plain.has_root());
  std::mt19937 rng(71);
  const uint64_t w = 401, h = 303;
  std::vector<std::array<float, 3>> px(w * h);
  for (uint64_t i = 0; i < w * h; ++i) {
    const float base = 0.01f + 0.5f * static_cast<float>(i % w) / static_cast<float>(w);
    for (float& v : px[i]) v = base * (1.0f + 0.1f * (static_cast<float>(rng() % 1001) / 1000.0f - 0.5f));
    if (rng() % 200 == 0) px[i][rng() % 3] = nan;
    if (rng() % 200 == 0) px[i][rng() % 3] = -0.05f;
  }
  for (const camcolor::Transform* tr : {&plain, &rooted}) {
    std::vector<std::array<float, 3>> applied(px.size());
    for (size_t i = 0; i < px.size(); ++i) applied[i] = tr->apply(px[i]);
    const Noise got = denoise::measure(px, w, h, white, *tr);
    const Noise want = denoise::measure(applied, w, h, white, std::nullopt);
    EXPECT_EQ(bits(got.gray), bits(want.gray)) << tr->has_root();
    EXPECT_EQ(bits(got.floor), bits(want.floor)) << tr->has_root();
    for (int l = 0; l < 3; ++l) EXPECT_EQ(bits(got.coarse[l]), bits(want.coarse[l])) << tr->has_root() << " " << l;
  }
}
