/*
 * Traces a point picked on a layer back to its position in the raw photo. A small grid is filled
 * with source positions, sent through the lens pass when one is needed, and put through the
 * layer's geometry edits at reduced scale; the pixel then found under the point tells where it
 * came from. Red and blue hold x and y, green starts at 1 and alpha is coverage. Filtering scales
 * the three colours alike, so dividing by green at the end recovers the position. Each edit
 * replaces the map, so the list's order matters.
 */
#include "develop/pick_map.h"

#include <algorithm>
#include <cmath>

#include "develop/geom_points.h"
#include "develop/lensprofile.h"
#include "raster/lanczos.h"
#include "raster/pool.h"

namespace {

constexpr RgbaF32 CLEAR = {0, 0, 0, 0};

// Casting a double beyond the int64 range is undefined, so the value is held just inside it, and
// NaN or infinity gives 0.
int64_t round_i(double v) {
  if (!std::isfinite(v)) return 0;
  return static_cast<int64_t>(std::round(std::clamp(v, -9.0e18, 9.0e18)));
}

// n pixels of row y from column x0 on, copied out of the tiles in runs.
void read_run(const CoordMap& m, uint64_t y, uint64_t x0, uint64_t n, RgbaF32* dst) {
  // The caller keeps x0 + n within the map's width. With tiles of 256, 20 pixels from column 250
  // are copied as 6 from one tile and 14 from the next.
  const uint64_t ty = y >> TILE_SHIFT;
  const size_t base = static_cast<size_t>((y & TILE_MASK) << TILE_SHIFT);
  while (n > 0) {
    const uint64_t off = x0 & TILE_MASK, k = std::min(n, TILE_SIDE - off);
    std::copy_n(m.tiles[ty * m.tiles_x + (x0 >> TILE_SHIFT)].data() + base + off, k, dst);
    dst += k;
    x0 += k;
    n -= k;
  }
}

// A map of w x h made of whole rows: row(y, line) fills output row y, whose pixels start transparent. Each band of
// 256 rows owns its tiles, so the bands run side by side.
template <class F>
CoordMap from_rows(uint64_t w, uint64_t h, F&& row) {
  // The new map is complete before it is returned, so a caller may read the old map in `row` and
  // assign the result over it. `row` runs on several threads at once and should write nothing but
  // its line.
  CoordMap out = CoordMap::filled(w, h, CLEAR);
  if (w == 0 || h == 0) return out;
  pool::parallel_for(out.tiles_y, [&](size_t ty) {
    std::vector<RgbaF32> line(w);
    std::vector<Tile<RgbaF32>> band(out.tiles_x);
    for (auto& t : band) t = Tile<RgbaF32>::filled(CLEAR);
    for (uint64_t r = 0; r < TILE_SIDE && ty * TILE_SIDE + r < h; ++r) {
      std::fill(line.begin(), line.end(), CLEAR);
      row(ty * TILE_SIDE + r, line.data());
      // The last tile takes what is left of the row: 600 columns split into 256, 256 and 88. The
      // rest of that tile stays transparent.
      for (uint64_t tx = 0; tx < out.tiles_x; ++tx)
        std::copy_n(line.data() + tx * TILE_SIDE, std::min(TILE_SIDE, w - tx * TILE_SIDE), band[tx].make_mut() + r * TILE_SIDE);
    }
    for (uint64_t tx = 0; tx < out.tiles_x; ++tx) out.tiles[ty * out.tiles_x + tx] = std::move(band[tx]);
  });
  return out;
}

void rotate(CoordMap& m, bool clockwise) {
  const uint64_t W = m.width, H = m.height;
  // Width and height swap. Turning a 4 x 3 map clockwise fills the new top left pixel from (0, 2),
  // the old bottom left.
  m = from_fn(H, W, CLEAR, [&](uint64_t x, uint64_t y) {
    return clockwise ? m.pixel_at(y, H - 1 - x) : m.pixel_at(W - 1 - y, x);
  });
}

void flip(CoordMap& m, bool horizontal) {
  const uint64_t W = m.width, H = m.height;
  m = from_rows(W, H, [&](uint64_t y, RgbaF32* line) {
    read_run(m, horizontal ? y : H - 1 - y, 0, W, line);
    if (horizontal) std::reverse(line, line + W);
  });
}

void crop(CoordMap& m, const GeomOp::Rect& r, double a) {
  const int64_t W = static_cast<int64_t>(m.width), H = static_cast<int64_t>(m.height);
  if (W == 0 || H == 0) return;
  int64_t X0 = std::max<int64_t>(round_i(a * static_cast<double>(r.x0)), 0), Y0 = std::max<int64_t>(round_i(a * static_cast<double>(r.y0)), 0);
  int64_t X1 = std::max(round_i(a * static_cast<double>(r.x1)), X0 + 1), Y1 = std::max(round_i(a * static_cast<double>(r.y1)), Y0 + 1);
  X0 = std::min(X0, W - 1);
  Y0 = std::min(Y0, H - 1);
  X1 = std::max(std::min(X1, W), X0 + 1);
  Y1 = std::max(std::min(Y1, H), Y0 + 1);
  const uint64_t x0 = static_cast<uint64_t>(X0), y0 = static_cast<uint64_t>(Y0), w = static_cast<uint64_t>(X1 - X0);
  m = from_rows(w, static_cast<uint64_t>(Y1 - Y0), [&](uint64_t y, RgbaF32* line) { read_run(m, y0 + y, x0, w, line); });
}

void crop_to(CoordMap& m, const GeomOp::CropRect& c, double a) {
  const uint64_t W2 = std::max<uint64_t>(nearest_size(a * c.width), 1), H2 = std::max<uint64_t>(nearest_size(a * c.height), 1);
  // A crop with a side above 30000, or a turned one of more than four times the map's area, leaves
  // the map as it is.
  if (W2 > 30000 || H2 > 30000) return;
  if (c.angle != 0.0f && W2 * H2 > 4 * std::max<uint64_t>(m.width * m.height, 1)) return;
  double cx = a * c.center_x, cy = a * c.center_y;
  if (c.angle == 0.0f) {
    // An upright crop has its corner snapped to a whole pixel, so samples hit pixel centres and
    // nothing is blurred. With a width of 5 and a centre at 10.3, the corner 7.8 becomes 8 and the
    // centre 10.5.
    cx = std::round(cx - W2 / 2.0) + W2 / 2.0;
    cy = std::round(cy - H2 / 2.0) + H2 / 2.0;
  }
  const double co = std::cos(static_cast<double>(c.angle)), s = std::sin(static_cast<double>(c.angle));
  m = from_fn(W2, H2, CLEAR, [&](uint64_t X, uint64_t Y) {
    // Each new pixel's offset from the crop's centre is turned by the angle, in radians, and added
    // to the centre in the old map.
    const double qx = X + 0.5 - W2 / 2.0, qy = Y + 0.5 - H2 / 2.0;
    return sample_rgba_f32_bilinear(m, cx + qx * co - qy * s, cy + qx * s + qy * co);
  });
}

void shift(CoordMap& m, int64_t dx, int64_t dy, double a) {
  const int64_t Dx = round_i(a * static_cast<double>(dx)), Dy = round_i(a * static_cast<double>(dy));
  const int64_t W = static_cast<int64_t>(m.width), H = static_cast<int64_t>(m.height);
  // Columns lo..hi - 1 of a new row come from columns lo - Dx..hi - Dx - 1 of the old one.
  const int64_t lo = std::clamp<int64_t>(Dx, 0, W), hi = std::clamp<int64_t>(Dx, -W, 0) + W;
  m = from_rows(m.width, m.height, [&](uint64_t y, RgbaF32* line) {
    const int64_t sy = static_cast<int64_t>(y) - Dy;
    if (sy < 0 || sy >= H || lo >= hi) return;
    read_run(m, static_cast<uint64_t>(sy), static_cast<uint64_t>(lo - Dx), static_cast<uint64_t>(hi - lo), line + lo);
  });
}

void warp(CoordMap& m, std::array<double, 9> h, double a) {
  // The matrix leads from new positions to old ones in full-size pixels. To act on map pixels its
  // translation is multiplied by `a` and its perspective terms divided by it, while the other
  // terms stay: at 0.25 a translation of 40 becomes 10.
  h[2] *= a;
  h[5] *= a;
  h[6] /= a;
  h[7] /= a;
  auto map = [&](double X, double Y) -> std::optional<std::array<double, 2>> {
    const double t = h[6] * X + h[7] * Y + h[8];
    // At or beyond the horizon the divisor is no longer positive and the point has no source.
    // Written this way the test also turns away NaN.
    if (!(t > 1e-9)) return std::nullopt;
    return std::array<double, 2>{(h[0] * X + h[1] * Y + h[2]) / t, (h[3] * X + h[4] * Y + h[5]) / t};
  };
  m = from_fn(m.width, m.height, CLEAR, [&](uint64_t X, uint64_t Y) -> RgbaF32 {
    auto c = map(X + 0.5, Y + 0.5), r = map(X + 1.5, Y + 0.5), d = map(X + 0.5, Y + 1.5);
    if (!c || !r || !d) return CLEAR;
    // The distance between the sources of neighbouring pixels shows how far the warp shrinks the
    // image here. A step of 2.3 takes 3 x 3 samples, with 4 x 4 the most, so that source pixels
    // aren't skipped.
    const double dist = std::max(std::hypot((*r)[0] - (*c)[0], (*r)[1] - (*c)[1]), std::hypot((*d)[0] - (*c)[0], (*d)[1] - (*c)[1]));
    const int n = static_cast<int>(std::min(std::ceil(dist), 4.0));
    if (n < 2) return sample_rgba_f32_bilinear(m, (*c)[0], (*c)[1]);
    double sum[3] = {0, 0, 0}, cov = 0;
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < n; ++i) {
        auto p = map(X + (i + 0.5) / n, Y + (j + 0.5) / n);
        if (!p) continue;
        const RgbaF32 v = sample_rgba_f32_bilinear(m, (*p)[0], (*p)[1]);
        // Weighting by coverage keeps transparent samples from pulling the position towards 0.
        // Samples without a source still count in n * n, so they lower the alpha.
        for (int k = 0; k < 3; ++k) sum[k] += static_cast<double>(v[k]) * v.a;
        cov += v.a;
      }
    if (cov <= 1e-6) return CLEAR;
    return {static_cast<float>(sum[0] / cov), static_cast<float>(sum[1] / cov), static_cast<float>(sum[2] / cov),
            static_cast<float>(cov / (n * n))};
  });
}

