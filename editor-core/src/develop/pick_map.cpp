#include "develop/pick_map.h"

#include <algorithm>
#include <cmath>

#include "develop/geom_points.h"
#include "develop/lensprofile.h"
#include "raster/lanczos.h"
#include "raster/pool.h"

namespace {

using P4 = std::array<float, 4>;
constexpr P4 CLEAR = {0, 0, 0, 0};

int64_t round_i(double v) {
  if (!std::isfinite(v)) return 0;
  return static_cast<int64_t>(std::round(std::clamp(v, -9.0e18, 9.0e18)));
}

CoordMap sized(uint64_t w, uint64_t h) {
  CoordMap m;
  m.width = w;
  m.height = h;
  m.px.assign(w * h, CLEAR);
  return m;
}

void rotate(CoordMap& m, bool clockwise) {
  CoordMap out = sized(m.height, m.width);
  const uint64_t W = m.width, H = m.height;
  pool::parallel_for(out.height, [&](size_t y) {
    for (uint64_t x = 0; x < out.width; ++x)
      out.px[y * out.width + x] = clockwise ? m.px[(H - 1 - x) * W + y] : m.px[x * W + (W - 1 - y)];
  });
  m = std::move(out);
}

void flip(CoordMap& m, bool horizontal) {
  const uint64_t W = m.width, H = m.height;
  if (horizontal) {
    for (uint64_t y = 0; y < H; ++y) std::reverse(m.px.begin() + static_cast<ptrdiff_t>(y * W), m.px.begin() + static_cast<ptrdiff_t>((y + 1) * W));
  } else {
    for (uint64_t y = 0; y < H / 2; ++y)
      std::swap_ranges(m.px.begin() + static_cast<ptrdiff_t>(y * W), m.px.begin() + static_cast<ptrdiff_t>((y + 1) * W),
                       m.px.begin() + static_cast<ptrdiff_t>((H - 1 - y) * W));
  }
}

void crop(CoordMap& m, const GeomOp::Rect& r, double a) {
  const int64_t W = static_cast<int64_t>(m.width), H = static_cast<int64_t>(m.height);
  int64_t X0 = std::max<int64_t>(round_i(a * static_cast<double>(r.x0)), 0), Y0 = std::max<int64_t>(round_i(a * static_cast<double>(r.y0)), 0);
  int64_t X1 = std::max(round_i(a * static_cast<double>(r.x1)), X0 + 1), Y1 = std::max(round_i(a * static_cast<double>(r.y1)), Y0 + 1);
  X0 = std::min(X0, std::max<int64_t>(W, 1) - 1);
  Y0 = std::min(Y0, std::max<int64_t>(H, 1) - 1);
  X1 = std::max(std::min(X1, W), X0 + 1);
  Y1 = std::max(std::min(Y1, H), Y0 + 1);
  CoordMap out = sized(static_cast<uint64_t>(X1 - X0), static_cast<uint64_t>(Y1 - Y0));
  for (int64_t y = Y0; y < Y1; ++y)
    for (int64_t x = X0; x < X1; ++x)
      if (x < W && y < H) out.px[static_cast<uint64_t>(y - Y0) * out.width + static_cast<uint64_t>(x - X0)] = m.px[static_cast<uint64_t>(y * W + x)];
  m = std::move(out);
}

void crop_to(CoordMap& m, const GeomOp::CropRect& c, double a) {
  const uint64_t W2 = std::max<uint64_t>(nearest_size(a * c.width), 1), H2 = std::max<uint64_t>(nearest_size(a * c.height), 1);
  if (W2 > 30000 || H2 > 30000) return;
  if (c.angle != 0.0f && W2 * H2 > 4 * std::max<uint64_t>(m.width * m.height, 1)) return;
  double cx = a * c.center_x, cy = a * c.center_y;
  if (c.angle == 0.0f) {
    cx = std::round(cx - W2 / 2.0) + W2 / 2.0;
    cy = std::round(cy - H2 / 2.0) + H2 / 2.0;
  }
  const double co = std::cos(static_cast<double>(c.angle)), s = std::sin(static_cast<double>(c.angle));
  CoordMap out = sized(W2, H2);
  pool::parallel_for(H2, [&](size_t Y) {
    for (uint64_t X = 0; X < W2; ++X) {
      const double qx = X + 0.5 - W2 / 2.0, qy = Y + 0.5 - H2 / 2.0;
      out.px[Y * W2 + X] = sample_rgba_f32_bilinear(m, cx + qx * co - qy * s, cy + qx * s + qy * co);
    }
  });
  m = std::move(out);
}

void shift(CoordMap& m, int64_t dx, int64_t dy, double a) {
  const int64_t Dx = round_i(a * static_cast<double>(dx)), Dy = round_i(a * static_cast<double>(dy));
  const int64_t W = static_cast<int64_t>(m.width), H = static_cast<int64_t>(m.height);
  CoordMap out = sized(m.width, m.height);
  for (int64_t y = 0; y < H; ++y)
    for (int64_t x = 0; x < W; ++x) {
      const int64_t sx = x - Dx, sy = y - Dy;
      if (sx >= 0 && sy >= 0 && sx < W && sy < H) out.px[static_cast<uint64_t>(y * W + x)] = m.px[static_cast<uint64_t>(sy * W + sx)];
    }
  m = std::move(out);
}

void warp(CoordMap& m, std::array<double, 9> h, double a) {
  h[2] *= a;
  h[5] *= a;
  h[6] /= a;
  h[7] /= a;
  auto map = [&](double X, double Y) -> std::optional<std::array<double, 2>> {
    const double t = h[6] * X + h[7] * Y + h[8];
    if (!(t > 1e-9)) return std::nullopt;
    return std::array<double, 2>{(h[0] * X + h[1] * Y + h[2]) / t, (h[3] * X + h[4] * Y + h[5]) / t};
  };
  CoordMap out = sized(m.width, m.height);
  pool::parallel_for(m.height, [&](size_t Y) {
    for (uint64_t X = 0; X < m.width; ++X) {
      auto c = map(X + 0.5, Y + 0.5), r = map(X + 1.5, Y + 0.5), d = map(X + 0.5, Y + 1.5);
      if (!c || !r || !d) continue;
      const double dist = std::max(std::hypot((*r)[0] - (*c)[0], (*r)[1] - (*c)[1]), std::hypot((*d)[0] - (*c)[0], (*d)[1] - (*c)[1]));
      const int n = static_cast<int>(std::min(std::ceil(dist), 4.0));
      if (n < 2) {
        out.px[Y * m.width + X] = sample_rgba_f32_bilinear(m, (*c)[0], (*c)[1]);
        continue;
      }
      double sum[3] = {0, 0, 0}, cov = 0;
      for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
          auto p = map(X + (i + 0.5) / n, Y + (j + 0.5) / n);
          if (!p) continue;
          const P4 v = sample_rgba_f32_bilinear(m, (*p)[0], (*p)[1]);
          for (int k = 0; k < 3; ++k) sum[k] += static_cast<double>(v[k]) * v[3];
          cov += v[3];
        }
      if (cov <= 1e-6) continue;
      out.px[Y * m.width + X] = {static_cast<float>(sum[0] / cov), static_cast<float>(sum[1] / cov),
                                 static_cast<float>(sum[2] / cov), static_cast<float>(cov / (n * n))};
    }
  });
  m = std::move(out);
}

