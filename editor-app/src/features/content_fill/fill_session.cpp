/*
 * Runs an open fill from frame to frame: canvas input builds strokes, and finished strokes raise a
 * counter that marks the area and the preview as out of date. Each draw first calls tick, which
 * rebuilds the area, takes the worker's answer and starts at most one new request. The overlay
 * then uploads whatever changed and draws it over the canvas. The counter and the sample choice
 * together name the inputs of an answer, so comparing them shows whether the preview is current.
 */
#include "features/content_fill/fill_session.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "color/mode_display.h"
#include "features/content_fill/fill_window.h"
#include "host/open_document.h"
#include "host/services/background/background_service.h"
#include "host/services/documents/document_ops.h"
#include "host/services/view/view_service.h"
#include "host/services/tools/tools_service.h"
#include "host/services/commands/commands_service.h"
#include "kit/commands.h"
#include "kit/overlay_draw.h"
#include "shell/window.h"

namespace {

constexpr double WAIT_REPAINT = 0.03;

}  // namespace

FillSession::FillSession(RasterU16 hole, RasterRgbaF32 composite, float scale, Mode mode, Space space)
    : hole_(std::move(hole)), composite_(std::move(composite)), scale_(scale), mode_(mode), space_(space) {}

void FillSession::undo_step(feature::Context&) {
  if (!strokes_.empty()) strokes_.pop_back();
  // The raised counter is what makes the next tick rebuild the area and ask for a new preview.
  ++counter_;
}

// A stroke still being painted is not touched and joins the emptied list when it ends.
void FillSession::reset() {
  strokes_.clear();
  ++counter_;
}

void FillSession::tick(feature::Context& cx) {
  OpenDocument* od = cx.ops().active_document();
  if (!od) return;
  // area_counter_ starts empty, so the first tick builds the area even though the counter is still
  // 0. This must come before a request starts, because the job copies area_.
  if (area_counter_ != counter_) {
    area_ = fillui::sampling_area(hole_, strokes_, scale_);
    area_counter_ = counter_;
    ++area_builds_;
  }
  std::optional<fillui::PreviewAnswer> answer;
  fillui::Inputs answered;
  switch (request_.poll(answer, answered)) {
    // Returning here keeps one request in flight at a time. If it started at counter 3 and the
    // counter is 5 when it is answered, served_ becomes 3 and a single new request covers both
    // later strokes.
    case Request::Poll::Waiting: cx.window().request_repaint_after(WAIT_REPAINT); return;
    case Request::Poll::Answered:
      if (const RasterRgbaF32* picture = std::get_if<RasterRgbaF32>(&*answer)) {
        preview_ = mode::display_rgba8_with(*picture, nullptr, mode_, space_, false);
        preview_inputs_ = answered;
        status_.reset();
      } else {
        // Only the status changes on a failure; the last good preview stays on the canvas.
        status_ = std::get<uint8_t>(*answer);
      }
      // Failed answers count as served too, otherwise the same inputs would be computed again and
      // again.
      served_ = answered;
      break;
    case Request::Poll::Idle:
    case Request::Poll::Ended: break;  // a worker gone without an answer: asked again below
  }
  const fillui::Inputs now{cx.settings().content_fill.all_layers, counter_};
  if (served_ == now) return;
  // A stroke being painted or a button held waits for its end: one computation per gesture.
  if (in_progress_ || cx.window().input().pointer_held) return;
  std::optional<RasterRgbaF32> image = fillui::fill_image(od->session.reduced.document, now.all_layers);
  if (!image) {
    status_ = fillui::STATUS_PIXELS_ONLY;
    // No worker is needed for this refusal. Marking the inputs as served keeps the message until
    // the sample choice or the strokes change.
    served_ = now;
    return;
  }
  // The job holds its own copies of the composite, hole and area, because this thread may rebuild
  // area_ while the worker is still reading.
  auto work = [job = fillui::PreviewJob{composite_, std::move(*image), hole_, area_}]() {
    return std::optional<fillui::PreviewAnswer>(fillui::run_fill_preview(job));
  };
  request_.start("content-aware fill preview", now, std::move(work), cx.background().thread_spawner());
  cx.window().request_repaint_after(WAIT_REPAINT);
}

bool FillSession::draw(feature::Context& cx) {
  tick(cx);
  const fillui::WindowFlags f = fillui::draw_fill_window(cx.lang(), cx.settings().content_fill, cx.settings().brush[0],
                                                         status_, cx.view().canvas_rect());
  if (f.reset) reset();
  // The fill's own commands close it: Apply hands the fill to the background operation first.
  if (f.apply) cx.commands().queue(Command::ContentFillApply);
  // Cancelling drops this very session, so the command is queued instead of being executed inside
  // the session's own draw.
  if (f.cancel) cx.commands().queue(Command::ContentFillCancel);
  return false;
}

// A stroke reaches the list, and so the area, only here; without one in progress the call does
// nothing, which makes repeated calls harmless.
void FillSession::finish_stroke() {
  if (!in_progress_) return;
  strokes_.push_back(std::move(*in_progress_));
  in_progress_.reset();
  ++counter_;
}

