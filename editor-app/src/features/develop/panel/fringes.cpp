/*
 * Draws the controls that edit a Defringe in place and turns a click on the photo into a hue for
 * one of its two colours. Arming stores the document and layer in the shared RawPicks state; the
 * click on the canvas takes that target back, reads the displayed colours around the point, finds
 * the strongest hue among them and hands a changed copy of the layer's settings to
 * apply_develop_step. The controls only report that the pick button was clicked, so the caller has
 * to arm or disarm the pick itself.
 */
#include "features/develop/panel/fringes.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <utility>

#include "color/gamut.h"
#include "host/feature.h"
#include "host/services/window/window_service.h"
#include "host/services/documents/document_ops.h"
#include "host/open_document.h"
#include "host/raw_picks.h"
#include "host/services/view/view_service.h"
#include "kit/decimal_text.h"
#include "kit/i18n.h"
#include "kit/typed_slider.h"
#include "kit/widgets.h"
#include "features/develop/panel/develop_edit.h"

namespace rawui {

namespace {

std::string number_text(float v, int decimals, const char* unit) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f%s", decimals, static_cast<double>(v), unit);
  return buf;
}

void slider(uint8_t lang, std::string_view label, std::string_view tip, float& value, float min, float max,
            float def, int decimals, const char* unit, std::optional<float> hue_band = std::nullopt) {
  widgets::TypedSliderSpec spec;
  spec.hue_band = hue_band;
  spec.min = min;
  spec.max = max;
  spec.default_value = def;
  spec.decimals = decimals;
  spec.format = [decimals, unit, lang](float v) { return decimals_in_language(number_text(v, decimals, unit), lang); };
  spec.tooltip = i18n::tr(lang, tip);
  widgets::typed_slider(i18n::tr(lang, label), value, spec);
}

// Hues lie on a circle, so the shorter way round counts: 350 and 10 give a remainder of 340, and
// min(340, 20) is 20. fmod keeps the sign of its first argument, hence the lift by 360 for
// negative differences.
float angular_distance(float h, float hue) {
  float d = std::fmod(h - hue, 360.0f);
  if (d < 0.0f) d += 360.0f;
  return std::min(d, 360.0f - d);
}

}  // namespace

bool fringe_controls(uint8_t lang, Defringe& d, FringePickState pick) {
  constexpr float ICON = 22.0f;
  const float right = ImGui::GetCursorPosX() + ImGui::GetContentRegionAvail().x;
  widgets::text(i18n::tr(lang, "raw.fringes"), 11.0f, widgets::DIM);
  bool clicked = false;
  ImGui::SameLine();
  // The row is aligned to the right edge, so the width must be known before drawing: one icon for
  // the view button alone, or two and the spacing between them when the pick button is shown.
  const float buttons = pick == FringePickState::None ? ICON : 2.0f * ICON + ImGui::GetStyle().ItemSpacing.x;
  ImGui::SetCursorPosX(right - buttons);
  if (pick != FringePickState::None) {
    clicked = widgets::icon_button("raw-fringe-pick", widgets::utf8(0xE568), i18n::tr(lang, "raw.fringes.pick.tip"),
                                   pick == FringePickState::Armed, true, ICON);
    ImGui::SameLine();
  }
  if (widgets::icon_button("raw-fringe-view", widgets::utf8(0xE220), i18n::tr(lang, "raw.fringes.view.tip"), d.view,
                           true, ICON))
    d.view = !d.view;

  const char* DEG = "\xC2\xB0";
  struct Colour {
    const char* name;
    Fringe& fringe;
    float hue, range;
  };
  // Each entry refers to the fringe inside d, so the sliders write straight into it; the two
  // numbers are the hue and range a reset returns to. The pushed ID keeps the hue and range
  // sliders of both passes apart, as their labels are the same.
  for (const Colour& c : {Colour{"purple", d.purple, 305, 70}, Colour{"green", d.green, 145, 60}}) {
    ImGui::PushID(c.name);
    slider(lang, "raw.fringes." + std::string(c.name), "raw.fringes.amount.tip", c.fringe.amount, 0, 100, 0, 0, "");
    // Shown with the values as the controls above left them this frame.
    if (c.fringe.amount > 0.0f || d.view) {
      // The hue's track lights the range the fringe takes around it.
      slider(lang, "raw.fringes.hue", "raw.fringes.hue.tip", c.fringe.hue, 0, 360, c.hue, 0, DEG, c.fringe.range);
      slider(lang, "raw.fringes.range", "raw.fringes.range.tip", c.fringe.range, 10, 180, c.range, 0, DEG);
    }
    ImGui::PopID();
  }
  if (d.purple.amount > 0.0f || d.green.amount > 0.0f || d.view)
    slider(lang, "raw.fringes.reach", "raw.fringes.reach.tip", d.reach, 1, 12, 4, 1, " px");
  return clicked;
}

