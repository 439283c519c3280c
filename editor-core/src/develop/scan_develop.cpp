/*
 * Each pixel passes through `scan_pixel`: vignetting gain, division by the clipping level, matrix,
 * then curve. Both entry points share it and pass places in the whole frame, since the gain
 * depends on the distance from the frame's centre. One writes 16-bit values into raster tiles, the
 * other returns floats, and both spread their work over the pool.
 */
#include "develop/scan_develop.h"

#include <algorithm>
#include <cmath>

#include "raster/pool.h"

namespace scan {

namespace {

// Negative values, which the matrix can produce, become 0 first, as a power of a negative number
// is not a number. A non-zero tag means a plain gamma; otherwise the piecewise sRGB curve applies.
float encode(float a, const mode::Curve& curve) {
  a = std::max(a, 0.0f);
  if (curve.tag != 0) return std::pow(a, 1.0f / curve.gamma);
  return a <= 0.0031308f ? 12.92f * a : 1.055f * std::pow(a, 1.0f / 2.4f) - 0.055f;
}

}  // namespace

uint16_t to_u16(float v) {
  // Clamping would let a NaN through, and converting one to an integer is undefined. For ordinary
  // values, 0.5 gives 32767.5 + 0.5 = 32768.
  if (std::isnan(v)) return 0;
  return static_cast<uint16_t>(std::min(65535.0f, std::clamp(v, 0.0f, 1.0f) * 65535.0f + 0.5f));
}

color::Mat3 target_matrix(Space space) { return color::space_to_space_matrix(Space::Srgb, space); }

std::array<float, 3> scan_pixel(const std::array<float, 3>& value, uint64_t x, uint64_t y, const Frame& f,
                                const color::Mat3& m) {
  float q = 1.0f;
  if (f.vignette != 0.0f) {
    const double W = static_cast<double>(f.width), H = static_cast<double>(f.height);
    const double dx = static_cast<double>(x) + 0.5 - W / 2.0, dy = static_cast<double>(y) + 0.5 - H / 2.0;
    // Squared distance from the centre as a share of the corner's: 0 in the middle, 1 at the
    // corner. A vignette of -0.5 gives a gain of 0.8 at v = 0.5 and 0.5 at v = 1; the floor of
    // 0.05 keeps the gain positive.
    const float v = static_cast<float>((dx * dx + dy * dy) / ((W * W + H * H) / 4.0));
    q = std::max(0.05f, 1.0f + f.vignette * v * (0.6f + 0.4f * v));
  }
  std::array<float, 3> n{};
  for (int c = 0; c < 3; ++c) {
    // A level of 0 (or a NaN one) must not divide: the least positive level stands in.
    const float level = std::isnan(f.clip[c]) ? f.clip[c] : std::max(f.clip[c], 0.000001f);
    // The argument order matters: with 0 first, `std::max` turns a NaN quotient into 0.
    n[c] = std::min(1.0f, std::max(0.0f, q * value[c] / level));
  }
  const color::Vec3 rgb = color::mul(m, n);
  const mode::Curve curve = color::space_data(f.space).curve;
  return {encode(rgb[0], curve), encode(rgb[1], curve), encode(rgb[2], curve)};
}

void scan_rows_to_tiles(RasterRgba16& raster, std::span<const std::array<float, 3>> rows, uint64_t first_row,
                        const Frame& frame) {
  const uint64_t w = frame.width;
  if (w == 0 || rows.empty()) return;
  // Counts complete rows only and cuts them at the raster's bottom; the comparison keeps the
  // unsigned subtraction from wrapping when `first_row` lies below it.
  const uint64_t count = std::min<uint64_t>(rows.size() / w, raster.height > first_row ? raster.height - first_row : 0);
  if (count == 0) return;
  const uint64_t last = first_row + count;
  const uint64_t ty0 = first_row / TILE_SIDE, ty1 = (last - 1) / TILE_SIDE;
  const uint64_t tiles_across = raster.tiles_x;
  const color::Mat3 m = target_matrix(frame.space);
  // One job per tile, so no two threads write the same tile.
  pool::parallel_for((ty1 - ty0 + 1) * tiles_across, [&](size_t k) {
    const uint64_t ty = ty0 + k / tiles_across, tx = k % tiles_across;
    Rgba16* tile = raster.tile_mut(ty * tiles_across + tx);
    // A band may start or end inside a tile; the tile's other rows keep their pixels.
    const uint64_t y_begin = std::max(first_row, ty * TILE_SIDE), y_end = std::min(last, (ty + 1) * TILE_SIDE);
    const uint64_t x_begin = tx * TILE_SIDE, x_end = std::min({w, raster.width, (tx + 1) * TILE_SIDE});
    for (uint64_t y = y_begin; y < y_end; ++y)
      for (uint64_t x = x_begin; x < x_end; ++x) {
        const auto c = scan_pixel(rows[(y - first_row) * w + x], x, y, frame, m);
        tile[RasterRgba16::element_index(x, y)] = {to_u16(c[0]), to_u16(c[1]), to_u16(c[2]), 65535};
      }
  });
}

std::vector<std::array<float, 3>> scan_tile(std::span<const std::array<float, 3>> values, uint64_t tile_width,
                                            uint64_t x0, uint64_t y0, const Frame& frame) {
  // Starts as zeros, so values beyond the last complete row stay 0.
  std::vector<std::array<float, 3>> out(values.size());
  if (tile_width == 0) return out;
  const color::Mat3 m = target_matrix(frame.space);
  pool::parallel_for(values.size() / tile_width, [&](size_t r) {
    for (uint64_t x = 0; x < tile_width; ++x) {
      const size_t i = r * tile_width + x;
      out[i] = scan_pixel(values[i], x0 + x, y0 + r, frame, m);
    }
  });
  return out;
}

}  // namespace scan
