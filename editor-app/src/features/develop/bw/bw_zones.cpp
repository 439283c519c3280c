// The lower sections of the black-and-white panel: the free points' row, the paper tone, the zones with their
// strip and the toning.
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>

#include "develop/bw_gray.h"
#include "host/feature.h"
#include "features/develop/shared/raw_view_state.h"
#include "kit/i18n.h"
#include "kit/widgets.h"
#include "kit/develop_value_texts.h"
#include "features/develop/bw/bw_panel.h"

namespace bwui {

namespace {

constexpr float ICON = 22.0f;
constexpr ImU32 DARK_LABEL = IM_COL32(32, 32, 32, 255);
constexpr ImU32 LIGHT_LABEL = IM_COL32(216, 216, 216, 255);

// Works on the item submitted last, so call it right after that item. The text goes through "%.*s"
// because a string_view need not end in a zero and a percent sign in it must not act as a format.
void tip(uint8_t lang, std::string_view key) {
  if (!ImGui::IsItemHovered()) return;
  const std::string_view t = i18n::tr(lang, key);
  widgets::set_tooltip("%.*s", static_cast<int>(t.size()), t.data());
}

ImU32 gray(float lightness) {
  const uint8_t v = lightness_gray(lightness);
  return IM_COL32(v, v, v, 255);
}

// The zone under an x of the strip.
uint32_t zone_at(float x, float left, float cell) {
  // An x left of the strip gives zone 0 and one past its right end gives zone 10, so the result
  // can index the eleven zones. With cells 20 wide, an x 47 past the left edge is 2.35 cells in,
  // which is zone 2.
  return static_cast<uint32_t>(std::clamp(std::floor((x - left) / cell), 0.0f, 10.0f));
}

std::string zone_text(uint8_t lang, uint32_t zone) {
  return i18n::tr_args(lang, "raw.bw.zone", {ZONE_NAMES[std::min<uint32_t>(zone, 10)]});
}

// The strip of the eleven zones: double click back to 0, a drag up or down moves the zone within its limits.
void zone_strip(feature::Context& cx, Bw& bw) {
  const uint8_t lang = cx.lang();
  feature::RawViewState& view = cx.state<feature::RawViewState>();
  // The frame number stamps the hover that the strip and the photo pass each other through the
  // view state, so an old hover is not taken for a present one.
  const uint64_t now = static_cast<uint64_t>(ImGui::GetFrameCount());
  const ImVec2 a0 = ImGui::GetCursorScreenPos();
  const float width = std::max(ImGui::GetContentRegionAvail().x - 8.0f, 120.0f);
  const float cell = width / 11.0f, t = a0.y;
  ImGui::InvisibleButton("##bw-zones", ImVec2(width, 58.0f));
  const DragPhase phase = drag_phase();
  ImGuiStorage* memory = ImGui::GetStateStorage();
  const ImGuiID id = ImGui::GetItemID();
  const ImGuiIO& io = ImGui::GetIO();
  const ImVec2 mouse = io.MousePos;
  // ImGui reports an absent mouse as -FLT_MAX, which is still finite, so the finite tests alone
  // would let it through.
  const bool known = std::isfinite(mouse.x) && std::isfinite(mouse.y) && mouse.x > -1e30f;
  const bool hovered = ImGui::IsItemHovered();
  // The reset comes before the drag reads its start value, so a drag that begins in the same frame
  // starts from 0.
  if (hovered && known && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left))
    bw.zones[zone_at(mouse.x, a0.x, cell)] = 0.0f;
  // The drag: zone + 1 (0 none), the press y and the zone's value then.
  int dragged = memory->GetInt(id + 3, 0);
  // Zone and height are taken from where the button went down, not from where the pointer is now,
  // so movement before the drag counts towards the value and cannot pick a neighbouring zone. The
  // three values stay in the window's storage under id + 3 to id + 5 until the next frame.
  if (phase.started) {
    const ImVec2 press = io.MouseClickedPos[0];
    const float x = std::isfinite(press.x) ? press.x : mouse.x;
    const uint32_t z = zone_at(x, a0.x, cell);
    dragged = static_cast<int>(z) + 1;
    memory->SetFloat(id + 4, std::isfinite(press.y) ? press.y : mouse.y);
    memory->SetFloat(id + 5, bw.zones[z]);
  }
  if (phase.dragging && dragged > 0 && known) {
    const uint32_t z = static_cast<uint32_t>(dragged - 1);
    // Screen y grows downwards, so dragging up raises the value, by 1 for 60 pixels. A press at y
    // 300 with the pointer now at 270 gives +0.5, and a zone that started at 0.25 goes to 0.75 if
    // its limits allow. Measuring from the press each frame keeps rounding and clamping from
    // adding up.
    const float delta = (memory->GetFloat(id + 4) - mouse.y) / 60.0f;
    if (std::optional<float> v = zone_drag_value(memory->GetFloat(id + 5), delta, bw::zone_drag_limits(bw, z)))
      bw.zones[z] = *v;
  }
  // Cleared only after the value was applied, so that the last frame of a drag still counts and
  // the next press starts fresh.
  if (phase.stopped || !phase.dragging) dragged = 0;
  memory->SetInt(id + 3, dragged);

