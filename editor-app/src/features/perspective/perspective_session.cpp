/*
 * Runs the open session: the panel, the pointer on the canvas and the picture drawn there all work
 * on one PerspectiveState. draw shows the panel, which writes slider values straight into the
 * params but only raises flags for solving, Apply and Cancel; draw acts on those flags once the
 * window has ended. canvas_input passes the pointer to guide_frame, which edits the guides and
 * drag_. canvas_overlay paints the result from the same state and renders the preview again only
 * when the params differ from shown_.
 */
#include "features/perspective/perspective_session.h"

#include <imgui.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>

#include "host/open_document.h"
#include "host/services/documents/document_ops.h"
#include "host/services/view/view_service.h"
#include "kit/i18n.h"
#include "kit/number_text.h"
#include "kit/signed_value_text.h"
#include "kit/typed_slider.h"
#include "kit/widgets.h"
#include "shell/window.h"

namespace {

using perspui::GuideCursor;

constexpr ImU32 ACCENT = IM_COL32(240, 166, 58, 255);

// A slider's value text: the sign written where the rule asks (U+2212 for minus), a decimal comma in Spanish.
std::function<std::string(float)> value_text(uint8_t lang, int decimals, bool with_sign, std::string suffix) {
  // Captures by value, because the formatter is stored in the slider's spec and runs after this
  // function has returned.
  return [=](float v) {
    if (!std::isfinite(v)) return std::string("-");
    std::string t;
    if (with_sign) {
      t = signed_value_text(static_cast<double>(v), static_cast<uint16_t>(decimals));
    } else {
      char buf[48];
      std::snprintf(buf, sizeof buf, "%.*f", decimals, static_cast<double>(v));
      t = buf;
    }
    if (!t.empty() && t[0] == '-') t = "\u2212" + t.substr(1);
    if (lang == i18n::SPANISH) std::replace(t.begin(), t.end(), '.', ',');
    return t + suffix;
  };
}

// One mode button: the mode it sets and the text keys of its label and tooltip. The label key is
// also its ImGui ID, so it must be unique.
struct ModeKey {
  PerspectiveMode mode;
  const char* key;
  const char* tip;
};
// The panel shows these as two rows of three; mode_buttons loops over exactly three columns, so a
// wider row needs a change there too.
constexpr ModeKey MODE_ROWS[2][3] = {{{PerspectiveMode::Off, "persp.off", "persp.off.tip"},
                                      {PerspectiveMode::Auto, "persp.auto", "persp.auto.tip"},
                                      {PerspectiveMode::Guided, "persp.guided", "persp.guided.tip"}},
                                     {{PerspectiveMode::Level, "persp.level", "persp.level.tip"},
                                      {PerspectiveMode::Vertical, "persp.vertical", "persp.vertical.tip"},
                                      {PerspectiveMode::Full, "persp.full", "persp.full.tip"}}};

// The widget edits a copy, and the value is written only on a reported change to a finite number,
// clamped to the range: 250 on a slider of -100 to 100 stores 100. The key serves as ID, which
// keeps sliders with the same tooltip apart.
void slider(uint8_t lang, const char* key, const char* tip, float& value, float lo, float hi, int decimals,
            std::function<std::string(float)> format, float neutral = 0.0f) {
  const widgets::TypedSliderSpec spec{
      lo, hi, neutral, decimals, std::move(format), i18n::tr(lang, tip), widgets::parse_number_text};
  ImGui::PushID(key);
  float v = value;
  if (widgets::typed_slider(i18n::tr(lang, key), v, spec).changed && std::isfinite(v)) value = std::clamp(v, lo, hi);
  ImGui::PopID();
}

}  // namespace

// Does nothing without an active document. The comparison runs against the full document, not the
// reduced copy the preview uses.
void apply_perspective_correction(feature::Context& cx, const PerspectiveSettings& settings) {
  OpenDocument* od = cx.ops().active_document();
  if (!od) return;
  if (auto s = perspui::settings_to_apply(od->session.document, settings)) cx.ops().apply_perspective(std::move(*s));
}

// Returns true when the session is to close, on Apply as well as on Cancel. Apply closes it even
// when the settings turn out to change nothing.
bool PerspectiveSession::draw(feature::Context& cx) {
  bool recompute = false, apply = false, cancel = false;
  panel(cx, recompute, apply, cancel);
  // Solved before the Apply check, so the angles handed over belong to the mode and guides now
  // set.
  if (recompute) perspui::solve(state_);
  // The buttons act here rather than through the queued commands: the session closes as it returns.
  if (apply) {
    apply_perspective_correction(cx, state_.settings);
    return true;
  }
  return cancel;
}

