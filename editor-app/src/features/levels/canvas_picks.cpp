#include "features/levels/canvas_picks.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "adjust/curves.h"
#include "commands/shortcuts.h"
#include "composite/gpu_composite.h"
#include "document/adjust_pick.h"
#include "features/levels/levels_edits.h"
#include "features/levels/levels_input.h"
#include "features/levels/levels_marks.h"
#include "host/open_document.h"
#include "host/services/view/view_service.h"
#include "kit/i18n.h"
#include "shell/window.h"
#include "host/services/documents/document_ops.h"
#include "host/services/commands/commands_service.h"

uint32_t levels_pick_radius(float zoom) {
  const double r = std::round(2.5 / std::max(static_cast<double>(zoom), 0.001));  // halves away from zero
  return static_cast<uint32_t>(std::clamp(r, 1.0, 24.0));
}

const char* levels_pick_key(uint8_t code, uint8_t which, bool counted) {
  switch (code) {
    case 0: return "levels.err.empty";
    case 1: return which == 2 ? "levels.err.already.white" : "levels.err.already.black";
    case 2: return which == 2 ? "levels.err.crossed.white" : "levels.err.crossed.black";
    case 3: return "levels.err.midtone";
    case 4: return "levels.pick.nocolor";
    default: break;
  }
  if (which == 1) return "levels.done.gray";
  if (which == 2) return counted ? "levels.done.white" : "levels.done.white.plain";
  return counted ? "levels.done.black" : "levels.done.black.plain";
}

std::pair<CurvePress, size_t> curve_point_press(const std::vector<std::pair<float, float>>& points, float x) {
  for (size_t i = 0; i < points.size(); ++i)
    // Strictly closer than 0.03; the margin keeps a pick 0.03 away (as decimals) from landing inside in floats.
    if (std::fabs(points[i].first - x) < 0.03f - 1e-6f) return {CurvePress::Grab, i};
  if (points.size() >= 16) return {CurvePress::Full, 0};
  return {CurvePress::Add, points.size()};
}

float curve_drag_y(float drag_y, float start_pointer_y, float pointer_y) {
  return std::clamp(drag_y + (start_pointer_y - pointer_y) * 0.003f, 0.0f, 1.0f);
}

std::optional<std::vector<float>> channel_medians(const std::vector<std::vector<float>>& samples) {
  if (samples.empty()) return std::nullopt;
  const size_t channels = samples.front().size();
  std::vector<float> out(channels);
  std::vector<float> col(samples.size());
  for (size_t c = 0; c < channels; ++c) {
    for (size_t i = 0; i < samples.size(); ++i) col[i] = c < samples[i].size() ? samples[i][c] : 0.0f;
    std::nth_element(col.begin(), col.begin() + static_cast<std::ptrdiff_t>(col.size() / 2), col.end());
    out[c] = col[col.size() / 2];
  }
  return out;
}

namespace {

// Starts a pick at the image point; the drag stays idle when nothing can be picked there.
void begin_curve_pick(feature::Context& cx, Vec2f at, float zoom, float pointer_y) {
  OpenDocument* od = cx.ops().active_document();
  if (!od) return;
  const Document& d = od->session.document;
  const Layer* layer = d.active_layer();
  if (!layer || !layer->is_adjust()) return;
  const std::optional<std::vector<Vec3>> samples = adjust::apply_adjustments_to_composite(
      d, static_cast<size_t>(d.active), at.x, at.y, levels_pick_radius(zoom), gpu::pick_compositor());
  if (!samples || samples->empty()) return;
  std::vector<std::vector<float>> lanes;
  lanes.reserve(samples->size());
  for (const Vec3& v : *samples) lanes.push_back({v[0], v[1], v[2]});
  const std::vector<float> m = *channel_medians(lanes);
  const int shown = cx.state<LevelsInputState>().curves_channel;
  const uint32_t channel = shown >= 0 && shown <= 4 ? static_cast<uint32_t>(shown) : 0;
  // The picked colour has no black of its own: K's curve takes no point from the photo.
  if (d.mode == Mode::Cmyk && channel == 4) return;
  const Adjustments& a = *layer->adjustments();
  const float x =
      std::clamp(levels_picker_target({m[0], m[1], m[2]}, a.levels, a.curves.curves[0], channel, d.mode), 0.0f, 1.0f);
  const Curve& curve = a.curves.curves[channel];
  std::vector<std::pair<float, float>> points;
  for (int i = 0; i < std::min<int>(curve.n, 16); ++i) points.push_back({curve.pts[i].x, curve.pts[i].y});
  const auto [press, index] = curve_point_press(points, x);
  if (press == CurvePress::Full) return;
  CurvePointDrag& drag = cx.state<CurvePointDrag>();
  drag.channel = channel;
  drag.start_pointer_y = pointer_y;
  if (press == CurvePress::Grab) {
    drag.x = points[index].first;
    drag.y = points[index].second;
    drag.phase = 0;  // no step until it moves
    return;
  }
  const float y = curve.eval(x);
  cx.commands().push_history("h.curves.point");
  set_curve_point_from_pick(cx, channel, x, y);
  drag.x = x;
  drag.y = y;
  drag.phase = 1;
}

}  // namespace

