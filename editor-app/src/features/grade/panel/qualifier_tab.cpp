/*
 * Draws the qualifier tab in two columns: picking, matte, on, invert and reset controls at the
 * left, the hue, saturation and luminance bars with a softness slider at the right. The controls
 * edit the grade's Qualifier in place, frame by frame. A bar's path is the same for all three:
 * bar_item reads the mouse, the press and drag functions of qualifier_bars.h turn that into a new
 * range, keep_grab stores the grabbed part for the next frame, and draw_bar paints the result. A
 * bar that reports a change also switches the qualifier on.
 */
#include "features/grade/panel/qualifier_tab.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "adjust/grade.h"
#include "host/feature.h"
#include "host/services/commands/commands_service.h"
#include "host/services/documents/document_ops.h"
#include "features/grade/windows/grade_windows.h"
#include "host/open_document.h"
#include "kit/frame_helpers.h"
#include "kit/i18n.h"
#include "kit/widgets.h"
#include "features/grade/panel/grade_colours.h"
#include "features/grade/panel/grade_sliders.h"
#include "features/grade/panel/qualifier_bars.h"
#include "features/grade/panel/qualifier_value_label.h"

namespace {

// SEGMENTS is the number of colour steps painted, BINS the finer grid for the shading. The shaded
// runs must be asked for with the same BINS that draw_bar divides by, or the dark areas would not
// meet the handles.
constexpr int SEGMENTS = 120, BINS = 240;

// The painted area in screen pixels, narrower than the item that takes the mouse.
struct Bar {
  float x0, width, top, bottom;
  // Clamped, so a pointer dragged past either end still gives 0 or 1.
  float fraction(float x) const { return std::clamp((x - x0) / width, 0.0f, 1.0f); }
};

void draw_bar(const Bar& b, const auto& colour_at, const std::vector<std::pair<int, int>>& shaded,
              std::optional<std::pair<float, float>> edges) {
  ImDrawList* dl = ImGui::GetWindowDrawList();
  for (int i = 0; i < SEGMENTS; ++i) {
    const float x = b.x0 + b.width * static_cast<float>(i) / SEGMENTS;
    // Each step takes the colour at its middle: step 0 of 120 samples 0.5 / 120, about 0.004.
    dl->AddRectFilled(ImVec2(x, b.top), ImVec2(b.x0 + b.width * static_cast<float>(i + 1) / SEGMENTS, b.bottom),
                      colour_at((static_cast<float>(i) + 0.5f) / SEGMENTS));
  }
  // A run includes its last bin, hence the + 1: the run [0, 59] darkens 0 to 60 / 240, the first
  // quarter of the bar.
  for (const auto& [first, last] : shaded)
    dl->AddRectFilled(ImVec2(b.x0 + b.width * static_cast<float>(first) / BINS, b.top),
                      ImVec2(b.x0 + b.width * static_cast<float>(last + 1) / BINS, b.bottom), IM_COL32(0, 0, 0, 170));
  // The hue bar has no edges while every hue is selected and then shows no handles.
  if (!edges) return;
  for (float t : {edges->first, edges->second}) {
    const float x = b.x0 + t * b.width;
    dl->AddRectFilled(ImVec2(x - 2.5f, b.top - 3.0f), ImVec2(x + 2.5f, b.bottom + 3.0f), IM_COL32(0, 0, 0, 160), 2.0f);
    dl->AddRectFilled(ImVec2(x - 1.5f, b.top - 2.0f), ImVec2(x + 1.5f, b.bottom + 2.0f), IM_COL32_WHITE, 1.0f);
  }
}

// Allocates a bar at the full width; its grab mode lives in the toolkit's memory while a drag lasts.
struct BarInput {
  Bar bar;
  bool double_clicked = false, started = false, active = false;
  ImGuiID mode_id = 0;
};

// Leaves a clip rectangle pushed on the window's draw list, which the caller must pop after
// drawing the bar.
BarInput bar_item(const char* id) {
  BarInput in;
  const ImVec2 p0 = ImGui::GetCursorScreenPos();
  const float w = ImGui::GetContentRegionAvail().x;
  ImGui::PushID("range-grab");
  ImGui::InvisibleButton(id, ImVec2(w, 18.0f));
  // The stored grab has an ID of its own, built from the bar's id, so the bars do not share one
  // grab.
  in.mode_id = ImGui::GetID((std::string(id) + "-mode").c_str());
  ImGui::PopID();
  const bool hovered = ImGui::IsItemHovered();
  in.double_clicked = hovered && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left);
  // The second press of a double click activates the item as well; leaving it out keeps a reset
  // from also starting a drag.
  in.started = ImGui::IsItemActivated() && !in.double_clicked;
  in.active = ImGui::IsItemActive();
  if (hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeEW);
  // Inset by 4 px at each side, so a handle at 0 or 1, which reaches 2.5 px past its place, stays
  // within the item.
  const float x0 = p0.x + 4.0f;
  in.bar = {x0, p0.x + w - 4.0f - x0, p0.y + 2.0f, p0.y + 16.0f};
  // The handles stand 3 px above and below the bar and so pass the item's lower edge; the clip
  // leaves 4 px around the item for them.
  ImGui::GetWindowDrawList()->PushClipRect(ImVec2(p0.x - 4, p0.y - 4), ImVec2(p0.x + w + 4, p0.y + 22), true);
  return in;
}

