/*
 * Reads colours for the pickers in three steps: prepare_pick_adjustment builds the Prepared
 * settings once, pick_radius turns the zoom into a disc size, and pick_disc sends the pixels
 * inside that disc through pick_pixel_in_mode. The Prepared object, space and mode must belong
 * together, since the last step chooses its route by mode. Pixels that are too transparent drop
 * out, so a disc can give fewer colours than it covers.
 */
#include "adjust/pick.h"

#include <algorithm>
#include <cmath>

#include "adjust/adjust_color.h"
#include "base/numeric.h"

namespace adjust {

std::optional<Vec3> pick_pixel_in_mode(Space space, Mode mode, const Prepared& p, const std::array<float, 4>& px) {
  // Written as a negated test so that a NaN alpha is dropped along with alphas below one half.
  if (!(px[3] >= 0.5f)) return std::nullopt;
  Vec3 c = {px[0], px[1], px[2]};
  switch (mode) {
    case Mode::Rgb: return p.apply(c);
    case Mode::Cmyk: {
      Vec3 r = p.apply(c);
      for (float& v : r) v = 1.0f - v;
      return r;
    }
    case Mode::Gray:
    case Mode::Lab: {
      // When no adjustment is active the stored values return untouched, which spares Gray and Lab
      // colours the rounding of a trip through RGB and back.
      const bool passes = p.is_default ||
                          (!p.exposure_tables && !p.scan && !p.grade && p.contrast_slope == 1.0f && p.highlights == 0 &&
                           p.shadows == 0 && p.whites == 0 && p.blacks == 0 && p.vibrance == 0 && p.saturation == 0);
      if (passes) return c;
      Vec3 rgb = adjust_color::mode_to_rgb(c, mode, space);
      return adjust_color::mode_from_rgb(p.apply(rgb), mode, space);
    }
  }
  return c;
}

Prepared prepare_pick_adjustment(const Adjustments& a, uint64_t width, uint64_t height, Space space, Mode mode,
                                 bool document_shows_scan) {
  Adjustments pick = a;
  // Cleared before adapting and preparing, so a pick does not shift with the layer's own curves or
  // levels.
  pick.curves = Curves{};
  pick.levels = Levels{};
  pick.film = Film{};
  pick = adapt_to_document(std::move(pick), mode, document_shows_scan);
  return prepare_adjustment(pick, width, height, mode == Mode::Cmyk ? Space::Srgb : space, mode);
}

uint32_t pick_radius(float zoom) {
  // Zoom 0.5 gives 5 and zoom 1 gives 3; zoom 8 rounds to 0 and is raised to 1 below.
  float r = std::round(2.5f / std::fmax(zoom, 0.001f));
  uint32_t v = r >= 24.0f ? 24u : static_cast<uint32_t>(std::fmax(r, 0.0f));
  return v == 0 ? 1 : v;
}

std::vector<Vec3> pick_disc(const RasterRgbaF32& comp, Space space, Mode mode, const Prepared& p, float x, float y,
                           uint32_t radius) {
  std::vector<Vec3> out;
  // Floor, not truncation: x = -0.5 becomes -1 and counts as outside, where a plain cast would
  // pick column 0.
  const int64_t cx = sat_i32(std::floor(static_cast<double>(x))), cy = sat_i32(std::floor(static_cast<double>(y)));
  const int64_t w = static_cast<int64_t>(comp.width), h = static_cast<int64_t>(comp.height);
  if (cx < 0 || cy < 0 || cx >= w || cy >= h) return out;
  const int64_t r = radius;
  const int64_t x0 = std::max<int64_t>(cx - r, 0), x1 = std::min<int64_t>(cx + r + 1, w);
  const int64_t y0 = std::max<int64_t>(cy - r, 0), y1 = std::min<int64_t>(cy + r + 1, h);
  for (int64_t py = y0; py < y1; ++py)
    for (int64_t px = x0; px < x1; ++px) {
      // Radius 1 keeps five pixels, the centre and its four direct neighbours.
      if ((py - cy) * (py - cy) + (px - cx) * (px - cx) > r * r) continue;
      const RgbaF32& v = comp.pixel_at(static_cast<uint64_t>(px), static_cast<uint64_t>(py));
      if (auto c = pick_pixel_in_mode(space, mode, p, {v.r, v.g, v.b, v.a})) out.push_back(*c);
    }
  return out;
}

}  // namespace adjust
