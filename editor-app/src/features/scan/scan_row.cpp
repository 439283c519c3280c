/*
 * Draws and handles the conversion row beneath a layer's own row. The registered panel reads the
 * layer index from the shared `LayerRowFrame` and calls `scan_row`, which lays one invisible
 * button over the row, paints on top of it and then sorts the click into eye, selection or menu.
 * Selection and menu both go through `select_for_scan`, so the commands act on the row's layer as
 * the active one.
 */
#include "features/scan/scan_row.h"

#include <imgui.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <string>

#include "parts/layer_row_frame.h"
#include "host/open_document.h"
#include "host/services/tools/tools_service.h"
#include "kit/i18n.h"
#include "kit/widgets.h"
#include "parts/layers_model.h"
#include "host/services/documents/document_ops.h"
#include "host/services/commands/commands_service.h"

namespace scan_row {

namespace {

constexpr ImU32 rgb(int r, int g, int b) { return IM_COL32(r, g, b, 255); }

void centred(ImDrawList* dl, ImVec2 c, float size, ImU32 colour, const std::string& s) {
  ImFont* f = widgets::font(size);
  const ImVec2 ts = f->CalcTextSizeA(size, FLT_MAX, 0.0f, s.c_str());
  dl->AddText(f, size, ImVec2(std::floor(c.x - ts.x * 0.5f), std::floor(c.y - ts.y * 0.5f)), colour, s.c_str());
}

void left_centred(ImDrawList* dl, float x, float cy, float size, ImU32 colour, const std::string& s) {
  ImFont* f = widgets::font(size);
  const ImVec2 ts = f->CalcTextSizeA(size, FLT_MAX, 0.0f, s.c_str());
  dl->AddText(f, size, ImVec2(x, std::floor(cy - ts.y * 0.5f)), colour, s.c_str());
}

// The end pointer is passed because a string_view need not be null-terminated.
void tooltip(std::string_view s) {
  widgets::begin_tooltip();
  ImGui::TextUnformatted(s.data(), s.data() + s.size());
  widgets::end_tooltip();
}

// The row's layer becomes the only selected and the active one, edited in its pixels, and the side panel shows
// its conversion.
void select_for_scan(feature::Context& cx, OpenDocument& tab, uint64_t layer_id, size_t index) {
  Session& s = tab.session;
  // Index and id must still agree; if layers moved or went away since the row was drawn, nothing
  // is selected.
  if (index >= s.document.layers.size() || s.document.layers[index].id != layer_id) return;
  s.selected_layers = {layer_id};
  layers::set_active(tab, index);
  s.paint_target = 0;
  cx.tools().scan_panel_open() = true;
}

}  // namespace

bool has_row(const Layer& layer) { return layer.is_pixels() && layer.scan.has_value(); }

// Each enclosing group indents by 14 px: with left = 10 and depth = 2 the icon starts at 10 + 46 +
// 28 = 84.
float label_x(float left, size_t depth) { return left + 46.0f + 14.0f * float(depth); }

void scan_row_menu(feature::Context& cx, uint64_t layer_id, size_t index) {
  for (const Command c : {Command::ScanBake, Command::ScanRemove}) {
    const std::string text = std::string(command::icon(c)) + "  " + cx.commands().label(c);
    if (!ImGui::Selectable(text.c_str())) continue;
    // The layer is made active first because the command is executed without being told a layer.
    if (OpenDocument* tab = cx.ops().active_document()) select_for_scan(cx, *tab, layer_id, index);
    cx.commands().execute(cx.window(), c);
    ImGui::CloseCurrentPopup();
    return;
  }
}

void scan_row(feature::Context& cx, size_t index, std::span<const std::optional<size_t>> parents) {
  OpenDocument* tab = cx.ops().active_document();
  if (!tab || index >= tab->session.document.layers.size()) return;
  Session& s = tab->session;
  const Layer& layer = s.document.layers[index];
  if (!has_row(layer)) return;
  // Id and visibility are copied out here, so the code after the click handling does not depend on
  // the `layer` reference.
  const uint64_t id = layer.id;
  const bool shown = layer.scan_shown;
  const uint8_t lang = cx.lang();
  const size_t depth = layers::layer_depth(s.document.layers, parents, index);
  // The highlight needs both the active layer and an open conversion panel, so an active layer
  // alone leaves its row plain.
  const bool selected = index == s.document.active && cx.tools().scan_panel_open();

  // The ImGui scope is keyed by layer id, not index, so an open menu stays with its layer when the
  // order changes.
  ImGui::PushID(("scan-row-" + std::to_string(id)).c_str());
  const ImVec2 p0 = ImGui::GetCursorScreenPos();
  const float width = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
  const ImVec2 p1(p0.x + width, p0.y + ROW_HEIGHT);
  const float cy = (p0.y + p1.y) * 0.5f;
  // This one button spans the eye as well, so the two are told apart by position below.
  const bool clicked = ImGui::InvisibleButton("##scan-row", ImVec2(width, ROW_HEIGHT));
  const bool hovered = ImGui::IsItemHovered();
  const bool right_clicked = hovered && ImGui::IsMouseReleased(ImGuiMouseButton_Right);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  if (selected) dl->AddRectFilled(p0, p1, rgb(60, 60, 60), 6.0f);
  else if (hovered) dl->AddRectFilled(p0, p1, rgb(53, 53, 53), 6.0f);

  // The eye: a 22 px square of its own on the row's left.
  const ImVec2 eye_c(p0.x + 16.0f, cy);
  // With the row's left edge at 100 the centre is 116 and the square runs from 105 to 127, edges
  // included.
  const ImVec2 eye_a(eye_c.x - 11.0f, eye_c.y - 11.0f), eye_b(eye_c.x + 11.0f, eye_c.y + 11.0f);
  const auto on_eye = [&](ImVec2 p) { return p.x >= eye_a.x && p.x <= eye_b.x && p.y >= eye_a.y && p.y <= eye_b.y; };
  const ImGuiIO& io = ImGui::GetIO();
  // The press position decides, not the release: a press on the eye that is let go elsewhere on
  // the row still toggles, and a press on the label never does.
  const bool eye_clicked = clicked && on_eye(io.MouseClickedPos[0]);
  const bool eye_hovered = hovered && on_eye(io.MousePos);
  centred(dl, eye_c, 13.0f, shown ? widgets::LIGHT : widgets::DIM, widgets::utf8(shown ? 0xE220 : 0xE224));

  const float x = label_x(p0.x, depth);
  left_centred(dl, x, cy, 12.0f, widgets::DIM, widgets::utf8(0xE046));
  const std::string label =
      std::string(command::icon(Command::ScanConvert)) + "  " + std::string(i18n::tr(lang, "scan.layer.name"));
  left_centred(dl, x + 18.0f, cy, 12.5f, selected ? widgets::ACCENT : widgets::LIGHT, label);

  if (eye_clicked) {
    // The history step is pushed before the flag flips, and the layer is then looked up afresh by
    // id and skipped if it is not found.
    cx.commands().push_history("scan.h.visibility");
    if (Layer* l = s.document.layer_by_id(id)) l->scan_shown = !l->scan_shown;
    cx.ops().layer_edited();
  } else {
    if (eye_hovered) tooltip(i18n::tr(lang, "scan.visibility"));
    else if (hovered) tooltip(i18n::tr(lang, "scan.row.tip"));
    if (clicked) select_for_scan(cx, *tab, id, index);
    else if (right_clicked) ImGui::OpenPopup("scan-row-menu");
  }
  // Opened and begun within the same ID scope; ImGui would not match the two calls otherwise.
  if (ImGui::BeginPopup("scan-row-menu")) {
    scan_row_menu(cx, id, index);
    ImGui::EndPopup();
  }
  // Puts the cursor at the row's lower edge whatever was drawn above, and the empty item makes
  // ImGui count that position in the layout.
  ImGui::SetCursorScreenPos(ImVec2(p0.x, p1.y));
  ImGui::Dummy(ImVec2(0, 0));
  ImGui::PopID();
}

void install_scan_row(feature::Registry& registry) {
  registry.add_panel({"layers/under-row", [](feature::Context& cx) {
                        const feature::LayerRowFrame& under = cx.state<feature::LayerRowFrame>();
                        const OpenDocument* tab = cx.ops().active_document();
                        if (!tab || !under.index || *under.index >= tab->session.document.layers.size()) return;
                        if (has_row(tab->session.document.layers[*under.index]))
                          scan_row(cx, *under.index, under.parents);
                      }});
}

}  // namespace scan_row