bool PerspectiveSession::canvas_input(feature::Context&, const CanvasInput& in) {
  // A drag that leaves the canvas, a held button and a release must still reach guide_frame;
  // otherwise drag_ would stay set after the button came up outside.
  if (!in.hovered && !drag_ && !in.held && !in.drag_stopped) return false;
  const GuideCursor c = perspui::guide_frame(state_, drag_, in);
  // Off the canvas the cursor belongs to whatever lies there, such as the panel. Crosshair sets no
  // cursor here.
  if (in.hovered) {
    if (c == GuideCursor::Grab) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    if (c == GuideCursor::Grabbing) ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeAll);
    if (c == GuideCursor::NotAllowed) ImGui::SetMouseCursor(ImGuiMouseCursor_NotAllowed);
  }
  return true;
}

void PerspectiveSession::canvas_overlay(feature::Context& cx, const CanvasInput& view) {
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const Vec2f a = view.to_screen({0.0f, 0.0f});
  const Vec2f b = view.to_screen({float(state_.doc_width), float(state_.doc_height)});
  // A dark ground goes first, so areas the correction leaves transparent do not show what was
  // drawn before.
  dl->AddRectFilled({a.x, a.y}, {b.x, b.y}, IM_COL32(38, 38, 38, 255));
  if (UiRenderer* r = cx.window().renderer_if_any()) {
    // The warp runs on the processor over the whole source, so it is repeated only for changed
    // params or a missing texture. Switching the grid or dragging a guide reuses the texture.
    if (!shown_ || !(*shown_ == state_.settings.params) || !texture_.id) {
      const std::vector<uint8_t> picture =
          perspui::preview_image(state_.source, state_.source_width, state_.source_height, state_.settings.params);
      if (!picture.empty()) {
        texture_.upload(*r, int(state_.source_width), int(state_.source_height), picture.data());
        // Recorded only after an upload that gave a texture; a failed one is tried again on the
        // next frame.
        if (texture_.id) shown_ = state_.settings.params;
      }
    }
    if (texture_.id) dl->AddImage(texture_.id, {a.x, a.y}, {b.x, b.y});
  }
  if (state_.grid) {
    // One step for both directions keeps the cells square: a picture of 1200 x 800 points gives a
    // step of 100, with 11 vertical and 7 horizontal lines. Stopping a point short of the far edge
    // avoids a line on the border through rounding.
    const float step = std::max(b.x - a.x, b.y - a.y) / 12.0f;
    const ImU32 line = IM_COL32(255, 255, 255, 46);
    if (step > 0.0f && std::isfinite(step)) {
      for (float x = a.x + step; x < b.x - 1.0f; x += step) dl->AddLine({x, a.y}, {x, b.y}, line, 1.0f);
      for (float y = a.y + step; y < b.y - 1.0f; y += step) dl->AddLine({a.x, y}, {b.x, y}, line, 1.0f);
    }
  }
  draw_guides(view);
}

void PerspectiveSession::draw_guides(const CanvasInput& view) const {
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const std::vector<perspui::GuideHandle> handles = perspui::guide_handles(state_, view.origin, view.zoom);
  auto segment = [dl](Vec2f p, Vec2f q) {
    // The wider dark line under the accent keeps the guide visible on light and on dark parts of
    // the photo.
    dl->AddLine({p.x, p.y}, {q.x, q.y}, IM_COL32(0, 0, 0, 140), 3.0f);
    dl->AddLine({p.x, p.y}, {q.x, q.y}, ACCENT, 1.5f);
    for (const Vec2f e : {p, q}) {
      dl->AddCircleFilled({e.x, e.y}, 5.5f, IM_COL32(0, 0, 0, 150));
      dl->AddCircleFilled({e.x, e.y}, 4.0f, ACCENT);
    }
  };
  for (size_t i = 0; i < state_.settings.guides.size(); ++i) {
    // While a new guide is drawn drag_->guide is empty and equals no index, so the stored guides
    // all stay in view.
    if (drag_ && drag_->guide == i) continue;  // shown as the segment in progress
    const perspui::GuideHandle *e0 = nullptr, *e1 = nullptr;
    for (const auto& h : handles)
      if (h.guide == i) (h.end == 0 ? e0 : e1) = &h;
    // A guide with an end that has no image is not drawn, just as guide_under cannot hit it.
    if (e0 && e1) segment(e0->screen, e1->screen);
  }
  // The drag's points are canvas coordinates and need to_screen, whereas handles are already in
  // screen points.
  if (drag_) segment(view.to_screen(drag_->fixed), view.to_screen(drag_->moving));
}

