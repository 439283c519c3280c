// One segment of a paint stroke: the dabs along it, laid into the active layer's pixels, its black plane or its
// mask by the brush kernels, then the channels the channel view leaves out given back.
#include <algorithm>
#include <cmath>

#include "base/core_log.h"
#include "brush/clone.h"
#include "brush/mixer.h"
#include "brush/paint.h"
#include "brush/tone.h"
#include "color/mode_display.h"
#include "host/open_document.h"
#include "features/paint/channel_keep.h"
#include "features/paint/dab_carry.h"
#include "features/paint/paint_stroke.h"
#include "shell/prof.h"
#include "host/services/documents/document_ops.h"

namespace {

// NaN fails the comparison and gives 0, as negative values do.
uint64_t floor_at_zero(float v) { return v > 0.0f ? static_cast<uint64_t>(std::floor(v)) : 0; }
uint64_t ceil_at_zero(float v) {
  if (!(v > 0.0f)) return 0;
  // 1.8e19 lies just below 2^64; converting a float past that limit to uint64_t is undefined, so
  // such values saturate.
  return v >= 1.8e19f ? UINT64_MAX : static_cast<uint64_t>(std::ceil(v));
}

// The dabs' box widened by r on every side, moved by (ox, oy), floored, ceiled and clamped at 0.
PixelRect dab_box(const std::vector<brush::DabPoint>& dabs, float r, float ox, float oy) {
  // The list must not be empty, as the first dab seeds the bounds. Dabs at (10, 10) and (20, 10)
  // with r 7 and no offset give the box from (3, 3) to (27, 17).
  float x0 = dabs[0].x, y0 = dabs[0].y, x1 = x0, y1 = y0;
  for (const brush::DabPoint& p : dabs) {
    x0 = std::min(x0, p.x);
    y0 = std::min(y0, p.y);
    x1 = std::max(x1, p.x);
    y1 = std::max(y1, p.y);
  }
  return {floor_at_zero(x0 + ox - r), floor_at_zero(y0 + oy - r), ceil_at_zero(x1 + ox + r), ceil_at_zero(y1 + oy + r)};
}

// Fills the tiles of the CMYK black source that the box reaches for the first time.
void fill_black_source(PaintStroke& st, PixelRect box) {
  // The caller makes sure that the black source, its flags and the sampled pixels are all present.
  RasterRgba16& k = *st.sample_k;
  std::vector<uint8_t>& filled = *st.sample_k_filled;
  box.x1 = std::min(box.x1, k.width);
  box.y1 = std::min(box.y1, k.height);
  if (box.empty() || !st.sample_pixels->same_size(k)) return;
  for (size_t ti : k.tiles_in_rect(box)) {
    // One flag per tile: a tile is converted once in a stroke, however often later dabs reach it.
    if (ti >= filled.size() || filled[ti]) continue;
    filled[ti] = 1;
    // The tile's corner in pixels: with 4 tiles in a row, tile 6 is column 2 of row 1.
    const uint64_t left = (ti % k.tiles_x) << TILE_SHIFT, top = (ti / k.tiles_x) << TILE_SHIFT;
    (void)brush::fill_k_source_tile(k, *st.sample_pixels, {left, top, left + TILE_SIDE, top + TILE_SIDE});
  }
}

}  // namespace

