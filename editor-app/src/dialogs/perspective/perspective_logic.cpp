/*
 * Computes everything the perspective tool needs without drawing anything: the opening state, the
 * upright angles, the preview and whether there is something to apply. Detected lines stay in the
 * state, so a later solve reuses them, and a reset leaves them in place because the source picture
 * has not changed.
 */
#include "dialogs/perspective/perspective_logic.h"

#include <cmath>

#include "perspective/auto_upright.h"
#include "perspective/homography.h"
#include "perspective/perspective_cache.h"
#include "perspective/preview_warp.h"

namespace perspui {

PerspectiveSettings neutral_settings() { return PerspectiveSettings{}; }

const PerspectiveSettings* remembered_correction(const Document& d) {
  const PerspectiveCache* c = d.cache.get();
  // A correction counts only for the size it was made at: one cached at 4000 x 3000 is ignored
  // once the document is 3000 x 3000.
  if (!c || c->width != d.width || c->height != d.height) return nullptr;
  return &c->settings;
}

PerspectiveState open_state(const Document& d, std::vector<uint8_t> source, uint64_t w, uint64_t h) {
  PerspectiveState s;
  s.doc_width = d.width;
  s.doc_height = d.height;
  s.source_width = w;
  s.source_height = h;
  const PerspectiveSettings* last = remembered_correction(d);
  s.settings = last ? *last : neutral_settings();
  s.source = std::move(source);
  return s;
}

void solve(PerspectiveState& s) {
  const PerspectiveMode mode = s.settings.mode;
  // Off and Guided do without detected lines, so they skip the detection and pass an empty list.
  const bool automatic = mode != PerspectiveMode::Off && mode != PerspectiveMode::Guided;
  if (automatic && !s.segments)
    s.segments = perspective::detect_lines(raster_from_rgba8(s.source, s.source_width, s.source_height));
  static const std::vector<perspective::LineSegment> none;
  const perspective::UprightResult r =
      perspective::auto_upright(mode, automatic ? *s.segments : none, s.settings.guides);
  s.settings.params.upright = r.angles;
  // Raised only in the automatic modes; switching to Off or Guided clears it.
  s.no_lines = automatic && r.no_lines;
}

void reset(PerspectiveState& s) {
  s.settings = neutral_settings();
  s.no_lines = false;
}

std::optional<PerspectiveSettings> settings_to_apply(const Document& d, const PerspectiveSettings& settings) {
  if (const PerspectiveSettings* last = remembered_correction(d)) {
    // Settings equal to the remembered ones change nothing. Neutral settings that differ from them
    // are still returned, since they replace the earlier correction; without one, an identity has
    // nothing to do.
    if (*last == settings) return std::nullopt;
  } else if (is_identity(settings.params)) {
    return std::nullopt;
  }
  return settings;
}

std::vector<uint8_t> preview_image(std::span<const uint8_t> source, uint64_t w, uint64_t h,
                                   const PerspectiveParams& params) {
  // Identity settings, like a homography without an inverse below, return the source bytes
  // unchanged.
  if (is_identity(params)) return {source.begin(), source.end()};
  const std::optional<Homography> inv = perspective::invert(perspective_homography_px(params, w, h));
  if (!inv) return {source.begin(), source.end()};
  return perspective::warp_preview_rgba8(source, w, h, *inv);
}

RasterRgbaF32 raster_from_rgba8(std::span<const uint8_t> rgba, uint64_t w, uint64_t h) {
  RasterRgbaF32 r = RasterRgbaF32::zeroed(w, h);
  // A buffer that is too short leaves the raster zeroed at the requested size instead of being
  // read past its end.
  if (rgba.size() < w * h * 4) return r;
  for (uint64_t y = 0; y < h; ++y)
    for (uint64_t x = 0; x < w; ++x) {
      // Rows are tightly packed: at width 10, pixel (3, 2) starts at byte (2 * 10 + 3) * 4 = 92.
      const uint8_t* p = rgba.data() + (y * w + x) * 4;
      r.pixel_mut(x, y) = RgbaF32{p[0] / 255.0f, p[1] / 255.0f, p[2] / 255.0f, p[3] / 255.0f};
    }
  return r;
}

}  // namespace perspui
