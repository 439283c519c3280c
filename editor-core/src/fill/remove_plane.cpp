/*
 * Rasterises a brush stroke into a 16-bit coverage plane of the image's size, with the bounds of
 * what it covers. The polyline is resampled into closely spaced dabs, their box is clipped to the
 * image, and the tiles touching that box are computed in parallel and then put into the plane one
 * by one. An optional selection scales the coverage. Nothing is returned for unusable input or a
 * stroke that leaves no coverage.
 */
#include "fill/remove_plane.h"

#include <algorithm>
#include <cmath>

#include "heal/polyline.h"
#include "fill/sampling.h"
#include "raster/pool.h"

namespace fill {

namespace {

// Rounds to nearest: 0.5 becomes 32768. A NaN ends as 0.
inline uint16_t to16(float v) {
  const float c = std::min(1.0f, std::max(0.0f, v)) * 65535.0f + 0.5f;
  return static_cast<uint16_t>(std::min(65535.0f, std::max(0.0f, c)));
}

// Edge falloff of a dab of hardness 0.99 at u = distance / radius.
inline float falloff(float u) {
  if (u >= 1.0f) return 0.0f;
  if (u <= 0.99f) return 1.0f;
  // Smoothstep over the outer hundredth of the radius: u = 0.995 gives t = 0.5 and a coverage of
  // about 0.5.
  const float t = std::min(1.0f, std::max(0.0f, (u - 0.99f) / (1.0f - 0.99f)));
  return 1.0f - (3.0f - 2.0f * t) * t * t;
}

}  // namespace

std::optional<RemovePlane> remove_stroke_plane(const std::vector<std::array<float, 2>>& points, float brush_size,
                                               uint64_t width, uint64_t height, const RasterU16* selection) {
  if (points.empty() || !std::isfinite(brush_size)) return std::nullopt;
  for (const auto& p : points)
    if (!std::isfinite(p[0]) || !std::isfinite(p[1])) return std::nullopt;
  const float R = std::max(brush_size * 0.5f, 1.0f);
  // A quarter radius between dabs keeps the stroke's outline close to smooth: brush size 40 gives
  // radius 20 and steps of at most 5 pixels. The floor of 0.5 limits the dab count for tiny
  // brushes.
  const std::vector<std::array<float, 2>> dabs = resample_polyline(points, std::max(0.25f * R, 0.5f));
  float mnx = dabs[0][0], mxx = mnx, mny = dabs[0][1], mxy = mny;
  for (const auto& c : dabs) {
    mnx = std::min(mnx, c[0]), mxx = std::max(mxx, c[0]);
    mny = std::min(mny, c[1]), mxy = std::max(mxy, c[1]);
  }
  // Clamps while still in double, because converting a negative or too large value to an unsigned
  // integer is undefined.
  auto clampu = [](double v, uint64_t hi) -> uint64_t {
    return v <= 0 ? 0 : static_cast<uint64_t>(std::min(v, static_cast<double>(hi)));
  };
  const PixelRect r{clampu(std::floor(double(mnx) - R), width), clampu(std::floor(double(mny) - R), height),
                    clampu(std::ceil(double(mxx) + R), width), clampu(std::ceil(double(mxy) + R), height)};
  if (r.empty()) return std::nullopt;
  // A selection of another size is ignored, leaving the stroke unrestricted.
  const RasterU16* sel = (selection && selection->width == width && selection->height == height) ? selection : nullptr;
  RemovePlane out{RasterU16::new_constant_plane(width, height, 0), {}};
  RasterU16& plane = out.plane;
  const std::vector<size_t> tiles = plane.tiles_in_rect(r);
  std::vector<Tile<uint16_t>> fresh(tiles.size());
  pool::parallel_for(tiles.size(), [&](size_t k) {
    const size_t t = tiles[k];
    const uint64_t tx = t % plane.tiles_x, ty = t / plane.tiles_x;
    Tile<uint16_t> tile = Tile<uint16_t>::filled(0);
    uint16_t* d = tile.make_mut();
    const uint64_t x0 = std::max(tx * TILE_SIDE, r.x0), x1 = std::min(tx * TILE_SIDE + TILE_SIDE, r.x1);
    const uint64_t y0 = std::max(ty * TILE_SIDE, r.y0), y1 = std::min(ty * TILE_SIDE + TILE_SIDE, r.y1);
    for (uint64_t y = y0; y < y1; ++y)
      for (uint64_t x = x0; x < x1; ++x) {
        const float px = static_cast<float>(x) + 0.5f, py = static_cast<float>(y) + 0.5f;
        float g = 0.0f;
        for (const auto& c : dabs) {
          const float dx = px - c[0], dy = py - c[1];
          if (dx * dx + dy * dy >= R * R) continue;
          // The strongest dab wins instead of a sum, so overlapping dabs do not build up; once one
          // gives full coverage the rest cannot change it.
          g = std::max(g, falloff(std::sqrt(dx * dx + dy * dy) / R));
          if (g >= 1.0f) break;
        }
        if (sel) g *= static_cast<float>(sel->pixel_at(x, y)) / 65535.0f;
        d[RasterU16::element_index(x, y)] = to16(g);
      }
    fresh[k] = std::move(tile);
  });
  for (size_t k = 0; k < tiles.size(); ++k) plane.set_tile(tiles[k], std::move(fresh[k]));
  share_uniform_tiles(plane);
  // Measured on the finished plane, since the selection may have removed part or all of the stroke
  // inside r.
  const std::optional<PixelRect> b = mask_bounds(plane);
  if (!b) return std::nullopt;
  out.bounds = *b;
  return out;
}

}  // namespace fill
