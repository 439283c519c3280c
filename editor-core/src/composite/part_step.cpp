#include "composite/part_step.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "base/core_log.h"
#include "composite/develop_request.h"
#include "composite/develop_start.h"

namespace {

constexpr std::chrono::milliseconds WAKE_PART{30};

uint64_t floor_scaled(uint64_t v, double s) { return static_cast<uint64_t>(std::floor(double(v) * s)); }
uint64_t ceil_scaled(uint64_t v, double s) { return static_cast<uint64_t>(std::ceil(double(v) * s)); }

uint64_t developed_key_of(const Document& d, uint64_t layer_id) {
  for (const Layer& l : d.layers)
    if (l.id == layer_id && l.raw) return l.raw->developed_key;
  return 0;
}

void collect(PartSlots& slots, const Session& session) {
  if (!slots.job) return;
  std::optional<PartMessage> message;
  switch (slots.job->receiver->poll(message)) {
    case PartChannel::Poll::Empty:
      // A job for another tab is of no use any more.
      if (slots.job->session != session.id) {
        slots.job->cancel->cancel();
        slots.job.reset();
      }
      return;
    case PartChannel::Poll::Disconnected: slots.job.reset(); return;
    case PartChannel::Poll::Message: break;
  }
  const PartJob job = std::move(*slots.job);
  slots.job.reset();
  if (job.warm) return;
  if (message->part) {
    slots.shown = ShownPart{std::move(*message->part),
                            job.session,
                            job.layer_id,
                            job.key,
                            ++slots.serial,
                            job.request_hash,
                            job.space,
                            developed_key_of(session.document, job.layer_id),
                            developed_key_of(session.reduced.document, job.layer_id)};
    return;
  }
  if (message->failure && *message->failure != gpu::GpuDevelopError::Cancelled)
    core_log("RAW part on screen failed on the GPU: " + std::string(gpu::to_string(*message->failure)));
  // Nothing to show, or a failure: these settings are not tried again for a part.
  slots.remember_failed(job.key);
}

// Whether the part shown stays although the view asks for none: it is of the layer's current settings, which
// its full-size pixels hold now, and the view is zoomed past what the reduced copy resolves. The full-size
// development that ends the request lands before the canvas has composited it at full resolution, and until
// then the canvas shows the reduced view: the part keeps that sharp instead of a soft frame in between.
bool keeps_current_part(const PartSlots& slots, const Session& session, const DevelopView& view) {
  const ShownPart* s = slots.shown ? &*slots.shown : nullptr;
  if (!s || s->session != session.id || !view.known) return false;
  const float z = std::isnan(view.zoom) || !(view.zoom > 0) ? 1.0f : std::min(view.zoom, 1.0f);
  if (z <= session.reduced.scale * 1.15f) return false;
  const Document& d = session.document;
  const gpu::SoleRawLayer sole = gpu::sole_raw_layer(d);
  if (!sole.found) return false;
  const Layer& l = d.layers[sole.index];
  const RasterRgba16* px = l.pixels();
  if (l.id != s->layer_id || !l.raw || !px || s->space != d.space ||
      develop_request_hash(d.layers, sole.index) != s->request_hash)
    return false;
  const uint64_t key = develop_key(*l.raw, d.mode, d.space, px->width, px->height);
  return key == s->key && l.raw->developed_key == key;
}

// The scale of a part made while a slider is dragged: half the view's (a quarter of its pixels, so each change
// shows in a fraction of the time), in steps of 1/64, never more than the view's and never so coarse that the
// visible region is under DRAG_PART_MIN_SIDE pixels across. The view's own scale follows the release.
constexpr double DRAG_PART_MIN_SIDE = 320.0;
float drag_scale(float view_scale, uint64_t visible_width, uint64_t visible_height) {
  const double side = double(std::max<uint64_t>(std::max(visible_width, visible_height), 1));
  const double least = DRAG_PART_MIN_SIDE / side;
  const double s = std::ceil(std::max(double(view_scale) * 0.5, least) * 64.0) / 64.0;
  return static_cast<float>(std::min(s, double(view_scale)));
}

// Starts a part job of the layer's region at the scale, into the cache; the job's slot is filled in.
void start_part(DevelopJobs& jobs, PartSlots& slots, const Session& session, const Layer& layer,
                std::shared_ptr<const DecodedRaw> decoded, const DevelopView& view, float scale, uint64_t key,
                bool dragged, const JobNotify& repaint) {
  const RasterRgba16* px = layer.pixels();
  PartStart start;
  start.raw = *layer.raw;
  start.decoded = std::move(decoded);
  start.width = px->width;
  start.height = px->height;
  start.region = {view.x0 / 32 * 32, view.y0 / 32 * 32, std::min(px->width, (view.x1 + 31) / 32 * 32),
                  std::min(px->height, (view.y1 + 31) / 32 * 32)};
  start.scale = scale;
  start.space = session.document.space;
  start.session = session.id;
  start.layer_id = layer.id;
  start.key = key;
  start.present = dragged;
  slots.job = slots.start ? slots.start(jobs, std::move(start), repaint)
                          : start_part_job(jobs, std::move(start), dragged ? slots.drag_cache : slots.cache, repaint);
}

// While the user rests over a photo the view shows from its reduced copy, or zoomed in far enough that the view
// shows the full-size pixels themselves (at 100 %), the part of a drag (then of the release) is made once ahead,
// unseen, so that the first change of a drag shows as soon as the next: at 100 % on a software device the first
// drag's part took seconds.
std::optional<std::chrono::milliseconds> warm_part(DevelopJobs& jobs, PartSlots& slots, const Session& session,
                                                   const DevelopView& view, const JobNotify& repaint) {
  if (!view.known || !view.quiet || view.pointer_held || view.x1 <= view.x0 || view.y1 <= view.y0) return std::nullopt;
  const Document& d = session.document;
  const gpu::SoleRawLayer sole = gpu::sole_raw_layer(d);
  if (!sole.found) return std::nullopt;
  const Layer& l = d.layers[sole.index];
  const RasterRgba16* px = l.pixels();
  // The view's own scale, as its request has it. Between the two (a view sharper than the reduced copy but
  // below full size) the view asks for a part of its own, which is made at once.
  const float view_scale = gpu::view_part_scale(view.zoom);
  const float z = std::isnan(view.zoom) || !(view.zoom > 0) ? 1.0f : std::min(view.zoom, 1.0f);
  if (!px || (z > session.reduced.scale * 1.15f && view_scale < 1.0f)) return std::nullopt;
  const uint64_t key = develop_key(*l.raw, d.mode, d.space, px->width, px->height);
  if (l.raw->developed_key != key || !jobs.may_develop(d.layers, sole.index, key) || slots.key_failed(key))
    return std::nullopt;
  std::shared_ptr<const DecodedRaw> decoded = held_decode(jobs, *l.raw);
  if (!decoded) return std::nullopt;
  const float drag = drag_scale(view_scale, view.x1 - view.x0, view.y1 - view.y0);
  for (const auto& [scale, dragged] : {std::pair{drag, true}, std::pair{view_scale, false}}) {
    uint32_t bits = 0;
    std::memcpy(&bits, &scale, sizeof bits);
    const std::array<uint64_t, 3> id{session.id, l.id, bits};
    if (std::find(slots.warmed.begin(), slots.warmed.end(), id) != slots.warmed.end()) continue;
    if (slots.warmed.size() >= 32) slots.warmed.erase(slots.warmed.begin());
    slots.warmed.push_back(id);
    start_part(jobs, slots, session, l, std::move(decoded), view, scale, key, dragged, repaint);
    if (!slots.job) return std::nullopt;
    slots.job->warm = true;
    return WAKE_PART;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::chrono::milliseconds> part_frame_step(DevelopJobs& jobs, PartSlots& slots, Session& session,
                                                         const DevelopView& view, const JobNotify& repaint) {
  collect(slots, session);
  const Document& d = session.document;
  const auto request = gpu::next_develop_request(session, view.known, view.zoom);
  const bool job_runs = slots.job.has_value();
  if (!request || !view.known || !d.layers[request->layer_index].raw) {
    slots.wanted = false;
    if (!keeps_current_part(slots, session, view)) slots.shown.reset();
    if (!job_runs && (!gpu::sole_raw_layer(d).found || !view.known)) slots.release_cache();
    if (job_runs) return WAKE_PART;
    return warm_part(jobs, slots, session, view, repaint);
  }
  slots.wanted = true;
  if (job_runs) return WAKE_PART;

  const Layer& layer = d.layers[request->layer_index];
  const uint64_t request_hash = develop_request_hash(d.layers, request->layer_index);
  // A change made with the pointer held (a slider dragged: the layer's pixels are behind its settings) is shown
  // coarser, sooner; a pan or a zoom with the pointer held keeps the view's scale.
  const bool dragged = view.pointer_held && layer.raw->developed_key != request->develop_key;
  const float scale =
      dragged ? drag_scale(request->scale, view.x1 > view.x0 ? view.x1 - view.x0 : 0, view.y1 > view.y0 ? view.y1 - view.y0 : 0)
              : request->scale;
  const uint64_t Wp = scaled_side(d.width, scale), Hp = scaled_side(d.height, scale);
  const double sx = double(Wp) / double(std::max<uint64_t>(d.width, 1)), sy = double(Hp) / double(std::max<uint64_t>(d.height, 1));
  const uint64_t x0 = std::min(Wp, floor_scaled(view.x0, sx)), y0 = std::min(Hp, floor_scaled(view.y0, sy));
  const uint64_t x1 = std::min(Wp, ceil_scaled(view.x1, sx)), y1 = std::min(Hp, ceil_scaled(view.y1, sy));
  if (const ShownPart* s = slots.shown ? &*slots.shown : nullptr;
      s && s->session == session.id && s->layer_id == request->layer_id && s->key == request->develop_key &&
      s->request_hash == request_hash &&
      s->part.scale == std::fmin(std::fmax(scale, 0.01f), 1.0f) &&
      (x0 >= x1 || y0 >= y1 || (s->part.x0 <= x0 && s->part.y0 <= y0 && x1 <= s->part.x1 && y1 <= s->part.y1)))
    return std::nullopt;

  if (!jobs.may_develop(d.layers, request->layer_index, request->develop_key) ||
      slots.key_failed(request->develop_key)) {
    slots.wanted = false;
    return std::nullopt;
  }
  std::shared_ptr<const DecodedRaw> decoded = held_decode(jobs, *layer.raw);
  if (!decoded) {
    // At or below the reduced copy's sharpness the part only comes sooner than the preview: not worth a
    // full-size decode ahead of the preview's own.
    const float z = std::isnan(view.zoom) ? 1.0f : std::min(view.zoom, 1.0f);
    const bool sharper = z > session.reduced.scale * 1.15f;
    if (view.pointer_held || !sharper) {
      slots.wanted = false;
      return std::nullopt;
    }
    jobs.start_raw_job(*layer.raw, repaint);
    return WAKE_DECODE_RUNS;
  }
  if (!layer.pixels()) return std::nullopt;
  start_part(jobs, slots, session, layer, std::move(decoded), view, scale, request->develop_key, dragged, repaint);
  if (slots.job) {
    slots.job->request_hash = request_hash;
    slots.job->space = d.space;
  }
  return WAKE_PART;
}

const ShownPart* part_to_show(const PartSlots& slots, const Session& session) {
  if (!slots.shown || slots.shown->session != session.id) return nullptr;
  const Document& d = session.document;
  for (size_t i = 0; i < d.layers.size(); ++i) {
    const Layer& l = d.layers[i];
    if (l.id != slots.shown->layer_id) continue;
    const RasterRgba16* px = l.pixels();
    if (!l.raw || !px) return nullptr;
    // A part of another size, other geometry edits or another space is never drawn. One of older settings
    // is, while the view waits for the next part and nothing has come into the layer since the part (in the
    // document or its reduced copy) nor does it show the current settings: so a slider drag shows each part as
    // it comes instead of the reduced view of the settings before the drag.
    if (develop_request_hash(d.layers, i) != slots.shown->request_hash || slots.shown->space != d.space)
      return nullptr;
    const uint64_t key = develop_key(*l.raw, d.mode, d.space, px->width, px->height);
    const bool current = key == slots.shown->key;
    const bool newest = l.raw->developed_key == slots.shown->layer_key &&
                        developed_key_of(session.reduced.document, l.id) == slots.shown->reduced_key;
    const bool coming = slots.wanted && newest && l.raw->developed_key != key;
    return current || coming ? &*slots.shown : nullptr;
  }
  return nullptr;
}

bool part_is_newer(const ShownPart& part, const Session& session) {
  for (const Layer& l : session.document.layers)
    if (l.id == part.layer_id) return l.raw && l.raw->developed_key != part.key;
  return false;
}
