/*
 * Draws two columns that edit one table reference in place: the table and its intensity on the
 * left, the space it expects on the right. No file is read here; the import button only raises a
 * flag for the caller. An id of 0 stands for no table throughout, and `entry` supplies the title
 * and size for the status line.
 */
#include "features/grade/panel/lut_tab.h"

#include <imgui.h>

#include "adjust/cube.h"
#include "kit/frame_helpers.h"
#include "kit/i18n.h"
#include "kit/number_text.h"
#include "kit/typed_slider.h"
#include "kit/widgets.h"

namespace {

void heading(uint8_t lang, const char* key) { widgets::text(i18n::tr(lang, key), 12.5f, widgets::LIGHT, true); }

void table_section(uint8_t lang, LutRef& lut, const Cube* entry, bool& import_requested) {
  heading(lang, "grade.lut.title");
  ImGui::Dummy(ImVec2(0, 4.0f));
  const std::string import_label = widgets::utf8(0xE256) + "  " + std::string(i18n::tr(lang, "grade.lut.import"));
  if (ImGui::Button(import_label.c_str())) import_requested = true;
  if (ImGui::IsItemHovered()) widgets::set_tooltip("%s", std::string(i18n::tr(lang, "grade.lut.import.tip")).c_str());
  if (lut.id != 0) {
    ImGui::SameLine();
    if (ImGui::Button(std::string(i18n::tr(lang, "grade.lut.remove")).c_str())) {
      // Only the reference goes: the table stays registered, so undoing brings it back.
      lut.id = 0;
      lut.mix = 1.0f;
    }
  }
  ImGui::Dummy(ImVec2(0, 4.0f));
  // After a click on the remove button the id is already 0 here while `entry` still points at the
  // old table; the status tests the id first, so the old title is not shown.
  widgets::text(grade_lut_status(lang, lut, entry), 13.0f, lut.id != 0 ? widgets::ACCENT : widgets::HINT);
  ImGui::Dummy(ImVec2(0, 4.0f));
  ImGui::BeginDisabled(lut.id == 0);
  widgets::TypedSliderSpec spec;
  spec.min = 0;
  spec.max = 1;
  spec.default_value = 1;
  spec.decimals = 2;
  spec.format = format_percent;
  spec.tooltip = i18n::tr(lang, "grade.lut.mix.tip");
  spec.parser = widgets::parse_number_text;
  widgets::typed_slider(i18n::tr(lang, "grade.lut.mix"), lut.mix, spec);
  ImGui::EndDisabled();
}

void space_section(uint8_t lang, LutRef& lut) {
  heading(lang, "grade.lut.space");
  if (ImGui::RadioButton(std::string(i18n::tr(lang, "grade.lut.space.srgb")).c_str(), lut.srgb)) lut.srgb = true;
  if (ImGui::RadioButton(std::string(i18n::tr(lang, "grade.lut.space.doc")).c_str(), !lut.srgb)) lut.srgb = false;
  ImGui::Dummy(ImVec2(0, 6.0f));
  widgets::hint_label(i18n::tr(lang, "grade.lut.hint"));
}

}  // namespace

// A nonzero id without an entry is a reference whose table cannot be found, which is told apart
// from having none. An untitled table shows its kind alone.
std::string grade_lut_status(uint8_t lang, const LutRef& lut, const Cube* entry) {
  if (lut.id == 0) return std::string(i18n::tr(lang, "grade.lut.none"));
  if (!entry) return std::string(i18n::tr(lang, "grade.lut.missing"));
  const std::string kind = i18n::tr_args(lang, entry->is_3d ? "grade.lut.kind3d" : "grade.lut.kind1d",
                                         {static_cast<unsigned long long>(entry->size)});
  return entry->title.empty() ? kind : entry->title + "  (" + kind + ")";
}

void grade_lut_tab(uint8_t lang, LutRef& lut, const Cube* entry, bool& import_requested) {
  // Read once before either column is begun, so that both get the same height.
  const float height = ImGui::GetContentRegionAvail().y;
  ImGui::BeginChild("##grade-lut-table", ImVec2(300.0f, height), false, ImGuiWindowFlags_NoScrollbar);
  table_section(lang, lut, entry, import_requested);
  ImGui::EndChild();
  ImGui::SameLine(0.0f, 16.0f);
  // The right column is never narrower than 340: with 250 pixels left it still takes 340 and runs
  // past the edge.
  ImGui::BeginChild("##grade-lut-space", ImVec2(std::max(ImGui::GetContentRegionAvail().x, 340.0f), height), false,
                    ImGuiWindowFlags_NoScrollbar);
  space_section(lang, lut);
  ImGui::EndChild();
}
