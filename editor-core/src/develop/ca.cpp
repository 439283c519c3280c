#include "develop/ca.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "filters/boxmean.h"
#include "raster/pool.h"

namespace ca {
namespace {

float scale_k(int k) { return 1.0f + static_cast<float>(k - 40) * 0.0001f; }

// IEEE total order on f32 bit patterns.
int32_t total_key(float f) {
  int32_t i;
  std::memcpy(&i, &f, 4);
  return i < 0 ? (i ^ 0x7FFFFFFF) : i;
}

}  // namespace

std::vector<std::array<float, 3>> reduce(std::span<const std::array<float, 3>> px, uint64_t w, uint64_t h, uint64_t u,
                                         const std::array<float, 3>& white) {
  const uint64_t ow = w / u, oh = h / u;
  std::vector<std::array<float, 3>> out(ow * oh);
  const float uu = static_cast<float>(u * u);
  pool::parallel_for(oh, [&](size_t Y) {
    for (uint64_t X = 0; X < ow; ++X) {
      std::array<float, 3> sum{0, 0, 0}, mx{0, 0, 0};
      for (uint64_t yy = Y * u; yy < Y * u + u; ++yy)
        for (uint64_t xx = X * u; xx < X * u + u; ++xx) {
          const auto& p = px[yy * w + xx];
          for (int c = 0; c < 3; ++c) {
            sum[c] += p[c];
            if (p[c] > mx[c]) mx[c] = p[c];
          }
        }
      for (int c = 0; c < 3; ++c) out[Y * ow + X][c] = mx[c] >= 0.95f * white[c] ? mx[c] : sum[c] / uu;
    }
  });
  return out;
}

std::vector<float> detail(std::span<const std::array<float, 3>> px, uint64_t w, uint64_t h, int ch) {
  std::vector<float> L(w * h);
  pool::parallel_for_chunks(w * h, 16384, [&](size_t b, size_t e) {
    for (size_t i = b; i < e; ++i) {
      float v = px[i][ch];
      if (std::isnan(v)) v = 0.0f;
      L[i] = std::log(std::fmax(v, 0.0f) + 0.001f);
    }
  });
  std::vector<float> m = box_mean_f32(L, w, h, 3);
  pool::parallel_for_chunks(w * h, 16384, [&](size_t b, size_t e) {
    for (size_t i = b; i < e; ++i) L[i] -= m[i];
  });
  return L;
}

ScaleFit scale_at(std::span<const CaSample> s, int ch, const std::array<std::vector<float>, 3>& planes, uint64_t w, uint64_t h) {
  const std::vector<float>& D = planes[ch];
  const float cx = static_cast<float>(w - 1) * 0.5f, cy = static_cast<float>(h - 1) * 0.5f;
  const double n = static_cast<double>(s.size());
  // Nine groups of nine scales: a sample's nine points lie next to each other, so the plane is read with few cache
  // misses; every scale still sums its samples in their order.
  std::array<double, 81> rho{};
  pool::parallel_for(9, [&](size_t group) {
    double sg[9] = {}, sv[9] = {}, sgv[9] = {}, sgg = 0, svv[9] = {};
    float sk[9];
    for (int j = 0; j < 9; ++j) sk[j] = scale_k(static_cast<int>(group * 9 + j));
    for (const CaSample& p : s) {
      sgg += p.g * p.g;
      for (int j = 0; j < 9; ++j) {
        float qx = cx + (p.x - cx) * sk[j], qy = cy + (p.y - cy) * sk[j];
        qx = std::fmin(std::fmax(qx, 0.0f), static_cast<float>(w - 1) - 0.001f);
        qy = std::fmin(std::fmax(qy, 0.0f), static_cast<float>(h - 1) - 0.001f);
        const uint64_t x0 = static_cast<uint64_t>(qx), y0 = static_cast<uint64_t>(qy);
        const float fx = qx - static_cast<float>(x0), fy = qy - static_cast<float>(y0);
        const uint64_t x1 = std::min(x0 + 1, w - 1), y1 = std::min(y0 + 1, h - 1);
        const float top = D[y0 * w + x0] + (D[y0 * w + x1] - D[y0 * w + x0]) * fx;
        const float bot = D[y1 * w + x0] + (D[y1 * w + x1] - D[y1 * w + x0]) * fx;
        const double v = top + (bot - top) * fy;
        sg[j] += p.g;
        sv[j] += v;
        sgv[j] += p.g * v;
        svv[j] += v * v;
      }
    }
    for (int j = 0; j < 9; ++j) {
      const double cov = sgv[j] / n - (sg[j] / n) * (sv[j] / n);
      const double vg = sgg / n - (sg[j] / n) * (sg[j] / n), vv = svv[j] / n - (sv[j] / n) * (sv[j] / n);
      rho[group * 9 + j] = vg * vv > 0 ? cov / std::sqrt(vg * vv) : 0.0;
    }
  });
  size_t b = 0;
  for (size_t k = 1; k < 81; ++k)
    if (!(rho[k] < rho[b])) b = k;  // the last maximum on ties
  const double gain = rho[b] - rho[40];
  ScaleFit r;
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
  r.scale = scale_k(static_cast<int>(b)) + static_cast<float>(delta) * 0.0001f;
  r.gain = gain;
  return r;
}

std::optional<std::array<double, 3>> solve_poly(const std::vector<std::array<double, 3>>& pts, int degree) {
  const int n = degree + 1;
  double A[3][4] = {};
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j)
      for (const auto& p : pts) A[i][j] += p[2] * std::pow(p[0], i + j);
    for (const auto& p : pts) A[i][n] += p[2] * p[1] * std::pow(p[0], i);
  }
  bool used[3] = {false, false, false};
  for (int col = 0; col < n; ++col) {
    int piv = -1;
    for (int r = 0; r < n; ++r) {
      if (used[r]) continue;
      if (piv < 0 || !(std::fabs(A[r][col]) < std::fabs(A[piv][col]))) piv = r;  // the later row on ties
    }
    if (piv < 0 || std::fabs(A[piv][col]) < 1e-18) return std::nullopt;
    used[piv] = true;
    // The pivot row becomes row `col`: swap so that the diagonal holds the pivots.
    if (piv != col)
      for (int k = 0; k <= n; ++k) std::swap(A[piv][k], A[col][k]);
    std::swap(used[piv], used[col]);
    for (int r = 0; r < n; ++r) {
      if (r == col) continue;
      const double f = A[r][col] / A[col][col];
      for (int k = 0; k <= n; ++k) A[r][k] -= f * A[col][k];
    }
  }
  std::array<double, 3> c{0, 0, 0};
  for (int i = 0; i < n; ++i) c[i] = A[i][n] / A[i][i];
  return c;
}

