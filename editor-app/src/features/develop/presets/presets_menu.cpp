/*
 * Draws the presets button and popup for each panel and carries out what the user picks there. The
 * popup's body changes nothing itself: it fills a PresetMenuAction, which is run after the popup
 * has ended, so the list isn't altered while its rows are drawn. Applying goes to one of two
 * helpers, for raw settings or for adjustments, while saving is passed on to the save command of
 * the menu's kind. The preset lists are shared through the PresetLists state.
 */
#include "features/develop/presets/presets_menu.h"

#include <imgui.h>

#include <algorithm>
#include <cfloat>
#include <string>

#include "document/white_balance_requests.h"
#include "features/develop/shared/develop_copies.h"
#include "host/open_document.h"
#include "host/services/documents/document_ops.h"
#include "host/services/tools/tools_service.h"
#include "host/services/commands/commands_service.h"
#include "kit/i18n.h"
#include "kit/widgets.h"

namespace {

constexpr uint32_t MENU_GLYPH = 0xE47C;
constexpr uint32_t DELETE_GLYPH = 0xE4A6;
constexpr float MENU_WIDTH = 240.0f;

const char* caption_key(PresetKind kind) { return kind == PresetKind::Develop ? "preset.develop" : "preset.edit"; }

// The delete icon at the right end of a preset's row: grey, 12 points; true when clicked.
bool delete_icon(uint8_t lang, size_t index, float row_height) {
  const std::string glyph = widgets::utf8(DELETE_GLYPH);
  ImFont* f = widgets::font(12.0f);
  const ImVec2 size(row_height, row_height);
  // Taken before the button, which moves the cursor; the background and the glyph are drawn at
  // this corner.
  const ImVec2 p = ImGui::GetCursorScreenPos();
  ImGui::PushID(static_cast<int>(index));
  const bool clicked = ImGui::InvisibleButton("##delete", size);
  ImGui::PopID();
  const bool hovered = ImGui::IsItemHovered();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  if (hovered) dl->AddRectFilled(p, ImVec2(p.x + size.x, p.y + size.y), widgets::HOVER, 4.0f);
  const ImVec2 ts = f->CalcTextSizeA(12.0f, FLT_MAX, 0.0f, glyph.c_str());
  // Centres the glyph in the square: in a row 24 high, a glyph 12 wide starts 6 from the left
  // edge.
  dl->AddText(f, 12.0f, ImVec2(p.x + (size.x - ts.x) * 0.5f, p.y + (size.y - ts.y) * 0.5f), widgets::HINT, glyph.c_str());
  if (hovered) {
    const std::string_view tip = i18n::tr(lang, "preset.delete");
    widgets::set_tooltip("%.*s", int(tip.size()), tip.data());
  }
  return clicked;
}

// Does nothing while something other than the layer's pixels is the paint target, or without a raw
// layer. The gesture step and the view change follow only when apply_layer_develop reports
// success.
void apply_develop_preset_to_layer(feature::Context& cx, const PresetFile& preset) {
  OpenDocument* doc = cx.ops().active_document();
  if (!doc || doc->session.paint_target != 0) return;
  const Layer* layer = doc->session.document.active_layer();
  if (!layer || !layer->raw) return;
  const Develop next = apply_develop_preset(preset, layer->raw->develop);
  if (apply_layer_develop(doc->session, layer->id, next, std::string(i18n::tr(cx.lang(), "h.preset")))) {
    (void)cx.tools().begin_gesture_step();
    cx.ops().document_view_changed();
  }
}

void apply_edit_preset_to_layer(feature::Context& cx, const PresetFile& preset) {
  OpenDocument* doc = cx.ops().active_document();
  if (!doc) return;
  // Pending edits are committed before the current adjustments are read, so the preset is laid
  // over settings that include them.
  cx.commands().commit_pending_edits();
  Document& d = doc->session.document;
  const Adjustments* current = d.active_layer() ? d.active_layer()->adjustments() : nullptr;
  // The result is computed in full before the document changes. From here on, current serves just
  // as a test of whether a layer must be added, since adding one may move the layers it points
  // into.
  const Adjustments next = apply_edit_preset(preset, current ? *current : Adjustments{}, d.mode);
  // Comes before the new layer and the settings, so both fall after the same history entry.
  cx.commands().push_history("h.preset");
  (void)cx.tools().begin_gesture_step();
  if (!current) {
    // A new adjustment layer above the active one takes the settings.
    d.add_adjustment_layer(cx.ops().layer_name("layer.adjust.name"));
    cx.ops().layer_edited();
  }
  // Fetched anew because the active layer may now be the one just added.
  Layer* target = d.active_layer();
  if (!target || !target->adjustments()) return;
  *target->adjustments() = next;
  cx.ops().layer_edited();
}

}  // namespace

