/*
 * Runs the grading panel once per frame: it takes a working copy of the node's settings, lets the
 * header, the open tab and the side column change it in place, and then hands it to
 * finish_grade_edit. GradeFrameMemory carries the state of a drag from one frame to the next, so
 * the changes of one gesture can be joined. The open flag and the current tab live in the shared
 * GradePanel state. Installation registers the drawing, the test for whether the panel gets room,
 * and a frame step that works even while the panel is hidden.
 */
#include "features/grade/panel/grade_panel.h"

#include <imgui.h>

#include <algorithm>

#include "adjust/cube.h"
#include "document/document.h"
#include "host/feature.h"
#include "host/services/background/background_service.h"
#include "host/services/documents/document_ops.h"
#include "features/grade/grade_panel_state.h"
#include "features/grade/windows/grade_windows.h"
#include "host/open_document.h"
#include "kit/i18n.h"
#include "kit/widgets.h"
#include "features/grade/panel/curves_tab.h"
#include "features/grade/panel/grade_edit.h"
#include "features/grade/panel/grade_header.h"
#include "features/grade/panel/grade_nodes.h"
#include "features/grade/panel/grade_sliders.h"
#include "features/grade/panel/grade_scope.h"
#include "features/grade/panel/harmony_tab.h"
#include "features/grade/panel/lut_files.h"
#include "features/grade/panel/lut_tab.h"
#include "features/grade/panel/moods_tab.h"
#include "features/grade/panel/qualifier_tab.h"
#include "features/grade/panel/warper_tab.h"
#include "features/grade/panel/wheels_tab.h"
#include "features/grade/panel/zones_tab.h"
#include "features/grade/windows/windows_section.h"

namespace {

using feature::GradeTab;

// False without a document or an active layer; otherwise an entry in the layer's mask parts is
// what counts as a window.
bool layer_has_windows(const feature::Context& cx) {
  const OpenDocument* doc = cx.ops().active_document();
  const Layer* layer = doc ? doc->session.document.active_layer() : nullptr;
  return layer && !layer->mask_parts.empty();
}

void tab_body(feature::Context& cx, Grade& g, bool& import_lut) {
  const uint8_t lang = cx.lang();
  feature::GradePanel& panel = cx.state<feature::GradePanel>();
  switch (panel.tab) {
    case GradeTab::Wheels: grade_wheels_tab(lang, g); break;
    case GradeTab::Zones: grade_zones_tab(lang, g); break;
    case GradeTab::Curves: grade_curves_tab(lang, g, panel.curve); break;
    case GradeTab::Warper: grade_warper_tab(lang, g, panel.warper_point); break;
    case GradeTab::Harmony: grade_harmony_tab(lang, g); break;
    case GradeTab::Moods: grade_moods_tab(cx, g); break;
    case GradeTab::Lut: {
      // The local shared pointer keeps the table alive while the tab works with the raw pointer;
      // an id of 0 means no table and gives null.
      const std::shared_ptr<const Cube> entry = g.lut.id != 0 ? cube_registry_find(g.lut.id) : nullptr;
      grade_lut_tab(lang, g.lut, entry.get(), import_lut);
      break;
    }
    case GradeTab::Qualifier: grade_qualifier_tab(cx, g); break;
    // The one tab called without the grade, so it cannot change the working copy through it.
    case GradeTab::Windows: grade_windows_tab(cx); break;
  }
}

void body(feature::Context& cx, Grade& g, bool& import_lut) {
  const ImVec2 avail = ImGui::GetContentRegionAvail();
  GradeBodySizes sizes = grade_body_sizes(avail.y);
  // The side column is as wide as the node picker's text needs ("New node on first edit" whole, not cut).
  sizes.side = std::max(sizes.side, grade_node_picker_width(cx));
  const float spacing = ImGui::GetStyle().ItemSpacing.x;
  // The 8 is the empty gap drawn between the columns, with item spacing on both its sides: 1000
  // wide, side 230 and spacing 8 leave 746. Below 300 the floor wins, and the two columns together
  // are then wider than the panel.
  const float content_w = std::max(avail.x - sizes.side - 8.0f - 2.0f * spacing, 300.0f);
  ImGui::BeginChild("##grade-content", ImVec2(content_w, avail.y), false, ImGuiWindowFlags_NoScrollbar);
  tab_body(cx, g, import_lut);
  ImGui::EndChild();
  ImGui::SameLine();
  ImGui::Dummy(ImVec2(8.0f, 0));
  ImGui::SameLine();
  ImGui::BeginChild("##grade-side", ImVec2(sizes.side, avail.y), false, ImGuiWindowFlags_NoScrollbar);
  grade_node_picker(cx, sizes.side);
  ImGui::Dummy(ImVec2(0, 4.0f));
  // A panel too low for a readable scope shows none.
  if (sizes.scope >= 70.0f) grade_scope_ui(cx, g, sizes.scope);
  grade_side_sliders(cx.lang(), g);
  ImGui::EndChild();
}

void draw_panel(feature::Context& cx) {
  if (!cx.state<feature::GradePanel>().open || !grading_document(cx)) return;
  grade_panel_ui(cx);
}

// Picking colours for the qualifier ends with the panel, and with the last document.
void end_picking_when_hidden(feature::Context& cx) {
  // A hidden panel is not drawn and could not end the picking itself, hence the separate frame
  // step.
  if (!cx.state<feature::GradePanel>().open || !cx.ops().active_document())
    cx.state<feature::GradeWindows>().qualifier_pick = false;
}

}  // namespace