// The stored grab of a drag (none while no drag holds it).
std::optional<BarGrab> grab_of(const BarInput& in) {
  // Stored as grab + 1, because 0 is what the storage gives for an unset key: Low is kept as 1,
  // Whole as 3.
  const int v = ImGui::GetStateStorage()->GetInt(in.mode_id, 0);
  if (v <= 0 || v > 3) return std::nullopt;
  return static_cast<BarGrab>(v - 1);
}
void keep_grab(const BarInput& in, std::optional<BarGrab> g) {
  // Written on each frame the bar is drawn, so releasing the button clears the grab.
  ImGui::GetStateStorage()->SetInt(in.mode_id, g && in.active ? static_cast<int>(*g) + 1 : 0);
}

// The hue bar; true when it changed the range.
bool hue_bar(Qualifier& q) {
  const BarInput in = bar_item("qual-hue");
  // Compared at the end, so a press that makes a new range counts as a change even without a drag.
  const Qualifier before = q;
  const ImGuiIO& io = ImGui::GetIO();
  std::optional<BarGrab> grab = grab_of(in);
  if (in.double_clicked) {
    // A half width of 180 degrees covers the whole circle; the centre hue is kept. Dropping the
    // grab keeps the button, still held, from dragging the reset range.
    q.hue_width = 180.0f;
    grab.reset();
  } else if (in.started) {
    // Uses the place where the button went down, since the pointer may have moved on within the
    // same frame.
    grab = hue_press(q, in.bar.fraction(io.MouseClickedPos[0].x), in.bar.width);
  } else if (in.active && grab && io.MouseDelta.x != 0.0f) {
    hue_drag(q, *grab, in.bar.fraction(io.MousePos.x), io.MouseDelta.x / in.bar.width);
  }
  keep_grab(in, grab);
  // Drawn after the edit, so the shading and handles show the new range in the same frame.
  draw_bar(in.bar, [&](float t) { return oklch_colour(0.7f, 0.13f, 360.0f * t); }, hue_shaded_runs(q, BINS),
           hue_edges(q));
  ImGui::GetWindowDrawList()->PopClipRect();
  return q.hue != before.hue || q.hue_width != before.hue_width;
}

// Takes the same steps as hue_bar for a low and high pair in 0..1. Here the handles stay visible
// at the full range too, and a double click restores that range.
bool range_bar(const char* id, std::array<float, 2>& range, const auto& colour_at) {
  const BarInput in = bar_item(id);
  const std::array<float, 2> before = range;
  const ImGuiIO& io = ImGui::GetIO();
  std::optional<BarGrab> grab = grab_of(in);
  if (in.double_clicked) {
    range = {0.0f, 1.0f};
    grab.reset();
  } else if (in.started) {
    grab = range_press(range[0], range[1], in.bar.fraction(io.MouseClickedPos[0].x), in.bar.width);
  } else if (in.active && grab && io.MouseDelta.x != 0.0f) {
    range_drag(range, *grab, in.bar.fraction(io.MousePos.x), io.MouseDelta.x / in.bar.width);
  }
  keep_grab(in, grab);
  draw_bar(in.bar, colour_at, range_shaded_runs(range[0], range[1], BINS), std::make_pair(range[0], range[1]));
  ImGui::GetWindowDrawList()->PopClipRect();
  return range != before;
}

std::string hue_text(uint8_t lang, const Qualifier& q) {
  if (q.hue_width >= 180.0f) return std::string(i18n::tr(lang, "grade.qual.all"));
  char buf[64];
  // The escapes are the UTF-8 bytes of the degree and plus-minus signs.
  std::snprintf(buf, sizeof buf, "%.0f\xC2\xB0 \xC2\xB1 %.0f\xC2\xB0", double(q.hue), double(q.hue_width));
  return buf;
}

std::string range_text(const std::array<float, 2>& r) {
  char buf[64];
  // Fractions are shown as percent: 0.25 and 0.8 read "25 – 80 %".
  std::snprintf(buf, sizeof buf, "%.0f \xE2\x80\x93 %.0f %%", double(r[0] * 100.0f), double(r[1] * 100.0f));
  return buf;
}

void header_row(uint8_t lang, const char* title_key, std::string value) {
  // Taken before the title is drawn, while the cursor is still at the start of the row.
  const float right = ImGui::GetCursorPosX() + ImGui::GetContentRegionAvail().x;
  widgets::text(i18n::tr(lang, title_key), ImGui::GetFontSize(), widgets::LIGHT);
  // Measured at the 11 px that qualifier_value_label draws with; a different size there would
  // break the right alignment.
  const float w = widgets::font(11.0f)->CalcTextSizeA(11.0f, 1e9f, 0.0f, value.c_str()).x;
  // The lower bound keeps a value wider than the row from starting left of it.
  ImGui::SameLine(std::max(ImGui::GetCursorPosX(), right - w));
  qualifier_value_label(std::move(value));
}