void PerspectiveSession::panel(feature::Context& cx, bool& recompute, bool& apply, bool& cancel) {
  const uint8_t lang = cx.lang();
  const std::array<float, 4> area = cx.view().canvas_rect();
  // At 264 wide this leaves 28 points to area[2]: with area[2] at 1600 the panel runs from 1308 to
  // 1572. Set on each frame, so it follows the canvas when that changes size.
  ImGui::SetNextWindowPos({area[2] - 292.0f, area[1] + 12.0f}, ImGuiCond_Always);
  ImGui::SetNextWindowSize({264.0f, 0.0f}, ImGuiCond_Always);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {14.0f, 14.0f});
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 10.0f);
  const ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                 ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_AlwaysAutoResize;
  if (ImGui::Begin("perspective", nullptr, flags)) {
    auto tr = [lang](const char* key) { return std::string(i18n::tr(lang, key)); };
    widgets::text(tr("h.perspective"), 14.0f, widgets::LIGHT, true);
    ImGui::Dummy({0.0f, 6.0f});
    widgets::text(tr("persp.upright"), 11.0f, widgets::DIM);
    mode_buttons(lang, recompute);
    PerspectiveSettings& s = state_.settings;
    if (s.mode == PerspectiveMode::Guided) {
      widgets::hint_label(i18n::tr_args(lang, "persp.guided.hint", {s.guides.size()}));
      if (!s.guides.empty() && ImGui::SmallButton(tr("persp.guides.clear").c_str())) {
        // The mode stays Guided, so the solve that follows runs on an empty list and the old
        // guides' angles do not linger.
        s.guides.clear();
        recompute = true;
      }
    } else if (state_.no_lines) {
      widgets::hint_label(tr("persp.no.lines"));
    }
    ImGui::Dummy({0.0f, 6.0f});
    widgets::text(tr("persp.manual"), 11.0f, widgets::DIM);
    // The sliders need no recompute: solve writes only the upright angles, and the preview notices
    // changed params by itself.
    PerspectiveParams& p = s.params;
    slider(lang, "persp.m.vertical", "persp.m.vertical.tip", p.vertical, -100, 100, 0, value_text(lang, 0, true, ""));
    slider(lang, "persp.m.horizontal", "persp.m.horizontal.tip", p.horizontal, -100, 100, 0,
           value_text(lang, 0, true, ""));
    slider(lang, "persp.m.rotate", "persp.m.rotate.tip", p.rotate, -10, 10, 2, value_text(lang, 2, true, "\u00b0"));
    slider(lang, "persp.m.aspect", "persp.m.aspect.tip", p.aspect, -100, 100, 0, value_text(lang, 0, true, ""));
    slider(lang, "persp.m.scale", "persp.m.scale.tip", p.scale, 50, 150, 0, value_text(lang, 0, false, " %"), 100.0f);
    slider(lang, "persp.m.x", "persp.m.offset.tip", p.offset_x, -100, 100, 1, value_text(lang, 1, true, ""));
    slider(lang, "persp.m.y", "persp.m.offset.tip", p.offset_y, -100, 100, 1, value_text(lang, 1, true, ""));
    ImGui::Dummy({0.0f, 4.0f});
    ImGui::Checkbox(tr("persp.fill").c_str(), &p.fill);
    if (ImGui::IsItemHovered()) widgets::set_tooltip("%s", tr("persp.fill.tip").c_str());
    // The grid switch lies outside the params, so it does not cause a new preview, while fill
    // above does.
    ImGui::Checkbox(tr("persp.grid").c_str(), &state_.grid);
    ImGui::Dummy({0.0f, 10.0f});
    apply = widgets::primary_button(tr("persp.apply"));
    ImGui::SameLine();
    cancel = ImGui::Button(tr("cancel").c_str());
    ImGui::SameLine();
    // Needs no solve afterwards, since the neutral settings already carry mode Off and its angles.
    // s and p stay valid because the settings are assigned in place.
    if (ImGui::Button(tr("persp.reset").c_str())) perspui::reset(state_);
  }
  // ImGui wants End after each Begin, whatever Begin returned, and the pop count must match the
  // two style variables pushed above.
  ImGui::End();
  ImGui::PopStyleVar(2);
}

void PerspectiveSession::mode_buttons(uint8_t lang, bool& recompute) {
  for (const auto& row : MODE_ROWS) {
    for (int i = 0; i < 3; ++i) {
      if (i > 0) ImGui::SameLine();
      const ModeKey& m = row[i];
      ImGui::PushID(m.key);
      // Pressing the active mode changes nothing and starts no solve.
      if (widgets::toggle_button(i18n::tr(lang, m.key), state_.settings.mode == m.mode, 74.0f) &&
          state_.settings.mode != m.mode) {
        // The guides are kept when another mode is chosen, so going back to Guided solves from
        // them again.
        state_.settings.mode = m.mode;
        recompute = true;
      }
      if (ImGui::IsItemHovered()) widgets::set_tooltip("%s", std::string(i18n::tr(lang, m.tip)).c_str());
      ImGui::PopID();
    }
  }
}
