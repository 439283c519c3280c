/*
 * Carries a free transform from start to finish. Starting it lifts the content out of the active
 * layer in full and reduced size and keeps a snapshot; the pointer and the flips then change the
 * parameters and redraw the reduced copy. Once the parameters rest, a frame step renders the full
 * planes in the background and puts them into the document. Applying or cancelling takes the
 * session out of its tab, then either records one undo step or restores the snapshot. Each render
 * starts from the lifted planes, never from an earlier result, so repeated changes do not soften
 * the pixels.
 */
#include "features/transform/transform_session.h"

#include <chrono>
#include <cmath>
#include <thread>

#include "color/mode_display.h"
#include "document/layer_planes.h"
#include "host/services/background/background_service.h"
#include "host/services/documents/document_ops.h"
#include "host/services/tools/tools_service.h"
#include "kit/i18n.h"
#include "shell/window.h"
#include "transform/free_transform.h"

// Gathers the full-size planes only; their reduced counterparts are used by the quick redraw. The
// optional parts stay unset when the session has none.
transform::TransformRenderInput TransformSession::render_input(const TransformParams& p) const {
  transform::TransformRenderInput in;
  in.lifted = lifted_full;
  in.base = rest_full;
  if (k) in.k = std::pair{k->lifted_full, k->base_full};
  if (mask) in.mask = mask->first;
  if (channel_original) {
    in.unchanged = channel_original->full;
    in.channels = {channel_original->flags[0], channel_original->flags[1], channel_original->flags[2]};
  }
  in.bounds = {bounds.x0, bounds.y0, bounds.x1, bounds.y1};
  in.params = p;
  return in;
}

