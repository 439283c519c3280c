/*
 * Feathers the active document's selection in a tab session with a live preview. open_feather
 * takes the selection's base shape and its coverage at preview size, then puts a FeatherSession on
 * the document. Each frame draw polls the running preview, starts another if the width or the side
 * has changed, and shows the window, while canvas_overlay paints the last answer over the photo.
 * The document's selection stays untouched until apply, which feathers the base shape itself and
 * not the preview. The window's buttons and the two commands end the session in the same two ways.
 */
#include "features/feather/feather_dialog.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "features/feather/feather_logic.h"
#include "host/services/background/background_service.h"
#include "host/services/documents/document_ops.h"
#include "host/services/view/view_service.h"
#include "parts/preview_request.h"
#include "parts/preview_texture.h"
#include "host/open_document.h"
#include "host/services/commands/commands_service.h"
#include "kit/i18n.h"
#include "kit/theme.h"
#include "kit/widgets.h"
#include "settings/settings.h"
#include "shell/ui_renderer.h"
#include "shell/window.h"
#include "host/services/window/window_service.h"

namespace {

using featherui::FeatherPreview;

// The width and side a preview was computed for.
using Shown = std::pair<float, FeatherSide>;

// The base shape and its coverage are fixed at opening; only width_ and side_ change afterwards.
// That is why this pair is enough to tell whether a preview is current.
class FeatherSession final : public feature::TabSession {
 public:
  FeatherSession(featherui::FeatherBase base, const featherui::FeatherStart& start, std::vector<float> coverage)
      : base_(std::move(base.shape)),
        coverage_(std::make_shared<const std::vector<float>>(std::move(coverage))),
        preview_width_(start.preview_width),
        preview_height_(start.preview_height),
        preview_scale_(start.preview_scale),
        width_(start.width),
        largest_(start.largest),
        side_(start.side) {}

  TabMode mode() const override { return TabMode::Feather; }
  std::string_view modal_id() const override { return {}; }
  bool allows(Command c) const override { return mode_allows(mode(), c); }

  bool draw(feature::Context& cx) override {
    // Runs before the window, so a width or side changed in this frame is requested in the next
    // one.
    tick(cx);
    // The buttons act here rather than through the queued commands: the session closes as it returns.
    switch (window(cx)) {
      case Answer::None: return false;
      case Answer::Apply:
        // If no document is active, nothing is applied, but the session still ends.
        if (OpenDocument* od = cx.ops().active_document()) apply(cx, *od);
        return true;
      case Answer::Cancel: return true;
    }
    return false;
  }

  void canvas_overlay(feature::Context&, const CanvasInput& view) override {
    ImDrawList* dl = ImGui::GetWindowDrawList();
    // Dividing by the preview scale turns preview pixels into document pixels: 1000 pixels at a
    // scale of 0.25 cover 4000.
    if (texture_.id && preview_scale_ > 0.0f) {
      const Vec2f a = view.to_screen({0.0f, 0.0f});
      const Vec2f b = view.to_screen({float(preview_width_) / preview_scale_, float(preview_height_) / preview_scale_});
      dl->AddImage(texture_.id, {a.x, a.y}, {b.x, b.y});
    }
    for (const Ring& ring : outline_) {
      // Fewer than three points enclose no area.
      if (ring.size() < 3) continue;
      std::vector<ImVec2> pts;
      pts.reserve(ring.size());
      for (const ShapePoint& q : ring) {
        const Vec2f s = view.to_screen({q.x, q.y});
        pts.push_back({s.x, s.y});
      }
      dl->AddPolyline(pts.data(), static_cast<int>(pts.size()), IM_COL32(255, 255, 255, 255), ImDrawFlags_Closed,
                      1.0f);
      // Black dashes of 4 px with 4-px gaps over the white line.
      for (size_t i = 0; i < pts.size(); ++i) {
        // The remainder joins the last point back to the first, as the closed white line does.
        const ImVec2 p = pts[i], q = pts[(i + 1) % pts.size()];
        const float dx = q.x - p.x, dy = q.y - p.y, len = std::sqrt(dx * dx + dy * dy);
        // A zero length would divide by zero below and an infinite one would never end the loop; a
        // NaN fails the first test.
        if (!(len > 0.0f) || !std::isfinite(len)) continue;
        // The pattern starts anew on each edge. An edge of 10 pixels gets dashes from 0 to 4 and
        // from 8 to 10.
        for (float t = 0.0f; t < len; t += 8.0f) {
          const float e = std::min(t + 4.0f, len);
          dl->AddLine({p.x + dx * t / len, p.y + dy * t / len}, {p.x + dx * e / len, p.y + dy * e / len},
                      IM_COL32(0, 0, 0, 255), 1.0f);
        }
      }
    }
  }

