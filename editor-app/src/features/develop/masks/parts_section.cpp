/*
 * Draws the buttons that begin a new mask and the editor for the parts of the selected one.
 * Neither adds a part itself: they set the kind in st.drawing and the target in st.drawing_mode,
 * where MASK_NONE means a new mask and another value is the mode of a part for the selected mask.
 * Changes to existing parts are made in place in the caller's list. The section first brings the
 * selected part's index into range, then draws the rows, removes a part if asked, and last shows
 * the controls that suit the selected part.
 */
#include "features/develop/masks/parts_section.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "kit/commands.h"
#include "kit/i18n.h"
#include "kit/typed_slider.h"
#include "kit/widgets.h"
#include "features/develop/masks/brush_section.h"
#include "features/develop/masks/filled_frame.h"
#include "features/develop/masks/mask_texts.h"
#include "rawmask/shapes.h"

namespace maskui {

namespace {

using feature::MASK_NONE;
using rawmask::PartMode;

// Indexed by kind, so the order must stay linear 0, radial 1, brush 2.
constexpr Command KIND_COMMANDS[3] = {Command::MaskLinear, Command::MaskRadial, Command::MaskBrush};

std::string glyph_text(uint32_t glyph, std::string_view text) { return widgets::utf8(glyph) + "  " + std::string(text); }

void tooltip(std::string_view t) {
  if (ImGui::IsItemHovered()) widgets::set_tooltip("%.*s", static_cast<int>(t.size()), t.data());
}

// The first part counts as Add whatever mode it holds. A Subtract part that moves to the front
// when the one before it is deleted is therefore treated as Add here.
PartMode effective_mode(const std::vector<rawmask::Part>& parts, size_t i) {
  return i == 0 ? PartMode::Add : parts[i].mode;
}

void add_part_menus(uint8_t lang, feature::RawMaskState& st) {
  const PartMode modes[3] = {PartMode::Add, PartMode::Subtract, PartMode::Intersect};
  const float spacing = ImGui::GetStyle().ItemSpacing.x;
  const float avail = ImGui::GetContentRegionAvail().x;
  // Each button is at least as wide as its label with the chevron (semibold when selected, the wider face), so
  // a long word ("Intersecar") never cuts it; room left over is shared, and a row too narrow for all three
  // goes on in a second line.
  std::string labels[3];
  // The total starts with the two gaps between three buttons.
  float natural[3], total = 2 * spacing;
  for (int m = 0; m < 3; ++m) {
    labels[m] = glyph_text(mode_glyph(modes[m]), i18n::tr(lang, mode_key(modes[m]))) + "  " + widgets::utf8(GLYPH_MENU);
    ImGui::PushFont(widgets::font(11.5f, true));
    natural[m] = ImGui::CalcTextSize(labels[m].c_str()).x + 2 * ImGui::GetStyle().FramePadding.x;
    ImGui::PopFont();
    total += natural[m];
  }
  // With 300 pixels free, gaps of 8 and labels needing 80, 90 and 100, the total is 286 and each
  // button gets about 4.7 more. When the labels need more than there is, the extra is 0 and no
  // button shrinks.
  const float extra = std::max(avail - total, 0.0f) / 3;
  float row_used = 0;
  for (int m = 0; m < 3; ++m) {
    const float w = natural[m] + extra;
    // Stays on the line only if the gap and the button still fit. The half pixel absorbs float
    // rounding, as shared-out widths add up to exactly the free width. With 240 free, 80 + 8 + 90
    // fits, but the third button would reach 286 and starts a new line.
    if (m > 0 && row_used + spacing + w <= avail + 0.5f) {
      ImGui::SameLine();
      row_used += spacing;
    } else if (m > 0) {
      row_used = 0;
    }
    row_used += w;
    const PartMode mode = modes[m];
    // Only linear and radial drawing lights one of these buttons; brush drawing is shown by the
    // hint or by the brush part's own buttons.
    const bool selected = (st.drawing == 0 || st.drawing == 1) && st.drawing_mode == static_cast<uint8_t>(mode);
    // The id keeps the three popups apart, since they share one name.
    ImGui::PushID(m);
    ImGui::PushFont(widgets::font(11.5f, selected));
    ImGui::PushStyleColor(ImGuiCol_Text, ImGui::ColorConvertU32ToFloat4(selected ? widgets::DARK : widgets::LIGHT));
    if (selected) {
      ImGui::PushStyleColor(ImGuiCol_Button, ImGui::ColorConvertU32ToFloat4(widgets::ACCENT));
      ImGui::PushStyleColor(ImGuiCol_ButtonHovered, ImGui::ColorConvertU32ToFloat4(widgets::ACCENT));
    }
    if (ImGui::Button(labels[m].c_str(), ImVec2(w, 0))) ImGui::OpenPopup("mask-add-part");
    // Must match the pushes above: the text colour, plus two button colours when selected.
    ImGui::PopStyleColor(selected ? 3 : 1);
    ImGui::PopFont();
    // Has to come before the popup, whose buttons would become the last item that the hover test
    // looks at.
    tooltip(i18n::tr(lang, std::string(mode_key(mode)) + ".tip"));
    if (ImGui::BeginPopup("mask-add-part")) {
      for (uint8_t kind = 0; kind < 3; ++kind)
        if (ImGui::Button(glyph_text(kind_glyph(kind), i18n::tr(lang, kind_label_key(kind))).c_str())) {
          // Choosing a kind only gets the drawing ready. Erasing is switched off, so a new brush
          // part starts with painting.
          st.drawing = kind;
          st.drawing_mode = static_cast<uint8_t>(mode);
          st.brush_erase = false;
          ImGui::CloseCurrentPopup();
        }
      ImGui::EndPopup();
    }
    ImGui::PopID();
  }
}

// Paint and Erase act as one switch with three states: painting, erasing or neither. Pressing the
// lit button ends the drawing, and pressing the other one starts it or changes over. The mode
// passed in is the effective one, so the first part works with Add.
void brush_part_controls(uint8_t lang, feature::RawMaskState& st, PartMode m, float longer) {
  // Brush drawing in another mode does not count, so neither button lights up for it.
  const bool painting_into = st.drawing == rawmask::KIND_BRUSH && st.drawing_mode == static_cast<uint8_t>(m);
  {
  FilledFrame frame(IM_COL32(0x27, 0x27, 0x27, 255));
  const float spacing = ImGui::GetStyle().ItemSpacing.x;
  const float w = std::max((ImGui::GetContentRegionAvail().x - spacing) / 2, 0.0f);
  for (int erase = 0; erase < 2; ++erase) {
    if (erase) ImGui::SameLine();
    const bool selected = painting_into && st.brush_erase == (erase == 1);
    const char* key = erase ? "mask.brush.erase" : "mask.brush.paint";
    if (widgets::toggle_button(glyph_text(erase ? GLYPH_ERASE : GLYPH_BRUSH, i18n::tr(lang, key)), selected, w)) {
      if (selected) {
        st.drawing = MASK_NONE;
      } else {
        st.drawing = rawmask::KIND_BRUSH;
        st.drawing_mode = static_cast<uint8_t>(m);
        st.brush_erase = erase == 1;
      }
    }
    tooltip(i18n::tr(lang, std::string(key) + ".tip"));
  }
  if (painting_into) widgets::hint_label(i18n::tr(lang, "mask.drawing.brush"));
  mask_brush_section(lang, st.brush, longer);
  }
  ImGui::Dummy(ImVec2(0, 2));
}

}  // namespace

void new_mask_buttons(uint8_t lang, feature::RawMaskState& st, feature::RawPicks& picks) {
  const float spacing = ImGui::GetStyle().ItemSpacing.x;
  // Three equal widths after taking off two gaps: 316 pixels with gaps of 8 give 100 each.
  const float w = std::max((ImGui::GetContentRegionAvail().x - 2 * spacing) / 3, 0.0f);
  for (uint8_t kind = 0; kind < 3; ++kind) {
    if (kind > 0) ImGui::SameLine();
    ImGui::PushID(kind);
    const std::string key(new_kind_key(kind));
    // The missing mode tells a new mask from a part of the same kind being added to an existing
    // one.
    const bool selected = st.drawing == kind && st.drawing_mode == MASK_NONE;
    if (widgets::toggle_button(glyph_text(kind_glyph(kind), i18n::tr(lang, key)), selected, w))
      feature::toggle_new_mask(st, picks, kind);
    tooltip(std::string(i18n::tr(lang, key + ".tip")) + "  (" + widgets::command_shortcut_text(KIND_COMMANDS[kind]) +
            ")");
    ImGui::PopID();
  }
}

void parts_section(uint8_t lang, feature::RawMaskState& st, std::vector<rawmask::Part>& parts, float longer) {
  ImGui::PushID("mask-parts");
  // Header: the caption, and Done at the right end.
  widgets::text(i18n::tr(lang, "mask.parts"), 11.5f, widgets::HINT);
  {
    ImGui::PushFont(widgets::font(11.5f));
    const std::string done = glyph_text(GLYPH_DONE, i18n::tr(lang, "mask.done"));
    // Measured with the font the button is drawn in, so that the button ends at the right edge.
    const float bw = ImGui::CalcTextSize(done.c_str()).x + 2 * ImGui::GetStyle().FramePadding.x;
    same_line_right(bw);
    if (ImGui::Button(done.c_str())) {
      // Clears only the state. The parts still belong to the caller's list, so the rest of the
      // section can be drawn to its end in this frame.
      st.selected.reset();
      st.drawing = MASK_NONE;
    }
    ImGui::PopFont();
    tooltip(i18n::tr(lang, "mask.done.tip"));
  }
  // The index may come from a longer list. Empty is handled apart because size() - 1 would wrap
  // round to a huge number.
  st.part_selected = parts.empty() ? 0 : std::min(st.part_selected, parts.size() - 1);
  // The part is only noted here and erased after the loop, since erasing inside it would
  // invalidate the reference and shift the rows.
  std::optional<size_t> remove;
  for (size_t i = 0; i < parts.size(); ++i) {
    rawmask::Part& part = parts[i];
    const bool selected = i == st.part_selected;
    ImGui::PushID(static_cast<int>(i));
    // The background is drawn before the row's items so that it lies under them.
    const ImVec2 row0 = ImGui::GetCursorScreenPos();
    const float row_h = ImGui::GetFrameHeight();
    if (selected)
      ImGui::GetWindowDrawList()->AddRectFilled(
          row0, ImVec2(row0.x + ImGui::GetContentRegionAvail().x, row0.y + row_h), IM_COL32(0x3f, 0x3f, 0x3f, 255), 4);
    const uint8_t kind = rawmask::kind_of(part.shape);
    ImGui::PushFont(widgets::font(12.0f));
    ImGui::PushStyleColor(ImGuiCol_Text, ImGui::ColorConvertU32ToFloat4(selected ? widgets::LIGHT : widgets::HINT));
    ImGui::AlignTextToFramePadding();
    const float free = ImGui::GetContentRegionAvail().x;
    // The first row has two buttons, invert and delete; later rows have the mode button too. With
    // a gap of 8 that reserves 56 or 84 pixels, one gap more than the buttons need, which is taken
    // off again when they are placed.
    const float buttons = (i == 0 ? 2 : 3) * (20 + ImGui::GetStyle().ItemSpacing.x);
    if (ImGui::Selectable(glyph_text(kind_glyph(kind), i18n::tr(lang, kind_label_key(kind))).c_str(), false, 0,
                          ImVec2(std::max(free - buttons, 1.0f), 0)))
      st.part_selected = i;
    ImGui::PopStyleColor();
    ImGui::PopFont();
    same_line_right(buttons - ImGui::GetStyle().ItemSpacing.x);
    if (i > 0) {
      const PartMode m = part.mode;
      if (widgets::icon_button("mode", widgets::utf8(mode_glyph(m)),
                               std::string(i18n::tr(lang, mode_key(m))) + " \xE2\x80\x94 " +
                                   std::string(i18n::tr(lang, "mask.mode.tip")),
                               false, true, 20))
        part.mode = next_mode(m);
      ImGui::SameLine();
    }
    if (widgets::icon_button("invert", widgets::utf8(GLYPH_INVERT),
                             i18n::tr(lang, kind == rawmask::KIND_LINEAR ? "mask.part.invert.linear" : "mask.part.invert"),
                             part.invert, true, 20))
      part.invert = !part.invert;
    ImGui::SameLine();
    // Disabled for the last remaining part, so a mask cannot be emptied from here.
    if (widgets::icon_button("delete", widgets::utf8(GLYPH_DELETE), i18n::tr(lang, "mask.part.delete"), false,
                             parts.size() > 1, 20))
      remove = i;
    ImGui::PopID();
  }
  if (remove) {
    parts.erase(parts.begin() + static_cast<std::ptrdiff_t>(*remove));
    // Keeps the index inside the shorter list, as it is used below without another check: with
    // three parts and index 2, removing one gives 1.
    st.part_selected = parts.empty() ? 0 : std::min(st.part_selected, parts.size() - 1);
  }
  add_part_menus(lang, st);
  const bool selected_brush =
      !parts.empty() && rawmask::kind_of(parts[st.part_selected].shape) == rawmask::KIND_BRUSH;
  // A brush being drawn while a brush part is selected is left out, because that part's controls
  // further down show the brush sliders already and they would appear twice.
  if (st.drawing != MASK_NONE && st.drawing_mode != MASK_NONE && !(selected_brush && st.drawing == rawmask::KIND_BRUSH)) {
    widgets::hint_label(i18n::tr(lang, drawing_key(st.drawing)));
    if (st.drawing == rawmask::KIND_BRUSH) mask_brush_section(lang, st.brush, longer);
  }
  if (!parts.empty()) {
    rawmask::Part& cur = parts[st.part_selected];
    if (rawmask::kind_of(cur.shape) == rawmask::KIND_RADIAL) {
      widgets::TypedSliderSpec spec;
      spec.min = 0;
      spec.max = 1;
      spec.default_value = 0.5f;
      spec.decimals = 2;
      spec.format = [](float v) { return std::to_string(static_cast<int>(std::lround(v * 100))) + " %"; };
      spec.tooltip = i18n::tr(lang, "mask.feather.tip");
      // The slider gets a copy, and the feather is written only on a change: limited to 0..1, or
      // 0.5 when the value is not finite.
      float f = cur.shape.radial.feather;
      if (widgets::typed_slider(i18n::tr(lang, "mask.feather"), f, spec).changed)
        cur.shape.radial.feather = std::isfinite(f) ? std::clamp(f, 0.0f, 1.0f) : 0.5f;
    } else if (rawmask::kind_of(cur.shape) == rawmask::KIND_BRUSH) {
      brush_part_controls(lang, st, effective_mode(parts, st.part_selected), longer);
    }
  }
  ImGui::PopID();
}

}  // namespace maskui
