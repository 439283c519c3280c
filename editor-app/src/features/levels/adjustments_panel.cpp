/*
 * Draws the adjustment controls each frame on a copy of the active layer's settings and writes the
 * copy back only when it differs from the settings read at the start of the frame. Sliders change
 * the copy directly, while the grade, reset and add buttons run commands that act on the document
 * itself. The sliders also report whether they are held, which together with Alt or the levels
 * editor's view decides the clipping map asked of the document. The curves group shares its
 * channel and measured input with the canvas eyedroppers through LevelsInputState.
 */
#include "features/levels/adjustments_panel.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <unordered_map>

#include "host/open_document.h"
#include "host/services/tools/tools_service.h"
#include "kit/decimal_text.h"
#include "kit/i18n.h"
#include "kit/number_text.h"
#include "kit/typed_slider.h"
#include "kit/widgets.h"
#include "features/levels/levels_input.h"
#include "features/levels/curve_parts.h"
#include "features/levels/curves_section.h"
#include "features/levels/film_controls.h"
#include "features/levels/levels_editor.h"
#include "features/levels/levels_picks.h"
#include "host/services/documents/document_ops.h"
#include "host/services/commands/commands_service.h"

namespace {

struct AdjustmentsState {
  // The clipping view this panel last asked of each document, so that a view chosen elsewhere stays.
  std::unordered_map<uint64_t, std::optional<bool>> clip_asked;
};

bool tungsten(FilmStock s) { return s == FilmStock::CineStill800T || s == FilmStock::Vision3_200T; }

void group_heading(std::string_view text) { widgets::text(text, 11.5f, widgets::DIM); }

// The value with its decimals and unit in the interface language's decimal separator; a value that is no number
// (read from a file) as a dash.
std::function<std::string(float)> value_text(int decimals, std::string_view unit, uint8_t lang) {
  // The unit is captured as a view, not copied, so its text must outlive the returned function;
  // the callers here pass a literal or nothing.
  return [decimals, unit, lang](float v) {
    if (!std::isfinite(v)) return std::string("-");
    char buf[48];
    // The view need not end in a null, hence the explicit length. The largest finite float has 39
    // digits, so with a sign and two decimals it still fits the buffer.
    std::snprintf(buf, sizeof buf, "%.*f%.*s", decimals, double(v), int(unit.size()), unit.data());
    return decimals_in_language(buf, lang);
  };
}

// A slider over a field, which a number can be typed into; true while pressed or dragged.
bool field_slider(feature::Context& cx, const char* key, float& field, float lo, float hi, int decimals) {
  const uint8_t lang = cx.lang();
  const std::string tip_key = std::string(key) + ".tip";
  const widgets::TypedSliderSpec spec{lo,   hi, 0.0f, decimals, value_text(decimals, {}, lang),
                                      i18n::tr(lang, tip_key), widgets::parse_number_text};
  // The text key scopes the ImGui IDs, so two sliders whose translated labels read alike cannot
  // share one.
  ImGui::PushID(key);
  // Returns the held state, not whether the value changed: the clipping request needs it even
  // while the pointer rests, and changes are found later by comparing the whole copy.
  const bool active = widgets::typed_slider(i18n::tr(lang, key), field, spec).active;
  ImGui::PopID();
  return active;
}

// A fraction shown as percent; stored divided by 100 only when it changed.
void percent_slider(feature::Context& cx, const char* key, float& fraction, float hi) {
  const uint8_t lang = cx.lang();
  const std::string tip_key = std::string(key) + ".tip";
  const widgets::TypedSliderSpec spec{0.0f, hi, 100.0f, 0, value_text(0, "%", lang), i18n::tr(lang, tip_key),
                                      widgets::parse_number_text};
  // The slider works in percent, and so does hi: 200 allows a stored fraction of 2.0. Multiplying
  // and dividing by 100 need not give back the same float, so an unconditional write could make an
  // untouched setting look edited and push an undo step.
  float shown = fraction * 100.0f;
  ImGui::PushID(key);
  if (widgets::typed_slider(i18n::tr(lang, key), shown, spec).changed) fraction = shown / 100.0f;
  ImGui::PopID();
}

// A scan may sit on the layer itself or inside its adjustment settings; either one, on any layer,
// counts for the whole document.
bool document_has_scan(const Document& d) {
  for (const Layer& l : d.layers) {
    if (l.scan) return true;
    if (const Adjustments* a = l.adjustments(); a && a->scan) return true;
  }
  return false;
}

void film_group(feature::Context& cx, Film& film, const Document& d) {
  const uint8_t lang = cx.lang();
  group_heading(i18n::tr(lang, "film.group"));
  if (document_has_scan(d)) {
    // A document with a scan shows a hint in place of the film controls and leaves the film
    // settings as they are. The comparison is negated so that a strength that is no number counts
    // as off, like zero.
    const bool off = !(film.strength > 0.0f) || !film.stock;
    widgets::hint_label(i18n::tr(lang, off ? "film.off.scan" : "film.paused.scan"));
    ImGui::Dummy(ImVec2(0, 4));
    return;
  }
  const std::string none(i18n::tr(lang, "film.none"));
  const char* shown = film.stock ? filmui::stock_entry(*film.stock).name : none.c_str();
  ImGui::SetNextItemWidth(ImGui::GetContentRegionAvail().x - 4);
  // The name for no stock lives in a local string because the combo gets a bare pointer to it. The
  // tooltip is on the else branch, so it does not show while the list is open.
  if (ImGui::BeginCombo("##film-stock", shown)) {
    filmui::film_stock_items(lang, film);
    ImGui::EndCombo();
  } else if (ImGui::IsItemHovered()) {
    const std::string_view tip = i18n::tr(lang, "film.tip");
    widgets::set_tooltip("%.*s", int(tip.size()), tip.data());
  }
  // Tested after the combo, whose items receive the film by reference, so the controls below
  // follow the stock as it stands now.
  if (!film.stock) return;
  widgets::hint_label(i18n::tr(lang, filmui::stock_entry(*film.stock).tip));
  percent_slider(cx, "film.strength", film.strength, 100.0f);
  percent_slider(cx, "film.grain", film.grain, 200.0f);
  percent_slider(cx, "film.halation", film.halation, 200.0f);
  field_slider(cx, "film.exposure", film.exposure, -3.0f, 3.0f, 1);
  if (filmui::black_and_white(*film.stock)) filmui::film_filter_row(lang, film);
  if (tungsten(*film.stock)) ImGui::Checkbox(std::string(i18n::tr(lang, "film.daylight")).c_str(), &film.daylight);
  filmui::film_format_row(lang, film);
  ImGui::Dummy(ImVec2(0, 4));
}

// The curves group: channel row and graph over the histograms of what each channel's curve receives, Reset,
// the eyedroppers and their hint.
void curves_group(feature::Context& cx, Adjustments& a, Mode mode) {
  // The refresh comes before the published input is read below. The channel is a reference into
  // the shared state, so the choice lasts between frames and is the one the canvas point pick puts
  // its points on.
  refresh_levels_input(cx);
  int& channel = cx.state<LevelsInputState>().curves_channel;
  std::optional<levelsui::LevelsHistograms> received;
  // The local shared pointer keeps this measurement alive while the histograms are built. With
  // nothing published yet the graph gets a null pointer and is drawn without them.
  if (const std::shared_ptr<const LevelsInput> in = cx.state<LevelsInputState>().published) {
    received.emplace();
    for (int c = 1; c <= 3; ++c) curvesui::curve_input_histogram(*in, a.levels, c, *received);
  }
  curves_section(a.curves, mode, channel, cx.lang(), received ? &*received : nullptr);
  curvesui::curves_reset_button(cx.lang(), a.curves, valid_curve_channel(mode, channel));
  curvesui::curves_pick_row(cx, mode);
  levelsui::levels_armed_hint(cx, true);
}

// Makes one layer the sole selection. The active index has to change in the document and its
// reduced copy together, and the paint target becomes 0 for a pixel layer and 1 for any other. The
// index must be valid; it is not checked here.
void select_only(Session& s, size_t index) {
  Document& d = s.document;
  d.active = index;
  s.reduced.document.active = index;
  s.selected_layers = {d.layers[index].id};
  s.paint_target = d.layers[index].is_pixels() ? 0 : 1;
}

// The first RAW layer below the active one.
std::optional<size_t> raw_layer_below(const Document& d) {
  if (!d.has_active()) return std::nullopt;
  // The decrement happens after the test, so the unsigned index never wraps inside the loop:
  // active 3 looks at 2, 1 and 0, and active 0 looks at nothing.
  for (size_t i = d.active; i-- > 0;)
    if (d.layers[i].raw) return i;
  return std::nullopt;
}

// Asks the view for the clipping map when the request changed since this panel last asked.
void ask_clipping(feature::Context& cx, OpenDocument& doc, std::optional<bool> request) {
  // A document seen for the first time gets an empty entry, which equals a request for none, so
  // merely drawing the panel does not switch off a view chosen elsewhere. Only a change from the
  // last request reaches the document.
  std::optional<bool>& asked = cx.state<AdjustmentsState>().clip_asked[doc.id()];
  if (asked == request) return;
  asked = request;
  doc.clipping_map = !request ? ClippingMap::None : *request ? ClippingMap::Blacks : ClippingMap::Whites;
  doc.view_dirty[0] = true;
}

}  // namespace

