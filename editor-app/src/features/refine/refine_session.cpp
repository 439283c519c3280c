/*
 * Runs the live preview of an edge refinement, collects the strokes painted on the canvas and
 * writes the final result into the document. Each draw() first calls tick(), which collects a
 * finished background matting and starts another when the settings or strokes have moved on from
 * the one shown. canvas_input() builds strokes in document pixels, and canvas_overlay() rebuilds
 * the picture only when its key changes, then draws it stretched over the document. The preview
 * works on the reduced source and mask, while apply() computes again from the full-size document,
 * so it does not wait for the preview.
 */
#include "features/refine/refine_session.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "composite/gpu_composite.h"
#include "features/refine/refine_window.h"
#include "host/open_document.h"
#include "host/services/background/background_service.h"
#include "host/services/documents/document_ops.h"
#include "host/services/view/view_service.h"
#include "host/services/tools/tools_service.h"
#include "host/services/commands/commands_service.h"
#include "kit/i18n.h"
#include "kit/overlay_draw.h"
#include "raster/region_edits.h"
#include "selection/refine_apply.h"
#include "shell/window.h"
#include "host/services/window/window_service.h"

namespace {

constexpr double WAIT_REPAINT = 0.03;

}  // namespace

RefineSession::RefineSession(refineui::Source source, RasterU16 mask, float scale, bool all_layers, Mode mode,
                             Space space)
    : source_(std::move(source)),
      mask_(std::move(mask)),
      scale_(scale),
      source_all_layers_(all_layers),
      mode_(mode),
      space_(space) {}

// The generation rises along with the change because the count alone is not enough: removing one
// of three strokes and painting another gives three again, yet the preview must be redone.
void RefineSession::undo_step(feature::Context&) {
  if (!strokes_.empty()) strokes_.pop_back();
  ++generation_;
}

void RefineSession::clear_strokes() {
  strokes_.clear();
  ++generation_;
}

// At most one request is in flight: while it is waiting this returns before comparing inputs.
// Changes made meanwhile are seen once the answer arrives, when the comparison below finds it out
// of date and starts the next request.
void RefineSession::tick(feature::Context& cx) {
  OpenDocument* od = cx.ops().active_document();
  if (!od) return;
  const RefinePrefs& prefs = cx.settings().refine;
  if (prefs.all_layers != source_all_layers_) {
    // The source the request in flight was given stays its own; the next request takes the new one.
    if (std::optional<refineui::Source> s = refineui::take_source(od->session.reduced.document, prefs.all_layers))
      source_ = std::move(*s);
    // Recorded even when no new source could be made, so the attempt is not repeated every frame.
    // The overlay and the cached colours were built from the old source and are forgotten.
    source_all_layers_ = prefs.all_layers;
    overlay_key_.reset();
    colours_of_ = nullptr;
  }
  // The outer optional says whether an answer came, the inner one whether the matting had a
  // result. An answer without a result is stored as a null pointer together with its inputs.
  std::optional<std::optional<RefineResult>> answer;
  refineui::Inputs answered;
  switch (request_.poll(answer, answered)) {
    case Request::Poll::Waiting: cx.window().request_repaint_after(WAIT_REPAINT); return;
    case Request::Poll::Answered:
      shown_ = Shown{answered, *answer ? std::make_shared<const RefineResult>(std::move(**answer)) : nullptr};
      break;
    case Request::Poll::Idle:
    case Request::Poll::Ended: break;
  }
  const refineui::Inputs now = refineui::inputs_of(prefs, generation_, strokes_.size());
  if (shown_ && shown_->inputs == now) return;
  // A stroke being painted or a slider being dragged waits for its end: one computation per gesture.
  if (in_progress_ || cx.window().input().pointer_held) return;
  // The work runs on another thread, so it owns copies of the image, mask, strokes and settings.
  // The session can then go on changing its own, or be closed.
  auto work = [image = source_.image, mask = mask_, strokes = refineui::scaled_strokes(strokes_, scale_),
               settings = refineui::matting_settings(prefs, scale_)]() -> std::optional<std::optional<RefineResult>> {
    // No result (nothing to work out) is an answer too: the same inputs are not asked for again.
    return std::optional<std::optional<RefineResult>>(refine_edge_matting(image, mask, strokes, settings));
  };
  request_.start("refine", now, std::move(work), cx.background().thread_spawner());
  cx.window().request_repaint_after(WAIT_REPAINT);
}