  // During a drag the grabbed zone stays the pointed one even when the pointer leaves the strip;
  // otherwise it is the zone under the pointer, or none.
  std::optional<uint32_t> pointed;
  if (dragged > 0) pointed = static_cast<uint32_t>(dragged - 1);
  else if (known && mouse.x >= a0.x && mouse.x < a0.x + width && mouse.y >= t && mouse.y < t + 58.0f)
    pointed = zone_at(mouse.x, a0.x, cell);
  if (pointed) ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeNS);

  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->PushClipRect(ImVec2(a0.x - 3, t - 3), ImVec2(a0.x + width + 3, t + 61), true);
  // Computed after the edits above, so the strip shows the change in the same frame.
  const std::array<float, 11> printed = bw::zone_curve(bw);
  ImFont* small = widgets::font(10.0f);
  for (uint32_t i = 0; i < 11; ++i) {
    const float x0 = a0.x + static_cast<float>(i) * cell, x1 = x0 + cell, mid = (x0 + x1) / 2;
    // The thin upper band is the zone's nominal gray, L* 30 for zone 3, and the tall one below is
    // what the zone prints as with the current settings.
    dl->AddRectFilled(ImVec2(x0, t), ImVec2(x1, t + 7), gray(10.0f * static_cast<float>(i)));
    dl->AddRectFilled(ImVec2(x0, t + 8), ImVec2(x1, t + 42), gray(printed[i]));
    const ImVec2 size = small->CalcTextSizeA(10.0f, FLT_MAX, 0.0f, ZONE_NAMES[i].data());
    dl->AddText(small, 10.0f, ImVec2(mid - size.x / 2, t + 39 - size.y), printed[i] > 55.0f ? DARK_LABEL : LIGHT_LABEL,
                ZONE_NAMES[i].data());
    const float v = bw.zones[i];
    // A small triangle pointing up marks a raised zone and one pointing down a lowered zone; a
    // zone at 0 has no mark.
    if (v > 0.0f)
      dl->AddTriangleFilled(ImVec2(mid - 3, t + 11), ImVec2(mid + 3, t + 11), ImVec2(mid, t + 8.5f), widgets::ACCENT);
    else if (v < 0.0f)
      dl->AddTriangleFilled(ImVec2(mid - 3, t + 15), ImVec2(mid + 3, t + 15), ImVec2(mid, t + 17.5f), widgets::ACCENT);
  }
  auto outline = [&](uint32_t z, float thickness, ImU32 colour) {
    const float x0 = a0.x + static_cast<float>(z) * cell;
    dl->AddRect(ImVec2(x0, t), ImVec2(x0 + cell, t + 42), colour, 1.0f, 0, thickness);
  };
  // Lights the zone under the pointer on the photo. The index comes from outside this function, so
  // it is held to 10 before it places the outline.
  if (view.bw_photo_zone_hover.current(now)) outline(std::min<uint32_t>(view.bw_photo_zone_hover.index, 10), 2.0f, widgets::ACCENT);
  if (pointed) {
    outline(*pointed, 1.5f, dragged > 0 ? widgets::ACCENT : widgets::HINT);
    // Nominal lightness, then printed lightness: zone 5 printing at 56.3 reads "L* 50 → 56".
    const std::string readout = zone_text(lang, *pointed) + "  L* " + std::to_string(*pointed * 10) + " \u2192 " +
                                std::to_string(std::lround(printed[*pointed]));
    dl->AddText(widgets::font(11.0f), 11.0f, ImVec2(a0.x, t + 45), widgets::HINT, readout.c_str());
  }
  dl->PopClipRect();
  tip(lang, "raw.bw.zones.tip");
  // Written every frame, also with nothing pointed at, so that a reader sees the hover end at
  // once.
  view.bw_strip_hover = {pointed.has_value(), pointed.value_or(0), now};
}

}  // namespace

std::optional<float> zone_drag_value(float start, float delta, std::optional<std::pair<float, float>> limits) {
  // No limits, limits in the wrong order or a delta that is not finite leave the zone as it is.
  // The negated comparison also turns away NaN limits, and std::clamp needs its bounds in order.
  if (!limits || !(limits->first <= limits->second) || !std::isfinite(delta)) return std::nullopt;
  const float v = std::clamp(start + delta, limits->first, limits->second);
  // Kept to hundredths: a start of 0.25 and a delta of 0.333 give 0.58.
  return std::round(v * 100.0f) / 100.0f;
}

