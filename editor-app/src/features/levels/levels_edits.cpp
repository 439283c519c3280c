/*
 * Applies one-shot edits to the active adjustment layer and arms the eyedroppers that lead to some
 * of them. Each edit looks the layer up afresh and does nothing when the active layer is not an
 * adjustment layer. Changes made straight to the layer end with layer_edited(), while auto levels
 * can write to a working copy instead. The armed eyedropper and the outcome message live in
 * LevelsInputState, which the measuring code shares.
 */
#include "features/levels/levels_edits.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "adjust/auto_levels.h"
#include "host/canvas_input.h"
#include "host/feature.h"
#include "host/services/commands/commands_service.h"
#include "host/services/documents/document_ops.h"
#include "features/levels/levels_input.h"
#include "host/open_document.h"
#include "host/raw_picks.h"
#include "kit/i18n.h"
#include "kit/number_text.h"
#include "shell/window.h"

namespace {

Layer* active_adjustment_layer(feature::Context& cx) {
  OpenDocument* od = cx.ops().active_document();
  if (!od) return nullptr;
  Layer* layer = od->session.document.active_layer();
  return layer && layer->is_adjust() ? layer : nullptr;
}

}  // namespace

void auto_levels(feature::Context& cx, Adjustments* working) {
  const Layer* layer = active_adjustment_layer(cx);
  if (!layer) return;
  const std::shared_ptr<const LevelsInput> input = current_levels_input(cx);
  if (!input) return;
  const Mode mode = cx.ops().active_document()->session.document.mode;
  const uint64_t id = layer->id;
  // The starting levels come from the working copy when there is one, since it may hold edits the
  // layer does not have yet.
  const Levels before = working ? working->levels : layer->adjustments()->levels;
  const curves::AutoLevels result = curves::auto_levels(before, input->samples, mode);
  const uint8_t lang = cx.lang();
  std::string text;
  if (result.changed) {
    text = i18n::tr_args(lang, "levels.auto.done",
                         {levels_share_text(result.clip.dark, lang == 0), levels_share_text(result.clip.light, lang == 0)});
    if (working) {
      working->levels = result.levels;
    } else {
      // The history step is pushed before the levels are written, so it precedes the change. The
      // layer is then looked up again instead of trusting the pointer taken before the push.
      cx.commands().push_history("h.levels.auto");
      if (Layer* now = active_adjustment_layer(cx)) {
        now->adjustments()->levels = result.levels;
        cx.ops().layer_edited();
      }
    }
  } else {
    text = std::string(i18n::tr(lang, "levels.auto.none"));
  }
  // The message is set even when nothing changed, so the user still gets an answer. It carries the
  // layer id copied at the start, which ties it to the layer that was measured.
  cx.state<LevelsInputState>().message = LevelsMessage{std::move(text), false, id};
  cx.window().request_repaint();
}

void toggle_levels_picker(feature::Context& cx, uint8_t kind) {
  LevelsInputState& st = cx.state<LevelsInputState>();
  const bool arming = st.picker != kind;
  // Asking for the armed kind again disarms it: with 0 armed, kind 2 gives 2, and a second 2 gives
  // 255.
  st.picker = arming ? kind : 255;
  if (!arming) return;
  st.pick_for_curves = kind == 3;
  // One eyedropper at a time: the raw panel's and the grading qualifier's would take the click first.
  feature::RawPicks& raw = cx.state<feature::RawPicks>();
  raw.wb_pick.reset();
  raw.fringe_pick.reset();
  feature::claim_key(cx, "eyedropper", ToolKey::Escape);  // the grading qualifier's, which holds Escape while armed
}

// The new point goes in last whatever its x, so ordering and the point limit are left to
// Curve::set_points, which can receive 17 pairs here. With x = 0.5, an old point at 0.50005 is
// dropped and one at 0.501 stays.
Curve curve_with_point(const Curve& curve, float x, float y) {
  std::vector<std::pair<float, float>> pts;
  for (int i = 0; i < std::min<int>(curve.n, 16); ++i)
    if (!(std::fabs(curve.pts[i].x - x) <= 1e-4f)) pts.push_back({curve.pts[i].x, curve.pts[i].y});
  pts.push_back({x, y});
  return Curve::set_points(pts);
}

void set_curve_point_from_pick(feature::Context& cx, uint32_t channel, float x, float y) {
  Layer* layer = active_adjustment_layer(cx);
  // There are five curves, 0 to 4, so a higher channel must be turned away before it indexes the
  // array.
  if (!layer || channel > 4) return;
  Curve& curve = layer->adjustments()->curves.curves[channel];
  curve = curve_with_point(curve, x, y);
  cx.ops().layer_edited();
}

float levels_picker_target(const Vec3& sample, const Levels& levels, const Curve& master, uint32_t channel,
                           Mode mode) {
  if (mode == Mode::Gray) return apply_level(levels.levels[0], sample[0]);
  if (mode == Mode::Lab) {
    if (channel == 0 || channel > 4) return apply_level(levels.levels[0], sample[0]);
    // Lab channels 1, 2 and 3 read components 0, 1 and 2. Channel 4 has no component of its own
    // and reads component 2 as well.
    return apply_level(levels.levels[channel], sample[std::min<uint32_t>(channel - 1, 2)]);
  }
  // A sample has three components, so the fourth channel has nothing to read and its tone is 0.
  if (channel >= 4) return 0.0f;
  if (channel >= 1) return master.eval(levels_map(levels, channel, sample[channel - 1]));
  float v[3];
  for (size_t i = 0; i < 3; ++i) v[i] = levels_map(levels, i + 1, sample[i]);
  // The master channel gets one combined tone, and the master curve is left out because this is
  // the tone that enters it. Mapped values (1, 0.5, 0) give 0.5 in CMYK and about 0.570 in RGB.
  return mode == Mode::Cmyk ? (v[0] + v[1] + v[2]) / 3.0f : 0.2126f * v[0] + 0.7152f * v[1] + 0.0722f * v[2];
}