bool same_adjustments(const Adjustments& a, const Adjustments& b) { return a.key_text() == b.key_text(); }

// The order of the tests settles which slider wins should several be marked as held: blacks,
// whites, shadows, then exposure or highlights. Holding shadows with Alt gives true, which
// ask_clipping turns into the blacks map.
std::optional<bool> clip_request(const HeldSliders& held, bool alt) {
  if (!alt) return std::nullopt;
  if (held.blacks) return true;
  if (held.whites) return false;
  if (held.shadows) return true;
  if (held.exposure || held.highlights) return false;
  return std::nullopt;
}

// Draws the controls for the settings passed in and edits them in place; storing them is left to
// the caller. Gray documents get neither the grade button nor the colour group, and CMYK ones lose
// only the grade button.
std::optional<bool> adjustments_panel(feature::Context& cx, Adjustments& a, const Document& d) {
  const uint8_t lang = cx.lang();
  const bool gray = d.mode == Mode::Gray, cmyk = d.mode == Mode::Cmyk;
  if (!gray && !cmyk) {
    std::string label(i18n::tr(lang, "cmd.grade"));
    if (!grade_is_default(a.grade)) label += "  \xe2\x80\xa2";
    const bool enabled = cx.commands().available(Command::Grade);
    ImGui::BeginDisabled(!enabled);
    if (ImGui::Button(label.c_str(), ImVec2(ImGui::GetContentRegionAvail().x, 28))) cx.commands().execute(cx.window(), Command::Grade);
    ImGui::EndDisabled();
    // A disabled item does not normally count as hovered; the flag lets the tooltip show on the
    // greyed button too.
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) {
      const std::string_view tip = i18n::tr(lang, "grade.button.tip");
      widgets::set_tooltip("%.*s", int(tip.size()), tip.data());
    }
    ImGui::Dummy(ImVec2(0, 6));
  }
  film_group(cx, a.film, d);

  group_heading(i18n::tr(lang, "adj.group.light"));
  // Contrast and the colour sliders are not recorded here, since they have no clipping view.
  HeldSliders held;
  held.exposure = field_slider(cx, "adj.exposure", a.exposure, -4, 4, 2);
  field_slider(cx, "adj.contrast", a.contrast, -100, 100, 0);
  held.highlights = field_slider(cx, "adj.highlights", a.highlights, -100, 100, 0);
  held.shadows = field_slider(cx, "adj.shadows", a.shadows, -100, 100, 0);
  held.whites = field_slider(cx, "adj.whites", a.whites, -100, 100, 0);
  held.blacks = field_slider(cx, "adj.blacks", a.blacks, -100, 100, 0);
  if (!gray) {
    ImGui::Dummy(ImVec2(0, 4));
    group_heading(i18n::tr(lang, "adj.group.color"));
    field_slider(cx, "adj.temperature", a.temperature, -100, 100, 0);
    field_slider(cx, "adj.tint", a.tint, -100, 100, 0);
    field_slider(cx, "adj.vibrance", a.vibrance, -100, 100, 0);
    field_slider(cx, "adj.saturation", a.saturation, -100, 100, 0);
  }
  ImGui::Dummy(ImVec2(0, 4));
  group_heading(i18n::tr(lang, "levels.group"));
  const levelsui::LevelsClipView levels_view = levelsui::levels_editor(cx, a, d.mode);
  ImGui::Dummy(ImVec2(0, 4));
  group_heading(i18n::tr(lang, "curves.group"));
  curves_group(cx, a, d.mode);
  // A held slider with Alt takes precedence over the view the levels editor asks for. The result
  // keeps the same meaning: true for blacks, false for whites, empty for none.
  if (const std::optional<bool> asked = clip_request(held, ImGui::GetIO().KeyAlt)) return asked;
  if (levels_view == levelsui::LevelsClipView::None) return std::nullopt;
  return levels_view == levelsui::LevelsClipView::Blacks;
}

