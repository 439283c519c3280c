/*
 * Draws a slider with a number box beside it and edits one float through either. fraction_of turns
 * the value into a place on the track and value_at turns a place back into a value, so the drag,
 * fill, knob and ticks share one mapping. The box is a button until clicked, then a text field
 * whose text lives in the typings map between frames; an entry there is what marks the field as
 * being typed in. A drag changes the value at once, typing only when the entry ends.
 */
#include "kit/bar_field.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <utility>

#include "base/numeric.h"
#include "kit/knob_drag.h"
#include "kit/widgets.h"

namespace widgets {

namespace {

constexpr ImU32 TRACK = IM_COL32(71, 71, 71, 255);
constexpr ImU32 FILL = IM_COL32(156, 156, 156, 255);
constexpr ImU32 TICK = IM_COL32(132, 132, 132, 255);
constexpr ImU32 KNOB = IM_COL32(208, 208, 208, 255);
constexpr ImU32 KNOB_OUTLINE = IM_COL32(0, 0, 0, 90);
constexpr ImU32 BOX_FILL = IM_COL32(35, 35, 35, 255);
constexpr ImU32 BOX_STROKE = IM_COL32(72, 72, 72, 255);
constexpr float INSET = 6.0f;

// A whole number a display can show: NaN as 0, the rest saturated.
int32_t shown_integer(double v) { return sat_i32(std::round(v)); }

// A logarithmic spec falls back to the linear mapping when min is not above zero or the range is
// empty, since the logarithm needs a positive start and the division a range that is not zero.
bool log_mapping(const BarFieldSpec& s) { return s.logarithmic && s.min > 0.0f && s.min < s.max; }

// Gives the place on the track from 0 to 1. For 1 to 100, the value 10 sits at 0.5 on a
// logarithmic track and at 9 / 99, about 0.09, on a linear one.
float fraction_of(const BarFieldSpec& s, float v) {
  if (std::isnan(v)) return 0.0f;
  float t;
  if (log_mapping(s)) {
    const float lo = std::log(s.min), hi = std::log(s.max);
    // Raising v to min keeps zero and negative values out of the logarithm.
    t = (std::log(std::max(v, s.min)) - lo) / (hi - lo);
  } else {
    // A range given backwards works too: min 10, max 0 and v 8 give 0.2.
    t = s.max == s.min ? 0.0f : (v - s.min) / (s.max - s.min);
  }
  // NaN is replaced before the clamp, which would let it through.
  return std::clamp(std::isnan(t) ? 0.0f : t, 0.0f, 1.0f);
}

// The inverse of fraction_of inside the range: 0.5 on a logarithmic track from 1 to 100 gives 10.
float value_at(const BarFieldSpec& s, float t) {
  if (log_mapping(s)) return std::exp(std::log(s.min) + t * (std::log(s.max) - std::log(s.min)));
  return s.min + t * (s.max - s.min);
}

// The text being typed into a field, per interface context and control.
struct Typing {
  std::string text;
  bool first_frame = true;
};
// The context is part of the key, so the same control in two interface contexts has two separate
// edits.
std::map<std::pair<const ImGuiContext*, ImGuiID>, Typing>& typings() {
  static std::map<std::pair<const ImGuiContext*, ImGuiID>, Typing> all;
  return all;
}

}  // namespace

std::string size_text(float v) { return std::to_string(shown_integer(v)) + " px"; }
// The value is a fraction: 0.25 is shown as 25 %.
std::string percent_text(float v) { return std::to_string(shown_integer(double(v) * 100.0)) + " %"; }
std::string plain_text(float v) { return std::to_string(shown_integer(v)); }

BarFieldResponse bar_field(std::string_view label, float& value, const BarFieldSpec& spec) {
  BarFieldResponse out;
  // Kept so that the end can tell whether a drag or a typed entry changed the value.
  const float entry = value;
  const float width = std::max(spec.width, 12.0f);
  ImGui::PushID(label.data(), label.data() + label.size());
  const ImVec2 p = ImGui::GetCursorScreenPos();
  ImGui::InvisibleButton("##bar", ImVec2(width, 22.0f));
  out.hovered = ImGui::IsItemHovered();
  out.active = ImGui::IsItemActive();
  const ImGuiID bar_id = ImGui::GetItemID();
  ImGuiStorage* st = ImGui::GetStateStorage();
  const float x_left = p.x + INSET, x_right = p.x + width - INSET;
  // The knob's place before this frame's drag, which the grab is measured against.
  const float knob_x = x_left + fraction_of(spec, value) * (x_right - x_left);
  const ImGuiIO& io = ImGui::GetIO();
  if (ImGui::IsItemActivated()) grab_knob(st, bar_id, io.MousePos.x, knob_x);
  // Holding the button without moving sideways writes nothing after the press.
  if (out.active && (ImGui::IsItemActivated() || io.MouseDelta.x != 0.0f)) {
    const float x = dragged_knob_x(st, bar_id, knob_x, x_left, x_right);
    const float t = std::clamp((x - x_left) / (x_right - x_left), 0.0f, 1.0f);
    // A press on the knob itself, not yet moved, leaves the value as it is.
    if (!(ImGui::IsItemActivated() && grabbed_on_knob(st, bar_id))) value = value_at(spec, t);
  }
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const float yc = p.y + 11.0f;
  // Worked out again from the value the drag may just have set, so the drawn knob does not lag a
  // frame behind.
  const float kx = x_left + fraction_of(spec, value) * (x_right - x_left);
  dl->AddRectFilled(ImVec2(x_left, yc - 2), ImVec2(x_right, yc + 2), TRACK, 2.0f);
  dl->AddRectFilled(ImVec2(x_left, yc - 2), ImVec2(kx, yc + 2), FILL, 2.0f);
  if (log_mapping(spec)) {
    // Ticks stand at the powers of ten strictly between the ends: 1 to 5000 gets 10, 100 and 1000.
    for (int k = static_cast<int>(std::floor(std::log10(spec.min))) + 1; std::pow(10.0f, float(k)) < spec.max; ++k) {
      const float tx = x_left + fraction_of(spec, std::pow(10.0f, float(k))) * (x_right - x_left);
      dl->AddLine(ImVec2(tx, yc + 5), ImVec2(tx, yc + 8), TICK);
    }
  }
  const bool lit = out.hovered || out.active;
  dl->AddCircleFilled(ImVec2(kx, yc), lit ? 6.5f : 6.0f, lit ? IM_COL32_WHITE : KNOB);
  dl->AddCircle(ImVec2(kx, yc), 6.0f, KNOB_OUTLINE, 0, 1.0f);
  if (out.hovered && !spec.tooltip.empty()) {
    widgets::begin_tooltip();
    ImGui::TextUnformatted(spec.tooltip.data(), spec.tooltip.data() + spec.tooltip.size());
    widgets::end_tooltip();
  }
  ImGui::PopID();

  // The value box, keyed by the parent area and the label so that equal labels share one edit.
  ImGui::SameLine(0.0f, 4.0f);
  const ImGuiID edit_id = ImGui::GetID(("bar-field/" + std::string(label)).c_str());
  auto& all = typings();
  const auto key = std::make_pair(static_cast<const ImGuiContext*>(ImGui::GetCurrentContext()), edit_id);
  auto it = all.find(key);
  ImGui::PushID(label.data(), label.data() + label.size());
  ImFont* f = font(12.5f);
  if (it == all.end()) {
    const std::string shown = spec.format ? spec.format(value) : plain_text(value);
    const ImVec2 ts = f->CalcTextSizeA(12.5f, FLT_MAX, 0.0f, shown.c_str());
    const ImVec2 box(std::max(58.0f, ts.x + 12.0f), 20.0f);
    const ImVec2 b = ImGui::GetCursorScreenPos();
    const float dy = 1.0f;  // centred on the 22 px track row
    ImGui::SetCursorScreenPos(ImVec2(b.x, b.y + dy));
    if (ImGui::InvisibleButton("##value", box)) {
      const double shown_value = spec.percent ? double(value) * 100.0 : double(value);
      // The edit starts from the rounded number, so 0.256 as a percentage starts as 26. The text
      // field appears on the next frame, because the lookup above was made before this entry
      // existed.
      all[key] = Typing{std::to_string(shown_integer(shown_value)), true};
    }
    if (ImGui::IsItemHovered()) ImGui::SetMouseCursor(ImGuiMouseCursor_TextInput);
    const ImVec2 q(b.x, b.y + dy);
    dl->AddRectFilled(q, ImVec2(q.x + box.x, q.y + box.y), BOX_FILL, 5.0f);
    dl->AddRect(q, ImVec2(q.x + box.x, q.y + box.y), BOX_STROKE, 5.0f);
    dl->AddText(f, 12.5f, ImVec2(q.x + (box.x - ts.x) * 0.5f, q.y + (box.y - ts.y) * 0.5f), LIGHT, shown.c_str());
  } else {
    Typing& t = it->second;
    char buf[64];
    // InputText edits a plain buffer, so the kept text is copied in and back out each frame, cut
    // to 63 bytes.
    std::snprintf(buf, sizeof buf, "%s", t.text.c_str());
    ImGui::PushFont(f);
    ImGui::SetNextItemWidth(50.0f);
    if (t.first_frame) ImGui::SetKeyboardFocusHere();
    ImGui::InputText("##typing", buf, sizeof buf, ImGuiInputTextFlags_AutoSelectAll);
    ImGui::PopFont();
    t.text = buf;
    const bool enter = ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter)) ||
                       ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_KeyPadEnter));
    const bool escape = ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape));
    // Tab ends the entry too: with no other typed field to move to, the toolkit would keep this one.
    const bool tab = ImGui::IsItemActive() && ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Tab));
    // The field may not be active yet on the frame that asks for the focus; without the
    // first_frame test the entry could end as soon as it began.
    const bool lost = !t.first_frame && (!ImGui::IsItemActive() || tab);
    if (!t.first_frame && (enter || lost)) {
      // Escape can also take the focus away and arrive here as lost; the test makes it drop the
      // text instead of applying it.
      if (!escape)
        if (auto v = parse_number_text(t.text)) {
          // Typing 50 into a percent field gives 0.5. The bounds are put in order first, because
          // std::clamp needs the lower one first; text that does not parse leaves the value alone.
          float n = spec.percent ? *v / 100.0f : *v;
          value = std::clamp(n, std::min(spec.min, spec.max), std::max(spec.min, spec.max));
        }
      all.erase(it);
    } else if (escape && !t.first_frame) {
      // Escape in a field that is still active closes it with the value untouched.
      all.erase(it);
    } else {
      t.first_frame = false;
    }
  }
  ImGui::PopID();
  // NaN compares unequal to itself: a value that was no number and still is has not changed.
  out.changed = !(value == entry || (std::isnan(value) && std::isnan(entry)));
  return out;
}

}  // namespace widgets
