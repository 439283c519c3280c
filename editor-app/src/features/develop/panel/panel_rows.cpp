/*
 * Draws the rows of the raw panel that surround its main sliders and turns clicks into changes of
 * the working settings or into requests for the caller. Reset, treatment and look change the
 * working copy directly, while paste, copy, the process update and the image layer are only
 * reported back. The title row draws the header buttons itself when they fit beside the heading;
 * otherwise it returns true and the caller has to draw them with header_buttons_scope. The mixer's
 * mode is kept in ImGui's window storage, not in the settings.
 */
#include "features/develop/panel/panel_rows.h"

#include <imgui.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

#include "develop/camcolor.h"
#include "develop/develop_defaults.h"
#include "features/develop/shared/develop_copies.h"
#include "host/feature.h"
#include "host/services/develop/develop_service.h"
#include "kit/commands.h"
#include "kit/i18n.h"
#include "kit/widgets.h"

namespace rawui {

namespace {

constexpr float ICON = 22.0f;

void caption(uint8_t lang, std::string_view key) { widgets::text(i18n::tr(lang, key), 11.0f, widgets::DIM); }

// Works on the item drawn last. Disabled items count as hovered too, so a grayed Reset or image
// layer button can still explain itself.
void tooltip(uint8_t lang, std::string_view key) {
  if (!ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) return;
  const std::string_view tip = i18n::tr(lang, key);
  widgets::set_tooltip("%.*s", static_cast<int>(tip.size()), tip.data());
}

std::string fixed(double v, int decimals) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
  return buf;
}

std::string reset_label(uint8_t lang) { return std::string(i18n::tr(lang, "adj.reset")) + "##raw-reset"; }

// The width the header's buttons take on one row.
float header_width(uint8_t lang) {
  // Must be kept in step with develop_panel_header, since the title row places the buttons by this
  // width. With a horizontal frame padding of 4 and an item spacing of 8, the Reset text gets 8 +
  // 3 * 30 + 32 = 130 added. The text is measured in the same 12 point font the button is drawn
  // with, and without its hidden "##" part.
  const ImGuiStyle& st = ImGui::GetStyle();
  ImGui::PushFont(widgets::font(12.0f));
  const float reset = ImGui::CalcTextSize(std::string(i18n::tr(lang, "adj.reset")).c_str()).x;
  ImGui::PopFont();
  return reset + 2.0f * st.FramePadding.x + 3.0f * (ICON + 2.0f * st.FramePadding.x) + 4.0f * st.ItemSpacing.x;
}

// Reset, the development presets, paste and copy, left to right.
void develop_panel_header(feature::Context& cx, Develop& work, HeaderRequests& asked) {
  const uint8_t lang = cx.lang();
  // Built on each frame to find out whether a reset would change anything; when the result equals
  // the working copy, the button is disabled.
  Develop reset = reset_develop(work);
  const bool can_reset = !(work == reset);
  ImGui::BeginDisabled(!can_reset);
  ImGui::PushFont(widgets::font(12.0f));
  const bool reset_clicked = ImGui::Button(reset_label(lang).c_str());
  ImGui::PopFont();
  ImGui::EndDisabled();
  tooltip(lang, "adj.reset.tip");
  if (reset_clicked && can_reset) work = std::move(reset);
  ImGui::SameLine();
  // The width reserved for the header counts three icon buttons, and paste and copy are two of
  // them, so the panels drawn in this slot have room for one.
  cx.draw_panels("raw/title");
  ImGui::SameLine();
  const std::string paste_tip =
      i18n::tr_args(lang, "develop.paste.tip", {widgets::command_shortcut_text(Command::DevelopPaste)});
  // Enabled only while copied settings are held. The click sets a flag and leaves the working copy
  // alone, so the caller does the pasting.
  if (widgets::icon_button("raw-paste", widgets::utf8(0xE198), paste_tip, false, cx.state<feature::DevelopCopies>().develop_clipboard.has_value(), ICON))
    asked.paste = true;
  ImGui::SameLine();
  const std::string copy_tip =
      i18n::tr_args(lang, "develop.copy.tip", {widgets::command_shortcut_text(Command::DevelopCopy)});
  if (widgets::icon_button("raw-copy", widgets::utf8(0xE1CA), copy_tip, false, true, ICON)) asked.copy = true;
}

}  // namespace

