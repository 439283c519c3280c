/*
 * Draws the controls of one mask and edits that mask in place: its parts first, then the amount,
 * the overlay switch, the sliders of the local adjustments and the two buttons at the end. The
 * sliders are laid out from a table whose slot numbers index the mask's local values. Controls
 * write back only what was changed, so a mask nobody touched still compares equal to the one it
 * was copied from. A duplicate is only reported, because the list belongs to the caller.
 */
#include "features/develop/masks/mask_window.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "kit/decimal_text.h"
#include "kit/commands.h"
#include "kit/i18n.h"
#include "kit/number_text.h"
#include "kit/typed_slider.h"
#include "kit/widgets.h"
#include "features/develop/masks/mask_texts.h"
#include "features/develop/masks/parts_section.h"

namespace maskui {

namespace {

// Fills the unused places of a group's six-slot array. The drawing loop stops at the group's
// count, so slot 255 is not used there as an index.
constexpr LocalSlot NO_SLOT{255, "", "", 0, 0, 0, false};

void tooltip(std::string_view t) {
  if (ImGui::IsItemHovered()) widgets::set_tooltip("%.*s", static_cast<int>(t.size()), t.data());
}

void local_slider(uint8_t lang, const LocalSlot& s, rawmask::Local& local) {
  widgets::TypedSliderSpec spec;
  spec.min = s.min;
  spec.max = s.max;
  spec.default_value = 0;
  spec.decimals = s.decimals;
  const bool stops = s.stops;
  const int decimals = s.decimals;
  // The format function captures copies of the values it needs, not references to the slot.
  spec.format = [stops, decimals, lang](float v) {
    return decimals_in_language(signed_value(v, decimals) + (stops ? " EV" : ""), lang);
  };
  spec.tooltip = i18n::tr(lang, s.tip);
  spec.parser = widgets::parse_number_text;
  float& stored = local.values[s.slot];
  // The slider works on a copy, which is then compared with the stored value. NaN differs even
  // from itself, so without the extra NaN test a stored NaN would count as changed in every frame
  // and be overwritten with 0.
  float v = stored;
  widgets::typed_slider(i18n::tr(lang, s.label), v, spec);
  // Only a value the slider changed is written: an untouched control keeps what the file holds.
  if (!(v == stored) && !(std::isnan(v) && std::isnan(stored))) stored = stored_local(s, v);
}

// Looks at the local values alone, not at the amount or the parts. A NaN is not equal to 0, so it
// makes the mask count as adjusted.
bool fresh(const rawmask::Mask& m) {
  return std::all_of(m.local.values.begin(), m.local.values.end(), [](float v) { return v == 0.0f; });
}

}  // namespace

// The slot numbers are indices into the local values and need not follow the order on screen:
// dehaze is slot 13 but stands right after clarity, slot 9. The count must match the real slots at
// the front of the array.
const std::array<LocalGroup, 4>& local_groups() {
  static const std::array<LocalGroup, 4> groups = {{
      {"raw.wb",
       {{{0, "raw.temperature", "mask.temperature.tip", -100, 100, 0, false},
         {1, "raw.tint", "mask.tint.tip", -100, 100, 0, false}, NO_SLOT, NO_SLOT, NO_SLOT, NO_SLOT}},
       2},
      {"raw.light",
       {{{2, "raw.exposure", "mask.exposure.tip", -4, 4, 2, true},
         {3, "raw.contrast", "mask.contrast.tip", -100, 100, 0, false},
         {4, "mask.highlights", "mask.highlights.tip", -100, 100, 0, false},
         {5, "mask.shadows", "mask.shadows.tip", -100, 100, 0, false},
         {6, "raw.whites", "mask.whites.tip", -100, 100, 0, false},
         {7, "raw.blacks", "mask.blacks.tip", -100, 100, 0, false}}},
       6},
      {"raw.presence",
       {{{8, "raw.texture", "mask.texture.tip", -100, 100, 0, false},
         {9, "raw.clarity", "mask.clarity.tip", -100, 100, 0, false},
         {13, "raw.dehaze", "mask.dehaze.tip", -100, 100, 0, false}, NO_SLOT, NO_SLOT, NO_SLOT}},
       3},
      {"raw.color",
       {{{10, "raw.saturation", "mask.saturation.tip", -100, 100, 0, false}, NO_SLOT, NO_SLOT, NO_SLOT, NO_SLOT,
         NO_SLOT}},
       1},
  }};
  return groups;
}

const LocalSlot& filter_slot() {
  static const LocalSlot s{14, "raw.bw.filter", "mask.filter.tip", -100, 100, 0, false};
  return s;
}

// The finite test has to come first, since clamp would let a NaN through. For exposure, 5 is
// stored as 4, but infinity is stored as 0 and not as the upper limit.
float stored_local(const LocalSlot& slot, float value) {
  if (!std::isfinite(value)) return 0.0f;
  return std::clamp(value, slot.min, slot.max);
}

bool mask_window(uint8_t lang, feature::RawMaskState& st, rawmask::Mask& mask, const MaskWindowPhoto& photo) {
  ImGui::PushID("mask-window");
  parts_section(lang, st, mask.parts, photo.longer);

  // The amount goes back only when the slider changed it: amount x 100 / 100 is not always the amount in floats.
  widgets::TypedSliderSpec amount;
  amount.min = 0;
  amount.max = 100;
  amount.default_value = 100;
  amount.decimals = 0;
  amount.format = [](float v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.0f %%", static_cast<double>(v));
    return std::string(buf);
  };
  amount.tooltip = i18n::tr(lang, "mask.amount.tip");
  amount.parser = widgets::parse_number_text;
  // The amount is stored as a fraction, so 0.35 shows as 35 %. A changed value is divided by 100
  // and limited to 0..1, and one that is not finite leaves the old amount.
  float shown = mask.amount * 100.0f;
  if (widgets::typed_slider(i18n::tr(lang, "mask.amount"), shown, amount).changed)
    mask.amount = std::isfinite(shown) ? std::clamp(shown / 100.0f, 0.0f, 1.0f) : mask.amount;

  // Taken before the sliders are drawn and used again for Reset, so a slider moved in this frame
  // enables Reset in the next one.
  const bool is_fresh = fresh(mask);
  const std::string overlay_label = std::string(i18n::tr(lang, "mask.overlay")) + "   " +
                                    widgets::command_shortcut_text(Command::MaskOverlay) + "##mask-overlay";
  // While nothing is adjusted the box is drawn ticked and disabled, and st.overlay is left alone,
  // so the user's own choice is back once a value differs from 0. The hover test needs the flag
  // because a disabled item does not otherwise count as hovered.
  if (is_fresh) {
    bool ticked = true;
    ImGui::BeginDisabled();
    ImGui::Checkbox(overlay_label.c_str(), &ticked);
    ImGui::EndDisabled();
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) {
      const std::string_view t = i18n::tr(lang, "mask.overlay.fresh");
      widgets::set_tooltip("%.*s", static_cast<int>(t.size()), t.data());
    }
  } else {
    bool on = st.overlay;
    if (ImGui::Checkbox(overlay_label.c_str(), &on)) st.overlay = !st.overlay;
    tooltip(i18n::tr(lang, "mask.overlay.tip"));
  }

