/*
 * Turns the dialog's settings into pictures: the reduced copy on the calling thread, the full-size
 * layer and the 100 % view on workers. Each step compares the wanted settings with those already
 * shown, so it can be called again and again. Filters start from pixels saved at opening, never
 * from an earlier result, so they do not stack. The full-size step waits until the reduced copy
 * shows the same settings. Workers get their own inputs, and their answers are polled on a later
 * call.
 */
#include "features/filter/filter_steps.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>
#include <utility>

#include "color/mode_display.h"
#include "composite/gpu_composite.h"
#include "document/layer_raster.h"
#include "host/open_document.h"
#include "host/services/background/background_service.h"
#include "host/services/documents/document_ops.h"
#include "raster/region_edits.h"
#include "raster/resample.h"
#include "shell/logfile.h"
#include "shell/prof.h"
#include "shell/window.h"

namespace filterui {

namespace {

constexpr double LOUPE_REPAINT = 0.016;
constexpr double FULL_REPAINT = 0.03;

// Median and Remove Color Fringes are too slow to follow a drag: they wait for the button's release.
bool waits_for_release(const std::optional<FilterOp>& op) {
  const FilterParams* f = op ? op->filter() : nullptr;
  return f && (f->kind == uint8_t(FilterKind::Median) || f->kind == uint8_t(FilterKind::Defringe));
}

bool pointer_held(feature::Context& cx) { return cx.window().input().pointer_held; }

const ThreadSpawner& spawner_of(const feature::Context& cx) {
  // A reference is returned, so the fallback has to be static to outlive the call; it serves when
  // the background service has no spawner set.
  static const ThreadSpawner own(spawn_worker);
  const ThreadSpawner& s = cx.background().thread_spawner();
  return s ? s : own;
}

// None stands for the unfiltered photo, so switching the preview off is just another change of
// wanted settings for the steps.
std::optional<FilterOp> wanted_of(const FilterSession& f) {
  return f.preview ? std::optional<FilterOp>(f.op) : std::nullopt;
}

// The source as a 16-bit RGBA raster of the target document's mode and space, at the given size (full: exactly
// the target's size or none; reduced: resampled to it).
std::optional<RasterRgba16> build_apply_image_source(const feature::Context& cx, const OpenDocument& od,
                                                     const FilterSession& f, const ApplyImageSettings& a,
                                                     bool full) {
  const Document* src = nullptr;
  if (a.source_doc == od.id()) {
    // The document as the dialog found it: the filter's own preview never feeds back into its source.
    src = full ? &f.snapshot.document : &f.reduced_before;
  } else if (const OpenDocument* other = cx.ops().find_document(a.source_doc)) {
    // Another document is read as it stands now, while the target's own pixels come from the
    // opening copies.
    src = full ? &other->session.document : &other->session.reduced.document;
  }
  if (!src) return std::nullopt;
  Layer carrier;
  if (a.source == ApplySourceKind::Merged) {
    std::optional<DocumentComposite> c = gpu::composite_or_cpu(*src, 0, src->layers.size());
    if (!c) return std::nullopt;
    carrier.kind = into_rgba16(std::move(c->image));
    if (c->k) carrier.k_plane = into_rgba16(std::move(*c->k));
  } else {
    const Layer* l = src->layer_by_id(a.layer_id);
    if (!l || !l->is_pixels()) return std::nullopt;
    carrier.kind = *l->pixels();
    carrier.k_plane = l->k_plane;
  }
  const Document& target = full ? od.session.document : od.session.reduced.document;
  if (src->mode != target.mode || src->space != target.space)
    carrier.convert_mode(src->mode, src->space, target.mode, target.space);
  const RasterRgba16* px = carrier.pixels();
  if (!px) return std::nullopt;
  if (px->width == target.width && px->height == target.height) return *px;
  // At full size nothing is scaled: a 4000 x 3000 source gives none for a 4000 x 2999 target. Only
  // a reduced source is resampled.
  if (full) return std::nullopt;
  return resampled_rgba16(*px, target.width, target.height);
}

// Holds its inputs by value, so the worker does not read the session or the live document from its
// thread.
struct LoupeRequest {
  Document document;  // the document as at opening, full size
  Region padded, visible;
  std::optional<FilterOp> op;
  uint64_t target_layer = 0;
  bool target_mask = false;
  std::optional<RasterU16> coverage;
  std::optional<RasterRgba16> source;
  ChannelMask channels = ALL_CHANNELS;
};

// Gives a raster of exactly p.w x p.h whose first pixel is the image's p.x, p.y, so it lines up
// with the cropped document.
template <class T>
Raster<T> cut(const Raster<T>& r, const Region& p) {
  return from_region_rows<T>(p.w, p.h, T{}, {0, 0, p.w, p.h}, r, OffsetSource{p.x, p.y});
}

// The visible region composited from all layers of the cut document, the filter applied to its target, as
// display bytes.
std::optional<LoupeImage> filter_loupe_worker(LoupeRequest rq) {
  Document& d = rq.document;
  const Region& p = rq.padded;
  // Cropping first limits the filter and the composite to the padded region instead of the whole
  // image; later coordinates count from its corner.
  d.crop_to_rect(p.x, p.y, p.x + p.w, p.y + p.h);
  if (rq.op) {
    std::optional<RasterU16> coverage;
    std::optional<RasterRgba16> source;
    if (rq.coverage) coverage = cut(*rq.coverage, p);
    if (rq.source) source = cut(*rq.source, p);
    if (std::optional<LayerRaster> lr = clone_layer_raster_by_id(d, rq.target_layer, rq.target_mask))
      if (std::optional<LayerRaster> out = compute_filter_preview(*rq.op, *lr, source ? &*source : nullptr,
                                                                  coverage ? &*coverage : nullptr, 1.0f, rq.channels))
        set_layer_raster_by_id(d, rq.target_layer, std::move(*out));
  }
  std::optional<DocumentComposite> c = gpu::composite_or_cpu(d, 0, d.layers.size());
  if (!c) return std::nullopt;
  const Region& v = rq.visible;
  const PixelRect all{0, 0, v.w, v.h};
  // The margin is cut away here, as its outer pixels were filtered without all their neighbours: a
  // visible x of 1000 with a padded x of 950 starts reading at column 50.
  const OffsetSource at{v.x - p.x, v.y - p.y};
  const RasterRgbaF32 shown = rgba_f32_with_region(v.w, v.h, RgbaF32{}, all, c->image, at);
  std::optional<RasterRgbaF32> k;
  if (c->k) k = rgba_f32_with_region(v.w, v.h, RgbaF32{}, all, *c->k, at);
  LoupeImage out;
  out.width = v.w;
  out.height = v.h;
  out.rgba = mode::display_rgba8_with(shown, k ? &*k : nullptr, d.mode, d.space, false);
  return out;
}

}  // namespace

// The step has finished when this returns, so callers may capture locals by reference.
void timed_step(const char* name, const std::function<void()>& step) {
  if (!prof::enabled()) {
    step();
    return;
  }
  const auto t0 = std::chrono::steady_clock::now();
  step();
  const double ms = prof::millis(std::chrono::steady_clock::now() - t0);
  if (ms >= 50.0) logfile::log(std::string(name) + ": " + std::to_string(std::llround(ms)) + " ms");
}

ChannelMask channel_mask_of(const OpenDocument& od) {
  if (od.channel_view.kind == ChannelView::Kind::Colour && od.channel_view.index <= 3)
    return channel_mask_for(od.channel_view.index);
  return ALL_CHANNELS;
}

const RasterRgba16* apply_image_source(const feature::Context& cx, const OpenDocument& od, FilterSession& f,
                                       const ApplyImageSettings& a, bool full) {
  // Each size has one entry, keyed by document, source kind and layer: a new opacity or blend
  // reuses it, another source replaces it. A build that gave none is remembered too and not
  // repeated until the key changes. The returned pointer leads into the entry, so it holds only
  // until the entry is replaced or the session ends.
  std::optional<CachedSource>& cache = full ? f.full_source : f.reduced_source;
  const SourceKey key = source_key(a);
  if (!cache || !(cache->key == key)) cache = CachedSource{key, build_apply_image_source(cx, od, f, a, full)};
  return cache->raster ? &*cache->raster : nullptr;
}

void refresh_filter_preview(feature::Context& cx, OpenDocument& od, FilterSession& f) {
  const std::optional<FilterOp> wanted = wanted_of(f);
  if (wanted == f.shown) return;
  // The shown settings are left alone, so the first call after the release still finds a
  // difference and computes.
  if (waits_for_release(wanted) && pointer_held(cx)) return;
  const RasterRgba16* source = nullptr;
  if (wanted)
    if (const ApplyImageSettings* a = wanted->apply_image()) source = apply_image_source(cx, od, f, *a, false);
  // Starting from the opening copy keeps a radius dragged from 5 to 6 from blurring an already
  // blurred picture.
  std::optional<LayerRaster> unfiltered = clone_layer_raster_by_id(f.reduced_before, f.target_layer, f.target_mask);
  if (!unfiltered) return;
  Session& s = od.session;
  timed_step("filter dialog: preview", [&] {
    std::optional<LayerRaster> result;
    if (wanted) {
      const RasterU16* coverage = s.reduced.selection_mask ? &*s.reduced.selection_mask : nullptr;
      // The scale goes along, where the full-size calls pass 1.0, so that lengths meant for the
      // full image suit the smaller copy.
      result = compute_filter_preview(*wanted, *unfiltered, source, coverage, s.reduced.scale, channel_mask_of(od));
    }
    set_layer_raster_by_id(s.reduced.document, f.target_layer, result ? std::move(*result) : std::move(*unfiltered));
  });
  // Recorded even when the filter gave no result and the unfiltered layer went in, so the same
  // settings are not computed anew each frame.
  f.shown = wanted;
  s.view_changed = true;
  od.view_dirty[0] = true;
}

void full_size_step(feature::Context& cx, OpenDocument& od, FilterSession& f) {
  const std::optional<FilterOp> wanted = wanted_of(f);
  Session& s = od.session;
  auto repaint = [&cx] { cx.window().request_repaint_after(FULL_REPAINT); };
  const auto changed = [&] {
    s.view_changed = s.panels_changed = true;
    od.view_dirty[0] = od.view_dirty[1] = true;
  };
  if (f.full.running()) {
    std::optional<LayerRaster> out;
    const FilterOp current = wanted ? *wanted : *f.full.requested;
    const PreviewPoll r = f.full.poll(current, out, repaint);
    if (r == PreviewPoll::Waiting) return;
    if (r == PreviewPoll::Result) {
      if (wanted && out) {
        set_layer_raster_by_id(s.document, f.target_layer, std::move(*out));
        changed();
      } else {
        f.full.shown.reset();  // a result nobody wants any more
      }
    }
  }
  if (!wanted) {
    if (f.full.shown) {
      if (std::optional<LayerRaster> u = clone_layer_raster_by_id(f.snapshot.document, f.target_layer, f.target_mask))
        set_layer_raster_by_id(s.document, f.target_layer, std::move(*u));
      f.full.shown.reset();
      changed();
    }
    return;
  }
  if (!filter_preview_at_full_size(s.document.width, s.document.height)) return;
  if (f.shown != wanted) return;  // the live preview first
  if (!preview_may_start(f.full, *wanted, pointer_held(cx), true)) return;
  std::optional<RasterRgba16> source;
  if (const ApplyImageSettings* a = wanted->apply_image()) {
    const RasterRgba16* built = apply_image_source(cx, od, f, *a, true);
    if (!built) return;
    // Copied, because the worker may still be reading after the session's cache entry is replaced.
    source = *built;
  }
  std::optional<LayerRaster> unfiltered = clone_layer_raster_by_id(f.snapshot.document, f.target_layer, f.target_mask);
  if (!unfiltered) return;
  // The inputs are captured by value and the cancel flag by shared pointer, so the work stays
  // valid after the dialog is gone.
  auto work = [op = *wanted, unfiltered = std::move(*unfiltered), source = std::move(source),
               coverage = s.selection_mask, channels = channel_mask_of(od),
               cancel = f.cancel_flag](const std::atomic<bool>& stop) -> std::optional<LayerRaster> {
    // Both flags are looked at once, before the computation; work already past this point runs to
    // its end.
    if (stop.load() || cancel->load()) return std::nullopt;
    std::optional<LayerRaster> out;
    timed_step("filter preview at full size", [&] {
      out = compute_filter_preview(op, unfiltered, source ? &*source : nullptr, coverage ? &*coverage : nullptr, 1.0f,
                                   channels);
    });
    return out;
  };
  f.full.start(*wanted, std::move(work), repaint, spawner_of(cx));
}

Region loupe_region(uint64_t width, uint64_t height, float centre_x, float centre_y, float pixels_per_point) {
  Region r;
  // At 1.5 pixels a point this asks for 690 x 435 image pixels; a zero, negative or NaN density
  // gives an empty region.
  r.w = std::min<uint64_t>(width, static_cast<uint64_t>(std::max(0.0f, 460.0f * pixels_per_point)));
  r.h = std::min<uint64_t>(height, static_cast<uint64_t>(std::max(0.0f, 290.0f * pixels_per_point)));
  const auto origin = [](float centre, uint64_t size, uint64_t side) -> uint64_t {
    const float o = std::round(centre - float(size) / 2.0f);
    if (!(o > 0.0f)) return 0;  // NaN and negative go to the first pixel
    // The size never exceeds the side, so the subtraction cannot wrap. In an image 4000 wide with
    // a view of 690, centre 100 gives x 0, and centre 3900 gives 3555, held back to 3310.
    return std::min<uint64_t>(static_cast<uint64_t>(o), side - size);
  };
  r.x = origin(centre_x, r.w, width);
  r.y = origin(centre_y, r.h, height);
  return r;
}

void schedule_filter_loupe(feature::Context& cx, OpenDocument& od, FilterSession& f, float pixels_per_point) {
  timed_step("filter dialog: 100 % view", [&] {
    const Document& doc = od.session.document;
    const Region region = loupe_region(doc.width, doc.height, f.centre_x, f.centre_y, pixels_per_point);
    std::optional<FilterOp> wanted = wanted_of(f);
    if (waits_for_release(wanted) && pointer_held(cx) && f.loupe_shown) {
      // A drag on a slider changes the settings but not the region, so the last picture stays
      // until the release.
      if (region == f.loupe_shown->region && wanted != f.loupe_shown->op) {
        cx.window().request_repaint_after(LOUPE_REPAINT);
        return;
      }
      wanted.reset();  // the view is being dragged: the unfiltered photo follows at once
    }
    std::optional<LoupeImage> answer;
    LoupeInputs answered;
    switch (f.loupe_request.poll(answer, answered)) {
      case decltype(f.loupe_request)::Poll::Waiting: cx.window().request_repaint_after(LOUPE_REPAINT); return;
      case decltype(f.loupe_request)::Poll::Answered:
        f.loupe_image = std::move(*answer);
        f.loupe_shown = answered;
        f.loupe_uploaded = false;
        break;
      default: break;
    }
    // Uploading is kept apart from the answer: while there is no renderer, the picture waits and a
    // later call tries again.
    if (!f.loupe_uploaded && f.loupe_image && !f.loupe_image->rgba.empty())
      if (UiRenderer* r = cx.window().renderer_if_any()) {
        f.loupe_texture.upload(*r, int(f.loupe_image->width), int(f.loupe_image->height), f.loupe_image->rgba.data());
        f.loupe_uploaded = true;
      }
    const LoupeInputs now{wanted, region};
    if (f.loupe_shown && *f.loupe_shown == now) return;
    if (region.w == 0 || region.h == 0) return;
    // The filter needs pixels beyond the visible edge. With a margin of 50, a region at x 30 and
    // 690 wide in a 4000 wide image is padded to x 0 and width 770: the left side stops at the
    // image's edge, the right side gets the full margin.
    const uint64_t d = wanted ? filter_region_margin(*wanted) : 0;
    Region padded;
    padded.x = region.x > d ? region.x - d : 0;
    padded.y = region.y > d ? region.y - d : 0;
    padded.w = std::min(doc.width, region.x + region.w + d) - padded.x;
    padded.h = std::min(doc.height, region.y + region.h + d) - padded.y;
    LoupeRequest rq;
    if (wanted)
      if (const ApplyImageSettings* a = wanted->apply_image())
        if (const RasterRgba16* src = apply_image_source(cx, od, f, *a, true)) rq.source = *src;
    // The live document may already carry the full-size preview, so the view is built from the
    // snapshot.
    rq.document = f.snapshot.document.clone();
    rq.padded = padded;
    rq.visible = region;
    rq.op = wanted;
    rq.target_layer = f.target_layer;
    rq.target_mask = f.target_mask;
    rq.coverage = od.session.selection_mask;
    rq.channels = channel_mask_of(od);
    f.loupe_request.start("filter dialog: 100 % view", now,
                          [rq = std::move(rq)]() mutable { return filter_loupe_worker(std::move(rq)); },
                          spawner_of(cx));
    // Asks for another frame, so the answer is polled even if the user does nothing.
    cx.window().request_repaint_after(LOUPE_REPAINT);
  });
}

}  // namespace filterui