void defringe_pick_hue(Defringe& d, float hue) {
  // With purple at 305 and green at 145, a hue of 200 is 105 away from purple and 55 from green,
  // so green is changed.
  Fringe& f = angular_distance(hue, d.green.hue) < angular_distance(hue, d.purple.hue) ? d.green : d.purple;
  float h = std::fmod(hue, 360.0f);
  if (h < 0.0f) h += 360.0f;
  f.hue = h;
  // The slider allows 10 to 180, but a pick pulls the range in: 10 becomes 30 and 180 becomes 70.
  // An amount that is already set stays as it is.
  f.range = std::clamp(f.range, 30.0f, 70.0f);
  if (f.amount == 0.0f) f.amount = 60.0f;
}

std::optional<float> fringe_hue_of(const std::vector<std::array<float, 3>>& colours) {
  const color::OklabSpace& oklab = color::oklab_space_data(Space::Srgb);
  float best = -1.0f, best_hue = 0.0f;
  for (const std::array<float, 3>& c : colours) {
    Vec3 lin{};
    for (int i = 0; i < 3; ++i) {
      // The sRGB curve is undone on the magnitude and the sign put back after, because pow of a
      // negative base would give NaN.
      const float v = std::fabs(c[i]);
      const float l = v <= 0.04045f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f);
      lin[i] = std::copysign(l, c[i]);
    }
    const Vec3 lab = color::oklab_from_linear(oklab, lin);
    const float chroma = std::hypot(lab[1], lab[2]);
    // A NaN colour never wins; a later pixel replaces the kept one only with a strictly greater chroma.
    if (chroma > best) {
      best = chroma;
      float h = std::atan2(lab[2], lab[1]) * 180.0f / 3.14159265358979f;
      if (h < 0.0f) h += 360.0f;
      best_hue = h;
    }
  }
  // An empty list leaves best at -1 and ends here too, as does a list of near grays, whose hue
  // would be mostly noise.
  if (!(best >= 0.05f)) return std::nullopt;
  return best_hue;
}

std::optional<PickWindow> fringe_pick_window(float x, float y, uint64_t width, uint64_t height) {
  // Written as negated comparisons so that NaN is refused as well; the casts to unsigned below
  // need a finite value that is not negative.
  if (!(x >= 0.0f) || !(y >= 0.0f) || x >= static_cast<float>(width) || y >= static_cast<float>(height))
    return std::nullopt;
  const uint64_t X = static_cast<uint64_t>(x), Y = static_cast<uint64_t>(y);
  // The test before each subtraction keeps the unsigned value from wrapping: x = 2.7 gives columns
  // 0 to 7, while x = 50 gives the full nine, 46 to 55, with the end excluded.
  return PickWindow{X >= 4 ? X - 4 : 0, Y >= 4 ? Y - 4 : 0, std::min(X + 5, width), std::min(Y + 5, height)};
}

void fringe_pick_toggle(feature::Context& cx) {
  feature::RawPicks& picks = cx.state<feature::RawPicks>();
  if (picks.fringe_pick) {
    picks.fringe_pick.reset();
    return;
  }
  const Layer* layer = active_raw_layer(cx);
  if (!layer) return;
  picks.fringe_pick = feature::PickTarget{cx.ops().active_document()->id(), layer->id};
  // Only one eyedropper may be armed at a time, otherwise one click would have two meanings.
  picks.wb_pick.reset();
}

void fringe_pick_on_canvas(feature::Context& cx, float x, float y) {
  feature::RawPicks& picks = cx.state<feature::RawPicks>();
  // The pick is disarmed before anything is checked, so each early return leaves it off. Only a
  // click on gray arms it again, letting the user try another spot.
  const std::optional<feature::PickTarget> target = std::exchange(picks.fringe_pick, std::nullopt);
  const Layer* layer = active_raw_layer(cx);
  if (!target || !layer || cx.ops().active_document()->id() != target->document || layer->id != target->layer) return;
  const Document& doc = cx.ops().active_document()->session.document;
  const std::optional<PickWindow> w = fringe_pick_window(x, y, doc.width, doc.height);
  if (!w) return;
  const auto colours = cx.view().view_colours(w->x0, w->y0, w->x1, w->y1);
  if (!colours) return;
  const std::optional<float> hue = fringe_hue_of(*colours);
  if (!hue) {
    cx.main_window().toast(std::string(i18n::tr(cx.lang(), "raw.fringes.pick.gray")), true);
    picks.fringe_pick = target;
    return;
  }
  Develop d = layer->raw->develop;
  defringe_pick_hue(d.defringe, *hue);
  // Turned off in the same step as the new hue, so the photo rather than the view shows the
  // result.
  d.defringe.view = false;
  apply_develop_step(cx, d, "raw.h.fringe.pick");
}

}  // namespace rawui