// With the photo there, `asked` is replaced as a whole, including flags set before the call; with
// the photo missing it keeps what it held.
void header_buttons_scope(feature::Context& cx, Develop& work, bool missing, HeaderRequests& asked) {
  ImGui::BeginDisabled(missing);
  HeaderRequests local;
  develop_panel_header(cx, work, local);
  ImGui::EndDisabled();
  // A disabled button never reports a click; the flags are kept only for a photo that is there.
  if (!missing) asked = local;
}

// The idle and the busy heading have to take up the same space, because the title row measures
// where the heading ends to decide whether the buttons fit beside it. A difference would make them
// jump between rows as developments start and end.
void raw_heading(std::string_view title, bool busy) {
  constexpr float SIZE = 13.5f, SPINNER = 14.0f;
  const std::string icon = widgets::utf8(0xE00A) + "  ";
  if (!busy) {
    widgets::panel_heading(icon + std::string(title));
    return;
  }
  // The spinner takes the icon's place on the heading's own line: the rows below stay where the pointer
  // expects them while developments start and end.
  ImGui::Dummy(ImVec2(0, 4));
  ImFont* f = widgets::font(SIZE, true);
  // Measured as the toolkit lays the texts out (whole pixels), so the title ends where the idle heading ends.
  ImGui::PushFont(f);
  const std::string whole = icon + std::string(title);
  // The icon's share, with the two spaces after it, is found by subtraction: a whole of 120 and a
  // title of 100 leave 20.
  const float icon_w = ImGui::CalcTextSize(whole.c_str()).x -
                       ImGui::CalcTextSize(title.data(), title.data() + title.size()).x;
  ImGui::PopFont();
  const ImVec2 at = ImGui::GetCursorScreenPos();
  // An icon width of 20 gives a diameter of min(14, 17) and so a radius of 7. The inner max keeps
  // the diameter at 8 or more when the icon is very narrow.
  const float r = std::min(SPINNER, std::max(icon_w - 3.0f, 8.0f)) * 0.5f;
  const ImVec2 centre(at.x + r, at.y + f->FontSize * 0.5f);
  // Six radians a second is about one turn per second, and the arc of 4.5 radians leaves a gap
  // that makes the turning visible. The wrap is done in double before the cast, so the motion
  // stays smooth however long the program has run.
  const float a0 = static_cast<float>(std::fmod(ImGui::GetTime() * 6.0, 2.0 * M_PI));
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->PathArcTo(centre, r - 1.0f, a0, a0 + 4.5f, 24);
  dl->PathStroke(widgets::ACCENT, 0, 1.75f);
  // As wide as the icon too: the header buttons beside it keep their places.
  ImGui::SetCursorPosX(ImGui::GetCursorPosX() + icon_w);
  widgets::text(title, SIZE, widgets::LIGHT, true);
}

bool raw_panel_title_row(feature::Context& cx, Develop& work, bool missing, HeaderRequests& asked) {
  const uint8_t lang = cx.lang();
  const float needed = header_width(lang);
  const float left = ImGui::GetCursorPosX();
  // The right edge is worked out before the heading moves the cursor; the space left beside the
  // heading is then the difference of two positions.
  const float right = left + ImGui::GetContentRegionAvail().x;
  raw_heading(i18n::tr(lang, "raw.title"), cx.develop().development_busy());
  ImGui::SameLine();
  const float after_heading = ImGui::GetCursorPosX();
  // The 8 is the least gap between heading and buttons: buttons of 200 need 208, so with 205 left
  // they go to a row of their own. NewLine then ends the line that SameLine had kept open.
  if (needed + 8.0f > right - after_heading) {
    ImGui::NewLine();
    return true;
  }
  ImGui::SetCursorPosX(right - needed);
  header_buttons_scope(cx, work, missing, asked);
  return false;
}

// Values of zero or less count as unknown and are left out, and the last line is missing
// altogether when none of them is known.
std::string shot_info_text(const ShotInfo& shot) {
  std::string out = shot.camera;
  if (!shot.lens.empty()) out += "\n" + shot.lens;
  std::vector<std::string> parts;
  if (shot.iso > 0.0f) parts.push_back("ISO " + fixed(shot.iso, 0));
  // Times under half a second read as fractions, so 0.004 becomes "1/250 s", while 0.5 and longer
  // are written in seconds, as "0.5 s".
  if (shot.shutter > 0.0f)
    parts.push_back(shot.shutter < 0.5f ? "1/" + fixed(1.0 / shot.shutter, 0) + " s" : fixed(shot.shutter, 1) + " s");
  if (shot.aperture > 0.0f) parts.push_back("f/" + fixed(shot.aperture, 1));
  if (shot.focal > 0.0f) parts.push_back(fixed(shot.focal, 0) + " mm");
  if (!parts.empty()) {
    out += "\n";
    for (size_t i = 0; i < parts.size(); ++i) out += (i ? "  \xC2\xB7  " : "") + parts[i];
  }
  return out;
}

