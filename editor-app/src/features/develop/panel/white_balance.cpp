/*
 * Draws the light row of a raw layer and turns its eyedropper and automatic balance into requests
 * for the develop service. The row writes a preset straight into the caller's working copy, but
 * reports the eyedropper and Auto in its return value for the caller to act on. The armed
 * eyedropper is shared state in RawPicks: one function stores the document and layer ids there,
 * and the canvas click takes them out and goes on only if that layer is still the active one.
 */
#include "features/develop/panel/white_balance.h"

#include <imgui.h>

#include <array>
#include <string>
#include <utility>

#include "develop/whitebalance.h"
#include "host/feature.h"
#include "host/services/documents/document_ops.h"
#include "host/open_document.h"
#include "host/raw_picks.h"
#include "host/services/develop/develop_service.h"
#include "kit/commands.h"
#include "kit/i18n.h"
#include "kit/widgets.h"
#include "features/develop/panel/develop_edit.h"

namespace rawui {

namespace {

// Daylight and flash share 5500, so a temperature can't tell which entry is current; the row
// compares keys instead.
struct Preset {
  std::string_view key;
  float temperature;
};
// As shot first; Auto is drawn right after it.
constexpr std::array<Preset, 7> PRESETS = {{{"raw.wb.shot", 0.0f},
                                            {"raw.wb.daylight", 5500.0f},
                                            {"raw.wb.cloudy", 6500.0f},
                                            {"raw.wb.shade", 7500.0f},
                                            {"raw.wb.tungsten", 2850.0f},
                                            {"raw.wb.fluorescent", 3800.0f},
                                            {"raw.wb.flash", 5500.0f}}};

}  // namespace

WbRowRequests white_balance_row(uint8_t lang, bool armed, std::string_view current_key, Develop& work) {
  WbRowRequests out;
  const std::string tip = std::string(i18n::tr(lang, "raw.wb.pick.tip")) + "  (" +
                          widgets::command_shortcut_text(Command::RawWbPick) + ")";
  // Armed, the picking hint under the row says what to do: a tooltip would cover it.
  if (widgets::icon_button("raw-wb-pick", widgets::utf8(0xE568), armed ? std::string() : tip, armed, true, 22.0f))
    out.pick = true;
  ImGui::SameLine();
  ImGui::SetNextItemWidth(std::max(ImGui::GetContentRegionAvail().x - 8.0f, 40.0f));
  const std::string shown(i18n::tr(lang, current_key));
  if (ImGui::BeginCombo("##raw-wb", shown.c_str())) {
    for (size_t i = 0; i < PRESETS.size(); ++i) {
      const Preset& p = PRESETS[i];
      if (ImGui::Selectable(std::string(i18n::tr(lang, p.key)).c_str(), current_key == p.key)) {
        work.temperature = p.temperature;
        // Tint goes back to zero with every preset, or one left by an earlier balance would shift
        // the chosen light.
        work.tint = 0.0f;
      }
      if (i == 0) {
        if (ImGui::Selectable(std::string(i18n::tr(lang, "raw.wb.auto")).c_str(), current_key == "raw.wb.auto"))
          out.automatic = true;
        if (ImGui::IsItemHovered()) {
          const std::string_view t = i18n::tr(lang, "raw.wb.auto.tip");
          widgets::set_tooltip("%.*s", static_cast<int>(t.size()), t.data());
        }
      }
    }
    ImGui::EndCombo();
  }
  return out;
}

void raw_wb_pick_start(feature::Context& cx) {
  feature::RawPicks& picks = cx.state<feature::RawPicks>();
  // Disarming comes before the layer test, so the eyedropper can be put away even when no raw
  // layer is active.
  if (picks.wb_pick) {
    picks.wb_pick.reset();
    return;
  }
  const Layer* layer = active_raw_layer(cx);
  if (!layer) return;
  picks.wb_pick = feature::PickTarget{cx.ops().active_document()->id(), layer->id};
}

void raw_wb_auto(feature::Context& cx) {
  if (!active_raw_layer(cx)) return;
  cx.develop().white_balance(WbRequest{});
}

void wb_pick_on_canvas(feature::Context& cx, float x, float y) {
  feature::RawPicks& picks = cx.state<feature::RawPicks>();
  // Emptied before the checks, so a click that fails them also disarms the eyedropper.
  const std::optional<feature::PickTarget> target = std::exchange(picks.wb_pick, std::nullopt);
  const Layer* layer = active_raw_layer(cx);
  // The layer test must precede the document's id: a non-null layer proves that there is an active
  // document.
  if (!target || !layer || cx.ops().active_document()->id() != target->document || layer->id != target->layer) return;
  if (!layer->is_pixels()) return;
  const auto& px = std::get<RasterRgba16>(layer->kind);
  WbRequest r;
  r.kind = 1;
  r.x = x;
  r.y = y;
  r.layer_width = px.width;
  r.layer_height = px.height;
  cx.develop().white_balance(r);
}

}  // namespace rawui
