/*
 * Runs one slider per call in immediate mode: the caller owns the value, and the call reads input,
 * changes the value and then draws it. Two inverse mappings, value to track fraction and back,
 * place the knob and read the pointer. Typing is a mode kept between frames in a map: a press on
 * the value text adds an entry, the next frame shows a text field for it, and Enter, Escape, Tab,
 * a press elsewhere or lost focus removes it. The response compares the value at entry and at
 * return, so every way of changing it is reported alike.
 */
#include "kit/typed_slider.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <map>
#include <utility>

#include "kit/hue_colour.h"
#include "kit/knob_drag.h"
#include "kit/widgets.h"

namespace widgets {

namespace {

constexpr ImU32 TRACK = IM_COL32(58, 58, 58, 255);
constexpr ImU32 KNOB = IM_COL32(208, 208, 208, 255);
constexpr float INSET = 6.0f;
constexpr float HEIGHT = 36.0f;
constexpr float LABEL_ROW = 16.0f;  // presses above this line do not move the value
constexpr float TEXT_SIZE = 12.5f;

// A range that reaches zero or below, or is not ascending, falls back to the linear mapping,
// because the logarithm of max / min would have no use there.
bool log_mapping(const TypedSliderSpec& s) { return s.logarithmic && s.min > 0.0f && s.min < s.max; }

// Where v lies on the track, from 0 to 1. On a logarithmic range of 1 to 100 a value of 10 gives
// log 10 / log 100 = 0.5. With min equal to max the division gives NaN or infinity, which becomes
// 0, so the knob rests at the left end.
float fraction_of(const TypedSliderSpec& s, float v) {
  float t;
  if (log_mapping(s)) t = std::log(std::max(v, s.min) / s.min) / std::log(s.max / s.min);
  else t = (v - s.min) / (s.max - s.min);
  return std::isfinite(t) ? std::clamp(t, 0.0f, 1.0f) : 0.0f;
}

float wrap_degrees(float h) {
  // fmod keeps the sign of its input: -30 stays -30 and becomes 330 after the addition.
  const float w = std::fmod(h, 360.0f);
  return w < 0.0f ? w + 360.0f : w;
}

// The hue track: 72 segments coloured by their middle hue, those outside the band around the value faded, and
// a line at each edge of the band.
void hue_track(ImDrawList* dl, const TypedSliderSpec& s, float value, float x_left, float x_right, float yc) {
  constexpr int SEGMENTS = 72;
  const float band = *s.hue_band;
  for (int i = 1; i <= SEGMENTS; ++i) {
    const float f0 = static_cast<float>(i - 1) / SEGMENTS, f1 = static_cast<float>(i) / SEGMENTS;
    const float h = s.min + (static_cast<float>(i) - 0.5f) / SEGMENTS * (s.max - s.min);
    // The distance is taken the shorter way round the circle: hue 350 against value 10 wraps to
    // 340, and the smaller of 340 and 20 is 20, which lies inside a band of 60.
    const float d = wrap_degrees(h - value);
    const std::array<uint8_t, 4> rgba = oklch_hue_color(h);
    ImU32 c = IM_COL32(rgba[0], rgba[1], rgba[2], rgba[3]);
    // Only the alpha byte is replaced, so a faded segment keeps its hue.
    if (std::min(d, 360.0f - d) > band / 2.0f) c = (c & ~IM_COL32_A_MASK) | (IM_COL32(0, 0, 0, 71) & IM_COL32_A_MASK);
    // The extra half point makes neighbouring segments overlap, which avoids gaps between them.
    dl->AddRectFilled(ImVec2(x_left + f0 * (x_right - x_left), yc - 3.0f),
                      ImVec2(x_left + f1 * (x_right - x_left) + 0.5f, yc + 3.0f), c);
  }
  for (const float edge : {wrap_degrees(value - band / 2.0f), wrap_degrees(value + band / 2.0f)}) {
    const float x = x_left + fraction_of(s, edge) * (x_right - x_left);
    dl->AddLine(ImVec2(x, yc - 5.0f), ImVec2(x, yc + 5.0f), LIGHT, 1.5f);
  }
}

float value_at(const TypedSliderSpec& s, float t) {
  if (log_mapping(s)) return s.min * std::pow(s.max / s.min, t);
  return s.min + t * (s.max - s.min);
}

// NaN counts as equal to NaN; with == alone, a NaN value would be reported as changed on every
// frame.
bool same(float a, float b) { return a == b || (std::isnan(a) && std::isnan(b)); }

// An entry exists exactly while its slider is in typing mode. first_frame is true until the field
// has been submitted once, since the field need not hold the focus yet by then.
struct Typing {
  std::string text;
  bool first_frame = true;
};
// The context is part of the key because equal IDs can occur in two interface contexts.
std::map<std::pair<const ImGuiContext*, ImGuiID>, Typing>& typings() {
  static std::map<std::pair<const ImGuiContext*, ImGuiID>, Typing> all;
  return all;
}

bool key_pressed(ImGuiKey k) { return ImGui::IsKeyPressed(ImGui::GetKeyIndex(k)); }

}  // namespace

// For 12.34 and one decimal the step is 0.1, the quotient 123.4 rounds to 123, and the result is
// 12.3. A NaN or infinite input comes back unchanged.
float round_to_decimals(float v, int decimals) {
  const double step = std::pow(10.0, -std::clamp(decimals, 0, 9));
  const double r = std::round(double(v) / step) * step;
  return std::isfinite(r) ? static_cast<float>(r) : v;
}

TypedSliderResponse typed_slider(std::string_view label, float& value, const TypedSliderSpec& spec) {
  TypedSliderResponse out;
  const float entry = value;
  const ImGuiIO& io = ImGui::GetIO();
  const std::string label_text(label);
  // Taken before PushID, so it depends on the parent's ID stack and the label, and stays the same
  // from frame to frame.
  const ImGuiID edit_id = ImGui::GetID(("typed-slider/" + label_text).c_str());
  auto& all = typings();
  const auto edit_key = std::make_pair(static_cast<const ImGuiContext*>(ImGui::GetCurrentContext()), edit_id);

  const float width = std::max(ImGui::GetContentRegionAvail().x, 2.0f * INSET + 1.0f);
  const ImVec2 p0 = ImGui::GetCursorScreenPos();
  const ImVec2 p1(p0.x + width, p0.y + HEIGHT);
  const float x_left = p0.x + INSET, x_right = p1.x - INSET;
  ImFont* f = font(TEXT_SIZE);
  const std::string shown = spec.format ? spec.format(value) : std::to_string(value);
  const float text_w = f->CalcTextSizeA(TEXT_SIZE, FLT_MAX, 0.0f, shown.c_str()).x;
  // The clickable box is at least 40 points wide, so a short text such as "0" is still easy to
  // hit.
  const ImVec2 box0(p1.x - std::max(text_w, 40.0f) - 6.0f, p0.y), box1(p1.x + 2.0f, p0.y + LABEL_ROW);
  const auto in_box = [&](ImVec2 m) { return m.x >= box0.x && m.x <= box1.x && m.y >= box0.y && m.y <= box1.y; };

  ImGui::PushID(label.data(), label.data() + label.size());
  // While typing, the text field is submitted before the slider so that it, not the slider, takes the pointer.
  auto typing = spec.parser ? all.find(edit_key) : all.end();
  if (spec.parser && typing != all.end()) {
    Typing& t = typing->second;
    // The field works on a copy of at most 63 bytes, which is stored back after each frame.
    char buf[64];
    std::snprintf(buf, sizeof buf, "%s", t.text.c_str());
    ImGui::SetCursorScreenPos(ImVec2(box0.x - 4.0f, box0.y - 1.0f));
    ImGui::PushFont(f);
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(2.0f, 1.0f));
    ImGui::SetNextItemWidth(box1.x - box0.x + 8.0f);
    if (t.first_frame) ImGui::SetKeyboardFocusHere();
    ImGui::InputText("##typed", buf, sizeof buf, ImGuiInputTextFlags_AutoSelectAll);
    ImGui::PopStyleVar();
    ImGui::PopFont();
    t.text = buf;
    const bool focused = ImGui::IsItemActive();
    const bool over_field = ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem);
    const bool enter = key_pressed(ImGuiKey_Enter) || key_pressed(ImGuiKey_KeyPadEnter);
    const bool escape = key_pressed(ImGuiKey_Escape);
    const bool pressed_elsewhere = !t.first_frame && !over_field &&
                                   (ImGui::IsMouseClicked(0) || ImGui::IsMouseClicked(1) || ImGui::IsMouseClicked(2));
    // Tab ends the entry too: with no other typed field to move to, the toolkit would keep this one.
    const bool lost = !t.first_frame && (!focused || key_pressed(ImGuiKey_Tab));
    // On the first frame a missing focus does not end the entry, but Enter already counts.
    const bool commit = lost || (enter && (focused || t.first_frame)) || pressed_elsewhere;
    if (commit) {
      // Escape can also make the field inactive, which arrives here as lost focus; the typed text
      // is then dropped. A text the parser refuses leaves the value alone too. The bounds are
      // sorted because clamp needs them in order and the range may run downwards.
      if (!escape)
        if (auto v = spec.parser(t.text))
          value = std::clamp(*v, std::min(spec.min, spec.max), std::max(spec.min, spec.max));
      all.erase(typing);
      typing = all.end();
    } else if (escape && focused) {
      all.erase(typing);
      typing = all.end();
    } else {
      t.first_frame = false;
    }
    ImGui::SetCursorScreenPos(p0);
  }
  // Looked up again because the block above may just have ended the entry.
  const bool typing_now = spec.parser && all.count(edit_key);

  ImGui::InvisibleButton("##typed-slider", ImVec2(width, HEIGHT));
  const ImGuiID id = ImGui::GetItemID();
  out.hovered = ImGui::IsItemHovered();
  out.active = ImGui::IsItemActive();
  out.drag_started = ImGui::IsItemActivated();
  out.drag_stopped = ImGui::IsItemDeactivated();
  ImGuiStorage* st = ImGui::GetStateStorage();
  const ImGuiID on_track_key = id + 4;  // after the knob's three slots
  // Must be computed before the value changes, as the grab and the drag both start from where the
  // knob was drawn.
  const float knob_before = x_left + fraction_of(spec, value) * (x_right - x_left);

  if (out.hovered && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) {
    value = spec.default_value;
  } else {
    if (out.drag_started) {
      grab_knob(st, id, io.MousePos.x, knob_before);
      // Decided once per press from where it began, so a drag that starts in the label row never
      // moves the value, even if it goes down to the track.
      st->SetBool(on_track_key, io.MouseClickedPos[0].y - p0.y >= LABEL_ROW);
      if (spec.parser && !typing_now && in_box(io.MouseClickedPos[0])) {
        // The field starts with the plain number, not the formatted text with its units, and
        // appears on the next frame.
        char buf[64];
        std::snprintf(buf, sizeof buf, "%.*f", std::clamp(spec.decimals, 0, 9), double(value));
        all[edit_key] = Typing{buf, true};
      }
    }
    // A held pointer that does not move sideways leaves the value alone.
    if (out.active && st->GetBool(on_track_key) && (out.drag_started || io.MouseDelta.x != 0.0f)) {
      const float x = dragged_knob_x(st, id, knob_before, x_left, x_right);
      // A press on the knob itself, not yet moved, leaves the value as it is.
      if (!(out.drag_started && grabbed_on_knob(st, id))) {
        const float t = std::clamp((x - x_left) / (x_right - x_left), 0.0f, 1.0f);
        const float v = round_to_decimals(value_at(spec, t), spec.decimals);
        if (!same(v, value)) value = v;
      }
    }
    // The arrow keys step the slider under the pointer by its smallest step, repeating while held; the text
    // field takes them while a number is typed.
    if (out.hovered && !out.active && !typing_now && !ImGui::GetIO().WantTextInput) {
      const int dir = (key_pressed(ImGuiKey_RightArrow) ? 1 : 0) - (key_pressed(ImGuiKey_LeftArrow) ? 1 : 0);
      if (dir != 0 && std::isfinite(value)) {
        // Two decimals give a step of 0.01, so the right arrow takes 0.5 to 0.51.
        const float step = std::pow(10.0f, -static_cast<float>(std::clamp(spec.decimals, 0, 6)));
        const float v = std::clamp(round_to_decimals(value + static_cast<float>(dir) * step, spec.decimals),
                                   std::min(spec.min, spec.max), std::max(spec.min, spec.max));
        if (!same(v, value)) value = v;
      }
    }
  }
  if (spec.parser && !typing_now && ImGui::IsMouseHoveringRect(box0, box1))
    ImGui::SetMouseCursor(ImGuiMouseCursor_TextInput);
  // Under the slider, so that its hint never hides the track and value it tells about.
  if (out.hovered && !out.active && !spec.tooltip.empty()) widgets::tooltip_below(spec.tooltip);

  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->PushClipRect(ImVec2(p0.x - 2, p0.y - 2), ImVec2(p1.x + 2, p1.y + 2), true);
  dl->AddText(f, TEXT_SIZE, ImVec2(p0.x, p0.y + 2), LIGHT, label_text.c_str());
  const bool at_default = value == spec.default_value;
  if (!typing_now) {
    // Formatted again because the input above may have changed the value since the first text was
    // measured.
    const std::string now = spec.format ? spec.format(value) : std::to_string(value);
    const float w = f->CalcTextSizeA(TEXT_SIZE, FLT_MAX, 0.0f, now.c_str()).x;
    dl->AddText(f, TEXT_SIZE, ImVec2(p1.x - w, p0.y + 2), at_default ? HINT : ACCENT, now.c_str());
  }
  const float yc = p0.y + 28.0f;
  const float xd = x_left + fraction_of(spec, spec.default_value) * (x_right - x_left);
  const float xk = x_left + fraction_of(spec, value) * (x_right - x_left);
  if (spec.hue_band) {
    hue_track(dl, spec, value, x_left, x_right, yc);
  } else {
    dl->AddRectFilled(ImVec2(x_left, yc - 1.5f), ImVec2(x_right, yc + 1.5f), TRACK, 2.0f);
    dl->AddLine(ImVec2(xd, yc - 4.0f), ImVec2(xd, yc + 4.0f), DIM, 1.0f);
    if (!at_default)
      dl->AddRectFilled(ImVec2(std::min(xd, xk), yc - 1.5f), ImVec2(std::max(xd, xk), yc + 1.5f), ACCENT, 2.0f);
  }
  const ImU32 knob = out.active ? ACCENT : out.hovered ? IM_COL32_WHITE : KNOB;
  dl->AddCircleFilled(ImVec2(xk, yc), out.hovered || out.active ? 6.0f : 5.0f, knob);
  dl->PopClipRect();
  ImGui::PopID();
  out.changed = !same(value, entry);
  return out;
}

}  // namespace widgets
