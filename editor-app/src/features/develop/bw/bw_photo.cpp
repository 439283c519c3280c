/*
 * Turns pointer movement over a raw layer's photo into edits of its black-and-white zones or mixer
 * curve. Each frame bw_photo_frame finds the active layer through bw_target, then hands the input
 * to the zone or the mixer handler. The handler samples the photo under the pointer, records the
 * press in a drag kept in RawViewState, and on later frames works out the new values from that
 * press and the current pointer height. Results go through apply_bw, while readout, hover and
 * cursor are refreshed along the way. Screen positions measure drag distance; image positions pick
 * the sample.
 */
#include "features/develop/bw/bw_photo.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>

#include "adjust/film.h"
#include "color/gamut.h"
#include "develop/bw_gray.h"
#include "develop/geom_points.h"
#include "document/analysis_start.h"
#include "host/canvas_input.h"
#include "host/feature.h"
#include "host/services/background/background_service.h"
#include "host/services/documents/document_ops.h"
#include "host/library_seam.h"
#include "host/open_document.h"
#include "features/develop/shared/raw_availability.h"
#include "host/services/develop/raw_jobs.h"
#include "kit/i18n.h"
#include "features/develop/shared/raw_develop_write.h"
#include "kit/develop_value_texts.h"
#include "features/develop/bw/bw_panel.h"
#include "shell/repaint.h"
#include "shell/window.h"