  // Apply: one undo step, the feathered shape as the selection, the choice remembered from half a pixel on.
  void apply(feature::Context& cx, OpenDocument& od) {
    // Works on a clone, so the session's own shape stays as it was at opening.
    Shape base = base_.clone();
    const float width = width_;
    const FeatherSide side = side_;
    // Pushed before the selection is replaced, so that undo returns to the old one.
    cx.commands().push_history("h.select.feather");
    od.session.set_selection(featherui::feathered_selection(base, width, side));
    if (width >= 0.5f) {
      const Document& d = od.session.document;
      // The width is remembered as a fraction of the longer side, so it suits documents of other
      // sizes: 30 pixels on 6000 by 4000 are stored as 0.005. The 1 in the list keeps the divisor
      // above zero.
      const double longer = static_cast<double>(std::max<uint64_t>({d.width, d.height, 1}));
      cx.settings().feather.width = static_cast<float>(width / longer);
      cx.settings().feather.side = featherui::prefs_side(side);
    }
  }

 private:
  enum class Answer : uint8_t { None, Apply, Cancel };

  // Takes in a finished preview, then starts another if the one shown does not match the current
  // width and side.
  void tick(feature::Context& cx) {
    std::optional<FeatherPreview> p;
    // The width and side the answer was computed for, which may differ from the current ones if
    // the user has moved on meanwhile.
    Shown answered;
    switch (request_.poll(p, answered)) {
      // While a request runs no second one starts; the repaint keeps the polling going even when
      // the user does nothing.
      case Request::Poll::Waiting: cx.window().request_repaint_after(0.02); return;
      case Request::Poll::Answered:
        // Without a renderer or a picture the old texture stays, but the outline and shown_ are
        // still updated, so the same request is not repeated.
        if (UiRenderer* r = cx.window().renderer_if_any(); r && !p->rgba.empty())
          texture_.upload(*r, int(p->width), int(p->height), p->rgba.data());
        outline_ = std::move(p->rings);
        shown_ = answered;
        break;
      case Request::Poll::Idle:
      case Request::Poll::Ended: break;
    }
    // Exact comparison of the widths works because the shown one is a copy of width_, not a
    // recomputed value.
    if (shown_ && shown_->first == width_ && shown_->second == side_) return;
    // Everything is captured by value and the coverage through its shared pointer, so the job does
    // not depend on the session, which may close before it ends.
    auto job = [base = coverage_, w = preview_width_, h = preview_height_, width = width_, scale = preview_scale_,
                side = side_]() -> std::optional<FeatherPreview> {
      return featherui::feather_preview(*base, w, h, width, scale, side);
    };
    request_.start("feather", Shown{width_, side_}, std::move(job), cx.background().thread_spawner());
    cx.window().request_repaint_after(0.02);
  }