void scale(CoordMap& m, uint64_t width, uint64_t height, double a) {
  const uint64_t W1 = nearest_size(a * static_cast<double>(width)), H1 = nearest_size(a * static_cast<double>(height));
  if (W1 >= 30001 || H1 >= 30001) return;
  const uint64_t W2 = std::max<uint64_t>(W1, 1), H2 = std::max<uint64_t>(H1, 1);
  if (W2 * H2 == m.width * m.height) return;
  const auto cols = resample_weights(m.width, W2), rows = resample_weights(m.height, H2);
  // Horizontal pass over premultiplied values, then vertical.
  std::vector<std::array<double, 4>> mid(m.height * W2);
  pool::parallel_for(m.height, [&](size_t y) {
    for (uint64_t x = 0; x < W2; ++x) {
      std::array<double, 4> s{0, 0, 0, 0};
      for (size_t k = 0; k < cols[x].weights.size(); ++k) {
        const uint64_t sx = cols[x].start + k;
        if (sx >= m.width) break;
        const P4& v = m.px[y * m.width + sx];
        const double w = cols[x].weights[k];
        s[0] += w * v[0] * v[3];
        s[1] += w * v[1] * v[3];
        s[2] += w * v[2] * v[3];
        s[3] += w * v[3];
      }
      mid[y * W2 + x] = s;
    }
  });
  CoordMap out = sized(W2, H2);
  pool::parallel_for(H2, [&](size_t y) {
    for (uint64_t x = 0; x < W2; ++x) {
      std::array<double, 4> s{0, 0, 0, 0};
      for (size_t k = 0; k < rows[y].weights.size(); ++k) {
        const uint64_t sy = rows[y].start + k;
        if (sy >= m.height) break;
        for (int c = 0; c < 4; ++c) s[c] += rows[y].weights[k] * mid[sy * W2 + x][c];
      }
      const double c = std::clamp(s[3], 0.0, 1.0);
      if (c <= 1e-6) continue;
      out.px[y * W2 + x] = {static_cast<float>(s[0] / c), static_cast<float>(s[1] / c), static_cast<float>(s[2] / c),
                            static_cast<float>(c)};
    }
  });
  m = std::move(out);
}

}  // namespace