std::array<float, 3> fit(std::span<const CaSample> all, std::span<const std::span<const CaSample>> rings, int ch,
                         const std::array<std::vector<float>, 3>& planes, uint64_t w, uint64_t h) {
  const ScaleFit overall = scale_at(all, ch, planes, w, h);
  if (!overall.found) return {1, 0, 0};
  std::array<float, 3> result{overall.scale, 0, 0};
  if (rings.empty()) return result;
  std::vector<std::array<double, 3>> pts;
  for (auto ring : rings) {
    const ScaleFit f = scale_at(ring, ch, planes, w, h);
    if (!f.found) continue;
    double xm = 0;
    for (const auto& s : ring) xm += s.r2;
    xm /= static_cast<double>(ring.size());
    pts.push_back({xm, f.scale, (std::max(f.gain, 0.0) + 0.0001) * static_cast<double>(ring.size())});
  }
  if (pts.size() < 2) return result;
  auto c = solve_poly(pts, pts.size() >= 4 ? 2 : 1);
  if (!c) return result;
  const float c0 = static_cast<float>((*c)[0]), c1 = static_cast<float>((*c)[1]), c2 = static_cast<float>((*c)[2]);
  double ymin = pts[0][1], ymax = pts[0][1];
  for (const auto& p : pts) {
    ymin = std::min(ymin, p[1]);
    ymax = std::max(ymax, p[1]);
  }
  const double xa = pts.front()[0], xb = pts.back()[0];
  for (int l = 0; l <= 20; ++l) {
    const float r2 = static_cast<float>(l) / 20.0f;
    const float v = c0 + c1 * r2 + c2 * r2 * r2;
    if (!(v >= 0.994f && v <= 1.006f)) return result;
    if (r2 >= xa && r2 <= xb && !(v >= ymin - 0.0004 && v <= ymax + 0.0004)) return result;
  }
  return {c0, c1, c2};
}