  Answer window(feature::Context& cx) {
    const uint8_t lang = cx.lang();
    const std::array<float, 4> area = cx.view().canvas_rect();
    // The window is 280 wide, 252 of content and 14 of padding on each side, so its right edge
    // meets area[2].
    ImGui::SetNextWindowPos({area[2] - 280.0f, area[1] + 12.0f}, ImGuiCond_Always);
    ImGui::SetNextWindowSize({252.0f + 28.0f, 0.0f}, ImGuiCond_Always);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {14.0f, 14.0f});
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 10.0f);
    bool apply = false, cancel = false;
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                   ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_AlwaysAutoResize;
    if (ImGui::Begin("feather", nullptr, flags)) {
      widgets::text(i18n::tr(lang, "feather.title"), 14.0f, theme::TEXT_LIGHT, true);
      ImGui::Dummy({0.0f, 4.0f});
      widgets::hint_label(i18n::tr(lang, "feather.hint"));
      ImGui::Dummy({0.0f, 10.0f});
      widgets::text(i18n::tr(lang, "feather.width"), 13.0f, theme::TEXT_HINT);
      const std::string width_tip(i18n::tr(lang, "feather.width.tip"));
      if (ImGui::IsItemHovered()) widgets::set_tooltip("%s", width_tip.c_str());
      ImGui::SetNextItemWidth(168.0f);
      // The slider edits a copy; width_ takes the value only if it is finite, rounded and held
      // within 0 and largest_. A position of 12.4 gives 12, and small moves within one pixel start
      // no new preview.
      float w = width_;
      // The value stands beside the track, not in it, where the knob would cover it.
      if (ImGui::SliderFloat("##feather-width", &w, 0.0f, largest_, "", ImGuiSliderFlags_Logarithmic) &&
          std::isfinite(w))
        width_ = std::clamp(std::round(w), 0.0f, largest_);  // whole pixels, as the text shows
      if (ImGui::IsItemHovered()) widgets::set_tooltip("%s", width_tip.c_str());
      ImGui::SameLine();
      char shown[32];
      std::snprintf(shown, sizeof shown, "%.0f px", static_cast<double>(width_));
      ImGui::AlignTextToFramePadding();
      widgets::text(shown, 13.0f, theme::TEXT_LIGHT);
      ImGui::Dummy({0.0f, 10.0f});
      widgets::text(i18n::tr(lang, "feather.side"), 13.0f, theme::TEXT_HINT);
      side_row(lang);
      ImGui::Dummy({0.0f, 4.0f});
      diagram();
      ImGui::Dummy({0.0f, 12.0f});
      apply = widgets::primary_button(i18n::tr(lang, "refine.apply"));
      ImGui::SameLine();
      cancel = ImGui::Button(std::string(i18n::tr(lang, "cancel")).c_str());
    }
    // End is due even when Begin returned false, and the count of 2 matches the two style pushes
    // above.
    ImGui::End();
    ImGui::PopStyleVar(2);
    return apply ? Answer::Apply : cancel ? Answer::Cancel : Answer::None;
  }

  void side_row(uint8_t lang) {
    // The rows follow the numeric values of FeatherSide, since the index is cast to it below: 0 is
    // out, 1 centre, 2 in. Both orders have to change together.
    static constexpr const char* KEYS[3][2] = {{"feather.side.out", "feather.side.out.tip"},
                                              {"feather.side.center", "feather.side.center.tip"},
                                              {"feather.side.in", "feather.side.in.tip"}};
    for (int i = 0; i < 3; ++i) {
      if (i > 0) ImGui::SameLine();
      const std::string label(i18n::tr(lang, KEYS[i][0]));
      const ImVec2 size = ImGui::CalcTextSize(label.c_str());
      // The part after ## is not shown but keeps the three ids distinct even if two labels read
      // the same. The explicit size keeps the first entry from filling the whole row.
      if (ImGui::Selectable((label + "##side" + std::to_string(i)).c_str(), static_cast<int>(side_) == i, 0, size))
        side_ = static_cast<FeatherSide>(i);
      if (ImGui::IsItemHovered()) widgets::set_tooltip("%s", std::string(i18n::tr(lang, KEYS[i][1])).c_str());
    }
  }

  // 96 bars from selected (light) to left out (dark), the accent line where the selection's edge lies.
  void diagram() const {
    const float width = 252.0f, height = 14.0f;
    const ImVec2 o = ImGui::GetCursorScreenPos();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    // Each bar is 252 / 96 = 2.625 pixels wide; the half pixel added to its right end overlaps the
    // next bar and hides the seams.
    const float bar = width / 96.0f;
    for (int k = 0; k < 96; ++k) {
      const uint8_t g = featherui::transition_grey(k, side_);
      dl->AddRectFilled({o.x + bar * k, o.y}, {o.x + bar * (k + 1) + 0.5f, o.y + height}, IM_COL32(g, g, g, 255));
    }
    dl->AddLine({o.x + width / 2, o.y - 2.0f}, {o.x + width / 2, o.y + height + 2.0f}, theme::ACCENT, 1.5f);
    // Drawing does not move the layout cursor, so the strip's space is reserved here.
    ImGui::Dummy({width, height});
  }

  Shape base_;
  // Shared with the preview jobs and constant, so a job can read it without a lock.
  std::shared_ptr<const std::vector<float>> coverage_;
  uint64_t preview_width_, preview_height_;
  float preview_scale_;
  float width_, largest_;
  FeatherSide side_;
  using Request = preview::Request<Shown, FeatherPreview>;
  std::optional<Shown> shown_;
  Request request_;
  std::vector<Ring> outline_;
  PreviewTexture texture_{TextureFilter::Linear};
};

