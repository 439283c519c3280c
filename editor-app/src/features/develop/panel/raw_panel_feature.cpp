// The raw development panel's place in the program: its slot in the side column, the eyedropper command, the
// eyedroppers' click on the photo and Escape, which disarms both.
#include <imgui.h>

#include <algorithm>

#include "commands/shortcuts.h"
#include "host/feature.h"
#include "host/services/documents/document_ops.h"
#include "host/open_document.h"
#include "host/raw_picks.h"
#include "features/develop/panel/develop_edit.h"
#include "features/develop/panel/fringe_view_off.h"
#include "features/develop/panel/fringes.h"
#include "features/develop/panel/raw_panel.h"
#include "features/develop/panel/raw_panel_state.h"
#include "features/develop/panel/white_balance.h"

namespace rawui {

namespace {

void show_clip_view(feature::Context& cx, ClipView view) {
  OpenDocument* doc = cx.ops().active_document();
  if (!doc) return;
  std::optional<uint8_t>& asked = cx.state<RawPanelState>().clip_asked[doc->id()];
  // Nothing asked before and nothing asked now: the map belongs to whoever set it.
  const uint8_t v = static_cast<uint8_t>(view);
  if (asked == v || (!asked && view == ClipView::None)) return;
  asked = v;
  doc->clipping_map = view == ClipView::Shadows      ? ClippingMap::Blacks
                      : view == ClipView::Highlights ? ClippingMap::Whites
                                                     : ClippingMap::None;
  doc->view_dirty[0] = true;
}

// The panel in a child as wide as the column's box (its item width) and as high as its content was last frame,
// so that the full-width rows stay inside the box.
void draw_in_box(feature::Context& cx) {
  const float width = std::max(ImGui::CalcItemWidth(), 120.0f);
  ImGuiStorage* memory = ImGui::GetStateStorage();
  const ImGuiID height_id = ImGui::GetID("##raw-panel-height");
  const float height = memory->GetFloat(height_id, 600.0f);
  ImGui::BeginChild("##raw-panel", ImVec2(width, height), false,
                    ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoBackground);
  const ClipView view = raw_panel(cx);
  const float content = ImGui::GetCursorPosY();
  ImGui::EndChild();
  memory->SetFloat(height_id, std::max(content, 1.0f));
  show_clip_view(cx, view);
}

}  // namespace

void install_raw_panel(feature::Registry& r) {
  r.add_panel({"side/raw-layer", draw_in_box});
  install_fringe_view_off(r);
  r.add_command({.command = Command::RawWbPick,
                 .needs_document = true,
                 .available = raw_wb_available,
                 .run = raw_wb_pick_start});
  // The white balance takes a click before the fringe eyedropper.
  r.add_claim(feature::pick_claim(
      "eyedropper", [](const feature::Context& cx) { return cx.state<feature::RawPicks>().wb_pick.has_value(); },
      wb_pick_on_canvas));
  r.add_claim(feature::pick_claim(
      "eyedropper", [](const feature::Context& cx) { return cx.state<feature::RawPicks>().fringe_pick.has_value(); },
      fringe_pick_on_canvas));
  // Escape disarms both, and only through the keyboard step: it then does nothing else with the key (a crop
  // frame, a transform), and leaves it to a text field or dialog that has the keyboard.
  r.add_shortcut({.read = [](const feature::Context& cx, ShortcutState& s) {
                    const feature::RawPicks& picks = cx.state<feature::RawPicks>();
                    s.raw_picker_armed = picks.wb_pick.has_value() || picks.fringe_pick.has_value();
                  },
                  .actions = {{ToolAction::DisarmRawPickers, [](feature::Context& cx) {
                                 feature::RawPicks& picks = cx.state<feature::RawPicks>();
                                 picks.wb_pick.reset();
                                 picks.fringe_pick.reset();
                               }}}});
}

}  // namespace rawui