void add_adjustment_card(feature::Context& cx, bool raw) {
  const uint8_t lang = cx.lang();
  const float width = std::max(ImGui::GetContentRegionAvail().x - 2.0f, 60.0f);
  const std::string_view hint = i18n::tr(lang, raw ? "adj.add.raw" : "adj.add.pixels");
  ImFont* small = widgets::font(11.5f);
  // Measured with the same font, size and wrap width as the text drawn below, so the card grows
  // with the hint: two lines of 11.5 make 23, and the card is 66 high.
  const ImVec2 text = small->CalcTextSizeA(11.5f, FLT_MAX, width - 60.0f, hint.data(), hint.data() + hint.size());
  // Read before the button, which moves the cursor. The invisible button takes the click and the
  // layout space; the card itself is only painted over that rectangle.
  const ImVec2 p0 = ImGui::GetCursorScreenPos();
  const bool clicked = ImGui::InvisibleButton("##add-adjustment", ImVec2(width, text.y + 43.0f));
  const bool hovered = ImGui::IsItemHovered();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImVec2 p1(p0.x + width, p0.y + text.y + 43.0f);
  dl->AddRectFilled(p0, p1, hovered ? IM_COL32(58, 58, 58, 255) : IM_COL32(53, 53, 53, 255), 8.0f);
  dl->AddRect(p0, p1, IM_COL32(74, 74, 74, 255), 8.0f, 0, 1.0f);
  const ImVec2 centre(p0.x + 25, p0.y + 31);
  dl->AddCircleFilled(centre, 13.0f, IM_COL32(70, 70, 70, 255));
  const std::string glyph = widgets::utf8(0xE3D4);
  ImFont* icon = widgets::font(14.0f);
  const ImVec2 gs = icon->CalcTextSizeA(14.0f, FLT_MAX, 0.0f, glyph.c_str());
  dl->AddText(icon, 14.0f, ImVec2(centre.x - gs.x * 0.5f, centre.y - gs.y * 0.5f), widgets::LIGHT, glyph.c_str());
  const std::string title(i18n::tr(lang, "adj.add"));
  dl->AddText(widgets::font(13.0f, true), 13.0f, ImVec2(p0.x + 48, p0.y + 12), widgets::LIGHT, title.c_str());
  dl->AddText(small, 11.5f, ImVec2(p0.x + 48, p0.y + 31), widgets::HINT, hint.data(), hint.data() + hint.size(),
              width - 60.0f);
  if (hovered) {
    ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    const std::string_view tip = i18n::tr(lang, "layer.new.adjustment");
    widgets::set_tooltip("%.*s", int(tip.size()), tip.data());
  }
  // The card is not greyed when the command is unavailable, so availability is tested on the
  // click.
  if (clicked && cx.commands().available(Command::LayerNewAdjustment)) cx.commands().execute(cx.window(), Command::LayerNewAdjustment);
}