namespace transform_tool {

namespace {

void set_flags(OpenDocument& od) {
  od.session.view_changed = true;
  od.session.panels_changed = true;
  od.view_dirty[0] = od.view_dirty[1] = true;
}

// Takes the tab's transform out of its list; the caller owns it from then on.
std::unique_ptr<TransformSession> take_session(OpenDocument& od) {
  for (auto it = od.sessions.begin(); it != od.sessions.end(); ++it)
    if (dynamic_cast<TransformSession*>(it->get())) {
      // Ownership leaves the list entry before the entry is erased, otherwise erasing would
      // destroy the session.
      std::unique_ptr<TransformSession> ts(static_cast<TransformSession*>(it->release()));
      od.sessions.erase(it);
      // An edit origin that was there before this session belongs to someone else and stays.
      if (ts->owns_origin) od.edit_origin.reset();
      return ts;
    }
  return nullptr;
}

bool install(OpenDocument& od, uint64_t id, transform::TransformPlanes planes) {
  return install_layer_planes(od.session.document.layers, id, std::move(planes.pixels), std::move(planes.k_plane),
                              std::move(planes.mask));
}

// A running render's answer, waited for.
std::optional<transform::TransformPlanes> wait_for(TransformSession& ts) {
  // Blocks the calling thread, asking once a millisecond until the render has ended. The result
  // can still be empty, so the caller needs a fallback.
  std::optional<transform::TransformPlanes> out;
  for (;;) {
    const PreviewPoll p = ts.preview.poll(ts.params, out, {});
    if (p != PreviewPoll::Waiting) return out;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

}  // namespace

TransformSession* session(const feature::Context& cx) {
  OpenDocument* od = cx.ops().active_document();
  return od ? od->find<TransformSession>() : nullptr;
}

// Returns no value once the session is installed, an empty string for a silent refusal, or the key
// of a message to show. The session is added to the tab as the last step, so a refusal on the way
// leaves no half-built one behind.
std::optional<std::string> begin(feature::Context& cx, bool by_move_tool) {
  OpenDocument* od = cx.ops().active_document();
  if (!od) return std::string();
  if (od->find<TransformSession>()) return std::string();
  Session& s = od->session;
  const Document& d = s.document;

  // One channel shown: only it moves; what the content leaves fills with the secondary colour.
  std::optional<std::array<bool, 4>> single;
  std::array<float, 3> fill{0, 0, 0};
  float k_value = 1.0f;
  if (od->channel_view.kind == ChannelView::Kind::Colour && od->channel_view.index <= 3) {
    const uint8_t c = od->channel_view.index;
    // Exactly one flag is set: index 2 gives false, false, true, false. The fourth flag stands for
    // the K plane.
    single = std::array<bool, 4>{c == 0, c == 1, c == 2, c == 3};
    const float* sec = cx.tools().secondary_colour();
    const Vec3 v = mode::picked_to_document({sec[0], sec[1], sec[2]}, d.mode, d.space);
    fill = {v[0], v[1], v[2]};
    if (d.mode == Mode::Cmyk) k_value = mode::color_to_k_light({sec[0], sec[1], sec[2]}, d.space);
  }

  // The reduced layer is looked up below by the document's active index, so both layer lists have
  // to agree first.
  s.sync_reduced();
  const Document& doc = s.document;
  const Document& red = s.reduced.document;
  if (!doc.has_active()) return std::string();
  const Layer& layer = doc.layers[doc.active];
  if (!layer.is_pixels()) return std::string("tf.pixels.only");
  if (layer.raw) return std::string("raw.locked");
  if (doc.active >= red.layers.size() || !red.layers[doc.active].is_pixels()) return std::string();
  const Layer& twin = red.layers[doc.active];
  const RasterRgba16& full = *layer.pixels();
  const RasterRgba16& reduced = *twin.pixels();

  auto ts = std::make_unique<TransformSession>();
  // Both sizes of the mask are required; without either one the whole layer is lifted.
  const bool selected = s.selection && s.selection_mask && s.reduced.selection_mask;
  const RasterU16* cov_full = selected ? &*s.selection_mask : nullptr;
  const RasterU16* cov_reduced = selected ? &*s.reduced.selection_mask : nullptr;
  if (selected) {
    auto [lf, rf] = transform::lift_selection(full, *cov_full);
    auto [lr, rr] = transform::lift_selection(reduced, *cov_reduced);
    ts->lifted_full = std::move(lf), ts->rest_full = std::move(rf);
    ts->lifted_reduced = std::move(lr), ts->rest_reduced = std::move(rr);
    // An inverted selection gets no outline here, and applying leaves such a selection where it
    // is.
    if (!s.selection->invert) ts->outline = s.selection_outline;
  } else {
    ts->lifted_full = full;
    ts->lifted_reduced = reduced;
    // With the whole layer lifted, the base under it is blank.
    ts->rest_full = RasterRgba16::filled_rgba16(full.width, full.height, Rgba16{});
    ts->rest_reduced = RasterRgba16::filled_rgba16(reduced.width, reduced.height, Rgba16{});
  }
  // The mask travels along only when the whole layer moves with all its channels; a selected part
  // or a single channel leaves it in place.
  if (!selected && !single && layer.mask && twin.mask) ts->mask = std::pair{*layer.mask, *twin.mask};
  // The K plane takes part when all channels are shown or when K is the one shown.
  const bool k_shown = !single || (*single)[3];
  if (doc.mode == Mode::Cmyk && layer.k_plane && twin.k_plane && k_shown)
    ts->k = transform::split_k_planes(*layer.k_plane, *twin.k_plane, cov_full, cov_reduced, !single, k_value);
  if (single) {
    const std::array<bool, 3> rgb{(*single)[0], (*single)[1], (*single)[2]};
    // Replaces the base planes set above with ones prepared from the fill colour. The originals
    // are kept beside them so the channels that do not move can be given back after each
    // resampling.
    ts->rest_full = transform::prepare_tiles(full, cov_full, fill, rgb);
    ts->rest_reduced = transform::prepare_tiles(reduced, cov_reduced, fill, rgb);
    ts->channel_original = TransformSession::ChannelOriginal{full, reduced, *single};
  }
  ts->start = s.snapshot();

  const PixelRect b = transform::opaque_bounds(ts->lifted_full);
  // Fully transparent content has no box to drag. Only the local session exists at this point, so
  // returning simply drops it.
  if (!(b.x1 > b.x0) || !(b.y1 > b.y0)) return std::string("tf.empty");
  ts->bounds = {b.x0, b.y0, b.x1, b.y1};
  // The pivot is the centre of the opaque box: edges at 10 and 20 put it at 15.
  ts->params.pivot_x = float(b.x0 + b.x1) * 0.5f;
  ts->params.pivot_y = float(b.y0 + b.y1) * 0.5f;
  ts->layer_id = layer.id;
  ts->by_move_tool = by_move_tool;
  // An existing origin is reused, and the flag records who has to clear it later.
  if (!od->edit_origin) {
    od->edit_origin = doc.clone();
    ts->owns_origin = true;
  }
  od->sessions.push_back(std::move(ts));
  return std::nullopt;
}

void render_reduced(OpenDocument& od, const TransformSession& ts) {
  ReducedCopy& rc = od.session.reduced;
  Layer* layer = rc.document.layer_by_id(ts.layer_id);
  if (!layer) return;
  const float s = rc.scale;
  // At least 1 in each direction keeps the clamps below valid, whose lower limit is 1.
  const uint64_t rw = std::max<uint64_t>(rc.document.width, 1), rh = std::max<uint64_t>(rc.document.height, 1);
  const auto down = [](float v) { return uint64_t(std::max(0.0f, std::floor(v))); };
  const auto up = [](float v) { return uint64_t(std::max(0.0f, std::ceil(v))); };
  // The box is rounded outwards so no edge pixel is lost: at scale 0.25, edges 11 and 30 become
  // 2.75 and 7.5, then 2 and 8.
  PixelRect b{down(float(ts.bounds.x0) * s), down(float(ts.bounds.y0) * s), up(float(ts.bounds.x1) * s),
              up(float(ts.bounds.y1) * s)};
  // The far edges are limited first and the near edges to one less, which leaves a box of at least
  // one pixel and keeps the unsigned subtraction from wrapping.
  b.x1 = std::clamp<uint64_t>(b.x1, 1, rw);
  b.y1 = std::clamp<uint64_t>(b.y1, 1, rh);
  b.x0 = std::min(b.x0, b.x1 - 1);
  b.y0 = std::min(b.y0, b.y1 - 1);
  // The parameters are held in full-size pixels and must be brought to the reduced scale before
  // resampling.
  const TransformParams p = ts.params.scaled(s);
  RasterRgba16 pixels = transform::resample_raster(ts.lifted_reduced, b, ts.rest_reduced, p);
  if (ts.channel_original) {
    const auto& f = ts.channel_original->flags;
    transform::give_back_channels(pixels, ts.channel_original->reduced, {f[0], f[1], f[2]});
  }
  layer->kind = std::move(pixels);
  if (ts.k) layer->k_plane = transform::resample_raster(ts.k->lifted_reduced, b, ts.k->base_reduced, p);
  if (ts.mask) layer->mask = transform::apply_layer_transform(ts.mask->second, p);
  od.view_dirty[0] = true;
}

void apply(feature::Context& cx) {
  OpenDocument* od = cx.ops().active_document();
  if (!od) return;
  // Taking the session out first means a further call finds none and does nothing.
  std::unique_ptr<TransformSession> ts = take_session(*od);
  if (!ts) return;
  Session& s = od->session;
  // Nothing to record for an unchanged or vanished layer: the snapshot also takes back a preview
  // already placed in the document, and no undo step is made.
  if (ts->params.is_identity() || !s.document.layer_by_id(ts->layer_id)) {
    ts->preview.stop();
    s.restore(std::move(ts->start));
    set_flags(*od);
    return;
  }
  // The planes: the render already in the document, a running one of these parameters, or one made now.
  const bool installed = ts->preview.shown && *ts->preview.shown == ts->params;
  if (!installed) {
    std::optional<transform::TransformPlanes> planes;
    // Waiting pays off only when the running render was asked for with these exact parameters; if
    // it yields nothing, the planes are rendered here.
    if (ts->preview.requested && *ts->preview.requested == ts->params) planes = wait_for(*ts);
    if (!planes) planes = cx.state<TransformFeature>().render(ts->render_input(ts->params));
    install(*od, ts->layer_id, std::move(*planes));
  }
  ts->preview.stop();
  // The snapshot dates from before any preview, so a single undo removes the previews along with
  // the final result.
  s.history.push(std::string(i18n::tr(cx.lang(), "h.transform")), std::move(ts->start));
  if (s.selection && !s.selection->invert) {
    const TransformParams p = ts->params;
    s.set_selection(Shape::map_points(*s.selection, [p](ShapePoint q) {
      const auto [x, y] = p.map(q.x, q.y);
      return ShapePoint{x, y};
    }));
  }
  cx.ops().layer_edited();
}

void cancel(feature::Context& cx) {
  OpenDocument* od = cx.ops().active_document();
  if (!od) return;
  std::unique_ptr<TransformSession> ts = take_session(*od);
  if (!ts) return;
  ts->preview.stop();
  od->session.restore(std::move(ts->start));
  set_flags(*od);
}

// Runs in the frame logic: first it collects a finished render, then it decides whether the
// current parameters need a new one.
void full_preview_step(feature::Context& cx) {
  OpenDocument* od = cx.ops().active_document();
  TransformSession* ts = od ? od->find<TransformSession>() : nullptr;
  if (!ts) return;
  auto repaint = [&cx] { cx.window().request_repaint_after(0.03); };
  if (ts->preview.receiver) {
    std::optional<transform::TransformPlanes> out;
    const PreviewPoll p = ts->preview.poll(ts->params, out, repaint);
    if (p == PreviewPoll::Waiting) return;
    if (p == PreviewPoll::Result) {
      // A result that arrives after the parameters returned to the identity is not installed.
      if (!ts->params.is_identity() && out) {
        install(*od, ts->layer_id, std::move(*out));
        od->session.sync_reduced();
        set_flags(*od);
      } else {
        ts->preview.shown.reset();
      }
    }
  }
  // A drag keeps changing the parameters, so a full render waits until the pointer is released.
  // The move tool's session needs no preview, as it is applied at release.
  if (ts->by_move_tool || ts->drag.kind != DragKind::None || cx.window().input().pointer_held) return;
  const bool identity = ts->params.is_identity();
  const bool shown_now = ts->preview.shown && *ts->preview.shown == ts->params;
  if ((identity && !ts->preview.shown) || shown_now) return;
  if (identity) {
    // Back at the start: the layer as it was, without a render.
    if (const Layer* before = ts->start.document.layer_by_id(ts->layer_id))
      for (Layer& l : od->session.document.layers)
        if (l.id == ts->layer_id) l = before->clone();
    ts->preview.shown.reset();
    od->session.sync_reduced();
    set_flags(*od);
    return;
  }
  // One render runs at a time, and parameters marked as skipped are not tried again until they
  // change.
  if (ts->preview.running() || (ts->preview.skipped && *ts->preview.skipped == ts->params)) return;
  auto render = cx.state<TransformFeature>().render;
  // The worker is given the render function and an input of its own, not the session, which may
  // end while it runs.
  auto input = std::make_shared<transform::TransformRenderInput>(ts->render_input(ts->params));
  const auto& spawner = cx.background().thread_spawner();
  ts->preview.start(
      ts->params,
      [render, input](const std::atomic<bool>&) -> std::optional<transform::TransformPlanes> {
        // The input is moved out, so this task can run only once.
        return render(std::move(*input));
      },
      repaint, spawner ? spawner : ThreadSpawner(spawn_worker));
}

void flip(feature::Context& cx, bool horizontal) {
  OpenDocument* od = cx.ops().active_document();
  TransformSession* ts = od ? od->find<TransformSession>() : nullptr;
  if (!ts) return;
  float& s = horizontal ? ts->params.scale_x : ts->params.scale_y;
  // Turns the sign and keeps the size: 1.5 becomes -1.5, and a second flip brings 1.5 back. The
  // sign bit is read directly, so even a zero scale changes sign. The full preview follows later
  // because the parameters now differ from those shown.
  s = std::copysign(s, std::signbit(s) ? 1.0f : -1.0f);
  render_reduced(*od, *ts);
}

}  // namespace transform_tool