bool toggle_label(const std::string& text, bool selected, std::string_view tip) {
  const bool clicked = ImGui::Selectable(text.c_str(), selected);
  // A string_view need not end in a zero byte, so its length is passed along.
  if (ImGui::IsItemHovered() && !tip.empty()) widgets::set_tooltip("%.*s", int(tip.size()), tip.data());
  return clicked;
}

// False without a document or an active layer. Another layer's shown selection does not count
// either, as the ids must match.
bool matte_shown(const feature::Context& cx) {
  const OpenDocument* doc = cx.ops().active_document();
  const Layer* layer = doc ? doc->session.document.active_layer() : nullptr;
  return doc && layer && doc->session.document.shown_selection == layer->id;
}

void left_column(feature::Context& cx, Qualifier& q) {
  const uint8_t lang = cx.lang();
  feature::GradeWindows& windows = cx.state<feature::GradeWindows>();
  const std::string pick = widgets::utf8(0xE568) + "  " + std::string(i18n::tr(lang, "grade.qual.pick"));
  // The highlight is read from the window state and a click only runs the command; the flag is not
  // flipped here.
  if (toggle_label(pick, windows.qualifier_pick, i18n::tr(lang, "grade.qual.pick.tip")))
    cx.commands().execute(cx.window(), Command::GradeQualifier);
  widgets::hint_label(i18n::tr(lang, "grade.qual.pick.hint"));
  ImGui::Dummy(ImVec2(0, 6.0f));
  const std::string matte = widgets::utf8(0xE220) + "  " + std::string(i18n::tr(lang, "grade.qual.matte"));
  const std::string keys = widgets::command_shortcut_text(Command::GradeMatte);
  std::string matte_tip(i18n::tr(lang, "grade.qual.matte.tip"));
  if (!keys.empty()) matte_tip += "  (" + keys + ")";
  if (toggle_label(matte, matte_shown(cx), matte_tip)) cx.commands().execute(cx.window(), Command::GradeMatte);
  ImGui::Dummy(ImVec2(0, 4.0f));
  ImGui::Checkbox(std::string(i18n::tr(lang, "grade.qual.on")).c_str(), &q.on);
  if (ImGui::IsItemHovered()) widgets::set_tooltip("%s", std::string(i18n::tr(lang, "grade.qual.on.tip")).c_str());
  ImGui::Checkbox(std::string(i18n::tr(lang, "grade.qual.invert")).c_str(), &q.invert);
  if (ImGui::IsItemHovered()) widgets::set_tooltip("%s", std::string(i18n::tr(lang, "grade.qual.invert.tip")).c_str());
  ImGui::BeginDisabled(qualifier_is_default(q));
  // Replaces every field, the on switch included.
  if (ImGui::Button(std::string(i18n::tr(lang, "grade.qual.reset")).c_str())) q = Qualifier{};
  ImGui::EndDisabled();
}

}  // namespace

void grade_qualifier_tab(feature::Context& cx, Grade& g) {
  const uint8_t lang = cx.lang();
  Qualifier& q = g.qualifier;
  ImGui::BeginChild("##qual-left", ImVec2(230.0f, 0), false, ImGuiWindowFlags_NoScrollbar);
  left_column(cx, q);
  ImGui::EndChild();
  ImGui::SameLine(0.0f, 12.0f);
  ImGui::BeginChild("##qual-right", ImVec2(std::min(ImGui::GetContentRegionAvail().x, 560.0f), 0), false,
                    ImGuiWindowFlags_NoScrollbar);
  header_row(lang, "grade.qual.hue", hue_text(lang, q));
  bool ranged = hue_bar(q);
  ImGui::Dummy(ImVec2(0, 4.0f));
  header_row(lang, "grade.qual.sat", range_text(q.chroma));
  // Copied after the hue bar ran, so the saturation colours follow a hue drag in the same frame.
  const float hue = q.hue;
  // The right side of `|=` is evaluated in any case; with `||` a change on the hue bar would leave
  // this bar undrawn for that frame.
  ranged |= range_bar("qual-sat", q.chroma, [hue](float t) { return oklch_colour(0.7f, 0.24f * t, hue); });
  ImGui::Dummy(ImVec2(0, 4.0f));
  header_row(lang, "grade.qual.lum", range_text(q.lum));
  ranged |= range_bar("qual-lum", q.lum, [](float t) { return oklch_colour(t, 0.0f, 0.0f); });
  ImGui::Dummy(ImVec2(0, 2.0f));
  // The result is not added to `ranged`, so changing the softness alone leaves the on switch as it
  // is.
  grade_slider(lang, "grade.qual.soft", q.soft, 0, 1, 0.35f, 2, format_percent, "grade.qual.soft.tip");
  ImGui::EndChild();
  // Shaping a range switches the qualifier on.
  if (ranged) q.on = true;
}