CaFit measure(std::span<const std::array<float, 3>> px, uint64_t W, uint64_t H, const std::array<float, 3>& white) {
  CaFit identity;
  if (W < 3 || H < 3 || px.size() < W * H) return identity;
  std::array<std::vector<float>, 3> D;
  for (int c = 0; c < 3; ++c) D[c] = detail(px, W, H, c);
  const float cx = static_cast<float>(W - 1) * 0.5f, cy = static_cast<float>(H - 1) * 0.5f;
  const float R = std::sqrt(static_cast<float>(W * W + H * H)) * 0.5f;
  const float rmin = static_cast<float>(std::min(W, H)) * 0.15f;
  const uint64_t n = W * H;
  std::vector<float> e(n, 0.0f);
  const auto& Dg = D[1];
  pool::parallel_for(H, [&](size_t y) {
    if (y < 8 || y + 8 >= H) return;
    for (uint64_t x = 8; x + 8 < W; ++x) {
      const float dx = static_cast<float>(x) - cx, dy = static_cast<float>(y) - cy;
      const float r = std::sqrt(dx * dx + dy * dy);
      if (r < rmin) continue;
      const uint64_t i = y * W + x;
      const float gx = (Dg[i + 1] - Dg[i - 1]) * 0.5f, gy = (Dg[i + W] - Dg[i - W]) * 0.5f;
      e[i] = std::fabs(gx * dx + gy * dy) / r;
    }
  });
  std::vector<float> kept;
  for (uint64_t i = 0; i < n; i += 7)
    if (e[i] > 0.0f) kept.push_back(e[i]);
  if (kept.size() < 100) return identity;
  const size_t rank = 47 * kept.size() / 50;
  std::nth_element(kept.begin(), kept.begin() + rank, kept.end());
  float t = kept[rank];
  if (!(t > 0.01f)) t = 0.01f;
  std::vector<uint8_t> mask(n, 0), dil(n, 0);
  pool::parallel_for(H, [&](size_t y) {
    for (uint64_t x = 0; x < W; ++x) {
      bool any = false;
      for (uint64_t xx = x >= 2 ? x - 2 : 0; xx <= std::min(x + 2, W - 1) && !any; ++xx) any = e[y * W + xx] >= t;
      mask[y * W + x] = any;
    }
  });
  pool::parallel_for(H, [&](size_t y) {
    for (uint64_t x = 0; x < W; ++x) {
      bool any = false;
      for (uint64_t yy = y >= 2 ? y - 2 : 0; yy <= std::min<uint64_t>(y + 2, H - 1) && !any; ++yy) any = mask[yy * W + x];
      dil[y * W + x] = any;
    }
  });
  std::vector<uint64_t> cand;
  for (uint64_t i = 0; i < n; ++i)
    if (e[i] > 0.0f && dil[i] && px[i][0] < 0.95f * white[0] && px[i][1] < 0.95f * white[1] && px[i][2] < 0.95f * white[2])
      cand.push_back(i);
  if (cand.size() < 500) return identity;
  const size_t step = (cand.size() + 239999) / 240000;
  std::vector<CaSample> samples;
  const float R2 = R * R;
  for (size_t k = 0; k < cand.size(); k += step) {
    const uint64_t i = cand[k];
    const float x = static_cast<float>(i % W), y = static_cast<float>(i / W);
    const float r2 = ((x - cx) * (x - cx) + (y - cy) * (y - cy)) / R2;
    samples.push_back({static_cast<double>(Dg[i]), x, y, r2});
  }
  std::stable_sort(samples.begin(), samples.end(),
                   [](const CaSample& a, const CaSample& b) { return total_key(a.r2) < total_key(b.r2); });
  std::vector<std::span<const CaSample>> rings;
  const size_t ns = samples.size();
  if (ns >= 15000) {
    const size_t q = ns / 6;
    for (size_t r = 0; r < 6; ++r) {
      const size_t b = r * q, len = r == 5 ? ns - 5 * q : q;
      rings.push_back(std::span<const CaSample>(samples.data() + b, len));
    }
  }
  CaFit f;
  f.red = fit(samples, rings, 0, D, W, H);
  f.blue = fit(samples, rings, 2, D, W, H);
  return f;
}

}  // namespace ca