// Returns true when the session is to close: after Cancel, after an apply that was not refused, or
// when no document is active. A refused apply shows its text and leaves the window open.
bool RefineSession::draw(feature::Context& cx) {
  tick(cx);
  const refineui::WindowFlags f = refineui::draw_refine_window(cx.lang(), cx.settings().refine, cx.view().canvas_rect());
  if (f.reset) clear_strokes();
  // The buttons act here rather than through the queued commands: the session closes as it returns.
  if (f.apply) {
    OpenDocument* od = cx.ops().active_document();
    if (!od) return true;
    if (std::optional<std::string> refused = apply(cx, *od)) {
      cx.main_window().toast(std::string(i18n::tr(cx.lang(), *refused)), true);
    } else {
      return true;
    }
  }
  return f.cancel;
}

// Does nothing without a stroke in progress, so the several signs of an ending in canvas_input()
// cannot add one twice.
void RefineSession::finish_stroke() {
  if (!in_progress_) return;
  strokes_.push_back(std::move(*in_progress_));
  in_progress_.reset();
  ++generation_;
}

// A stroke starts at the press, grows while dragged and ends on release. A plain click passes
// through both the start and the end in one call and leaves a stroke of a single point. The return
// value tells whether the input was over the canvas or belonged to a gesture here.
bool RefineSession::canvas_input(feature::Context& cx, const CanvasInput& in) {
  const bool press = in.drag_started || (in.clicked && !in_progress_);
  if (press) {
    // A stroke whose end was never seen is dropped: the list only grows by finished strokes.
    in_progress_.reset();
    if (std::optional<Vec2f> p = in.press_point()) {
      RefineStroke s;
      s.points.push_back({p->x, p->y});
      // The brush setting is a diameter: 40 gives a radius of 20. Negative sizes become 0 here,
      // and NaN or infinity on the next line.
      s.radius = std::max(cx.settings().brush[0], 0.0f) * 0.5f;
      if (!std::isfinite(s.radius)) s.radius = 0.0f;
      s.restore = in.alt;
      in_progress_ = std::move(s);
    }
  }
  if (in_progress_ && in.dragged)
    for (const Vec2f& p : in.image_way()) {
      const RefinePoint& last = in_progress_->points.back();
      // Repeated positions are skipped, so holding the pointer still does not lengthen the stroke.
      // The list is never empty here, because a stroke begins with its press point.
      if (p.x != last.x || p.y != last.y) in_progress_->points.push_back({p.x, p.y});
    }
  // The last condition catches a stroke whose button is already up though no stop or click was
  // reported.
  if (in.drag_stopped || in.clicked || (in_progress_ && !in.held && !in.dragged)) finish_stroke();
  return in.hovered || press || in.dragged;
}

// Returns true only when the overlay bytes were rebuilt. Before the first answer there is nothing
// to show, and the canvas gets no overlay.
bool RefineSession::refresh_overlay(RefineView view) {
  if (!shown_) return false;
  const OverlayKey key{shown_->result.get(), shown_->inputs, view};
  if (overlay_key_ && *overlay_key_ == key) return false;
  const RefineResult* r = shown_->result.get();
  // The recoloured picture is converted only for the two views that use it and is kept per result,
  // so switching between On black and On white does not convert again.
  if ((view == RefineView::OnBlack || view == RefineView::OnWhite) && r && r->colours && colours_of_ != r) {
    colours_ = refineui::decontaminated_display(source_.image, *r, mode_, space_);
    colours_of_ = r;
  }
  const bool coloured = r && colours_of_ == r;
  overlay_ = refineui::overlay_rgba(mask_, r, source_.display, coloured ? std::span<const uint8_t>(colours_)
                                                                         : std::span<const uint8_t>(), view);
  overlay_key_ = key;
  // The bytes and the texture are refreshed separately: without a renderer in this frame the
  // upload stays due and is tried again at the next drawing.
  overlay_uploaded_ = false;
  ++overlay_builds_;
  return true;
}