std::array<float, 4> sample_rgba_f32_bilinear(const CoordMap& m, double x, double y) {
  const double fx0 = std::floor(x - 0.5), fy0 = std::floor(y - 0.5);
  const double fx = x - 0.5 - fx0, fy = y - 0.5 - fy0;
  double acc[4] = {0, 0, 0, 0};
  auto add = [&](double px, double py, double w) {
    if (!(px >= 0 && py >= 0 && px < static_cast<double>(m.width) && py < static_cast<double>(m.height))) return;
    const P4& v = m.px[static_cast<uint64_t>(py) * m.width + static_cast<uint64_t>(px)];
    for (int c = 0; c < 3; ++c) acc[c] += w * v[c] * v[3];
    acc[3] += w * v[3];
  };
  add(fx0, fy0, (1 - fx) * (1 - fy));
  add(fx0 + 1, fy0, fx * (1 - fy));
  add(fx0, fy0 + 1, (1 - fx) * fy);
  add(fx0 + 1, fy0 + 1, fx * fy);
  if (acc[3] <= 1e-6) return CLEAR;
  return {static_cast<float>(acc[0] / acc[3]), static_cast<float>(acc[1] / acc[3]), static_cast<float>(acc[2] / acc[3]),
          static_cast<float>(std::min(acc[3], 1.0))};
}

void apply_edits_to_map(CoordMap& map, const std::vector<GeomOp>& edits, double a) {
  for (const GeomOp& g : edits) {
    switch (g.kind) {
      case GeomOp::Kind::Rotate: rotate(map, g.flag); break;
      case GeomOp::Kind::Flip: flip(map, g.flag); break;
      case GeomOp::Kind::Crop: crop(map, g.crop, a); break;
      case GeomOp::Kind::CropTo: crop_to(map, g.crop_to, a); break;
      case GeomOp::Kind::Shift: shift(map, g.dx, g.dy, a); break;
      case GeomOp::Kind::Warp: warp(map, g.warp, a); break;
      case GeomOp::Kind::Scale: scale(map, g.width, g.height, a); break;
    }
  }
}

bool pick_needs_lens(const RawLayer& layer, const DecodedRaw& raw) {
  const Develop& d = layer.develop;
  bool profile = false, profile_ca = false;
  if (d.lens_profile)
    if (auto m = lensprofile::lens_profile_for_shot(layer.shot, d)) {
      profile = true;
      profile_ca = !m->lens->tca.empty() && d.lens_ca > 0.0f;
    }
  const bool measured = d.ca_auto && !profile_ca && !raw.ca.is_identity();
  return profile || d.distortion != 0.0f || d.ca_red != 0.0f || d.ca_blue != 0.0f || measured;
}

PickSource pick_point_to_source(const RawLayer& layer, const DecodedRaw& raw, float x_p, float y_p, uint64_t layer_w,
                                uint64_t layer_h, const LensCorrect& lens) {
  PickSource out;
  const uint64_t w = raw.width, h = raw.height;
  if (w == 0 || h == 0 || layer_w == 0 || layer_h == 0) return out;
  const double s = std::min(1024.0 / static_cast<double>(std::max(w, h)), 1.0);
  const uint64_t gw = std::max<uint64_t>(nearest_size(static_cast<double>(w) * s), 2);
  const uint64_t gh = std::max<uint64_t>(nearest_size(static_cast<double>(h) * s), 2);
  const double a = layer.width == 0 ? s : static_cast<double>(gw) / static_cast<double>(layer.width);
  std::vector<Rgb> grid(gw * gh);
  const float sx = static_cast<float>(w) / static_cast<float>(gw), sy = static_cast<float>(h) / static_cast<float>(gh);
  for (uint64_t r = 0; r < gh; ++r)
    for (uint64_t c = 0; c < gw; ++c) grid[r * gw + c] = {(c + 0.5f) * sx, 1.0f, (r + 0.5f) * sy};
  if (pick_needs_lens(layer, raw)) {
    auto corrected = lens ? lens(grid, gw, gh, layer, raw) : Result<std::vector<Rgb>, gpu::GpuDevelopError>(fail(gpu::GpuDevelopError::Unavailable));
    if (!corrected || corrected->size() < gw * gh) {
      out.lens_failed = true;
      out.lens_error = corrected ? gpu::GpuDevelopError::Failed : corrected.error();
      return out;
    }
    grid = std::move(*corrected);
  }
  CoordMap map;
  map.width = gw;
  map.height = gh;
  map.px.resize(gw * gh);
  for (size_t i = 0; i < gw * gh; ++i) map.px[i] = {grid[i][0], grid[i][1], grid[i][2], 1.0f};
  apply_edits_to_map(map, layer.geometry, a);
  const double px = static_cast<double>(x_p) * static_cast<double>(map.width) / static_cast<double>(layer_w);
  const double py = static_cast<double>(y_p) * static_cast<double>(map.height) / static_cast<double>(layer_h);
  if (!(px >= 0 && py >= 0 && px <= static_cast<double>(map.width) && py <= static_cast<double>(map.height))) return out;
  const auto v = sample_rgba_f32_bilinear(map, px, py);
  if (v[3] < 0.5f || v[1] < 0.5f) return out;
  out.outside = false;
  out.x = static_cast<double>(v[0]) / v[1];
  out.y = static_cast<double>(v[2]) / v[1];
  return out;
}