  // Black and white leaves out the colour group and puts the one filter slider in place of white
  // balance; with a monochrome sensor the filter goes too. That makes 12 sliders in colour, 10 in
  // black and white and 9 for black and white from a monochrome sensor. Values of hidden sliders
  // stay in the mask.
  for (const LocalGroup& g : local_groups()) {
    const bool wb = g.title == "raw.wb";
    if (photo.bw && g.title == "raw.color") continue;
    if (photo.bw && wb) {
      if (photo.mono) continue;
      ImGui::Dummy(ImVec2(0, 2));
      widgets::text(i18n::tr(lang, "raw.bw"), 11.0f, widgets::DIM);
      local_slider(lang, filter_slot(), mask.local);
      continue;
    }
    ImGui::Dummy(ImVec2(0, 2));
    widgets::text(i18n::tr(lang, g.title), 11.0f, widgets::DIM);
    for (size_t i = 0; i < g.count; ++i) local_slider(lang, g.slots[i], mask.local);
  }

  ImGui::PushFont(widgets::font(11.5f));
  ImGui::BeginDisabled(is_fresh);
  // Puts back the local adjustments only; the parts, the amount and the name stay as they are.
  if (ImGui::Button((std::string(i18n::tr(lang, "mask.reset")) + "##mask-reset").c_str())) mask.local = {};
  ImGui::EndDisabled();
  if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) {
    const std::string_view t = i18n::tr(lang, "mask.reset.tip");
    widgets::set_tooltip("%.*s", static_cast<int>(t.size()), t.data());
  }
  ImGui::SameLine();
  bool duplicate = false;
  if (ImGui::Button((widgets::utf8(GLYPH_DUPLICATE) + "  " + std::string(i18n::tr(lang, "mask.duplicate")) +
                     "##mask-duplicate")
                        .c_str()))
    duplicate = true;
  ImGui::PopFont();
  tooltip(i18n::tr(lang, "mask.duplicate.tip"));
  ImGui::PopID();
  return duplicate;
}

}  // namespace maskui
