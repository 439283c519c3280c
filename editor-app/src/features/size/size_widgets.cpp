/*
 * Provides the number fields, unit list and answer buttons of the size dialogs. A number field is
 * normally a bar to drag; a click without a drag, or Tab from the field before, turns it into a
 * text box until the entry ends. What is being typed, the Tab hand-over and the last limited entry
 * live in function statics shared by all fields, so at most one field is in typing mode. Fields
 * must be drawn in the same order each frame for Tab to find the next one.
 */
#include "features/size/size_widgets.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <utility>

#include "kit/decimal_text.h"
#include "kit/frame_helpers.h"
#include "kit/i18n.h"
#include "kit/modal_host.h"
#include "kit/widgets.h"

namespace size_ui {

namespace {

constexpr float FIELD_WIDTH = 120.0f;

// The one field being typed in (only one can hold the keyboard) and its text.
struct Typing {
  // Zero while no field is being typed in.
  ImGuiID id = 0;
  bool focus_pending = false;
  char text[64] = {};
  char started[64] = {};  // the text shown when typing began: an entry left unedited changes nothing
  ImGuiID advance_from = 0;  // Tab left this field: the next field drawn after it takes the keyboard
  bool take_next = false;
  // The frame in which take_next was set; the hand-over is valid in that frame only.
  int take_frame = -1;
};
Typing& typing() {
  static Typing t;
  return t;
}

// The last entry that was beyond its field's largest value, until the next entry: the dialog says so.
std::optional<std::pair<std::string, double>>& clamped_entry() {
  static std::optional<std::pair<std::string, double>> c;
  return c;
}

}  // namespace

// Call it between BeginCombo and EndCombo, because CloseCurrentPopup acts on the popup being built
// at that moment.
void close_list_on_escape() {
  if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false)) ImGui::CloseCurrentPopup();
}

const char* unit_key(io::Unit unit) {
  switch (unit) {
    case io::Unit::Px: return "size.unit.px";
    case io::Unit::Percent: return "size.unit.percent";
    case io::Unit::Cm: return "size.unit.cm";
    case io::Unit::In: return "size.unit.in";
  }
  return "size.unit.px";
}

unsigned unit_decimals(io::Unit unit) {
  switch (unit) {
    case io::Unit::Px: return 0;
    case io::Unit::Percent: return 1;
    default: return 2;
  }
}

double unit_drag_speed(io::Unit unit) {
  switch (unit) {
    case io::Unit::Px: return 1.0;
    case io::Unit::Percent: return 0.5;
    default: return 0.05;
  }
}

std::string unit_value_text(double value, io::Unit unit, uint8_t language) {
  return format_decimal(language != 0, value, unit_decimals(unit));
}

// Gives nothing for text that is not a finite number, and otherwise the nearest value in range: 0
// typed where the minimum is 1 becomes 1.
std::optional<double> typed_value(std::string_view text, double min, double max) {
  const std::optional<double> v = io::parse_decimal_comma(text);
  if (!v || !std::isfinite(*v)) return std::nullopt;
  return std::clamp(*v, min, max);
}

bool unit_combo_box(const char* id, uint8_t language, io::Unit& unit) {
  bool changed = false;
  ImGui::SetNextItemWidth(FIELD_WIDTH);
  const std::string shown(i18n::tr(language, unit_key(unit)));
  if (ImGui::BeginCombo((std::string("##") + id).c_str(), shown.c_str())) {
    close_list_on_escape();
    for (io::Unit u : {io::Unit::Px, io::Unit::Percent, io::Unit::Cm, io::Unit::In}) {
      // Picking the unit already in force is not reported as a change.
      if (ImGui::Selectable(std::string(i18n::tr(language, unit_key(u))).c_str(), u == unit) && u != unit) {
        unit = u;
        changed = true;
      }
    }
    ImGui::EndCombo();
  }
  return changed;
}

