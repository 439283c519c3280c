#include "features/grade/panel/grade_nodes.h"

#include <imgui.h>

#include <algorithm>
#include <optional>

#include "document/document.h"
#include "host/feature.h"
#include "features/grade/windows/grade_windows.h"
#include "host/open_document.h"
#include "kit/i18n.h"
#include "kit/widgets.h"

std::vector<GradeNode> grade_nodes(const Document& document) {
  std::vector<GradeNode> out;
  for (size_t i = document.layers.size(); i-- > 0;)
    if (document.layers[i].is_adjust()) out.push_back({i, document.layers[i].name});
  return out;
}

void choose_grade_node(feature::Context& cx, size_t index) {
  cx.commit_pending_edits();
  OpenDocument* doc = cx.active_document();
  if (!doc) {
    cx.state<feature::GradeWindows>().selected = 0;
    return;
  }
  Session& s = doc->session;
  if (index >= s.document.layers.size()) return;
  s.selected_layers = {s.document.layers[index].id};
  cx.scan_panel_open() = false;
  s.document.active = index;
  s.reduced.document.active = index;
  s.paint_target = 1;
  s.view_changed = true;
  s.panels_changed = true;
  cx.state<feature::GradeWindows>().selected = 0;
}

void grade_node_picker(feature::Context& cx, float width) {
  const uint8_t lang = cx.lang();
  const OpenDocument* doc = cx.active_document();
  const std::vector<GradeNode> nodes = doc ? grade_nodes(doc->session.document) : std::vector<GradeNode>{};
  const size_t active = doc ? doc->session.document.active : SIZE_MAX;
  std::string shown(i18n::tr(lang, "grade.node.none"));
  for (const GradeNode& n : nodes)
    if (n.index == active) shown = n.name;

  std::optional<size_t> picked;
  // The row's width beside the new-node button, and a name too long for it ends in an ellipsis instead of being
  // cut mid-word.
  const ImGuiStyle& style = ImGui::GetStyle();
  const float combo_w = std::max(width - 26.0f - style.ItemSpacing.x, 60.0f);
  ImGui::SetNextItemWidth(combo_w);
  const float text_w = combo_w - ImGui::GetFrameHeight() - 2.0f * style.FramePadding.x;
  const std::string fitted = widgets::elide_text(shown, ImGui::GetFont(), text_w);
  ImGui::PushStyleColor(ImGuiCol_Text, widgets::LIGHT);
  const bool open = ImGui::BeginCombo("##grade-node", fitted.c_str());
  ImGui::PopStyleColor();
  if (!open && ImGui::IsItemHovered()) {
    const std::string_view tip = i18n::tr(lang, "grade.node.tip");
    ImGui::SetTooltip("%.*s", int(tip.size()), tip.data());
  }
  if (open) {
    if (nodes.empty()) {
      const std::string_view empty = i18n::tr(lang, "grade.node.empty");
      ImGui::TextUnformatted(empty.data(), empty.data() + empty.size());
    }
    for (const GradeNode& n : nodes) {
      ImGui::PushID(static_cast<int>(n.index));
      if (ImGui::Selectable(n.name.c_str(), n.index == active)) picked = n.index;
      ImGui::PopID();
    }
    ImGui::EndCombo();
  }
  ImGui::SameLine();
  const std::string tip = widgets::label_with_shortcut(i18n::tr(lang, "grade.node.new.tip"), Command::GradeNode);
  if (widgets::icon_button("##grade-node-new", widgets::utf8(0xE3D4), tip, false, true, 26.0f))
    cx.run_command(Command::GradeNode);
  if (picked) choose_grade_node(cx, *picked);
}
