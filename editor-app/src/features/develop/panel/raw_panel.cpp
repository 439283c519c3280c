/*
 * Draws the active raw layer's development controls on a working copy of its settings and writes
 * the copy back once, after the last control, if it differs from the settings the frame began
 * with. Header, notice and image-layer buttons queue commands, and those that change the layer end
 * the frame before the write-back. Eyedropper and automatic white clicks are collected while
 * drawing and acted on after it. The small functions at the top hold the rules for slider values
 * and ranges; development_controls draws the main sliders and reports which clipping view a held
 * light slider asks for.
 */
#include "features/develop/panel/raw_panel.h"

#include <imgui.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <string>

#include "develop/decoded_raw.h"
#include "develop/develop_defaults.h"
#include "host/feature.h"
#include "host/services/commands/commands_service.h"
#include "host/services/documents/document_ops.h"
#include "host/open_document.h"
#include "features/develop/shared/raw_panel_frame.h"
#include "host/raw_picks.h"
#include "features/develop/shared/raw_view_state.h"
#include "host/services/develop/develop_service.h"
#include "kit/decimal_text.h"
#include "kit/commands.h"
#include "kit/i18n.h"
#include "kit/number_text.h"
#include "kit/typed_slider.h"
#include "kit/widgets.h"
#include "features/develop/panel/develop_edit.h"
#include "features/develop/panel/fringes.h"
#include "features/develop/panel/lens_section.h"
#include "features/develop/panel/panel_rows.h"
#include "features/develop/panel/raw_panel_state.h"
#include "kit/develop_value_texts.h"
#include "features/develop/panel/white_balance.h"
#include "shell/window.h"