void RefineSession::canvas_overlay(feature::Context& cx, const CanvasInput& view) {
  ImDrawList* dl = ImGui::GetWindowDrawList();
  refresh_overlay(cx.settings().refine.view);
  if (!overlay_uploaded_ && !overlay_.empty())
    if (UiRenderer* r = cx.window().renderer_if_any()) {
      texture_.upload(*r, int(mask_.width), int(mask_.height), overlay_.data());
      overlay_uploaded_ = true;
    }
  if (shown_ && texture_.id && scale_ > 0.0f) {
    const Vec2f a = view.to_screen({0.0f, 0.0f});
    // The mask has the reduced size, so dividing by the scale gives document pixels: 1000 mask
    // pixels at scale 0.25 span 4000. The check above keeps a zero scale out of the division.
    const Vec2f b = view.to_screen({float(mask_.width) / scale_, float(mask_.height) / scale_});
    dl->AddImage(texture_.id, {a.x, a.y}, {b.x, b.y});
  }
  // The strokes: grey where the edge is worked out again, blue where the selection is given back.
  auto draw_stroke = [&](const RefineStroke& s) {
    const ImU32 colour = s.restore ? overlay::premul(11, 33, 70, 70) : overlay::grey4(70);
    // Stroke radii are in document pixels: at zoom 0.5 a radius of 20 is drawn 20 screen pixels
    // wide. The next line also rejects NaN, since the comparison is then false.
    const float width = view.zoom * s.radius * 2.0f;
    if (!(width > 0.0f) || !std::isfinite(width) || s.points.empty()) return;
    // A line needs two points, so a click is drawn as a disc of the same width.
    if (s.points.size() == 1) {
      const Vec2f c = view.to_screen({s.points[0].x, s.points[0].y});
      dl->AddCircleFilled({c.x, c.y}, width * 0.5f, colour);
      return;
    }
    std::vector<ImVec2> pts;
    pts.reserve(s.points.size());
    for (const RefinePoint& p : s.points) {
      const Vec2f q = view.to_screen({p.x, p.y});
      pts.push_back({q.x, q.y});
    }
    dl->AddPolyline(pts.data(), static_cast<int>(pts.size()), colour, ImDrawFlags_None, width);
  };
  for (const RefineStroke& s : strokes_) draw_stroke(s);
  if (in_progress_) draw_stroke(*in_progress_);
  if (request_.in_flight()) {
    const Vec2f o = view.to_screen({0.0f, 0.0f});
    dl->AddText(ImGui::GetFont(), 20.0f, {o.x + 10.0f, o.y + 10.0f}, IM_COL32(255, 255, 255, 255), "\u2026");
  }
  // The brush: its edge at the pointer, + where strokes refine and − (Alt) where they give the selection back.
  const ToolId tool = cx.tools().tool();
  if (view.hovered && view.hover && tool != ToolId::Hand && tool != ToolId::Zoom) {
    ImGui::SetMouseCursor(ImGuiMouseCursor_None);  // the ring stands for the pointer
    const ImVec2 c{view.hover->x, view.hover->y};
    // Never smaller than 1.5 screen pixels, so the ring stays visible when zoomed far out: a brush
    // of 40 at zoom 0.05 would give 1.
    const float radius = std::max(view.zoom * cx.settings().brush[0] * 0.5f, 1.5f);
    dl->AddCircle(c, radius, overlay::black(160), 0, 1.5f);
    dl->AddCircle(c, radius, overlay::grey4(220), 0, 1.0f);
    const char* sign = ImGui::GetIO().KeyAlt ? "\u2212" : "+";
    const ImVec2 size = ImGui::GetFont()->CalcTextSizeA(14.0f, FLT_MAX, 0.0f, sign);
    dl->AddText(ImGui::GetFont(), 14.0f, {c.x - size.x / 2, c.y - size.y / 2}, IM_COL32(255, 255, 255, 255), sign);
  }
}

