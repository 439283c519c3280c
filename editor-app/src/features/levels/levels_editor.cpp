/*
 * Runs one frame of the levels editor: it picks the channel, shows its histogram, and lets strips
 * and number fields edit a copy of that channel's level, which is written back clamped if it
 * changed. LevelsEditorState keeps the channel and the cached histograms and clipping shares
 * between frames, while LevelsInputState supplies the photo's samples and is refreshed first. The
 * triangle being dragged is remembered in the toolkit's storage, and the input strip's one is
 * handed on to choose the clip view. Auto and Reset act on the settings directly, so they come
 * after the write-back.
 */
#include "features/levels/levels_editor.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "host/feature.h"
#include "features/levels/levels_edits.h"
#include "features/levels/levels_input.h"
#include "kit/decimal_text.h"
#include "kit/i18n.h"
#include "kit/number_text.h"
#include "kit/widgets.h"
#include "features/levels/curves_section.h"
#include "features/levels/levels_picks.h"

namespace levelsui {

namespace {

constexpr ImU32 OUTLINE = IM_COL32(184, 184, 184, 255);
constexpr ImU32 BLACK_FILL = IM_COL32(16, 16, 16, 255);
constexpr ImU32 MID_FILL = IM_COL32(128, 128, 128, 255);
constexpr ImU32 WHITE_FILL = IM_COL32(240, 240, 240, 255);
constexpr ImU32 FRAME = IM_COL32(30, 30, 30, 255);
constexpr ImU32 VEIL = IM_COL32(0, 0, 0, 110);

void tooltip(uint8_t lang, std::string_view key) {
  const std::string_view t = i18n::tr(lang, key);
  widgets::set_tooltip("%.*s", int(t.size()), t.data());
}

void caption(uint8_t lang, std::string_view key) { widgets::text(i18n::tr(lang, key), 10.5f, widgets::DIM); }

// x and top give the tip, which points up at the value; the base is 12 px wide and lies 11 px
// lower.
void triangle(ImDrawList* dl, float x, float top, ImU32 fill, bool held) {
  const ImVec2 a(x, top), b(x - 6.0f, top + 11.0f), c(x + 6.0f, top + 11.0f);
  dl->AddTriangleFilled(a, b, c, fill);
  dl->AddTriangle(a, b, c, held ? widgets::ACCENT : OUTLINE, 1.0f);
}

void channel_row(uint8_t lang, const Levels& levels, Mode mode, int& channel) {
  for (const CurveChannel& c : curve_channels(mode)) {
    std::string label(i18n::tr(lang, c.key));
    // The dot marks channels whose level was changed, so edits on a channel that is not shown can
    // still be noticed.
    if (level_changed(levels.levels[size_t(c.index)])) label += " \xe2\x80\xa2";
    ImGui::PushID(c.index);
    if (ImGui::Selectable(label.c_str(), channel == c.index, 0, ImGui::CalcTextSize(label.c_str())))
      channel = c.index;
    ImGui::PopID();
    ImGui::SameLine(0, 8);
  }
  ImGui::NewLine();
}

// The histogram box: frame, histogram, veils, shares in the corners and the hover text.
void histogram_box(feature::Context& cx, LevelsEditorState& st, const Levels& levels, const Level& l, Mode mode,
                   float width) {
  const uint8_t lang = cx.lang();
  const ImVec2 p0 = ImGui::GetCursorScreenPos();
  ImGui::InvisibleButton("##levels-histogram", ImVec2(width, 64.0f));
  // Lets items placed over the box later take the pointer from it.
  ImGui::SetItemAllowOverlap();
  const bool hovered = ImGui::IsItemHovered();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImVec2 p1(p0.x + width, p0.y + 64.0f);
  dl->AddRectFilled(p0, p1, FRAME, 4.0f);
  // The 6 px inset is half a triangle's width, so a triangle at either end stays inside the row.
  // The strips use the same inset, which lines their triangles up with the histogram.
  const StripScale s{p0.x + 6.0f, width - 12.0f};
  // Holding a shared pointer keeps this input alive through the function, even if another one is
  // published meanwhile.
  const std::shared_ptr<const LevelsInput> input = cx.state<LevelsInputState>().published;
  if (input) {
    // Binning goes through the samples, so the result is reused until its key changes, which is
    // formed from the input, the channel and the levels.
    if (!st.histograms || st.histograms->key != histograms_key(input->key, st.channel, levels))
      st.histograms = bin_levels_histograms(*input, levels, st.channel);
    draw_levels_histogram(dl, ImVec2(p0.x + 6.0f, p0.y + 4.0f), ImVec2(width - 12.0f, 56.0f), *st.histograms);
  }
  // The veils cover what lies outside the input range and start at the box's edge, not at the
  // inset, so no bright strip is left beside them.
  if (l.black > 0.0f) dl->AddRectFilled(p0, ImVec2(s.x(l.black), p1.y), VEIL);
  if (l.white < 1.0f) dl->AddRectFilled(ImVec2(s.x(l.white), p0.y), p1, VEIL);
  std::string tip(i18n::tr(lang, "levels.tip"));
  if (input) {
    // The key leaves out the channel: the shares are computed from all the levels, so switching
    // channel does not recompute them.
    if (!st.shares || st.shares->key != clip_key(input->key, levels)) st.shares = clip_shares(*input, levels);
    const std::string dark = levels_share_text(st.shares->dark, lang == 0);
    const std::string light = levels_share_text(st.shares->light, lang == 0);
    ImFont* f = widgets::font(10.5f);
    // Shares under 0.0005 get no number in the corner, but the tooltip below still lists them.
    if (st.shares->dark >= 0.0005f) dl->AddText(f, 10.5f, ImVec2(p0.x + 5.0f, p0.y + 3.0f), widgets::HINT, dark.c_str());
    if (st.shares->light >= 0.0005f) {
      const float w = f->CalcTextSizeA(10.5f, FLT_MAX, 0.0f, light.c_str()).x;
      dl->AddText(f, 10.5f, ImVec2(p1.x - 5.0f - w, p0.y + 3.0f), widgets::HINT, light.c_str());
    }
    const bool cmyk = mode == Mode::Cmyk;
    // In CMYK the ends of the range are described by ink, so the same two shares get other
    // wording.
    tip += "\n" + i18n::tr_args(lang, cmyk ? "levels.clip.noink" : "levels.clip.dark", {dark});
    tip += "\n" + i18n::tr_args(lang, cmyk ? "levels.clip.fullink" : "levels.clip.light", {light});
  }
  if (hovered) widgets::set_tooltip("%s", tip.c_str());
}

// One strip's pointer: the triangle a press takes is kept in the toolkit's memory under the strip's id while the
// drag lasts and follows the pointer; a double-click puts the nearest back. The triangle held, if any.
template <class Triangle, class Choose, class Drag, class Reset>
std::optional<Triangle> strip_pointer(const char* id_text, float width, float height, const StripScale& s,
                                      Choose choose, Drag drag, Reset reset) {
  const ImGuiID id = ImGui::GetID(id_text);
  ImGui::InvisibleButton(id_text, ImVec2(width, height));
  ImGuiStorage* memory = ImGui::GetStateStorage();
  const ImGuiIO& io = ImGui::GetIO();
  std::optional<Triangle> held;
  // The triangle is chosen once, from where the press began, so crossing another triangle during
  // the drag does not switch to it. One is added because the storage returns 0 for nothing held:
  // the first triangle is kept as 1.
  if (ImGui::IsItemActivated()) memory->SetInt(id, int(choose(io.MouseClickedPos[0].x)) + 1);
  const int stored = memory->GetInt(id, 0);
  if (stored > 0 && ImGui::IsItemActive() && io.MouseDown[0]) {
    held = Triangle(stored - 1);
    drag(*held, s.value(io.MousePos.x));
  } else if (stored > 0) {
    // Clearing on release keeps an old choice from being taken up when the strip next becomes
    // active.
    memory->SetInt(id, 0);
  }
  // Comes after the drag because the second press of a double-click activates the strip too; in
  // the other order that frame's drag would overwrite the reset.
  if (ImGui::IsItemHovered() && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) reset(choose(io.MousePos.x));
  return held;
}

// The input strip; the triangle a drag holds, for the clip view.
std::optional<InputTriangle> input_strip(uint8_t lang, Level& l, float width) {
  const ImVec2 p0 = ImGui::GetCursorScreenPos();
  const StripScale s{p0.x + 6.0f, width - 12.0f};
  const std::optional<InputTriangle> held = strip_pointer<InputTriangle>(
      "##levels-input", width, 14.0f, s, [&](float px) { return input_triangle(s, l, px); },
      [&](InputTriangle t, float v) { drag_input(l, t, v); }, [&](InputTriangle t) { reset_input(l, t); });
  if (ImGui::IsItemHovered() && !held) tooltip(lang, "levels.input.tip");
  ImDrawList* dl = ImGui::GetWindowDrawList();
  // Drawn after the pointer was handled, so the triangles already stand at the values of this
  // frame's drag.
  triangle(dl, s.x(l.black), p0.y, BLACK_FILL, held == InputTriangle::Black);
  // The midtones triangle has no stored position; midtones_value derives it from the level each
  // time, so it also moves when another field of the level changes it.
  triangle(dl, s.x(midtones_value(l)), p0.y, MID_FILL, held == InputTriangle::Midtones);
  triangle(dl, s.x(l.white), p0.y, WHITE_FILL, held == InputTriangle::White);
  return held;
}

void output_strip(uint8_t lang, Level& l, float width) {
  const ImVec2 p0 = ImGui::GetCursorScreenPos();
  const StripScale s{p0.x + 6.0f, width - 12.0f};
  const std::optional<OutputTriangle> held = strip_pointer<OutputTriangle>(
      "##levels-output", width, 22.0f, s, [&](float px) { return output_triangle(s, l, px); },
      [&](OutputTriangle t, float v) { drag_output(l, t, v); }, [&](OutputTriangle t) { reset_output(l, t); });
  if (ImGui::IsItemHovered() && !held) tooltip(lang, "levels.output.tip");
  ImDrawList* dl = ImGui::GetWindowDrawList();
  // The colours run clockwise from the upper left corner, which makes a ramp from black to white.
  // The bar takes 8 px, and the triangles below it reach 20 px of the strip's 22.
  dl->AddRectFilledMultiColor(ImVec2(s.x(0), p0.y), ImVec2(s.x(1), p0.y + 8.0f), IM_COL32(0, 0, 0, 255),
                              IM_COL32(255, 255, 255, 255), IM_COL32(255, 255, 255, 255), IM_COL32(0, 0, 0, 255));
  triangle(dl, s.x(l.out_black), p0.y + 9.0f, BLACK_FILL, held == OutputTriangle::Black);
  triangle(dl, s.x(l.out_white), p0.y + 9.0f, WHITE_FILL, held == OutputTriangle::White);
}

// A 0–255 field over a 0..1 value: the nearest whole number shown, 0.5 a pixel dragged, typed numbers taken as
// they are (the write-back clamps them).
void level_field(uint8_t lang, const char* id, float& value, float lo, float hi, const char* tip) {
  // Rounding affects only the number shown. A value of 0.5 shows 128 and stays 0.5 until the field
  // is edited; only then is the shown number divided by 255 and stored. A value that is not finite
  // shows 0 and is likewise left alone.
  float shown = std::isfinite(value) ? std::round(value * 255.0f) : 0.0f;
  ImGui::SetNextItemWidth(52.0f);
  if (ImGui::DragFloat(id, &shown, 0.5f, lo * 255.0f, hi * 255.0f, "%.0f")) value = shown / 255.0f;
  if (ImGui::IsItemHovered()) tooltip(lang, tip);
}

// Rounds to a 32nd of a pixel: 36.3 becomes 36.3125.
float snapped(float v) { return std::round(v * 32.0f) / 32.0f; }

// The midtones: dragged, or typed after a double-click or Ctrl+click. The number is shown with a decimal comma
// in both languages, so what is typed is read with a comma or a point alike ("1,5" is 1.5); text that is no
// number leaves the value. The write-back clamps it.
void gamma_field(uint8_t lang, float& gamma) {
  // Must give the same id as the DragFloat below, since that is how the typing the toolkit started
  // is recognised and carried on.
  const ImGuiID id = ImGui::GetID("##levels-gamma");
  // What the typing starts from: the shown text, as the toolkit puts it in the box.
  static char typed[32];
  if (ImGui::TempInputIsActive(id)) {
    // The toolkit's own typing reads the text with its C number format, which stops at a comma; this takes the
    // typing over from its second frame on.
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    const ImVec2 at = window->DC.CursorPos;
    const ImRect bb(at, ImVec2(at.x + 52.0f, at.y + ImGui::GetFrameHeight()));
    // The box takes the same 52 px and frame height as the drag field, so the row does not shift
    // when typing starts.
    ImGui::ItemSize(bb, ImGui::GetStyle().FramePadding.y);
    // Skipped while scrolled out of view; gamma then keeps its value.
    if (!ImGui::ItemAdd(bb, id, &bb)) return;
    if (ImGui::TempInputText(bb, id, "##levels-gamma", typed, IM_ARRAYSIZE(typed),
                             ImGuiInputTextFlags_AutoSelectAll | ImGuiInputTextFlags_NoMarkEdited))
      if (const std::optional<float> v = widgets::parse_number_text(typed)) gamma = *v;
    return;
  }
  const std::string text = format_decimal(lang != 0, gamma, 2);
  // Refilled on every frame without typing, so the box opens with the number last shown. It must
  // not be refilled during typing, or each frame would undo the keystrokes.
  std::snprintf(typed, sizeof typed, "%s", text.c_str());
  ImGui::SetNextItemWidth(52.0f);
  // The finished text is passed as the format, so the field shows it as it stands, decimal comma
  // included.
  ImGui::DragFloat("##levels-gamma", &gamma, 0.01f, 0.1f, 9.99f, text.c_str());
}

void input_fields(uint8_t lang, Level& l, float width) {
  // The three fields take 156 px and the rest is split between two gaps: a width of 280 gives 62
  // each. Under 164 the gaps stay at 4 and the row runs wider than asked.
  const float gap = snapped(std::max(4.0f, (width - 156.0f) / 2.0f));
  // Dragging keeps black and white at least 2 steps of 255 apart: with white at 255, black stops
  // at 253. The white field runs later and so is limited by the black value just edited.
  level_field(lang, "##levels-black", l.black, 0.0f, l.white - 2.0f / 255.0f, "levels.black.tip");
  ImGui::SameLine(0, gap);
  gamma_field(lang, l.gamma);
  if (ImGui::IsItemHovered()) tooltip(lang, "levels.gamma.tip");
  ImGui::SameLine(0, gap);
  level_field(lang, "##levels-white", l.white, l.black + 2.0f / 255.0f, 1.0f, "levels.white.tip");
}

void output_fields(uint8_t lang, Level& l, float width) {
  level_field(lang, "##levels-out-black", l.out_black, 0.0f, 1.0f, "levels.out.black.tip");
  // 112 is the two 52 px fields plus 8, so at a width of 280 the gap is 168 and the second field
  // ends 8 px before the edge.
  ImGui::SameLine(0, snapped(std::max(4.0f, width - 112.0f)));
  level_field(lang, "##levels-out-white", l.out_white, 0.0f, 1.0f, "levels.out.white.tip");
}

void auto_row(feature::Context& cx, Adjustments& working, Level& stored) {
  const uint8_t lang = cx.lang();
  const std::string label = widgets::utf8(0xE6B6) + "  " + std::string(i18n::tr(lang, "levels.auto"));
  if (ImGui::Button(label.c_str())) {
    // The curves row sets this flag on the shared state; it is cleared here because this
    // adjustment is started from the levels.
    cx.state<LevelsInputState>().pick_for_curves = false;
    // Given the panel's working copy, whereas the menu command passes null.
    auto_levels(cx, &working);
  }
  if (ImGui::IsItemHovered()) tooltip(lang, "levels.auto.tip");
  ImGui::SameLine();
  // The child takes the width left in the row and cuts the button off there; its fixed height
  // keeps the row one frame high.
  ImGui::BeginChild("##levels-reset", ImVec2(0, ImGui::GetFrameHeight()), false, ImGuiWindowFlags_NoScrollbar);
  ImGui::BeginDisabled(!level_changed(stored));
  if (ImGui::Button(std::string(i18n::tr(lang, "curves.reset")).c_str())) stored = Level{};
  ImGui::EndDisabled();
  ImGui::EndChild();
}

}  // namespace

LevelsClipView levels_editor(feature::Context& cx, Adjustments& working, Mode mode) {
  refresh_levels_input(cx);
  LevelsEditorState& st = cx.state<LevelsEditorState>();
  // The remembered channel may come from a document of another mode: 4 from CMYK becomes 0 in RGB.
  // This has to precede its use as an index below.
  st.channel = valid_curve_channel(mode, st.channel);
  const uint8_t lang = cx.lang();
  const float width = std::min(ImGui::GetContentRegionAvail().x, 280.0f);
  ImGui::PushID("##levels");
  channel_row(lang, working.levels, mode, st.channel);
  // Looked up after the channel row, so a click there already switches the histogram and the
  // fields in the same frame.
  Level& stored = working.levels.levels[size_t(st.channel)];
  // The strips and fields all change this copy, and clamping happens once at the end. The
  // histogram box reads the stored level and therefore shows an edit one frame later.
  Level copy = stored;
  caption(lang, "levels.in");
  histogram_box(cx, st, working.levels, stored, mode, width);
  const std::optional<InputTriangle> held = input_strip(lang, copy, width);
  input_fields(lang, copy, width);
  caption(lang, "levels.out");
  output_strip(lang, copy, width);
  output_fields(lang, copy, width);
  // Compared bit for bit: a level read from a file with a value that is no number stays as it is until edited.
  if (std::memcmp(&copy, &stored, sizeof(Level)) != 0) stored = clamped_level(copy);
  levels_pick_row(cx, mode, false);
  levels_armed_hint(cx, false);
  // Has to follow the write-back: if Auto or Reset ran before it, the copy taken earlier would
  // differ from the new level and be stored over it.
  auto_row(cx, working, working.levels.levels[size_t(st.channel)]);
  ImGui::PopID();
  // Only the input strip counts here; a null pointer says that none of its triangles is held. The
  // Alt key is passed along as the second condition for the view.
  return clip_view(held ? &*held : nullptr, ImGui::GetIO().KeyAlt);
}

}  // namespace levelsui