void bw_points_row(uint8_t lang, Bw& bw) {
  // Without free points the whole row, its button included, takes no room in the panel.
  if (bw.points.empty()) return;
  widgets::hint_label(i18n::tr_args(lang, "raw.bw.points", {static_cast<unsigned long>(bw.points.size())}));
  ImGui::SameLine();
  if (ImGui::Button(std::string(i18n::tr(lang, "raw.bw.points.clear")).c_str())) bw.points.clear();
  tip(lang, "raw.bw.points.clear.tip");
}

void bw_paper_tone_slider(uint8_t lang, Bw& bw) {
  bw_slider(lang, bw.paper_tone, {"raw.bw.paper_tone", "raw.bw.paper_tone.tip", -100, 100, 0, 0, rawui::minus_signed_text});
}

void bw_zones_section(feature::Context& cx, Bw& bw) {
  const uint8_t lang = cx.lang();
  feature::RawViewState& view = cx.state<feature::RawViewState>();
  labelled(lang, "raw.bw.zones", "raw.bw.zones.tip");
  ImGui::SameLine();
  if (widgets::icon_button("bw-zone-map", widgets::utf8(0xE220), i18n::tr(lang, "raw.bw.zones.map.tip"),
                           view.bw_zone_map, true, ICON))
    view.toggle_bw_zone_map();
  ImGui::SameLine();
  if (widgets::icon_button("bw-zones-photo", widgets::utf8(0xE47C), i18n::tr(lang, "raw.bw.zones.photo.tip"),
                           view.bw_zones_on_photo, true, ICON))
    view.toggle_bw_zones_on_photo();
  // The reset button exists only while some zone differs from 0, so it goes away in the frame
  // after it is used.
  if (std::any_of(bw.zones.begin(), bw.zones.end(), [](float z) { return z != 0.0f; })) {
    ImGui::SameLine();
    if (ImGui::Button(std::string(i18n::tr(lang, "raw.bw.zones.reset")).c_str())) bw.zones.fill(0.0f);
  }
  zone_strip(cx, bw);
}

void bw_toning_section(uint8_t lang, Bw& bw) {
  // The order must match the Toner values, since the index is cast to and from the enum below;
  // each entry is also the tail of its translation keys.
  static constexpr std::array<std::string_view, 9> TONERS = {
      "none", "sepia", "selenium", "gold", "sepia_selenium", "copper", "platinum", "palladium", "cyanotype"};
  section_caption(lang, "raw.bw.toning.section");
  labelled(lang, "raw.bw.toner", "raw.bw.toner.tip");
  ImGui::SameLine();
  ImGui::SetNextItemWidth(std::max(ImGui::GetContentRegionAvail().x - 8.0f, 40.0f));
  // A value past the table is shown as the last entry instead of reading outside it.
  const size_t current = std::min<size_t>(static_cast<size_t>(bw.toner), 8);
  const std::string shown(i18n::tr(lang, "raw.bw.toner." + std::string(TONERS[current])));
  if (ImGui::BeginCombo("##bw-toner", shown.c_str())) {
    for (size_t k = 0; k < TONERS.size(); ++k) {
      ImGui::PushID(static_cast<int>(k));
      const std::string key = "raw.bw.toner." + std::string(TONERS[k]);
      // Picking the toner already in use changes nothing, so a reach the user has set survives.
      if (ImGui::Selectable(std::string(i18n::tr(lang, key)).c_str(), k == current) && k != current) {
        bw.toner = static_cast<Toner>(k);
        // A new toner starts with its own reach, 100 for sepia and 50 for the rest, replacing the
        // previous one. The reach slider below is given the same two numbers, so change both
        // together.
        bw.toning_reach = bw.toner == Toner::Sepia ? 100.0f : 50.0f;
      }
      tip(lang, key + ".tip");
      ImGui::PopID();
    }
    ImGui::EndCombo();
  }
  // Without a toner the strength and reach sliders have nothing to act on and are left out; their
  // stored values stay.
  if (bw.toner == Toner::None) return;
  bw_slider(lang, bw.toning, {"raw.bw.toning", "raw.bw.toning.tip", 0, 100, 100, 0, plain_percent_text});
  // Only these three toners offer the reach. The others still carry the 50 set when they were
  // picked.
  if (bw.toner == Toner::Sepia || bw.toner == Toner::Selenium || bw.toner == Toner::SepiaSelenium)
    bw_slider(lang, bw.toning_reach,
              {"raw.bw.toning.reach", "raw.bw.toning.reach.tip", 0, 100, bw.toner == Toner::Sepia ? 100.0f : 50.0f, 0,
               plain_percent_text});
}

}  // namespace bwui