// Changes nothing itself: a true result asks the caller to update the process. Settings below
// process 3 get a different explanation from later ones.
bool process_notice_row(uint8_t lang, const Develop& work) {
  const std::string_view tip = work.process < 3 ? "raw.process.tip" : "raw.process.tip.noise";
  widgets::text(i18n::tr(lang, "raw.process.old"), 11.5f, widgets::HINT);
  tooltip(lang, tip);
  ImGui::SameLine();
  ImGui::PushFont(widgets::font(12.0f));
  const bool clicked = ImGui::SmallButton((std::string(i18n::tr(lang, "raw.process.update")) + "##raw-process").c_str());
  ImGui::PopFont();
  tooltip(lang, tip);
  return clicked;
}

bool image_layer_button(uint8_t lang, bool pending) {
  const std::string label = widgets::utf8(0xE2CA) + "  " +
                            std::string(i18n::tr(lang, pending ? "raw.image.layer.making" : "raw.image.layer")) +
                            "##raw-image-layer";
  ImGui::BeginDisabled(pending);
  ImGui::PushFont(widgets::font(12.0f));
  const bool clicked = ImGui::Button(label.c_str());
  ImGui::PopFont();
  ImGui::EndDisabled();
  tooltip(lang, "raw.image.layer.tip");
  return clicked && !pending;
}

// Black and white can come from the mix or from the monochrome look, and either one counts. When
// the wanted treatment is already in force nothing is touched, so pressing the active button does
// not replace a mix the user has adjusted.
void set_treatment(Develop& d, bool black_and_white) {
  const bool now = d.bw.has_value() || d.look == Look::Monochrome;
  if (now == black_and_white) return;
  Develop copy = d;
  if (black_and_white) {
    if (!copy.bw) copy.bw = Bw::of_kind(BwKind::Classic);
  } else {
    // Both sources have to go: with only the mix cleared, a monochrome look would still count as
    // black and white and the switch to colour would have no effect.
    copy.bw.reset();
    if (copy.look == Look::Monochrome) copy.look = Look::Standard;
  }
  d = std::move(copy);
}

bool treatment_selector(uint8_t lang, Develop& work) {
  caption(lang, "raw.treatment");
  const bool bw = work.bw.has_value() || work.look == Look::Monochrome;
  const float half = std::max(0.0f, ImGui::GetContentRegionAvail().x / 2.0f - 4.0f);
  const bool colour_clicked = widgets::toggle_button(
      std::string(i18n::tr(lang, "raw.treatment.color")) + "##raw-colour", !bw, half);
  tooltip(lang, "raw.treatment.color.tip");
  ImGui::SameLine();
  const bool bw_clicked =
      widgets::toggle_button(std::string(i18n::tr(lang, "raw.treatment.bw")) + "##raw-bw", bw, half);
  tooltip(lang, "raw.treatment.bw.tip");
  // Starts from the current treatment, so a frame without a click asks for what is already there
  // and set_treatment returns at once. The result is the treatment after this frame's click, which
  // lets the caller draw the matching rows straight away.
  bool asked = bw;
  if (colour_clicked) asked = false;
  if (bw_clicked) asked = true;
  set_treatment(work, asked);
  return asked;
}

// The automatic white is brought to the form the settings hold before comparing: 5321.6 rounds to
// 5322 and matches a temperature of 5322. The tint is taken relative to the shot's, so an
// automatic tint of 12 with a shot tint of 4 is compared as 8. A temperature of 0, which stands
// for the shot's own white, is not reported as automatic.
bool is_auto_white_balance(std::optional<std::pair<float, float>> auto_white, float shot_tint, const Develop& d) {
  if (!auto_white) return false;
  const TemperatureTint tt = temperature_tint_from_xy(auto_white->first, auto_white->second);
  const float t = std::clamp(std::round(tt.temperature), 2000.0f, 15000.0f);
  if (!(d.temperature > 0.0f) || !(std::fabs(t - d.temperature) < 0.5f)) return false;
  const float tint = std::clamp(tt.tint - shot_tint, -150.0f, 150.0f);
  return std::fabs(tint - d.tint) < 0.05f;
}

