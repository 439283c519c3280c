/*
 * Converts points between layer pixels and mask units by running them through the geometry edits
 * and scaling by frame_longer, so both directions must use the same length.
 */
#include "rawmask/frame.h"

#include <algorithm>
#include <cmath>

#include "develop/geom_points.h"

namespace rawmask {

float frame_longer(const RawLayer& raw) {
  return static_cast<float>(std::max<uint64_t>({raw.width, raw.height, 1}));
}

std::optional<Point> layer_to_mask(const RawLayer& raw, float x, float y) {
  if (!std::isfinite(x) || !std::isfinite(y)) return std::nullopt;
  const auto f = point_to_source(raw, x, y);
  // The negated >= tests also turn away NaN.
  if (!f || !((*f)[0] >= 0.0f) || !((*f)[1] >= 0.0f) || (*f)[0] >= static_cast<float>(raw.width) ||
      (*f)[1] >= static_cast<float>(raw.height))
    return std::nullopt;
  const float l = frame_longer(raw);
  return Point{(*f)[0] / l, (*f)[1] / l};
}

std::optional<Point> mask_to_layer(const RawLayer& raw, Point p) {
  if (!std::isfinite(p.x) || !std::isfinite(p.y)) return std::nullopt;
  const float l = frame_longer(raw);
  // There is no frame check here, so points outside the frame can still map.
  const auto q = point_to_final(raw, p.x * l, p.y * l);
  if (!q || !std::isfinite((*q)[0]) || !std::isfinite((*q)[1])) return std::nullopt;
  return Point{(*q)[0], (*q)[1]};
}

}  // namespace rawmask
