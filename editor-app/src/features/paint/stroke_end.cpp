// The end of a paint stroke: a heal stroke heals its path here; every stroke then lets go of its sources.
#include <algorithm>
#include <cmath>

#include "heal/spot_heal.h"
#include "host/open_document.h"
#include "kit/i18n.h"
#include "features/paint/channel_keep.h"
#include "features/paint/paint_stroke.h"
#include "features/paint/remove_stroke.h"
#include "host/services/documents/document_ops.h"
#include "host/services/commands/commands_service.h"
#include "host/services/window/window_service.h"

namespace {

// NaN and negatives give 0; capping the float before the cast keeps the conversion defined, and hi
// then limits the result to the document.
uint64_t clamp_floor(float v, uint64_t hi) {
  if (!(v > 0.0f)) return 0;
  return std::min<uint64_t>(hi, static_cast<uint64_t>(std::min(std::floor(v), 1.8e19f)));
}
// Used for the far edges, as the floor is for the near ones: 10.3 to 20.2 becomes 10 to 21,
// covering each pixel touched.
uint64_t clamp_ceil(float v, uint64_t hi) {
  if (!(v > 0.0f)) return 0;
  return std::min<uint64_t>(hi, static_cast<uint64_t>(std::min(std::ceil(v), 1.8e19f)));
}

// Needs at least one point. Nothing is pushed or written until the heal has succeeded, so each
// early return leaves the document unchanged.
void heal_path(feature::Context& cx, OpenDocument& od, const std::vector<Point2>& points) {
  Session& s = od.session;
  Document& d = s.document;
  if (!d.has_active()) return;
  const Settings& set = cx.settings();
  const float size = set.brush[0], r = std::max(size / 2.0f, 1.0f);
  const Layer& a = *d.active_layer();
  const RasterU16* selection = s.selection && s.selection_mask ? &*s.selection_mask : nullptr;

  std::optional<MergedView> view;
  const RasterRgba16* source = nullptr;
  if (!set.clone_all_layers && a.is_pixels()) {
    source = a.pixels();
  } else {
    // Points a quarter radius apart, at least half a pixel: a brush of 40 gives one every 5
    // pixels.
    const std::vector<Point2> dense = resample_polyline(points, std::max(r / 4.0f, 0.5f));
    float x0 = dense[0][0], y0 = dense[0][1], x1 = x0, y1 = y0;
    for (const Point2& p : dense) {
      x0 = std::min(x0, p[0]);
      y0 = std::min(y0, p[1]);
      x1 = std::max(x1, p[0]);
      y1 = std::max(y1, p[1]);
    }
    x0 -= r;
    y0 -= r;
    x1 += r;
    y1 += r;
    // The search for a source reaches this far around the path.
    const float m = std::max(0.6f * r, 3.0f);
    const float span = std::max(x1 - x0, y1 - y0);
    // For a single click with r 20, m is 12 and span 40: the larger term is 52 * 2.2 = 114.4, and
    // the margin comes to about 168.4 pixels.
    const float margin = std::max((span + m) * 2.2f, (2.0f * r + m) * 1.05f) * 1.35f + m + 2.0f;
    const uint64_t rx0 = clamp_floor(x0 - margin, d.width), ry0 = clamp_floor(y0 - margin, d.height);
    const uint64_t rx1 = clamp_ceil(x1 + margin, d.width), ry1 = clamp_ceil(y1 + margin, d.height);
    view.emplace(d);
    // Clamping leaves an empty box when the path and its margin lie wholly outside the document.
    if (rx0 >= rx1 || ry0 >= ry1) return;
    if (!view->ensure_rect(rx0, ry0, rx1, ry1, paint_compositor(cx)).ok()) {
      // As patch and bucket do: say so rather than heal from a blank composite.
      cx.main_window().toast(std::string(i18n::tr(cx.lang(), "op.gpu.failed")), true);
      return;
    }
    source = &view->merged;
  }
  if (!a.is_pixels()) return;
  // Healing writes to a copy because source may be the layer's own pixels, which must stay as they
  // were while being read.
  RasterRgba16 healed = *a.pixels();
  const RasterRgba16 before = *a.pixels();
  if (!spot_heal(healed, *source, points, size, set.brush[1], set.clone_all_layers, selection)) return;
  if (od.channel_view.kind == ChannelView::Kind::Colour && od.channel_view.index <= 3)
    give_back_channels(healed, before, {0, 0, d.width, d.height}, od.channel_view.index);
  cx.commands().push_history("h.heal");
  // Looked up afresh after the push instead of writing through the earlier reference.
  if (Layer* now = d.active_layer(); now && now->is_pixels()) {
    now->kind = std::move(healed);
    cx.ops().layer_edited();
  }
}

}  // namespace

void spot_heal_or_remove(feature::Context& cx) {
  PaintStroke& st = cx.state<PaintStroke>();
  OpenDocument* od = cx.ops().active_document();
  // If another document became active during the stroke, nothing is healed or removed in it, but
  // the stroke's state is still released below.
  if (od && od->id() != st.document_id) od = nullptr;
  if (!st.heal_points.empty()) {
    const std::vector<Point2> points = std::move(st.heal_points);
    // A moved-from vector has no promised content, and a leftover point would make the next stroke
    // look like a heal stroke.
    st.heal_points.clear();
    if (od && !st.heal_removes) heal_path(cx, *od, points);
    if (od && st.heal_removes) remove_path(cx, *od, points);
  }
  // One full update for the whole stroke; the segments only asked for the view to be redrawn.
  if (od && st.painted) cx.ops().layer_edited();
  st.painted = false;
  st.active = false;
  // An empty carry makes the next stroke put its first dab right at the press. The clone source
  // and offset are deliberately not among the fields cleared here.
  st.dab_carry.reset();
  st.sample_pixels.reset();
  st.sample_k.reset();
  st.sample_k_filled.reset();
  st.sample_view.reset();
  st.mixer.reset();
  st.keep_pixels.reset();
  st.keep_k.reset();
  if (od) od->session.panels_changed = true;
}
