/*
 * Lists the adjustment layers of the active document and lets the user switch between them through
 * a combo box. The width function and the picker both take their text from shown_node and their
 * margins from combo_chrome, so the column the panel reserves matches what the picker then draws.
 * A choice is only noted while the list is open and carried out by choose_grade_node at the end,
 * which rewrites the session's selection. The new-node button runs a command instead and does not
 * touch the session here.
 */
#include "features/grade/panel/grade_nodes.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <optional>

#include "document/document.h"
#include "host/feature.h"
#include "host/services/commands/commands_service.h"
#include "host/services/documents/document_ops.h"
#include "host/services/tools/tools_service.h"
#include "features/grade/windows/grade_windows.h"
#include "host/open_document.h"
#include "kit/i18n.h"
#include "kit/widgets.h"

std::vector<GradeNode> grade_nodes(const Document& document) {
  std::vector<GradeNode> out;
  // Counts down without underflow: three layers give 2, 1, 0 and an empty list gives nothing. The
  // stored index is the place in the layer list, not in the picker.
  for (size_t i = document.layers.size(); i-- > 0;)
    if (document.layers[i].is_adjust()) out.push_back({i, document.layers[i].name});
  return out;
}

void choose_grade_node(feature::Context& cx, size_t index) {
  // Comes before the document is looked up and the active layer changes, so pending edits are
  // committed while the old node is still active.
  cx.commands().commit_pending_edits();
  OpenDocument* doc = cx.ops().active_document();
  if (!doc) {
    cx.state<feature::GradeWindows>().selected = 0;
    return;
  }
  Session& s = doc->session;
  // Stops before the selection changes, though pending edits are already committed by then.
  if (index >= s.document.layers.size()) return;
  s.selected_layers = {s.document.layers[index].id};
  cx.tools().scan_panel_open() = false;
  s.document.active = index;
  // The reduced document keeps its own active index, which has to name the same layer as the full
  // one.
  s.reduced.document.active = index;
  s.paint_target = 1;
  s.view_changed = true;
  s.panels_changed = true;
  // The selected window belonged to the node just left, so the choice does not carry over.
  cx.state<feature::GradeWindows>().selected = 0;
}

namespace {

constexpr float NEW_NODE_BUTTON = 26.0f;
// The widest the row grows for a long name; past it the name ends in an ellipsis.
constexpr float WIDEST_ROW = 340.0f;

// What the combo box shows: the active node's name, else the hint that the first edit makes one.
std::string shown_node(const feature::Context& cx, const std::vector<GradeNode>& nodes) {
  const OpenDocument* doc = cx.ops().active_document();
  // SIZE_MAX matches no list index, so having no document leads to the hint, just as an active
  // layer of another kind does.
  const size_t active = doc ? doc->session.document.active : SIZE_MAX;
  for (const GradeNode& n : nodes)
    if (n.index == active) return n.name;
  return std::string(i18n::tr(cx.lang(), "grade.node.none"));
}

// The combo box's room around its text: the arrow button and the frame's padding on both sides.
float combo_chrome() { return ImGui::GetFrameHeight() + 2.0f * ImGui::GetStyle().FramePadding.x; }

}  // namespace

// For a text of 120, a chrome of 32, spacing 8 and the 26 button this gives 186; rounding up keeps
// a fraction of a pixel from cutting the name.
float grade_node_picker_width(const feature::Context& cx) {
  const OpenDocument* doc = cx.ops().active_document();
  const std::vector<GradeNode> nodes = doc ? grade_nodes(doc->session.document) : std::vector<GradeNode>{};
  const std::string shown = shown_node(cx, nodes);
  const float text = ImGui::CalcTextSize(shown.c_str()).x;
  return std::min(std::ceil(text + combo_chrome() + ImGui::GetStyle().ItemSpacing.x + NEW_NODE_BUTTON), WIDEST_ROW);
}

void grade_node_picker(feature::Context& cx, float width) {
  const uint8_t lang = cx.lang();
  const OpenDocument* doc = cx.ops().active_document();
  const std::vector<GradeNode> nodes = doc ? grade_nodes(doc->session.document) : std::vector<GradeNode>{};
  const size_t active = doc ? doc->session.document.active : SIZE_MAX;
  const std::string shown = shown_node(cx, nodes);

  std::optional<size_t> picked;
  // The row's width beside the new-node button, and a name too long for it ends in an ellipsis instead of being
  // cut mid-word.
  const ImGuiStyle& style = ImGui::GetStyle();
  // The reverse of the width calculation: 186 leaves 152 for the combo and, less a chrome of 32,
  // the full 120 for the text. The floor of 60 keeps the combo usable in a very narrow row.
  const float combo_w = std::max(width - NEW_NODE_BUTTON - style.ItemSpacing.x, 60.0f);
  ImGui::SetNextItemWidth(combo_w);
  const float text_w = combo_w - combo_chrome();
  const std::string fitted = widgets::elide_text(shown, ImGui::GetFont(), text_w);
  // Popped right after BeginCombo, so the colour applies to the closed box and not to the entries
  // of the list.
  ImGui::PushStyleColor(ImGuiCol_Text, widgets::LIGHT);
  const bool open = ImGui::BeginCombo("##grade-node", fitted.c_str());
  ImGui::PopStyleColor();
  if (!open && ImGui::IsItemHovered()) {
    const std::string_view tip = i18n::tr(lang, "grade.node.tip");
    widgets::set_tooltip("%.*s", int(tip.size()), tip.data());
  }
  if (open) {
    if (nodes.empty()) {
      const std::string_view empty = i18n::tr(lang, "grade.node.empty");
      ImGui::TextUnformatted(empty.data(), empty.data() + empty.size());
    }
    for (const GradeNode& n : nodes) {
      // Layers may share a name, so the index makes the entry's ID.
      ImGui::PushID(static_cast<int>(n.index));
      if (ImGui::Selectable(n.name.c_str(), n.index == active)) picked = n.index;
      ImGui::PopID();
    }
    ImGui::EndCombo();
  }
  ImGui::SameLine();
  const std::string tip = widgets::label_with_shortcut(i18n::tr(lang, "grade.node.new.tip"), Command::GradeNode);
  if (widgets::icon_button("##grade-node-new", widgets::utf8(0xE3D4), tip, false, true, NEW_NODE_BUTTON))
    cx.commands().execute(cx.window(), Command::GradeNode);
  if (picked) choose_grade_node(cx, *picked);
}
