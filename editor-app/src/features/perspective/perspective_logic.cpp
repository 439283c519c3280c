/*
 * Builds the state of a session, solves it and renders its preview, without any window code.
 * open_state starts from the correction cached in the document or, without one, from photo_area,
 * which scans the layers' alpha for the photo inside its margins. solve writes the upright angles
 * into that state and keeps the detected lines there for later solves. preview_image draws the
 * source through the resulting params, and settings_to_apply compares them with the same cached
 * correction the session started from.
 */
#include "features/perspective/perspective_logic.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>

#include "perspective/auto_upright.h"
#include "perspective/homography.h"
#include "perspective/perspective_cache.h"
#include "perspective/preview_warp.h"
#include "raster/pool.h"

namespace perspui {

PerspectiveSettings neutral_settings() { return PerspectiveSettings{}; }

const PerspectiveSettings* remembered_correction(const Document& d) {
  // The pointer leads into the document's cache, so it holds only as long as that cache does.
  // After a change from 4000 x 3000 to 3000 x 3000 the sizes differ and the result is null.
  const PerspectiveCache* c = d.cache.get();
  if (!c || c->width != d.width || c->height != d.height) return nullptr;
  return &c->settings;
}

namespace {

// Bounds of a raster's pixels with alpha above zero, [x0, x1) x [y0, y1); empty (x0 >= x1) when there are none.
struct Bounds {
  // The extremes are neutral for min and max, so an untouched Bounds is empty and the first add
  // sets all four sides.
  uint64_t x0 = UINT64_MAX, y0 = UINT64_MAX, x1 = 0, y1 = 0;
  void add(const Bounds& o) {
    x0 = std::min(x0, o.x0), y0 = std::min(y0, o.y0), x1 = std::max(x1, o.x1), y1 = std::max(y1, o.y1);
  }
  bool empty() const { return x0 >= x1 || y0 >= y1; }
};

// Each row task writes only its own entry of per_row, so no lock is needed; the rows are merged
// afterwards on one thread.
Bounds covered(const RasterRgba16& r) {
  std::vector<Bounds> per_row(r.height);
  pool::parallel_for(static_cast<size_t>(r.height), [&](size_t y) {
    std::vector<Rgba16> row(r.width);
    r.read_row(y, row.data());
    Bounds& b = per_row[y];
    for (uint64_t x = 0; x < r.width; ++x)
      if (row[x].a != 0) {
        // x rises, so the first hit fixes x0 and the last one x1: pixels at 3 and 7 give [3, 8).
        b.x0 = std::min(b.x0, x);
        b.x1 = x + 1;
      }
    // A covered row has x1 of at least 1, so x1 == 0 marks a row without any; the merge below
    // relies on the same test.
    if (b.x1 > 0) b.y0 = y, b.y1 = y + 1;
  });
  Bounds all;
  for (const Bounds& b : per_row)
    if (b.x1 > 0) all.add(b);
  return all;
}

// A layer as Canvas Size lays it under the photo: opaque in one colour around a transparent rectangle (the
// photo's place), nothing else; the area around it may be transparent too after a later Canvas Size.
bool margin_layer(const RasterRgba16& r) {
  std::optional<Rgba16> colour;
  Bounds opaque;
  std::vector<Rgba16> row(r.width);
  for (uint64_t y = 0; y < r.height; ++y) {
    r.read_row(y, row.data());
    for (uint64_t x = 0; x < r.width; ++x) {
      const Rgba16 p = row[x];
      if (p.a == 0) continue;
      // The first opaque pixel sets the colour; one partly transparent pixel or a second colour
      // rules the layer out.
      if (p.a != 65535 || (colour && !(*colour == p))) return false;
      colour = p;
      opaque.add(Bounds{x, y, x + 1, y + 1});
    }
  }
  if (!colour) return false;
  // The transparent pixels within the opaque ones' bounds must fill one rectangle.
  Bounds hole;
  for (uint64_t y = opaque.y0; y < opaque.y1; ++y) {
    r.read_row(y, row.data());
    for (uint64_t x = opaque.x0; x < opaque.x1; ++x)
      if (row[x].a == 0) hole.add(Bounds{x, y, x + 1, y + 1});
  }
  // A plain fill without a gap is not a margin layer and counts as picture.
  if (hole.empty()) return false;
  // An opaque pixel inside the gap's bounds means the gap is no rectangle, an L shape for
  // instance.
  for (uint64_t y = hole.y0; y < hole.y1; ++y) {
    r.read_row(y, row.data());
    for (uint64_t x = hole.x0; x < hole.x1; ++x)
      if (row[x].a != 0) return false;
  }
  return true;
}

}  // namespace

std::array<double, 4> photo_area(const Document& d) {
  const std::array<double, 4> whole{0.0, 0.0, 1.0, 1.0};
  if (d.width == 0 || d.height == 0) return whole;
  // Canvas Size puts its margin layer at the bottom, under every earlier one.
  size_t first = 0;
  while (first < d.layers.size() && d.layers[first].pixels() && margin_layer(*d.layers[first].pixels())) ++first;
  Bounds b;
  bool any = false;
  for (size_t i = first; i < d.layers.size(); ++i) {
    const Layer& l = d.layers[i];
    // A visible layer without any covered pixel adds nothing, and if no other layer adds bounds
    // the whole canvas is returned.
    if (!l.visible || !l.pixels()) continue;
    any = true;
    const Bounds c = covered(*l.pixels());
    if (!c.empty()) b.add(c);
  }
  if (!any || b.empty()) return whole;
  const uint64_t W = d.width, H = d.height;
  // A raster may reach past the canvas; the fractions must stay within 0 to 1.
  b.x1 = std::min(b.x1, W), b.y1 = std::min(b.y1, H);
  if (b.x0 == 0 && b.y0 == 0 && b.x1 == W && b.y1 == H) return whole;
  // A side that has a margin comes in by one pixel (while at least one is left).
  auto inset = [](uint64_t lo, uint64_t hi, uint64_t side, double& f0, double& f1) {
    // With lo 100, hi 900 and side 1000 the fractions are 0.101 and 0.899. The width is tested
    // before each step, so 3 pixels shrink to 2 on one side only. A side on the canvas edge stays
    // put.
    if (lo > 0 && hi - lo > 2) ++lo;
    if (hi < side && hi - lo > 2) --hi;
    f0 = static_cast<double>(lo) / static_cast<double>(side);
    f1 = static_cast<double>(hi) / static_cast<double>(side);
  };
  std::array<double, 4> a{};
  inset(b.x0, b.x1, W, a[0], a[2]);
  inset(b.y0, b.y1, H, a[1], a[3]);
  return a;
}

PerspectiveState open_state(const Document& d, std::vector<uint8_t> source, uint64_t w, uint64_t h) {
  PerspectiveState s;
  s.doc_width = d.width;
  s.doc_height = d.height;
  s.source_width = w;
  s.source_height = h;
  const PerspectiveSettings* last = remembered_correction(d);
  if (last) {
    // The remembered settings bring their own content area, so the layers are not scanned again.
    s.settings = *last;
  } else {
    s.settings = neutral_settings();
    s.settings.params.content = photo_area(d);
  }
  s.source = std::move(source);
  return s;
}

void solve(PerspectiveState& s) {
  const PerspectiveMode mode = s.settings.mode;
  const bool automatic = mode != PerspectiveMode::Off && mode != PerspectiveMode::Guided;
  // An empty list still counts as searched; only an absent one starts the search.
  if (automatic && !s.segments)
    s.segments = perspective::detect_lines(raster_from_rgba8(s.source, s.source_width, s.source_height));
  // Off and Guided may run before any search, so the absent segments must not be read; the static
  // list also lets both branches bind by reference without a copy.
  static const std::vector<perspective::LineSegment> none;
  const perspective::UprightResult r =
      perspective::auto_upright(mode, automatic ? *s.segments : none, s.settings.guides);
  s.settings.params.upright = r.angles;
  s.no_lines = automatic && r.no_lines;
}

void reset(PerspectiveState& s) {
  // Saved first because the neutral settings overwrite it. The content describes the photo, not a
  // choice made in the panel.
  const std::array<double, 4> content = s.settings.params.content;
  s.settings = neutral_settings();
  s.settings.params.content = content;
  s.no_lines = false;
}

std::optional<PerspectiveSettings> settings_to_apply(const Document& d, const PerspectiveSettings& settings) {
  // Where a correction exists, neutral settings are a real change: they take the earlier one back.
  // Only without one does identity mean there is nothing to do.
  if (const PerspectiveSettings* last = remembered_correction(d)) {
    if (*last == settings) return std::nullopt;
  } else if (is_identity(settings.params)) {
    return std::nullopt;
  }
  return settings;
}

std::vector<uint8_t> preview_image(std::span<const uint8_t> source, uint64_t w, uint64_t h,
                                   const PerspectiveParams& params) {
  if (is_identity(params)) return {source.begin(), source.end()};
  // The homography leads from source to corrected pixels, while the warp looks up a source
  // position for each output pixel, hence the inverse.
  const std::optional<Homography> inv = perspective::invert(perspective_homography_px(params, w, h));
  if (!inv) return {source.begin(), source.end()};
  return perspective::warp_preview_rgba8(source, w, h, *inv);
}

RasterRgbaF32 raster_from_rgba8(std::span<const uint8_t> rgba, uint64_t w, uint64_t h) {
  RasterRgbaF32 r = RasterRgbaF32::zeroed(w, h);
  // A buffer that is too short gives an all-zero raster instead of a read past its end.
  if (rgba.size() < w * h * 4) return r;
  for (uint64_t y = 0; y < h; ++y)
    for (uint64_t x = 0; x < w; ++x) {
      // Rows are packed without padding: at width 10, pixel (2, 1) starts at byte 48.
      const uint8_t* p = rgba.data() + (y * w + x) * 4;
      r.pixel_mut(x, y) = RgbaF32{p[0] / 255.0f, p[1] / 255.0f, p[2] / 255.0f, p[3] / 255.0f};
    }
  return r;
}

}  // namespace perspui