// Writes action only on a click and otherwise leaves it alone, so the caller must pass one that
// starts as None.
void preset_menu_body(uint8_t lang, std::string_view caption, const std::vector<PresetFile>& presets,
                      PresetMenuAction& action) {
  widgets::text(caption, 11.0f, widgets::DIM);
  if (presets.empty()) {
    widgets::text(i18n::tr(lang, "preset.none"), 12.0f, widgets::HINT);
  } else {
    const float row = ImGui::GetFrameHeight();
    for (size_t i = 0; i < presets.size(); ++i) {
      const PresetFile& p = presets[i];
      // The index keeps the ids of rows apart even if two presets have the same name.
      ImGui::PushID(static_cast<int>(i));
      ImGui::PushStyleColor(ImGuiCol_Text, widgets::LIGHT);
      // Leaves room for the square delete icon and one gap: with 224 available, a row height of 24
      // and a spacing of 8, the name gets 192. It never falls below 40.
      const float name_width = std::max(ImGui::GetContentRegionAvail().x - row - ImGui::GetStyle().ItemSpacing.x, 40.0f);
      if (ImGui::Button(p.name.c_str(), ImVec2(name_width, row))) {
        action = PresetMenuAction{PresetMenuAction::Kind::Apply, p};
        ImGui::CloseCurrentPopup();
      }
      ImGui::PopStyleColor();
      // Still refers to the name button, as popping a colour adds no item; it must be asked before
      // the delete icon is drawn.
      if (ImGui::IsItemHovered()) {
        const std::string tip = i18n::tr_args(lang, "preset.holds", {feature::group_labels(lang, p.groups)});
        widgets::set_tooltip("%s", tip.c_str());
      }
      ImGui::SameLine();
      // Deleting keeps the menu open, so several presets can go in one visit.
      if (delete_icon(lang, i, row)) action = PresetMenuAction{PresetMenuAction::Kind::Delete, p};
      ImGui::PopID();
    }
  }
  ImGui::Separator();
  if (ImGui::Button(std::string(i18n::tr(lang, "preset.save")).c_str())) {
    action = PresetMenuAction{PresetMenuAction::Kind::Save, std::nullopt};
    ImGui::CloseCurrentPopup();
  }
}

// Apply goes by the preset's own kind, Delete and Save by the menu's. Apply and Delete do nothing
// when the action carries no preset.
void run_preset_action(feature::Context& cx, PresetKind kind, const PresetMenuAction& action) {
  switch (action.kind) {
    case PresetMenuAction::Kind::None: return;
    case PresetMenuAction::Kind::Apply:
      if (!action.preset) return;
      if (action.preset->kind == PresetKind::Develop) apply_develop_preset_to_layer(cx, *action.preset);
      else apply_edit_preset_to_layer(cx, *action.preset);
      return;
    case PresetMenuAction::Kind::Delete:
      // The stored list is passed along with the name, not the copy the popup was drawn from.
      if (action.preset) delete_preset(kind, action.preset->name, cx.state<feature::PresetLists>().of(kind));
      return;
    case PresetMenuAction::Kind::Save:
      cx.commands().execute(cx.window(), kind == PresetKind::Develop ? Command::PresetSaveDevelop : Command::PresetSaveEdit);
      return;
  }
}

void presets_menu_ui(feature::Context& cx, PresetKind kind) {
  const uint8_t lang = cx.lang();
  const std::string caption(i18n::tr(lang, caption_key(kind)));
  const std::string popup = std::string("##presets-") + preset::kind_word(kind);
  // The button, OpenPopup and BeginPopup must share this id scope, because ImGui resolves a
  // popup's name against the id stack.
  ImGui::PushID(popup.c_str());
  if (widgets::icon_button("##presets-button", widgets::utf8(MENU_GLYPH), caption, false, true, 25.0f))
    ImGui::OpenPopup(popup.c_str());
  // Equal minimum and maximum widths fix the popup at 240 while its height follows the content.
  // The constraint applies to the next window, so it must precede BeginPopup.
  ImGui::SetNextWindowSizeConstraints(ImVec2(MENU_WIDTH, 0.0f), ImVec2(MENU_WIDTH, FLT_MAX));
  PresetMenuAction action;
  if (ImGui::BeginPopup(popup.c_str())) {
    // The menu works on a copy: an action changes the list only after the popup is drawn.
    const std::vector<PresetFile> presets = cx.state<feature::PresetLists>().of(kind);
    preset_menu_body(lang, caption, presets, action);
    ImGui::EndPopup();
  }
  ImGui::PopID();
  // Runs every frame; with the popup closed or nothing clicked the action is still None and this
  // returns at once.
  run_preset_action(cx, kind, action);
}

void install_presets_menus(feature::Registry& registry) {
  registry.add_panel({"raw/title", [](feature::Context& cx) { presets_menu_ui(cx, PresetKind::Develop); }});
  registry.add_panel({"adjustments/title", [](feature::Context& cx) { presets_menu_ui(cx, PresetKind::Edit); }});
}