// Returns true only in a frame where value really changed. The caller formats text, which is shown
// in the bar and becomes the starting text when typing begins.
bool decimal_field(const char* id, double& value, double min, double max, double speed, const std::string& text) {
  ImGui::PushID(id);
  const ImGuiID me = ImGui::GetID("##field");
  Typing& t = typing();
  bool changed = false;
  if (t.id == me) {
    // The focus is requested once. Asking again every frame would pull the keyboard back and the
    // entry could not end by a click elsewhere.
    if (t.focus_pending) {
      ImGui::SetKeyboardFocusHere();
      t.focus_pending = false;
    }
    ImGui::SetNextItemWidth(FIELD_WIDTH);
    ImGui::InputText("##typing", t.text, sizeof t.text, ImGuiInputTextFlags_AutoSelectAll);
    // Enter, a click elsewhere or Tab finish the entry; text that is no number leaves the value. Tab is seen
    // here because the toolkit has no other typed field to move to and would keep this one.
    const bool tab = ImGui::IsItemActive() && ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Tab));
    if (ImGui::IsItemDeactivated() || tab) {
      // The shown text has fewer digits than the value: 12.341 cm appears as 12.34, and Enter
      // without an edit would otherwise store the shorter number.
      if (std::strcmp(t.text, t.started) != 0) {
        const std::optional<double> v = typed_value(t.text, min, max);
        // The text is parsed a second time because typed_value has already limited its result.
        // With a maximum of 30000, typing 40000 stores 30000 and keeps "40000" for the note; an
        // edited entry within the range clears the note.
        if (const std::optional<double> raw = io::parse_decimal_comma(t.text); v && raw && *raw > max)
          clamped_entry() = std::make_pair(std::string(t.text), max);
        else
          clamped_entry().reset();
        if (v && *v != value) {
          value = *v;
          changed = true;
        }
      }
      // Ends typing, so the next frame draws the bar again. Shift+Tab ends the entry too but
      // passes the keyboard to no field.
      t.id = 0;
      if (tab && !ImGui::GetIO().KeyShift) t.advance_from = me;
      if (tab) ImGui::ClearActiveID();
    }
  } else {
    const ImGuiIO& io = ImGui::GetIO();
    const ImGuiStyle& style = ImGui::GetStyle();
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const ImVec2 size{FIELD_WIDTH, ImGui::GetFrameHeight()};
    const bool released = ImGui::InvisibleButton("##drag", size);
    const bool active = ImGui::IsItemActive(), hovered = ImGui::IsItemHovered();
    const float threshold = io.MouseDragThreshold;
    if (active && ImGui::IsMouseDragging(ImGuiMouseButton_Left, threshold) && io.MouseDelta.x != 0.0f) {
      // A drag adds the mouse movement times the speed, so 10 pixels at 0.05 add 0.5. It stops at
      // the limits without setting the note.
      const double next = std::clamp(value + double(io.MouseDelta.x) * speed, min, max);
      if (next != value) {
        value = next;
        changed = true;
      }
    }
    // A click without a drag starts typing over the shown text; so does Tab from the field before, one frame
    // later, when this field already shows what that entry changed.
    const int frame = ImGui::GetFrameCount();
    bool take = false;
    // In the frame after Tab the field that was left draws as a bar and arms take_next, and the
    // next bar drawn in that frame takes the keyboard. After the last field nobody takes it; the
    // first bar of the following frame sees an older take_frame and clears the flag, so Tab does
    // not wrap around.
    if (t.advance_from == me) {
      t.advance_from = 0;
      t.take_next = true;
      t.take_frame = frame;
    } else if (t.take_next) {
      take = t.take_frame == frame && t.id == 0;
      if (take || t.take_frame != frame) t.take_next = false;
    }
    // A release counts as a click only if the mouse never moved as far as the drag threshold while
    // the button was down.
    if (take || (released && io.MouseDragMaxDistanceSqr[0] < threshold * threshold)) {
      t.id = me;
      t.focus_pending = true;
      // Cuts longer text to 63 bytes to leave room for the closing zero. The copy into started
      // includes that zero, so strcmp can compare the two.
      const size_t n = std::min(text.size(), sizeof t.text - 1);
      std::memcpy(t.text, text.data(), n);
      t.text[n] = 0;
      std::memcpy(t.started, t.text, n + 1);
    }
    if (hovered || active) ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeEW);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImGuiCol bg = active ? ImGuiCol_FrameBgActive : hovered ? ImGuiCol_FrameBgHovered : ImGuiCol_FrameBg;
    dl->AddRectFilled(at, {at.x + size.x, at.y + size.y}, ImGui::GetColorU32(bg), style.FrameRounding);
    const ImVec2 ts = ImGui::CalcTextSize(text.c_str());
    dl->AddText({at.x + (size.x - ts.x) * 0.5f, at.y + style.FramePadding.y}, ImGui::GetColorU32(ImGuiCol_Text),
                text.c_str());
  }
  ImGui::PopID();
  return changed;
}

std::optional<std::string> clamped_note(uint8_t language) {
  const auto& c = clamped_entry();
  if (!c) return std::nullopt;
  return i18n::tr_args(language, "size.clamped", {c->first, format_field_value(c->second, language)});
}

void forget_clamped_entry() { clamped_entry().reset(); }

// The text is made from the value before the field handles input, so a dragged value shows its new
// number in the next frame.
bool unit_number_field(const char* id, uint8_t language, double& value, io::Unit unit, double min, double max) {
  return decimal_field(id, value, min, max, unit_drag_speed(unit), unit_value_text(value, unit, language));
}

void ok_cancel_buttons(uint8_t language, Answer& answer) {
  if (widgets::primary_button(i18n::tr(language, "ok"))) answer = Answer::Ok;
  ImGui::SameLine();
  if (ImGui::Button(std::string(i18n::tr(language, "cancel")).c_str())) answer = Answer::Cancel;
}

Answer ok_cancel_row(uint8_t language, const FrameInput& input, bool text_focus) {
  Answer answer = Answer::None;
  ImGui::Dummy(ImVec2(0, 16));
  ok_cancel_buttons(language, answer);
  // Enter counts as Ok only when no text field had the focus, so finishing a typed number does not
  // also confirm the dialog.
  if (enter_pressed(input) && !text_focus) answer = Answer::Ok;
  return answer;
}

}  // namespace size_ui