// Returns the text key of a refusal, or nothing when the caller may close the session. Nothing is
// also returned, with the document untouched, when the selection mask is gone or a layer mask has
// no layer to go to. Every check and the whole computation come before the first change.
std::optional<std::string> RefineSession::apply(feature::Context& cx, OpenDocument& od) {
  Session& s = od.session;
  if (!s.selection_mask) return std::nullopt;
  const RefinePrefs prefs = cx.settings().refine;
  const RefineOutput output = refineui::effective_output(prefs);
  Document& d = s.document;
  const Layer* active = d.active_layer();
  if (output == RefineOutput::NewLayerWithMask && (!active || !active->is_pixels()))
    return std::string("refine.pixels.only");
  if (!active && output == RefineOutput::LayerMask) return std::nullopt;
  const RasterRgba16* pixels = active ? active->pixels() : nullptr;
  // Scale 1, because this runs on the full-size document; the strokes are already in its pixels
  // and go in unscaled.
  const RefineSettings settings = refineui::matting_settings(prefs, 1.0f);
  std::optional<RefineApplied> applied;
  if (!prefs.all_layers && pixels) {
    applied = apply_refine_edge(*pixels, *s.selection_mask, pixels, strokes_, settings);
  } else {
    std::optional<DocumentComposite> c = gpu::composite_or_cpu(d, 0, d.layers.size());
    if (!c) return std::string("op.failed");
    // The composite is what gets analysed, but the active layer's own pixels are still passed
    // along; they are null when that layer holds none.
    applied = apply_refine_edge(c->image, *s.selection_mask, pixels, strokes_, settings);
  }
  // A matting with nothing to give leaves everything as it was, and says so.
  if (!applied) return std::string("op.failed");
  // Pushed once nothing can be refused any more and before the first edit: a refusal leaves no
  // empty step, and undo returns to the state before the result.
  cx.commands().push_history(refineui::undo_label(output));
  switch (output) {
    case RefineOutput::Selection: {
      std::optional<Shape> next;
      // When no mask with bounds comes out of the coverage, `next` stays empty and the selection
      // is removed.
      if (std::optional<SharedMask> m = into_mask_with_bounds(std::move(applied->coverage)))
        next = Shape{Shape::Mask{m->plane, m->bounds.left, m->bounds.top, m->bounds.right, m->bounds.bottom}};
      s.set_selection(std::move(next));
      break;
    }
    case RefineOutput::LayerMask: {
      Layer& a = *d.active_layer();
      a.mask = std::move(applied->coverage);
      a.mask_enabled = true;
      a.mask_parts.clear();
      // The coverage now lives in the layer's mask, so the selection it came from is cleared.
      s.set_selection(std::nullopt);
      s.paint_target = 1;
      break;
    }
    case RefineOutput::NewLayerWithMask: {
      s.selected_layers.clear();
      // The id is kept because duplicating changes the layer list and `active` may then point to a
      // layer that has moved. The original is found again by this id below.
      const uint64_t original = active->id;
      const std::vector<uint64_t> ids = {original};
      d.duplicate_layers(ids, std::string(i18n::tr(cx.lang(), "layer.copy")));
      // Relies on duplicate_layers having made the copy the active layer.
      Layer& copy = *d.active_layer();
      copy.mask = std::move(applied->coverage);
      copy.visible = true;
      copy.mask_enabled = true;
      if (applied->pixels) {
        // The recoloured pixels replace the copy's content, so its raw data is dropped with them.
        // Without new pixels the copy keeps both.
        copy.kind = std::move(*applied->pixels);
        copy.raw.reset();
      }
      // The original is hidden rather than removed, so its pixels stay available under the refined
      // copy.
      for (Layer& l : d.layers)
        if (l.id == original) l.visible = false;
      s.set_selection(std::nullopt);
      s.paint_target = 1;
      break;
    }
  }
  cx.ops().layer_edited();
  return std::nullopt;
}