namespace bwui {

namespace {

// Shortest distance between two hues in degrees, going either way round the circle: 350 and 10 are
// 20 apart, not 340. The inner fmod can be negative, so 360 is added before the second one.
float circular(float a, float b) {
  const float d = std::fmod(std::fmod(a - b, 360.0f) + 360.0f, 360.0f);
  return std::min(d, 360.0f - d);
}

// CIE L* from linear luminance, with white at 1. The cube root part and the straight line near
// black meet at L* 8. A luminance of 0.18 gives about 49.5.
float lightness_of(float y) { return y > 0.008856452f ? 116.0f * std::cbrt(y) - 16.0f : y * 24389.0f / 27.0f; }

float decode_channel(const mode::Curve& curve, uint16_t v) {
  return color::curve_decode(curve, static_cast<float>(v) / 65535.0f);
}

std::string zone_name_text(uint8_t lang, uint32_t zone) {
  return i18n::tr_args(lang, "raw.bw.zone", {ZONE_NAMES[std::min<uint32_t>(zone, 10)]});
}

// Nearest zone, one for every ten units of L*: 44 is zone 4, 45 is already zone 5. The clamp comes
// before the cast because a negative float has no defined unsigned value.
uint32_t zone_of(float lightness) {
  return static_cast<uint32_t>(std::clamp(std::round(lightness / 10.0f), 0.0f, 10.0f));
}

// The zone curve as knots at inputs 0, 10, up to 100, so that film::monotone_eval can read it
// between zones.
Knots zone_knots(const Bw& bw) {
  const std::array<float, 11> c = bw::zone_curve(bw);
  Knots k;
  for (size_t i = 0; i < c.size(); ++i) k.emplace_back(10.0f * static_cast<float>(i), c[i]);
  return k;
}

}  // namespace

// Yields a target only while editing makes sense: no background work, library closed, a decodable
// raw that is no scan, black and white switched on and pixels present. The result holds the
// layer's and raw's addresses, so bw_photo_frame fetches it anew each frame.
std::optional<BwTarget> bw_target(const feature::Context& cx) {
  if (!cx.background().is_free() || cx.library().shown()) return std::nullopt;
  Layer* l = feature::active_raw_layer(cx);
  if (!l || feature::raw_is_scan(*l) || !l->raw->source_can_decode() || !l->raw->develop.bw) return std::nullopt;
  const RasterRgba16* px = l->pixels();
  if (!px || px->width == 0 || px->height == 0) return std::nullopt;
  return BwTarget{cx.ops().active_document(), l, &*l->raw};
}

// L* of the photo around a point given in full document coordinates, or none outside the picture.
// The nine pixels are averaged as linear light and only then turned into lightness; averaging
// encoded values would give another result.
std::optional<float> bw_pointer_test(const OpenDocument& doc, float x, float y) {
  if (!std::isfinite(x) || !std::isfinite(y)) return std::nullopt;
  const Layer* l = doc.session.reduced.document.active_layer();
  const RasterRgba16* px = l ? l->pixels() : nullptr;
  if (!px || px->width == 0 || px->height == 0) return std::nullopt;
  // The pixels come from the reduced document, so the point is scaled down first: with 6000 pixels
  // reduced to 1500, x 4001 lands in column 1000.
  const double s = static_cast<double>(px->width) / static_cast<double>(std::max<uint64_t>(doc.session.document.width, 1));
  // Floor rather than a plain cast: -0.3 becomes -1 and is rejected, where truncation would make
  // it column 0.
  const double fx = std::floor(x * s), fy = std::floor(y * s);
  if (fx < 0 || fy < 0 || fx >= static_cast<double>(px->width) || fy >= static_cast<double>(px->height))
    return std::nullopt;
  const auto cx = static_cast<int64_t>(fx), cy = static_cast<int64_t>(fy);
  const mode::Curve& curve = color::space_data(doc.session.document.space).curve;
  float sum = 0;
  for (int dy = -1; dy <= 1; ++dy)
    for (int dx = -1; dx <= 1; ++dx) {
      // Neighbours beyond the border repeat the edge pixel, so there are nine samples everywhere
      // and the division by 9 holds.
      const auto px_x = static_cast<uint64_t>(std::clamp<int64_t>(cx + dx, 0, static_cast<int64_t>(px->width) - 1));
      const auto px_y = static_cast<uint64_t>(std::clamp<int64_t>(cy + dy, 0, static_cast<int64_t>(px->height) - 1));
      const Rgba16& p = px->pixel_at(px_x, px_y);
      sum += LUMA[0] * decode_channel(curve, p.r) + LUMA[1] * decode_channel(curve, p.g) +
             LUMA[2] * decode_channel(curve, p.b);
    }
  return lightness_of(sum / 9.0f);
}

// Chroma relative to lightness, and hue in 0 to 360 degrees, of a linear ProPhoto colour. Negative
// and non-finite channels count as 0, and the lightness divisor has a floor of 0.001 so black does
// not divide by zero.
ChromaHue chroma_hue(std::array<float, 3> rgb) {
  for (float& c : rgb) c = std::isfinite(c) ? std::max(c, 0.0f) : 0.0f;
  const color::Vec3 lab = color::oklab_from_linear(color::oklab_space_data(Space::ProPhoto), rgb);
  const float chroma = std::sqrt(lab[1] * lab[1] + lab[2] * lab[2]) / std::max(lab[0], 0.001f);
  float hue = std::atan2(lab[2], lab[1]) * 57.29578f;
  hue = std::fmod(hue + 360.0f, 360.0f);
  return {std::isfinite(chroma) ? chroma : 0.0f, std::isfinite(hue) ? hue : 0.0f};
}

// Averages a 3 by 3 patch of the colour map before taking its hue. The point is first carried from
// the image to the raw source by point_to_source, then scaled to the map, each axis by its own
// ratio.
std::optional<ChromaHue> bw_map_sample_at(const RawLayer& raw, const BwFrameResult& map, float x, float y) {
  if (!std::isfinite(x) || !std::isfinite(y) || !map.pixels || map.width == 0 || map.height == 0 ||
      map.pixels->size() < map.width * map.height)
    return std::nullopt;
  const std::optional<std::array<float, 2>> p = point_to_source(raw, x, y);
  if (!p || !std::isfinite((*p)[0]) || !std::isfinite((*p)[1])) return std::nullopt;
  const double cx = std::floor((*p)[0] * static_cast<double>(map.width) / static_cast<double>(std::max<uint64_t>(raw.width, 1)));
  const double cy = std::floor((*p)[1] * static_cast<double>(map.height) / static_cast<double>(std::max<uint64_t>(raw.height, 1)));
  if (cx < 0 || cy < 0 || cx >= static_cast<double>(map.width) || cy >= static_cast<double>(map.height)) return std::nullopt;
  std::array<float, 3> mean{};
  for (int dy = -1; dy <= 1; ++dy)
    for (int dx = -1; dx <= 1; ++dx) {
      const auto mx = static_cast<uint64_t>(std::clamp<int64_t>(static_cast<int64_t>(cx) + dx, 0, static_cast<int64_t>(map.width) - 1));
      const auto my = static_cast<uint64_t>(std::clamp<int64_t>(static_cast<int64_t>(cy) + dy, 0, static_cast<int64_t>(map.height) - 1));
      const std::array<float, 3>& c = (*map.pixels)[my * map.width + mx];
      for (int k = 0; k < 3; ++k) mean[k] += (std::isfinite(c[k]) ? std::max(c[k], 0.0f) : 0.0f) / 9.0f;
    }
  return chroma_hue(mean);
}

// Starts from the zones stored at the press, not the current ones, so repeated frames do not add
// up and moving back restores the start. A move of 100 screen points is one zone step, shared by
// the two zones around the grabbed position: at 4.3, 50 points up asks 0.35 of zone 4 and 0.15 of
// zone 5.
std::array<float, 11> zones_dragged(const Bw& bw, const feature::BwZoneDrag& drag, float pointer_y) {
  Bw stored = bw;
  stored.zones = drag.zones;
  const float c = std::isfinite(drag.position) ? drag.position : 0.0f;
  // Capped at 9 so that n + 1 stays a valid index. Position 10 gives n = 9 and f = 1, which puts
  // the whole move on zone 10.
  const auto n = static_cast<uint32_t>(std::clamp(std::floor(c), 0.0f, 9.0f));
  const float f = std::clamp(c - static_cast<float>(n), 0.0f, 1.0f);
  const float d = (drag.press_y - pointer_y) / 100.0f;
  if (std::optional<float> v = zone_drag_value(drag.zones[n], d * (1.0f - f), bw::zone_drag_limits(stored, n)))
    stored.zones[n] = *v;
  // These limits are taken after zone n has its new value, so the order of the two steps matters.
  if (std::optional<float> v = zone_drag_value(drag.zones[n + 1], d * f, bw::zone_drag_limits(stored, n + 1)))
    stored.zones[n + 1] = *v;
  return stored.zones;
}

// Decides what a press at a hue takes hold of: the nearest curve point within 8 degrees, else a
// new point. Once the free points are used up, the nearest point is taken at whatever distance. On
// a tie the earlier point wins.
feature::BwMixDrag mix_grab(const Bw& bw, float hue, float press_y) {
  const std::vector<bw::HuePoint> points = bw::hue_points(bw);
  const bool full = bw.points.size() >= MOST_FREE_POINTS;
  const bw::HuePoint* best = nullptr;
  float best_d = 0;
  for (const bw::HuePoint& p : points) {
    const float d = circular(p.hue, hue);
    if ((full || d <= 8.0f) && (!best || d < best_d)) {
      best = &p;
      best_d = d;
    }
  }
  feature::BwMixDrag drag;
  drag.hue = hue;
  drag.press_y = press_y;
  if (best) {
    drag.target = best->free ? feature::BwMixTarget::FreePoint : feature::BwMixTarget::Family;
    drag.index = best->index;
    drag.start_value = best->value;
  } else {
    drag.target = feature::BwMixTarget::NewPoint;
    // Rounded because mix_dragged rounds too. With a weight of 12.4 kept as it is, a press without
    // movement would give 12, count as a change and add a point.
    drag.start_value = std::round(bw::mix_weight_at_hue(bw, hue));
  }
  return drag;
}

// Two screen points make one unit, counted from the press: a start of 10 dragged 30 points up
// becomes 25. It may change the drag as well as the settings, so both must be kept together.
void mix_dragged(Bw& bw, feature::BwMixDrag& drag, float pointer_y) {
  if (!std::isfinite(pointer_y)) return;
  const float v = std::round(std::clamp(drag.start_value + (drag.press_y - pointer_y) * 0.5f, -100.0f, 100.0f));
  switch (drag.target) {
    case feature::BwMixTarget::Family:
      if (drag.index < 8) bw.mix[drag.index] = v;
      break;
    case feature::BwMixTarget::FreePoint:
      if (drag.index < bw.points.size()) bw.points[drag.index].second = v;
      break;
    case feature::BwMixTarget::NewPoint:
      // A press without a move adds nothing: the point joins once its value changes.
      if (v != drag.start_value) {
        bw.points.emplace_back(drag.hue, v);
        // From here on the drag edits the point just added; otherwise each further frame would add
        // another one.
        drag.target = feature::BwMixTarget::FreePoint;
        drag.index = bw.points.size() - 1;
      }
      break;
    case feature::BwMixTarget::None: break;
  }
}

// Expects the settings after the edit. Families show their name, points their hue in degrees; a
// new point not yet added shows the drag's own hue and start value.
std::string mix_readout(uint8_t lang, const Bw& bw, const feature::BwMixDrag& drag) {
  float value = drag.start_value;
  if (drag.target == feature::BwMixTarget::Family && drag.index < 8) {
    return std::string(i18n::tr(lang, "raw.band." + std::string(FAMILY_NAMES[drag.index]))) + "  " +
           rawui::minus_signed_text(bw.mix[drag.index]);
  }
  float hue = drag.hue;
  if (drag.target == feature::BwMixTarget::FreePoint && drag.index < bw.points.size()) {
    hue = bw.points[drag.index].first;
    value = bw.points[drag.index].second;
  }
  return std::to_string(std::lround(hue)) + "\u00B0  " + rawui::minus_signed_text(value);
}

namespace {

void write_readout(feature::RawViewState& view, std::string text, const CanvasInput& in, uint64_t now) {
  const std::optional<Vec2f> at = in.pointer ? in.pointer : in.hover;
  view.bw_canvas_readout = {std::move(text), at ? at->x : 0.0f, at ? at->y : 0.0f, now};
}

// Unchanged settings are not written, so holding the pointer still during a drag causes no further
// edits.
void apply_bw(feature::Context& cx, const RawLayer& raw, const Bw& bw) {
  if (raw.develop.bw && *raw.develop.bw == bw) return;
  Develop d = raw.develop;
  d.bw = bw;
  feature::apply_develop_edit(cx, d, "h.raw");
}

// Runs press, move, release and hover in that order, since one frame may carry several of them.
// Hover only reports while no drag is active.
void zones_on_photo(feature::Context& cx, const BwTarget& t, const CanvasInput& in, uint64_t now) {
  feature::RawViewState& view = cx.state<feature::RawViewState>();
  const uint8_t lang = cx.lang();
  feature::BwZoneDrag& drag = view.bw_zone_drag;
  if (in.drag_started) {
    drag.active = false;
    const std::optional<Vec2f> p = in.press_point();
    const std::optional<float> l = p ? bw_pointer_test(*t.doc, p->x, p->y) : std::nullopt;
    const std::optional<Vec2f> press = in.press_origin ? in.press_origin : in.pointer;
    if (l && press && std::isfinite(press->y)) {
      const Bw& bw = *t.raw->develop.bw;
      // The position is kept on the input side of the zone curve, in zone units, together with a
      // copy of the zones. Both stay fixed for the whole drag, though the lightness under the
      // pointer changes with the edit.
      drag = {true, zone_of(*l), bw::zone_input_for(bw::zone_curve(bw), *l) / 10.0f, press->y, bw.zones};
    }
  }
  if (drag.active && in.dragged && in.pointer && std::isfinite(in.pointer->y)) {
    Bw bw = *t.raw->develop.bw;
    Bw before = bw;
    before.zones = drag.zones;
    bw.zones = zones_dragged(bw, drag, in.pointer->y);
    // Before and after are read at the same input, so the readout follows the tone that was
    // grabbed and not whatever now lies under the pointer.
    const float at = std::clamp(10.0f * drag.position, 0.0f, 100.0f);
    const float was = film::monotone_eval(zone_knots(before), at), now_l = film::monotone_eval(zone_knots(bw), at);
    apply_bw(cx, *t.raw, bw);
    write_readout(view,
                  zone_name_text(lang, drag.zone) + "  L* " + std::to_string(std::lround(was)) + " \u2192 " +
                      std::to_string(std::lround(now_l)),
                  in, now);
    view.bw_photo_zone_hover = {true, drag.zone, now};
  }
  // Cleared only after the move above, so the releasing frame still applies its last position.
  if (in.drag_stopped) drag.active = false;
  if (!drag.active) {
    const std::optional<Vec2f> h = in.to_image(in.hover);
    if (const std::optional<float> l = h ? bw_pointer_test(*t.doc, h->x, h->y) : std::nullopt) {
      const uint32_t z = zone_of(*l);
      view.bw_photo_zone_hover = {true, z, now};
      write_readout(view, zone_name_text(lang, z) + " \u00B7 L* " + std::to_string(std::lround(*l)), in, now);
    }
  }
}

// Needs the colour map from the background job, because hue cannot be read from the gray photo.
// Until the map is there, nothing can be grabbed.
void mixer_on_photo(feature::Context& cx, const BwTarget& t, const CanvasInput& in, uint64_t now,
                    std::optional<CanvasCursor>& cursor) {
  feature::RawViewState& view = cx.state<feature::RawViewState>();
  DevelopJobs* jobs = cx.state<feature::RawJobs>().jobs.get();
  std::shared_ptr<const BwFrameResult> model =
      jobs ? start_bw_job(*jobs, *t.raw, JobNotify{[] { post_repaint(); }}) : nullptr;
  // A map made for another source or other settings would give wrong hues. The drag is dropped and
  // a repaint is requested shortly, to look again for the finished job.
  if (!model || model->key != bw_job_key(reinterpret_cast<uint64_t>(t.raw->source.get()), t.raw->develop)) {
    cx.window().request_repaint_after(0.1);
    view.bw_mix_drag = {};
    cursor = CanvasCursor::NotAllowed;
    return;
  }
  const Bw& bw = *t.raw->develop.bw;
  const auto sample = [&](const std::optional<Vec2f>& screen) -> std::optional<ChromaHue> {
    const std::optional<Vec2f> p = in.to_image(screen);
    return p ? bw_map_sample_at(*t.raw, *model, p->x, p->y) : std::nullopt;
  };
  const std::optional<ChromaHue> hover = sample(in.hover ? in.hover : in.pointer);
  if (hover) view.bw_photo_hue = {true, hover->hue, now};
  feature::BwMixDrag& drag = view.bw_mix_drag;
  if (in.drag_started) {
    drag = {};
    const std::optional<Vec2f> press = in.press_origin ? in.press_origin : in.pointer;
    const std::optional<ChromaHue> at = sample(press);
    // Near-gray colours hardly respond to the mixer, so a press on them grabs nothing. The cursor
    // below uses the same threshold.
    if (at && bw::reach_weight(bw.reach, at->chroma) > 0.05f && std::isfinite(press->y))
      drag = mix_grab(bw, at->hue, press->y);
  }
  if (drag.target != feature::BwMixTarget::None && in.dragged && in.pointer) {
    // Edited on a copy: apply_bw compares it with the layer's settings to see whether anything
    // changed.
    Bw edited = bw;
    mix_dragged(edited, drag, in.pointer->y);
    apply_bw(cx, *t.raw, edited);
    write_readout(view, mix_readout(cx.lang(), edited, drag), in, now);
  }
  // Read before the release clears the drag, so the cursor keeps its drag shape for that last
  // frame.
  const bool dragging = drag.target != feature::BwMixTarget::None;
  if (in.drag_stopped) drag = {};
  cursor = dragging || (hover && bw::reach_weight(bw.reach, hover->chroma) > 0.05f) ? CanvasCursor::ResizeNS
                                                                                    : CanvasCursor::NotAllowed;
}

}  // namespace

// Returns true when the pointer was used here and false when the current tool should have it. The
// hand tool is never disturbed, and zones win if both modes are on. While the mixer waits for its
// map the pointer is still held, with a NotAllowed cursor.
bool bw_photo_frame(feature::Context& cx, const CanvasInput& in, ToolId tool, std::optional<CanvasCursor>& cursor) {
  feature::RawViewState& view = cx.state<feature::RawViewState>();
  if (tool == ToolId::Hand || (!view.bw_zones_on_photo && !view.bw_mix_on_photo)) return false;
  const std::optional<BwTarget> t = bw_target(cx);
  if (!t) return false;
  const uint64_t now = static_cast<uint64_t>(ImGui::GetFrameCount());
  if (view.bw_zones_on_photo) {
    cursor = CanvasCursor::ResizeNS;
    zones_on_photo(cx, *t, in, now);
    return true;
  }
  // A monochrome sensor has no colours to mix: the pointer goes on to the tool.
  if (t->raw->shot.mono) return false;
  mixer_on_photo(cx, *t, in, now, cursor);
  return true;
}

}  // namespace bwui