GradeBodySizes grade_body_sizes(float body_height) {
  // A height of 300 gives a scope of 188 and a column of 188; 400 reaches the cap of 230 for both;
  // 200 gives a scope of 88 in a column of 150. Very low bodies give a negative scope, which
  // callers must test before drawing; body() leaves it out under a height of 182.
  const float s = std::min(body_height - 112.0f, 230.0f);
  return {s, std::max(s, 150.0f)};
}

void grade_panel_ui(feature::Context& cx) {
  // Under a dialog that holds the user the panel stays visible but takes no input.
  const bool disabled = !cx.background().is_free();
  ImGui::BeginDisabled(disabled);
  // Controls that change the grade must be drawn between this call and finish_grade_edit, as they
  // write into this copy.
  GradeEdit edit = begin_grade_edit(cx);
  GradeFrameMemory& memory = cx.state<GradeFrameMemory>();
  edit.gesture_continues = memory.control_held && memory.stored;
  const GradeHeaderResult header = grade_header_ui(cx, edit.working.grade, layer_has_windows(cx));
  ImGui::Dummy(ImVec2(0, 6.0f));
  ImGui::BeginChild("##grade-body", ImVec2(0, 0), false, ImGuiWindowFlags_NoScrollbar);
  bool import_lut = false;
  body(cx, edit.working.grade, import_lut);
  ImGui::EndChild();
  // Read after the controls have run, so a press made in this frame counts. ImGui answers for the
  // whole interface, not just for this panel.
  const bool held = ImGui::IsAnyItemActive();
  ImGui::EndDisabled();
  // Takes effect from the next frame; the edit of this one is still finished below.
  if (header.close) cx.state<feature::GradePanel>().open = false;
  // The browsers answer in a later frame; the import then goes through the same write-back.
  if (header.export_lut && cx.ops().active_document()) start_lut_export(cx, edit.working.grade);
  if (import_lut) start_lut_import(cx, LutImportFrom::Tab, edit.working.grade.lut.srgb);
  const bool stored = finish_grade_edit(cx, edit);
  // Keeps the gesture alive over frames without movement. Frame 1 drags and stores, so both flags
  // are set; frame 2 holds still, and gesture_continues keeps stored true; frame 3 releases with a
  // last change, which still joins the step, and then both flags clear.
  memory.stored = held && (stored || edit.gesture_continues);
  memory.control_held = held;
}

void install_grade_panel(feature::Registry& r) {
  r.add_panel({feature::PanelPlace::LowerPanel, draw_panel});
  // It shows while it is open over an RGB or Lab document (hidden, not closed, for the others).
  r.add_room({feature::PanelPlace::LowerPanel, [](const feature::Context& cx) {
                // The context is const here, so the state is looked up rather than created, and a
                // missing one counts as closed. The mode test has to agree with grading_document,
                // or room would be kept for a panel that draws nothing.
                const feature::GradePanel* grade = cx.registry().find_state<feature::GradePanel>();
                const OpenDocument* od = cx.ops().active_document();
                return grade && grade->open && od &&
                       (od->session.document.mode == Mode::Rgb || od->session.document.mode == Mode::Lab);
              }});
  r.add_frame_step(end_picking_when_hidden);
}