bool FillSession::canvas_input(feature::Context& cx, const CanvasInput& in) {
  // A click can arrive without a drag start and then begins a stroke of one point. With a stroke
  // already in progress, the click ends it instead.
  const bool press = in.drag_started || (in.clicked && !in_progress_);
  if (press) {
    // A stroke whose end was never seen is dropped: the list only grows by finished strokes.
    in_progress_.reset();
    if (std::optional<Vec2f> p = in.press_point()) {
      fill::SamplingStroke s;
      s.points.push_back({p->x, p->y});
      // The brush setting is a diameter in document pixels, so a size of 40 gives a radius of 20.
      // A NaN passes through std::max here, which is why the finite test follows.
      s.radius = std::max(cx.settings().brush[0], 0.0f) * 0.5f;
      if (!std::isfinite(s.radius)) s.radius = 0.0f;
      s.take_away = in.alt;
      in_progress_ = std::move(s);
    }
  }
  if (in_progress_ && in.dragged)
    if (std::optional<Vec2f> p = in.to_image(in.pointer)) {
      const auto& last = in_progress_->points.back();
      // A pointer that rests during a drag adds no points, so the list grows only with movement.
      if (p->x != last[0] || p->y != last[1]) in_progress_->points.push_back({p->x, p->y});
    }
  // The last condition catches a release that came without a stop event: the button is up, nothing
  // is dragged, yet a stroke is open.
  if (in.drag_stopped || in.clicked || (in_progress_ && !in.held && !in.dragged)) finish_stroke();
  return in.hovered || press || in.dragged;
}

void FillSession::canvas_overlay(feature::Context& cx, const CanvasInput& view) {
  ImDrawList* dl = ImGui::GetWindowDrawList();
  if (UiRenderer* r = cx.window().renderer_if_any()) {
    const int w = int(hole_.width), h = int(hole_.height);
    // The upload happens once per answer, and the size test keeps it from reading past the end of
    // the preview bytes.
    if (preview_inputs_ && preview_uploaded_ != preview_inputs_ && preview_.size() >= size_t(w) * size_t(h) * 4) {
      preview_texture_.upload(*r, w, h, preview_.data());
      preview_uploaded_ = preview_inputs_;
    }
    if (area_counter_ && area_uploaded_ != area_counter_ && area_.same_size(hole_)) {
      const std::vector<uint8_t> green = fillui::area_rgba(area_);
      area_texture_.upload(*r, w, h, green.data());
      area_uploaded_ = area_counter_;
    }
  }
  if (scale_ > 0.0f) {
    // The planes have the reduced size but the canvas works in document pixels. A hole plane 500
    // wide at scale 0.25 therefore spans 500 / 0.25 = 2000 document pixels.
    const Vec2f a = view.to_screen({0.0f, 0.0f});
    const Vec2f b = view.to_screen({float(hole_.width) / scale_, float(hole_.height) / scale_});
    if (preview_uploaded_ && preview_texture_.id) dl->AddImage(preview_texture_.id, {a.x, a.y}, {b.x, b.y});
    if (area_uploaded_ && area_texture_.id) dl->AddImage(area_texture_.id, {a.x, a.y}, {b.x, b.y});
  }
  // The stroke being painted: green where it adds to the area, black (Alt) where it takes away.
  if (in_progress_ && !in_progress_->points.empty()) {
    const fill::SamplingStroke& s = *in_progress_;
    const ImU32 colour = s.take_away ? overlay::black(90) : IM_COL32(40, 200, 90, 90);
    const float width = view.zoom * s.radius * 2.0f;
    if (width > 0.0f && std::isfinite(width)) {
      // A polyline needs two points, so a stroke of one point is drawn as a disc of the same
      // width.
      if (s.points.size() == 1) {
        const Vec2f c = view.to_screen({s.points[0][0], s.points[0][1]});
        dl->AddCircleFilled({c.x, c.y}, width * 0.5f, colour);
      } else {
        std::vector<ImVec2> pts;
        pts.reserve(s.points.size());
        for (const auto& p : s.points) {
          const Vec2f q = view.to_screen({p[0], p[1]});
          pts.push_back({q.x, q.y});
        }
        dl->AddPolyline(pts.data(), static_cast<int>(pts.size()), colour, ImDrawFlags_None, width);
      }
    }
  }
  // The brush ring at the pointer, as the other stroke-painting windows show it.
  const ToolId tool = cx.tools().tool();
  // The Hand and Zoom tools keep their own cursor; with other tools the ring replaces it.
  if (view.hovered && view.hover && tool != ToolId::Hand && tool != ToolId::Zoom) {
    ImGui::SetMouseCursor(ImGuiMouseCursor_None);
    const ImVec2 c{view.hover->x, view.hover->y};
    // The lower limit keeps the ring visible: a brush of 10 at zoom 0.1 would give a radius of 0.5
    // and is drawn at 1.5.
    const float radius = std::max(view.zoom * cx.settings().brush[0] * 0.5f, 1.5f);
    dl->AddCircle(c, radius, overlay::black(160), 0, 1.5f);
    dl->AddCircle(c, radius, overlay::grey4(220), 0, 1.0f);
  }
}