// The order matters: an automatic result that happens to be 5500 is still named automatic, not
// daylight. Presets are recognised by the exact temperature alone, so 5500 with a tint of 10 reads
// daylight and 5501 reads custom.
std::string_view white_balance_label(const Develop& d, bool is_auto) {
  if (is_auto) return "raw.wb.auto";
  if (d.temperature == 0.0f && d.tint == 0.0f) return "raw.wb.shot";
  static constexpr std::array<std::pair<float, std::string_view>, 5> PRESETS = {{{5500.0f, "raw.wb.daylight"},
                                                                                 {6500.0f, "raw.wb.cloudy"},
                                                                                 {7500.0f, "raw.wb.shade"},
                                                                                 {2850.0f, "raw.wb.tungsten"},
                                                                                 {3800.0f, "raw.wb.fluorescent"}}};
  for (const auto& [t, key] : PRESETS)
    if (d.temperature == t) return key;
  return "raw.wb.custom";
}

void haze_row(uint8_t lang, bool& haze_view) {
  // Taken before the caption is drawn, as the cursor and the space left change with each item.
  const float right = ImGui::GetCursorPosX() + ImGui::GetContentRegionAvail().x;
  caption(lang, "raw.haze");
  ImGui::SameLine();
  ImGui::SetCursorPosX(right - ICON);
  if (widgets::icon_button("raw-haze-view", widgets::utf8(0xE220), i18n::tr(lang, "raw.dehaze.view.tip"), haze_view,
                           true, ICON))
    haze_view = !haze_view;
}

void look_combo(uint8_t lang, Develop& work, float width) {
  static constexpr std::array<std::pair<Look, std::string_view>, 5> LOOKS = {{{Look::Standard, "raw.look.standard"},
                                                                              {Look::Neutral, "raw.look.neutral"},
                                                                              {Look::Vivid, "raw.look.vivid"},
                                                                              {Look::Portrait, "raw.look.portrait"},
                                                                              {Look::Landscape, "raw.look.landscape"}}};
  // Indexed by the numeric value of the look, so the order has to follow the enum, unlike LOOKS,
  // which sets the order of the list. The monochrome key is needed for the closed box only, as the
  // list does not offer that look.
  static constexpr std::array<std::string_view, 6> KEYS = {"raw.look.neutral",  "raw.look.standard",
                                                           "raw.look.vivid",    "raw.look.portrait",
                                                           "raw.look.landscape", "raw.look.mono"};
  // A value beyond the known looks falls on the last key instead of reading past the array.
  const size_t index = std::min<size_t>(static_cast<size_t>(work.look), KEYS.size() - 1);
  const std::string shown(i18n::tr(lang, KEYS[index]));
  ImGui::SetNextItemWidth(width);
  if (!ImGui::BeginCombo("##raw-look", shown.c_str())) return;
  for (const auto& [look, key] : LOOKS) {
    const bool selected = work.look == look;
    if (ImGui::Selectable(std::string(i18n::tr(lang, key)).c_str(), selected) && !selected) work.look = look;
  }
  ImGui::EndCombo();
}

// Saturation, mode 1, is the start value while nothing is stored. Both the storage and the ID
// depend on the current window and ID stack, so this must be called in the same scope as
// mixer_mode_buttons or it will not find the stored mode.
int mixer_mode() {
  const int m = ImGui::GetStateStorage()->GetInt(ImGui::GetID("##raw-mixer-mode"), 1);
  return std::clamp(m, 0, 2);
}

void mixer_mode_buttons(uint8_t lang, int& mode) {
  static constexpr std::array<std::string_view, 3> KEYS = {"raw.mixer.hue", "raw.mixer.sat", "raw.mixer.light"};
  for (int i = 0; i < 3; ++i) {
    if (i) ImGui::SameLine();
    if (widgets::toggle_button(std::string(i18n::tr(lang, KEYS[i])) + "##raw-mixer-" + std::to_string(i), mode == i))
      mode = i;
  }
  // Stored on each call and not just after a click, so a mode the caller changed in `mode` is
  // remembered as well.
  ImGui::GetStateStorage()->SetInt(ImGui::GetID("##raw-mixer-mode"), mode);
}

}  // namespace rawui