void scale(CoordMap& m, uint64_t width, uint64_t height, double a) {
  const uint64_t W1 = nearest_size(a * static_cast<double>(width)), H1 = nearest_size(a * static_cast<double>(height));
  if (W1 >= 30001 || H1 >= 30001) return;
  const uint64_t W2 = std::max<uint64_t>(W1, 1), H2 = std::max<uint64_t>(H1, 1);
  if (W2 * H2 == m.width * m.height || m.width == 0 || m.height == 0) return;
  const auto cols = resample_weights(m.width, W2), rows = resample_weights(m.height, H2);
  CoordMap out = CoordMap::filled(W2, H2, CLEAR);
  // One band of 256 output rows at a time: the source rows it reads resized horizontally over values
  // premultiplied by the coverage, then the band vertically into its own tiles.
  pool::parallel_for(out.tiles_y, [&](size_t ty) {
    // A cancelled job leaves its remaining bands transparent.
    if (job::is_cancelled()) return;
    const uint64_t y0 = ty * TILE_SIDE, y1 = std::min(H2, y0 + TILE_SIDE);
    uint64_t s0 = rows[y0].start, s1 = s0;
    for (uint64_t y = y0; y < y1; ++y) {
      // The rows of a band draw on overlapping stretches of source rows, so their union is resized
      // horizontally once and shared.
      s0 = std::min(s0, rows[y].start);
      s1 = std::max(s1, rows[y].start + rows[y].weights.size());
    }
    s1 = std::min(s1, m.height);
    s0 = std::min(s0, s1);
    std::vector<std::array<double, 4>> mid((s1 - s0) * W2);
    std::vector<RgbaF32> line(m.width);
    for (uint64_t sy = s0; sy < s1; ++sy) {
      m.read_row(sy, line.data());
      for (uint64_t x = 0; x < W2; ++x) {
        std::array<double, 4> s{0, 0, 0, 0};
        for (size_t k = 0; k < cols[x].weights.size(); ++k) {
          const uint64_t sx = cols[x].start + k;
          if (sx >= m.width) break;
          const RgbaF32& v = line[sx];
          const double w = cols[x].weights[k];
          s[0] += w * v.r * v.a;
          s[1] += w * v.g * v.a;
          s[2] += w * v.b * v.a;
          s[3] += w * v.a;
        }
        mid[(sy - s0) * W2 + x] = s;
      }
    }
    std::vector<Tile<RgbaF32>> band(out.tiles_x);
    for (auto& t : band) t = Tile<RgbaF32>::filled(CLEAR);
    for (uint64_t y = y0; y < y1; ++y)
      for (uint64_t x = 0; x < W2; ++x) {
        std::array<double, 4> s{0, 0, 0, 0};
        for (size_t k = 0; k < rows[y].weights.size(); ++k) {
          const uint64_t sy = rows[y].start + k;
          if (sy >= m.height) break;
          for (int c = 0; c < 4; ++c) s[c] += rows[y].weights[k] * mid[(sy - s0) * W2 + x][c];
        }
        // Coverage is held to 0..1 before the division. Where the weights add up to more than 1,
        // red, green and blue come out too large by the same factor, which the final division by
        // green cancels.
        const double c = std::clamp(s[3], 0.0, 1.0);
        if (c <= 1e-6) continue;
        band[x >> TILE_SHIFT].make_mut()[CoordMap::element_index(x, y)] = {
            static_cast<float>(s[0] / c), static_cast<float>(s[1] / c), static_cast<float>(s[2] / c), static_cast<float>(c)};
      }
    for (uint64_t tx = 0; tx < out.tiles_x; ++tx) out.tiles[ty * out.tiles_x + tx] = std::move(band[tx]);
  });
  m = std::move(out);
}

}  // namespace