void curve_point_pick_frame(feature::Context& cx, const CanvasInput& in) {
  CurvePointDrag& drag = cx.state<CurvePointDrag>();
  if (in.drag_started || (in.clicked && drag.phase == 2)) {
    drag.phase = 2;
    const std::optional<Vec2f> at = in.press_point();
    const std::optional<Vec2f> screen = in.press_origin ? in.press_origin : in.pointer;
    if (at && screen) begin_curve_pick(cx, *at, in.zoom, screen->y);
  }
  if (drag.phase != 2 && in.dragged && in.pointer && std::isfinite(in.pointer->y)) {
    const float y = curve_drag_y(drag.y, drag.start_pointer_y, in.pointer->y);
    if (std::fabs(y - drag.y) > 1e-4f) {
      if (drag.phase == 0) {
        cx.commands().push_history("h.curves.point");
        drag.phase = 1;
      }
      // The point stays where it was pressed; only its height follows the pointer.
      set_curve_point_from_pick(cx, drag.channel, drag.x, y);
    }
  }
  if (in.drag_stopped || in.clicked) drag.phase = 2;
}

namespace {

// A press of an armed levels eyedropper at an image point: sets that point of the active layer's levels from the
// photo below the layer (one undo step) and leaves the outcome's message under the editors.
void levels_eyedropper_pick(feature::Context& cx, float x, float y) {
  OpenDocument* od = cx.ops().active_document();
  if (!od) return;
  Session& s = od->session;
  const Document& d = s.document;
  const Layer* layer = d.active_layer();
  LevelsInputState& pick = cx.state<LevelsInputState>();
  if (!layer || !layer->is_adjust() || pick.picker > 2) return;
  const uint8_t which = pick.picker;
  pick.picker = 255;  // every pick disarms the eyedropper, whatever comes of it
  const std::optional<std::vector<Vec3>> samples = adjust::apply_adjustments_to_composite(
      d, static_cast<size_t>(d.active), x, y, levels_pick_radius(cx.view().zoom()), gpu::pick_compositor());
  Levels levels = layer->adjustments()->levels;
  const uint8_t code = curves::levels_from_samples(levels, static_cast<curves::Pick>(which),
                                                   samples.value_or(std::vector<Vec3>{}), d.mode, d.space);
  const uint64_t id = layer->id;
  const bool done = code > 4;
  const uint8_t lang = cx.lang();
  std::string text;
  if (done) {
    static const char* const labels[3] = {"h.levels.black", "h.levels.gray", "h.levels.white"};
    cx.commands().push_history(labels[which]);
    s.set_active_adjust_part(levels);
    // The canvas composites the new levels: the session's own mark alone left the view as it was.
    cx.ops().layer_edited();
    // With the levels dialog open its input measurement exists: brought up to date, it tells how much of the
    // photo the new point clips. Without it the plain texts.
    if (which != 1 && pick.published) {
      if (const std::shared_ptr<const LevelsInput> input = current_levels_input(cx)) {
        const curves::ClipFractions clip = curves::levels_clip_counts(levels, input->samples, input->mode);
        text = i18n::tr_args(lang, levels_pick_key(code, which, true),
                             {levels_share_text(which == 2 ? clip.light : clip.dark, lang == 0)});
      }
    }
  }
  if (text.empty()) text = std::string(i18n::tr(lang, levels_pick_key(code, which, false)));
  pick.message = LevelsMessage{std::move(text), !done, id};
}

}  // namespace

void install_levels_picks(feature::Registry& r) {
  // The levels eyedroppers sample under a press, the curves point pick puts a point on the curve and drags it;
  // while one is armed over an adjustment layer it holds the pointer, whatever else the press does.
  r.add_claim({.place = "levels-pick",
               .frame = [](feature::Context& cx, const CanvasInput& in, ToolId,
                           std::optional<CanvasCursor>& cursor) {
                 const uint8_t kind = cx.state<LevelsInputState>().picker;
                 const OpenDocument* od = cx.ops().active_document();
                 const Layer* layer = od ? od->session.document.active_layer() : nullptr;
                 if (kind > 3 || !layer || !layer->is_adjust()) return false;
                 if (kind == 3) {
                   cursor = CanvasCursor::ResizeNS;
                   curve_point_pick_frame(cx, in);
                 } else {
                   cursor = CanvasCursor::Crosshair;
                   if (in.pressed)
                     if (const std::optional<Vec2f> p = in.to_image(in.pointer)) levels_eyedropper_pick(cx, p->x, p->y);
                 }
                 return true;
               },
               .overlay = [](feature::Context& cx, const CanvasInput& in) {
                 const OpenDocument* od = cx.ops().active_document();
                 if (!od) return;
                 const Document& d = od->session.document;
                 const Vec2f o = in.origin;
                 const RectF image{o.x, o.y, o.x + static_cast<float>(d.width) * in.zoom,
                                   o.y + static_cast<float>(d.height) * in.zoom};
                 draw_levels_marks(cx, cx.window().renderer(), ImGui::GetWindowDrawList(), image);
               }});
  // Escape disarms an armed levels or curves eyedropper before anything else it would do.
  const auto disarm = [](feature::Context& cx) { cx.state<LevelsInputState>().picker = 255; };
  r.add_shortcut({.read = [](const feature::Context& cx,
                             ShortcutState& s) { s.adjust_eyedropper = cx.state<LevelsInputState>().picker != 255; },
                  .actions = {{ToolAction::DisarmAdjustEyedropper, disarm}, {ToolAction::DropLevelsPick, disarm}}});
}