namespace rawui {

// The first match wins when several sliders are marked: shadows and exposure together give
// Shadows, whites and shadows together give Highlights.
ClipView clip_view(bool alt, const LightSliders& a) {
  if (!alt) return ClipView::None;
  if (a.blacks) return ClipView::Shadows;
  if (a.whites) return ClipView::Highlights;
  if (a.shadows) return ClipView::Shadows;
  if (a.exposure || a.highlights) return ClipView::Highlights;
  return ClipView::None;
}

float temperature_shown(float temperature, float shot_temperature) {
  return temperature > 0.0f ? temperature : std::round(shot_temperature);
}

// With a shot temperature of 5212.4 the slider shows 5212. Left there, it changes nothing; at 5213
// it is 0.6 K from the shot and stores 0 ("as shot"); at 5300 it stores 5300. The negated
// comparison also turns away a NaN.
void take_temperature(Develop& d, float slider, float shown, float shot_temperature) {
  if (!(std::fabs(slider - shown) > 0.5f)) return;
  d.temperature = std::fabs(slider - shot_temperature) <= 1.0f ? 0.0f : slider;
}

// 0.15 gives 0, 0.2 and 0.3 give 0.4, while 0 and anything from 0.4 up stay as they are.
float snap_capture_radius(float r) {
  if (r > 0.0f && r < 0.4f) return r < 0.2f ? 0.0f : 0.4f;
  return r;
}

// The weakest channel decides: whites of 2.5, 1.0 and 1.8 give 5, whites of 2.5, 1.4 and 1.8 give
// 10. A NaN minimum counts as 1, and a missing decode or camera colour also gives 5.
float exposure_range(const DecodedRaw* decoded) {
  if (!decoded || !decoded->camera_color) return 5.0f;
  float m = std::min({decoded->white[0], decoded->white[1], decoded->white[2]});
  m = std::isnan(m) ? 1.0f : std::clamp(m, 1.0f, 1000000.0f);
  return m > 1.001f ? 10.0f : 5.0f;
}

bool raw_file_missing(const RawLayer& raw) { return !raw.source || (!raw.source->bytes && !raw.source->present); }

namespace {

using Format = std::function<std::string(float)>;

// `label` and `tip` are translation keys, not shown text. Callers fill the fields by position, so
// their order must not change.
struct SliderArgs {
  std::string_view label, tip;
  float min, max, def;
  int decimals;
  Format format;
  std::function<std::optional<float>(std::string_view)> parser{};
};

// Edits `value` in place; the response tells whether it changed and whether the slider is held.
// The arguments come by value because the formatter and the parser are moved into the spec.
widgets::TypedSliderResponse slide(uint8_t lang, float& value, SliderArgs a) {
  widgets::TypedSliderSpec spec;
  spec.min = a.min;
  spec.max = a.max;
  spec.default_value = a.def;
  spec.decimals = a.decimals;
  spec.format = [f = std::move(a.format), lang](float v) { return decimals_in_language(f(v), lang); };
  if (!a.tip.empty()) spec.tooltip = i18n::tr(lang, a.tip);
  spec.parser = std::move(a.parser);
  return widgets::typed_slider(i18n::tr(lang, a.label), value, spec);
}

void caption(uint8_t lang, std::string_view key) { widgets::text(i18n::tr(lang, key), 11.0f, widgets::DIM); }
void space(float h) { ImGui::Dummy(ImVec2(0, h)); }

void hint_with_tip(uint8_t lang, std::string_view key, std::string_view tip) {
  widgets::hint_label(i18n::tr(lang, key));
  if (ImGui::IsItemHovered()) {
    // A string_view need not end in a zero byte, so its length is passed along with the pointer.
    const std::string_view t = i18n::tr(lang, tip);
    widgets::set_tooltip("%.*s", static_cast<int>(t.size()), t.data());
  }
}

// The order is that of the first index of `hsl`, and the names complete the "raw.band."
// translation keys; reordering them would tie sliders to other bands' values.
constexpr std::array<std::string_view, 8> BANDS = {"red", "orange", "yellow", "green",
                                                   "aqua", "blue", "purple", "magenta"};

// Clicks noted during drawing, for raw_panel to act on after the write-back.
struct Clicks {
  WbRowRequests wb;
  bool fringe_pick = false;
};

// Steps 10 to 18 of the panel: masks aside, the treatment, white balance, light, presence, haze, colour and
// detail. Returns the clipping view.
ClipView development_controls(feature::Context& cx, const RawLayer& raw, const DecodedRaw* decoded, Develop& work,
                              Clicks& clicks) {
  const uint8_t lang = cx.lang();
  const feature::RawPicks& picks = cx.state<feature::RawPicks>();
  feature::RawPanelFrame& frame = cx.state<feature::RawPanelFrame>();
  // Lends the frame's raw data and working copy to the panels drawn in the "raw/masks" and
  // "raw/black-white" slots. Both pointers lead to raw_panel's locals, so the frame is cleared
  // below, once the second slot is drawn.
  frame = {&raw, &work};
  cx.draw_panels("raw/masks");
  // A monochrome shot already in black and white has no treatment to choose.
  if (!(raw.shot.mono && work.bw)) {
    treatment_selector(lang, work);
    space(4);
  }
  // Read after the treatment row, so that a switch made there changes the controls of this same
  // frame.
  const bool bw = work.bw.has_value() || work.look == Look::Monochrome;
  if (!bw) {
    caption(lang, "raw.wb");
    const bool is_auto = is_auto_white_balance(cx.develop().auto_white(raw), raw.shot.shot_tint, work);
    clicks.wb = white_balance_row(lang, picks.wb_pick.has_value(), white_balance_label(work, is_auto), work);
    if (picks.wb_pick) widgets::hint_label(i18n::tr(lang, "raw.wb.picking"));
    const float shown = temperature_shown(work.temperature, raw.shot.shot_temperature);
    // The slider moves a local value, because the setting uses 0 for "as shot", which lies outside
    // the slider's range. Its default is the rounded shot temperature, so a return to it is stored
    // as 0 again.
    float t = shown;
    slide(lang, t, {"raw.temperature", "raw.temperature.tip", 2000, 12000, std::round(raw.shot.shot_temperature), 0,
                    kelvin_text, temperature_text_parser});
    take_temperature(work, t, shown, raw.shot.shot_temperature);
    slide(lang, work.tint, {"raw.tint", "raw.tint.tip", -150, 150, 0, 0, signed_text, widgets::parse_number_text});
    space(4);
  }
  caption(lang, "raw.light");
  const bool alt = ImGui::GetIO().KeyAlt;
  const float e = exposure_range(decoded), h = highlight_range(decoded);
  // Only these five sliders can ask for a clipping view; contrast, drawn among them, takes no
  // part.
  LightSliders active;
  active.exposure = slide(lang, work.exposure, {"raw.exposure", "raw.exposure.tip", -e, e, 0, 2, ev_text}).active;
  slide(lang, work.contrast, {"raw.contrast", "raw.contrast.tip", -100, 100, 0, 0, signed_text});
  active.highlights =
      slide(lang, work.highlights, {"raw.highlights", "raw.highlights.tip", 0, h, 0, 2, recovery_text}).active;
  active.shadows = slide(lang, work.shadows, {"raw.shadows", "raw.shadows.tip", 0, 3.3f, 0, 2, stops_text}).active;
  active.whites =
      slide(lang, work.whites, {"raw.whites", "raw.whites.tip", -100, 100, 0, 0, minus_signed_text}).active;
  active.blacks =
      slide(lang, work.blacks, {"raw.blacks", "raw.blacks.tip", -100, 100, 0, 0, minus_signed_text}).active;
  space(4);
  caption(lang, "raw.presence");
  slide(lang, work.texture, {"raw.texture", "raw.texture.tip", -100, 100, 0, 0, signed_text});
  slide(lang, work.clarity, {"raw.clarity", "raw.clarity.tip", -100, 100, 0, 0, signed_text});
  space(4);
  // The toggle lives in the view state and not in the working copy, so flipping it makes no
  // development edit.
  haze_row(lang, cx.state<feature::RawViewState>().haze_view);
  slide(lang, work.dehaze, {"raw.dehaze", "raw.dehaze.tip", -100, 100, 0, 0, minus_signed_text});
  space(4);
  if (bw) cx.draw_panels("raw/black-white");
  // Cleared before the function goes on, so that no pointer to this frame's locals is left behind.
  frame = {};
  if (!bw) {
    caption(lang, "raw.profile");
    look_combo(lang, work, std::max(ImGui::GetContentRegionAvail().x - 8.0f, 40.0f));
    space(4);
    caption(lang, "raw.color");
    slide(lang, work.vibrance, {"raw.vibrance", "raw.vibrance.tip", -100, 100, 0, 0, minus_signed_text});
    slide(lang, work.saturation, {"raw.saturation", "raw.saturation.tip", -100, 100, 0, 0, minus_signed_text});
    widgets::text(i18n::tr(lang, "raw.mixer"), ImGui::GetFontSize(), widgets::LIGHT);
    if (ImGui::IsItemHovered()) {
      const std::string_view t = i18n::tr(lang, "raw.mixer.tip");
      widgets::set_tooltip("%.*s", static_cast<int>(t.size()), t.data());
    }
    int mode = mixer_mode();
    // May change `mode`, and the sliders below already use the new one.
    mixer_mode_buttons(lang, mode);
    for (size_t b = 0; b < BANDS.size(); ++b) {
      // A named string, because the slider's arguments keep only a view of it.
      const std::string label = "raw.band." + std::string(BANDS[b]);
      // The second index is the mixer mode: blue (5) in saturation mode (1) edits `hsl[5][1]`.
      slide(lang, work.hsl[b][static_cast<size_t>(mode)], {label, "", -100, 100, 0, 0, minus_signed_text});
    }
  }
  space(4);
  caption(lang, "raw.detail");
  // The defaults of the detail sliders are taken from here rather than written out, so they follow
  // develop_default.
  const Develop defaults = develop_default();
  // The formatter of the radius slider refers to this text, which therefore has to outlive that
  // call.
  const std::string automatic = capture_auto_text(lang, decoded ? decoded->blur : std::nullopt);
  slide(lang, work.capture, {"raw.capture", "raw.capture.tip", 0, 2, defaults.capture, 2, percent_text});
  // Only a move of the slider snaps: a radius read from a file is shown as it is.
  if (slide(lang, work.capture_radius,
            {"raw.capture.radius", "raw.capture.radius.tip", 0, 2, defaults.capture_radius, 2,
             [&automatic](float v) { return radius_or_auto_text(v, automatic); }})
          .changed)
    work.capture_radius = snap_capture_radius(work.capture_radius);
  slide(lang, work.sharpen, {"raw.sharpen", "raw.sharpen.tip", 0, 1.5f, defaults.sharpen, 2, percent_text});
  slide(lang, work.sharpen_radius, {"raw.sharpen.radius", "", 0.5f, 3, defaults.sharpen_radius, 1, pixels_text});
  slide(lang, work.noise_luma, {"raw.noise.luma", "raw.noise.luma.tip", 0, 1, defaults.noise_luma, 2, percent_text});
  slide(lang, work.noise_color,
        {"raw.noise.color", "raw.noise.color.tip", 0, 1, defaults.noise_color, 2, percent_text});
  return clip_view(alt, active);
}

}  // namespace

ClipView raw_panel(feature::Context& cx) {
  OpenDocument* doc = cx.ops().active_document();
  const Layer* layer = active_raw_layer(cx);
  if (!doc || !layer) return ClipView::None;
  const uint8_t lang = cx.lang();
  // Copies, because a command run from a button can replace the layer while the panel is being
  // drawn.
  const RawLayer raw = *layer->raw;
  const uint64_t layer_id = layer->id;
  const Develop reference = raw.develop;
  Develop work = reference;
  const bool missing = raw_file_missing(raw);
  // Each return below this line needs its own PopID.
  ImGui::PushID("raw-panel");

  HeaderRequests asked;
  if (raw_panel_title_row(cx, work, missing, asked)) header_buttons_scope(cx, work, missing, asked);
  if (asked.copy) cx.commands().queue(Command::DevelopCopy);
  if (asked.paste) {
    // Leaves before the write-back, so that the working copy is not written over settings the
    // queued command is to change; the two early returns below do the same.
    cx.commands().queue(Command::DevelopPaste);
    ImGui::PopID();
    return ClipView::None;
  }
  widgets::hint_label(shot_info_text(raw.shot));
  if (missing)
    widgets::text(i18n::tr_args(lang, "raw.missing", {raw.source && raw.source->path ? *raw.source->path : raw.name}),
                  11.5f, widgets::ACCENT, false, true);
  if (!missing && process_update_offered(work) && process_notice_row(lang, work)) {
    cx.commands().queue(Command::RawProcess);
    ImGui::PopID();
    return ClipView::None;
  }
  if (image_layer_button(lang, false)) {
    cx.commands().queue(Command::RawImageLayer);
    ImGui::PopID();
    return ClipView::None;
  }
  // Greys out everything down to EndDisabled while the file is missing; the write-back tests
  // `missing` again on its own.
  ImGui::BeginDisabled(missing);
  // May be empty. The sliders are drawn all the same, with the 5-stop exposure range and no
  // measured blur for the automatic radius. The pointer is held to the end of the function, as the
  // controls take a plain one.
  const std::shared_ptr<const DecodedRaw> decoded = cx.develop().raw_decode(raw);
  if (decoded) {
    if (decoded->camera_color && decoded->camera_color->camspec) hint_with_tip(lang, "raw.spectral", "raw.spectral.tip");
    space(6);
    if (decoded->has_infrared) {
      // ImGui does not display what follows "##"; it only counts towards the widget's ID.
      ImGui::Checkbox((std::string(i18n::tr(lang, "raw.dust")) + "##raw-dust").c_str(), &work.dust);
      if (ImGui::IsItemHovered()) {
        const std::string_view t = i18n::tr(lang, "raw.dust.tip");
        widgets::set_tooltip("%.*s", static_cast<int>(t.size()), t.data());
      }
      space(4);
    }
  } else {
    space(6);
  }
  ClipView view = ClipView::None;
  Clicks clicks;
  // A scan gets a note in place of the development controls and no fringe controls, so its view
  // stays None; the lens section is drawn for both.
  if (work.scan) {
    widgets::hint_label(i18n::tr(lang, "raw.scan.note"));
  } else {
    view = development_controls(cx, raw, decoded.get(), work, clicks);
  }
  space(4);
  lens_section(lang, work, raw, decoded.get(), cx.state<RawPanelState>().lens_search);
  if (!work.scan) {
    space(4);
    const FringePickState pick =
        cx.state<feature::RawPicks>().fringe_pick ? FringePickState::Armed : FringePickState::Off;
    clicks.fringe_pick = fringe_controls(lang, work.defringe, pick);
  }
  space(4);
  widgets::hint_label(i18n::tr(lang, "raw.hint"));
  ImGui::EndDisabled();
  ImGui::PopID();

  // A layer replaced during the frame (a command run from a button) is not written to.
  const Layer* now = active_raw_layer(cx);
  // The whole settings are compared, so a frame without a change makes no edit and no undo step. A
  // difference in the masks picks the mask label for history, even if other settings changed too.
  if (!missing && now && now->id == layer_id && !(work == reference)) {
    apply_develop_edit(cx, work, masks_differ(work, reference) ? "h.raw.mask" : "h.raw");
    // The scheduler sees the new key in the next frame's logic: that frame must come even without input.
    cx.window().request_repaint();
  }
  // Acted on after the write-back: earlier, a change they made to the layer's settings would be
  // overwritten by the working copy.
  if (clicks.wb.pick) raw_wb_pick_start(cx);
  if (clicks.fringe_pick) fringe_pick_toggle(cx);
  if (clicks.wb.automatic) raw_wb_auto(cx);
  return view;
}

}  // namespace rawui