// Draws the column for the active document, then settles the clipping request and the edit, in
// that order. Without an adjustment layer it shows only the add card.
void adjustment_column(feature::Context& cx) {
  OpenDocument* doc = cx.ops().active_document();
  if (!doc) return;
  Session& s = doc->session;
  Document& d = s.document;
  // The windows of a colour-grade layer come first, drawn by their own section when the layer has any.
  cx.draw_panels("adjustments/windows");
  const Layer* active = d.active_layer();
  if (!active || !active->is_adjust()) {
    add_adjustment_card(cx, active && active->raw);
    // Withdraws a clipping map this panel asked for earlier, which would otherwise stay on after
    // the adjustment layer was left.
    ask_clipping(cx, *doc, std::nullopt);
    return;
  }
  const uint8_t lang = cx.lang();
  // Settings, name and id are copied out before any widget runs, because a command run from a
  // button can replace the layer and leave the pointer stale.
  const Adjustments before = *active->adjustments();
  Adjustments copy = before;
  const std::string name = active->name;
  const uint64_t id = active->id;

  // The frame: a child of the fixed width, as high as its content was last frame.
  const float width = std::max(ImGui::GetContentRegionAvail().x - 18.0f, 80.0f);
  // The storage and the ID belong to the current window, so both are taken before the child
  // begins. The child needs its height before its content is laid out, hence the remembered value,
  // with 600 for the first frame.
  ImGuiStorage* memory = ImGui::GetStateStorage();
  const ImGuiID height_id = ImGui::GetID("##adjustment-box-height");
  const float height = memory->GetFloat(height_id, 600.0f);
  ImGui::PushStyleColor(ImGuiCol_ChildBg, IM_COL32(42, 42, 42, 255));
  ImGui::PushStyleColor(ImGuiCol_Border, IM_COL32(66, 66, 66, 255));
  ImGui::PushStyleVar(ImGuiStyleVar_ChildRounding, 8.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_ChildBorderSize, 1.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(8, 4));
  ImGui::BeginChild("##adjustment-box", ImVec2(width, height), true,
                    ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse |
                        ImGuiWindowFlags_AlwaysUseWindowPadding);
  // Title row: heading, then the reset button at the right.
  widgets::text(widgets::utf8(0xE18C) + "  " + std::string(i18n::tr(lang, "adj.title")), 13.5f, widgets::LIGHT, true);
  ImGui::SameLine();
  cx.draw_panels("adjustments/title");
  ImGui::SameLine();
  const std::string reset(i18n::tr(lang, "adj.reset"));
  // Right-aligned, but never moved left of where the title row ends: with a content edge at 250
  // and a text 40 wide the button starts at 198, or at 210 if the title reaches that far.
  ImGui::SetCursorPosX(std::max(ImGui::GetCursorPosX(), ImGui::GetWindowContentRegionMax().x -
                                                            ImGui::CalcTextSize(reset.c_str()).x - 12.0f));
  const bool can_reset = cx.commands().available(Command::ResetAdjust);
  ImGui::BeginDisabled(!can_reset);
  if (ImGui::SmallButton(reset.c_str())) cx.commands().execute(cx.window(), Command::ResetAdjust);
  ImGui::EndDisabled();
  if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) {
    const std::string_view tip = i18n::tr(lang, "adj.reset.tip");
    widgets::set_tooltip("%.*s", int(tip.size()), tip.data());
  }
  widgets::hint_label(i18n::tr_args(lang, "adj.editing", {name}));
  ImGui::Dummy(ImVec2(0, 4));
  const std::optional<bool> request = adjustments_panel(cx, copy, d);
  // Must run before EndChild, while the cursor still measures the child's content. The new height
  // takes effect in the next frame.
  memory->SetFloat(height_id, ImGui::GetCursorPosY() + 8.0f);
  ImGui::EndChild();
  ImGui::PopStyleVar(3);
  ImGui::PopStyleColor(2);

  // Looked up after the box is drawn, so it goes by the layers as any command run there left them.
  if (const std::optional<size_t> raw = raw_layer_below(d)) {
    ImGui::Dummy(ImVec2(0, 4));
    const std::string link = i18n::tr_args(lang, "adj.back.raw", {d.layers[*raw].name});
    ImGui::PushStyleColor(ImGuiCol_Text, widgets::HINT);
    ImGui::PushStyleColor(ImGuiCol_Button, IM_COL32(0, 0, 0, 0));
    const bool go = ImGui::SmallButton(link.c_str());
    ImGui::PopStyleColor(2);
    if (ImGui::IsItemHovered()) {
      const std::string_view tip = i18n::tr(lang, "adj.back.raw.tip");
      widgets::set_tooltip("%.*s", int(tip.size()), tip.data());
    }
    if (go) {
      // From here the active layer is no longer the one the copy came from, so the id test at the
      // end keeps the copy from being written into the RAW layer.
      select_only(s, *raw);
      cx.ops().document_view_changed();
    }
  }
  ask_clipping(cx, *doc, request);

  // Compared with the settings read at the start, not with the layer as it is now: after the reset
  // button ran, the untouched copy still equals the old settings, so they are not written back
  // over the reset.
  if (!same_adjustments(copy, before)) {
    // The undo step is pushed while the layer still holds its old settings. Later changes in the
    // same drag write the layer without a further step.
    if (cx.tools().begin_gesture_step()) cx.commands().push_history("h.adjust");
    // A layer replaced during the frame (a command run from a button) is not written to.
    Layer* now = d.active_layer();
    if (now && now->is_adjust() && now->id == id) {
      *now->adjustments() = std::move(copy);
      cx.ops().layer_edited();
    }
  }
}

// Hooks the column into the side panel; the other functions here are reached through it.
void install_adjustments_panel(feature::Registry& registry) {
  registry.add_panel({"side/controls", adjustment_column});
}