// Null without an active document or without a feather session, which makes it the availability
// test of both commands too.
FeatherSession* open_session(const feature::Context& cx) {
  OpenDocument* od = cx.ops().active_document();
  return od ? od->find<FeatherSession>() : nullptr;
}

void open_feather(feature::Context& cx) {
  OpenDocument* od = cx.ops().active_document();
  if (!od) return;
  const Session& s = od->session;
  if (!s.selection) {
    cx.main_window().toast(std::string(i18n::tr(cx.lang(), "feather.no.selection")), true);
    return;
  }
  featherui::FeatherBase base = featherui::feather_base(*s.selection);
  // The starting width and side come from the remembered settings and the document's size. This
  // reads base, so it must come before base is moved into the session.
  const featherui::FeatherStart start = featherui::feather_start(base, cx.settings().feather, s.document.width,
                                                                 s.document.height);
  // Computed once here; each preview then starts from this reduced coverage instead of the shape.
  std::vector<float> coverage =
      Shape::coverage_f32(base.shape, start.preview_width, start.preview_height, start.preview_scale);
  od->drop(TabMode::Feather);  // a second opening replaces the first
  od->sessions.push_back(std::make_unique<FeatherSession>(std::move(base), start, std::move(coverage)));
}

}  // namespace

void install_feather_dialog(feature::Registry& registry) {
  registry.add_command({.command = Command::SelectFeather, .needs_document = true, .run = open_feather});
  registry.add_command({.command = Command::FeatherApply,
                        .needs_document = true,
                        .available = [](const feature::Context& cx) { return open_session(cx) != nullptr; },
                        .run = [](feature::Context& cx) {
                          if (FeatherSession* f = open_session(cx)) {
                            // Applied before the drop, since dropping the session ends the object
                            // f points to.
                            f->apply(cx, *cx.ops().active_document());
                            cx.ops().active_document()->drop(TabMode::Feather);
                          }
                        }});
  registry.add_command({.command = Command::FeatherCancel,
                        .needs_document = true,
                        .available = [](const feature::Context& cx) { return open_session(cx) != nullptr; },
                        .run = [](feature::Context& cx) {
                          // Cancelling only removes the session: the selection was never changed,
                          // so there is nothing to restore.
                          if (open_session(cx)) cx.ops().active_document()->drop(TabMode::Feather);
                        }});
}