// Places the dabs first, then makes sure the sampled areas are ready, paints dab by dab, and
// finally restores the channels the view excludes.
void brush_stroke_apply(feature::Context& cx, Vec2f from, Vec2f to) {
  PaintStroke& st = cx.state<PaintStroke>();
  // Collected points mark a heal or remove stroke, which paints nothing until it ends.
  if (!st.heal_points.empty()) {
    st.heal_points.push_back({to.x, to.y});
    return;
  }
  OpenDocument* od = cx.ops().active_document();
  if (!od || !st.active) return;
  Session& s = od->session;
  Document& d = s.document;
  const Settings& set = cx.settings();
  const brush::Brush b{set.brush[0], set.brush[1], set.brush[2]};
  const float* main = st.main.data();
  // Taken from the colours stored at the stroke's start, not from the current settings, and
  // converted to the document's mode.
  const Vec3 doc_colour = mode::picked_to_document({main[0], main[1], main[2]}, d.mode, d.space);
  const float k_light = d.mode == Mode::Cmyk ? mode::color_to_k_light({main[0], main[1], main[2]}, d.space) : 1.0f;
  float ox = 0.0f, oy = 0.0f;
  if (st.clone_offset) {
    // Rounded once here, so the area prepared for sampling and the clone itself use the same
    // whole-pixel offset.
    ox = std::round(st.clone_offset->x);
    oy = std::round(st.clone_offset->y);
  }

  // A brush without a size weighs nothing anywhere; its dabs would only copy tiles.
  if (!(b.size > 0.0f)) return;
  // A segment too short for a dab still lengthens the carry, so slow drags get their dabs in time.
  const std::vector<brush::DabPoint> dabs = place_dabs(st.dab_carry, b.size, {from.x, from.y}, {to.x, to.y});
  if (dabs.empty() || !d.has_active()) return;
  // Half the size plus two pixels of margin: a size of 40 reaches 22 pixels around each dab.
  const float r = 0.5f * b.size + 2.0f;
  const ToolId tool = st.tool;
  const bool clone = tool == ToolId::Clone;

  if (st.sample_view) {
    // Only the clone tool reads at an offset; the others sample beneath their own dabs, so their
    // box stays put.
    const PixelRect box = dab_box(dabs, r, clone ? ox : 0.0f, clone ? oy : 0.0f);
    const prof::Clock::time_point started = prof::Clock::now();
    if (!st.sample_view->ensure_rect(box.x0, box.y0, box.x1, box.y1, paint_compositor(cx)).ok())
      core_log("GPU: the layers under a stroke couldn't be composited");
    prof::log_long_call("brush: all layers composited", started);
  }
  if (st.sample_k_filled && st.sample_k && st.sample_pixels) fill_black_source(st, dab_box(dabs, r, ox, oy));

  const float* grey_from = tool == ToolId::Eraser ? st.secondary.data() : main;
  // The Rec. 709 weights turn the colour into one mask value: pure red gives 0.2126, white gives
  // 1. The eraser uses the secondary colour instead of the main one.
  const float grey = 0.2126f * grey_from[0] + 0.7152f * grey_from[1] + 0.0722f * grey_from[2];
  const RasterU16* selection = s.selection && s.selection_mask ? &*s.selection_mask : nullptr;
  const bool mask = s.paint_target == 1;
  Layer& a = *d.active_layer();
  // The merged view takes precedence over the single sampled raster; with neither, clone dabs do
  // nothing.
  const RasterRgba16* clone_source = st.sample_view ? &st.sample_view->merged
                                     : st.sample_pixels ? &*st.sample_pixels
                                                        : nullptr;
  const RasterRgba16* black_source = st.sample_view && st.sample_view->k_plane ? &*st.sample_view->k_plane
                                     : st.sample_k                            ? &*st.sample_k
                                                                              : nullptr;
  const brush::ToneRange range = brush::tone_range_from(set.tone_range);
  const bool dodge = tool == ToolId::Dodge;

  // Spacing is already settled, so each dab goes to the kernels as a segment of no length, from p
  // to p.
  for (const brush::DabPoint& p : dabs) {
    // On a mask the tool no longer matters, apart from the eraser's choice of grey above: each dab
    // lays that grey.
    if (mask) {
      if (!a.mask) continue;
      // A selection is only used when its size matches the mask's; otherwise the dab is not
      // limited by it.
      const RasterU16* sel = selection && selection->same_size(*a.mask) ? selection : nullptr;
      (void)brush::dab_weight_tiles(*a.mask, b, grey, p, sel);
      continue;
    }
    if (!a.is_pixels()) continue;
    if (d.mode == Mode::Cmyk) {
      // Black lives in a raster of its own, so each CMYK tool here treats both rasters with the
      // same dab to keep them in step. The dereference relies on the pixel-layer test above.
      auto both = a.pixels_and_k_plane_mut();
      RasterRgba16& px = *both->first;
      RasterRgba16& kp = *both->second;
      switch (tool) {
        case ToolId::Eraser:
          (void)brush::paint_stroke(kp, b, brush::PaintErase{}, p, p, selection);
          (void)brush::paint_stroke(px, b, brush::PaintErase{}, p, p, selection);
          break;
        case ToolId::Dodge:
        case ToolId::Burn:
          (void)brush::dodge_burn_stroke(kp, b.size, b.hardness, false, dodge, range, set.tone_exposure,
                                         set.tone_protect, p, p, selection);
          (void)brush::dodge_burn_stroke(px, b.size, b.hardness, false, dodge, range, set.tone_exposure,
                                         set.tone_protect, p, p, selection);
          break;
        case ToolId::Clone:
          if (black_source) (void)brush::clone_stamp_stroke(kp, *black_source, ox, oy, b, p, p, selection);
          if (clone_source) (void)brush::clone_stamp_stroke(px, *clone_source, ox, oy, b, p, p, selection);
          break;
        case ToolId::Brush:
          (void)brush::paint_stroke(kp, b, brush::PaintColor{k_light, k_light, k_light}, p, p, selection);
          (void)brush::paint_stroke(px, b, brush::PaintColor{doc_colour[0], doc_colour[1], doc_colour[2]}, p, p,
                                    selection);
          break;
        // The mixer has no CMYK case and paints nothing there.
        default: break;
      }
      continue;
    }
    RasterRgba16& px = *a.pixels();
    switch (tool) {
      case ToolId::Mixer:
        if (st.mixer) {
          // A copy rather than a reference: the source may be px itself, which the dab writes
          // while it reads.
          const RasterRgba16 source = st.sample_view ? st.sample_view->merged : st.sample_pixels ? *st.sample_pixels : px;
          const RasterU16* sel = selection && selection->same_size(px) ? selection : nullptr;
          (void)brush::mixer_dab(*st.mixer, px, source, b, p, sel);
        }
        break;
      case ToolId::Dodge:
      case ToolId::Burn:
        (void)brush::dodge_burn_stroke(px, b.size, b.hardness, d.mode == Mode::Lab, dodge, range, set.tone_exposure,
                                       set.tone_protect, p, p, selection);
        break;
      case ToolId::Clone:
        if (clone_source) (void)brush::clone_stamp_stroke(px, *clone_source, ox, oy, b, p, p, selection);
        break;
      case ToolId::Brush:
        (void)brush::paint_stroke(px, b, brush::PaintColor{doc_colour[0], doc_colour[1], doc_colour[2]}, p, p,
                                  selection);
        break;
      case ToolId::Eraser: (void)brush::paint_stroke(px, b, brush::PaintErase{}, p, p, selection); break;
      default: break;
    }
  }

  // Runs after each segment, over the dabs' own box without the clone offset, since that is where
  // pixels were written.
  if (st.keep_pixels && !mask && a.is_pixels()) {
    const uint8_t c = od->channel_view.index;
    give_back_channels(*a.pixels(), *st.keep_pixels, dab_box(dabs, r, 0.0f, 0.0f), c);
    // Index 3 is the black channel. With 1, red, blue, alpha and the whole black plane go back and
    // only green keeps the edit; with 3, all colour goes back and black keeps it.
    if (c != 3) a.k_plane = st.keep_k;
  }
  // The view recomposites the layer now; the reduced copy follows once, at the stroke's end.
  cx.ops().document_view_changed();
  // Tells the stroke's end that the layer needs its one full update.
  st.painted = true;
}