RgbaF32 sample_rgba_f32_bilinear(const CoordMap& m, double x, double y) {
  // Pixel centres lie at halves: x = 3.5 reads column 3 alone, and x = 4 mixes columns 3 and 4
  // equally.
  const double fx0 = std::floor(x - 0.5), fy0 = std::floor(y - 0.5);
  const double fx = x - 0.5 - fx0, fy = y - 0.5 - fy0;
  double acc[4] = {0, 0, 0, 0};
  auto add = [&](double px, double py, double w) {
    // A neighbour outside the map adds neither colour nor coverage, so the edge fades in alpha
    // while the position stays unthinned: at x = 0 on a row's centre line, an opaque map gives
    // alpha 0.5.
    if (!(px >= 0 && py >= 0 && px < static_cast<double>(m.width) && py < static_cast<double>(m.height))) return;
    const RgbaF32& v = m.pixel_at(static_cast<uint64_t>(px), static_cast<uint64_t>(py));
    for (int c = 0; c < 3; ++c) acc[c] += w * v[c] * v.a;
    acc[3] += w * v.a;
  };
  add(fx0, fy0, (1 - fx) * (1 - fy));
  add(fx0 + 1, fy0, fx * (1 - fy));
  add(fx0, fy0 + 1, (1 - fx) * fy);
  add(fx0 + 1, fy0 + 1, fx * fy);
  if (acc[3] <= 1e-6) return CLEAR;
  return {static_cast<float>(acc[0] / acc[3]), static_cast<float>(acc[1] / acc[3]), static_cast<float>(acc[2] / acc[3]),
          static_cast<float>(std::min(acc[3], 1.0))};
}

