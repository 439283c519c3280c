/*
 * Renders a tint showing where a mask acts. overlay_size picks the reduced size and scale, and
 * make_mask_overlay calls mask_overlay_pixel for each pixel. That function maps the pixel to the
 * layer and on to mask units, then takes coverage from the supplied map or from the shapes. A mask
 * with a brush part depends on the map: without a usable one its overlay stays clear.
 */
#include "rawmask/overlay.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "raster/pool.h"
#include "rawmask/coverage.h"
#include "rawmask/frame.h"

namespace rawmask {

namespace {


// u and v are pixel indices with centres at whole numbers, clamped so the border repeats. The map
// needs at least one row and column, or w - 1 wraps; map_usable checks that first.
float sample(const MaskCoverage& map, float u, float v) {
  const uint64_t w = map.width, h = map.height;
  const float x = std::clamp(u, 0.0f, static_cast<float>(w - 1)), y = std::clamp(v, 0.0f, static_cast<float>(h - 1));
  const uint64_t x0 = static_cast<uint64_t>(x), y0 = static_cast<uint64_t>(y);
  const uint64_t x1 = std::min(x0 + 1, w - 1), y1 = std::min(y0 + 1, h - 1);
  const float fx = x - static_cast<float>(x0), fy = y - static_cast<float>(y0);
  const float* p = map.plane.data();
  const float top = p[y0 * w + x0] + (p[y0 * w + x1] - p[y0 * w + x0]) * fx;
  const float bottom = p[y1 * w + x0] + (p[y1 * w + x1] - p[y1 * w + x0]) * fx;
  return top + (bottom - top) * fy;
}

bool map_usable(const MaskCoverage* map) {
  return map && map->width > 0 && map->height > 0 && map->plane.size() >= map->width * map->height;
}

}  // namespace

OverlaySize overlay_size(uint64_t doc_width, uint64_t doc_height, double side) {
  const double longer = static_cast<double>(std::max<uint64_t>({doc_width, doc_height, 1}));
  // The scale never exceeds 1. A 3072 x 2000 document at side 768 gives s = 0.25 and 768 x 500.
  const double s = std::min(1.0, std::max(side, 1.0) / longer);
  OverlaySize o;
  o.scale = s;
  o.width = std::max<uint64_t>(1, static_cast<uint64_t>(std::ceil(static_cast<double>(doc_width) * s)));
  o.height = std::max<uint64_t>(1, static_cast<uint64_t>(std::ceil(static_cast<double>(doc_height) * s)));
  return o;
}

bool overlay_needs_map(const Mask& mask) {
  return std::any_of(mask.parts.begin(), mask.parts.end(), [](const Part& p) { return p.shape.tag == 2; });
}

std::array<uint8_t, 4> mask_overlay_pixel(uint64_t i, uint64_t columns, double scale, const RawLayer& raw,
                                          const Mask& mask, const MaskCoverage* map) {
  if (columns == 0 || !(scale > 0) || raw.width == 0 || raw.height == 0) return {0, 0, 0, 0};
  // The 0.5 aims at the pixel's centre: at scale 0.25, column 0 reads layer x = 2.
  const float lx = static_cast<float>((static_cast<double>(i % columns) + 0.5) / scale);
  const float ly = static_cast<float>((static_cast<double>(i / columns) + 0.5) / scale);
  const std::optional<Point> q = layer_to_mask(raw, lx, ly);
  if (!q) return {0, 0, 0, 0};
  const float l = frame_longer(raw);
  float v = 0.0f;
  if (overlay_needs_map(mask)) {
    if (!map_usable(map)) return {0, 0, 0, 0};
    const float sx = static_cast<float>(map->width) / static_cast<float>(raw.width);
    const float sy = static_cast<float>(map->height) / static_cast<float>(raw.height);
    // Multiplying by l undoes the division in layer_to_mask. With a map a quarter as wide as the
    // frame, frame x = 200 lands on 49.5, halfway between columns 49 and 50.
    v = sample(*map, q->x * l * sx - 0.5f, q->y * l * sy - 0.5f);
  } else {
    v = coverage(mask, *q, 1.0f / l);
  }
  const float c = std::isfinite(v) ? std::clamp(v, 0.0f, 1.0f) : 0.0f;
  const int a = static_cast<int>(std::lround(OVERLAY_MAX_ALPHA * c));
  if (a == 0) return {0, 0, 0, 0};
  std::array<uint8_t, 4> px{};
  // Scaling by the rounded alpha keeps colour and alpha consistent: c = 0.5 gives a = 75 and red
  // 235 * 75 / 255, rounded to 69.
  for (int k = 0; k < 3; ++k) px[k] = static_cast<uint8_t>(std::lround(OVERLAY_RGB[k] * a / 255.0));
  px[3] = static_cast<uint8_t>(a);
  return px;
}

std::vector<uint8_t> make_mask_overlay(const OverlaySize& size, const RawLayer& raw, const Mask& mask,
                                       const MaskCoverage* map) {
  std::vector<uint8_t> rgba(size.width * size.height * 4, 0);
  // Each task writes only its own row of a buffer sized beforehand.
  pool::parallel_for(static_cast<size_t>(size.height), [&](size_t y) {
    for (uint64_t x = 0; x < size.width; ++x) {
      const auto px = mask_overlay_pixel(y * size.width + x, size.width, size.scale, raw, mask, map);
      std::copy(px.begin(), px.end(), rgba.begin() + static_cast<std::ptrdiff_t>((y * size.width + x) * 4));
    }
  });
  return rgba;
}

}  // namespace rawmask