// `a` is the number of map pixels to one layer pixel; turns and flips have no lengths to scale and
// do without it.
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
  // The measured colour fringing correction gives way when the profile has one of its own in use.
  const bool measured = d.ca_auto && !profile_ca && !raw.ca.is_identity();
  return profile || d.distortion != 0.0f || d.ca_red != 0.0f || d.ca_blue != 0.0f || measured;
}

PickSource pick_point_to_source(const RawLayer& layer, const DecodedRaw& raw, float x_p, float y_p, uint64_t layer_w,
                                uint64_t layer_h, const LensCorrect& lens) {
  PickSource out;
  const uint64_t w = raw.width, h = raw.height;
  if (w == 0 || h == 0 || layer_w == 0 || layer_h == 0) return out;
  // The grid's long side is at most 1024 and the photo is not enlarged: 6000 x 4000 gives 1024 x
  // 683.
  const double s = std::min(1024.0 / static_cast<double>(std::max(w, h)), 1.0);
  const uint64_t gw = std::max<uint64_t>(nearest_size(static_cast<double>(w) * s), 2);
  const uint64_t gh = std::max<uint64_t>(nearest_size(static_cast<double>(h) * s), 2);
  const double a = layer.width == 0 ? s : static_cast<double>(gw) / static_cast<double>(layer.width);
  // Rounding the sides makes the two ratios differ slightly, here 5.859 and 5.857, so each axis
  // keeps its own.
  const float sx = static_cast<float>(w) / static_cast<float>(gw), sy = static_cast<float>(h) / static_cast<float>(gh);
  CoordMap map;
  if (pick_needs_lens(layer, raw)) {
    // The lens pass takes the grid as three floats a pixel.
    std::vector<Rgb> grid(gw * gh);
    for (uint64_t r = 0; r < gh; ++r)
      for (uint64_t c = 0; c < gw; ++c) grid[r * gw + c] = {(c + 0.5f) * sx, 1.0f, (r + 0.5f) * sy};
    auto corrected = lens ? lens(grid, gw, gh, layer, raw) : Result<std::vector<Rgb>, gpu::GpuDevelopError>(fail(gpu::GpuDevelopError::Unavailable));
    // A missing lens pass, an error and too short a result all end here, with lens_failed telling
    // them from a point that lies outside.
    if (!corrected || corrected->size() < gw * gh) {
      out.lens_failed = true;
      out.lens_error = corrected ? gpu::GpuDevelopError::Failed : corrected.error();
      return out;
    }
    const std::vector<Rgb>& g = *corrected;
    map = from_fn(gw, gh, CLEAR, [&](uint64_t c, uint64_t r) {
      const Rgb& v = g[r * gw + c];
      return RgbaF32{v[0], v[1], v[2], 1.0f};
    });
  } else {
    map = from_fn(gw, gh, CLEAR, [&](uint64_t c, uint64_t r) { return RgbaF32{(c + 0.5f) * sx, 1.0f, (r + 0.5f) * sy, 1.0f}; });
  }
  apply_edits_to_map(map, layer.geometry, a);
  // The point is scaled to the map as the edits left it, so this has to follow them: x 1000 on a
  // layer 2048 wide is 250 on a map 512 wide.
  const double px = static_cast<double>(x_p) * static_cast<double>(map.width) / static_cast<double>(layer_w);
  const double py = static_cast<double>(y_p) * static_cast<double>(map.height) / static_cast<double>(layer_h);
  if (!(px >= 0 && py >= 0 && px <= static_cast<double>(map.width) && py <= static_cast<double>(map.height))) return out;
  const RgbaF32 v = sample_rgba_f32_bilinear(map, px, py);
  // Less than half coverage, or a green below half, counts as outside the photo, which also keeps
  // the divisions below away from 0.
  if (v.a < 0.5f || v.g < 0.5f) return out;
  out.outside = false;
  out.x = static_cast<double>(v.r) / v.g;
  out.y = static_cast<double>(v.b) / v.g;
  return out;
}
