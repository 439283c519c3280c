// The dialog's part of the frame, around its window: the 100 % view's step before it, then apply, cancel or the
// preview upkeep; a click on the photo moves the 100 % view, whose region is outlined over the photo.
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "features/filter/filter_dialog.h"
#include "features/filter/filter_session.h"
#include "features/filter/filter_steps.h"
#include "features/filter/filter_window.h"
#include "host/open_document.h"
#include "host/services/view/view_service.h"
#include "host/services/tools/tools_service.h"
#include "shell/window.h"
#include "host/services/documents/document_ops.h"

namespace filterui {

bool FilterSession::draw(feature::Context& cx) {
  OpenDocument* od = cx.ops().active_document();
  if (!od) return false;
  const float ppp = std::max(cx.view().pixels_per_point(), 0.5f);
  schedule_filter_loupe(cx, *od, *this, ppp);
  WindowInputs in;
  in.lang = cx.lang();
  if (const Layer* l = od->session.document.layer_by_id(target_layer)) in.layer_name = l->name;
  in.target_mask = target_mask;
  in.has_selection = od->session.selection.has_value();
  in.canvas = cx.view().canvas_rect();
  in.pixels_per_point = ppp;
  in.documents = list_open_documents(cx);
  in.layers_of = [&cx](uint64_t doc) { return list_pixel_layers(cx, doc); };
  in.fringe_controls = [&cx](Defringe& d) { draw_fringe_controls(cx, d); };
  if (loupe_texture.id && loupe_shown)
    in.loupe = LoupeView{loupe_texture.id, loupe_shown->region.w, loupe_shown->region.h};
  FilterOp edited = op;
  bool preview_copy = preview;
  float move_x = 0, move_y = 0;
  const Verdict verdict = draw_filter_window(in, edited, preview_copy, move_x, move_y);
  // The dialog may have ended meanwhile (a command run by the window): then nothing of it is touched.
  if (open_session(cx) != this) return false;
  op = edited;
  preview = preview_copy;
  if (move_x != 0 || move_y != 0) {
    centre_x = std::clamp(centre_x + move_x, 0.0f, float(od->session.document.width));
    centre_y = std::clamp(centre_y + move_y, 0.0f, float(od->session.document.height));
  }
  switch (verdict) {
    case Verdict::Cancel: cancel_filter(cx); return true;
    case Verdict::Apply: apply_filter_dialog(cx); return open_session(cx) != this;
    case Verdict::None: break;
  }
  refresh_filter_preview(cx, *od, *this);
  full_size_step(cx, *od, *this);
  const std::optional<FilterOp> wanted = preview ? std::optional<FilterOp>(op) : std::nullopt;
  if (wanted != shown) cx.window().request_repaint();
  return false;
}

bool FilterSession::canvas_input(feature::Context& cx, const CanvasInput& in) {
  if (in.clicked)
    if (std::optional<Vec2f> p = in.to_image(in.pointer)) {
      const OpenDocument* od = cx.ops().active_document();
      const auto [x0, y0, x1, y1] = cx.view().canvas_rect();
      if (od && in.pointer->x >= x0 && in.pointer->x <= x1 && in.pointer->y >= y0 && in.pointer->y <= y1) {
        centre_x = p->x;
        centre_y = p->y;
      }
    }
  // The tools rest while the dialog is open; the hand and the zoom keep moving the view.
  const ToolId tool = cx.tools().tool();
  return in.hovered && tool != ToolId::Hand && tool != ToolId::Zoom;
}

void FilterSession::canvas_overlay(feature::Context&, const CanvasInput& view) {
  if (!loupe_texture.id || !loupe_shown) return;
  const Region& r = loupe_shown->region;
  const Vec2f a = view.to_screen({float(r.x), float(r.y)});
  const Vec2f b = view.to_screen({float(r.x + r.w), float(r.y + r.h)});
  ImGui::GetWindowDrawList()->AddRect({a.x, a.y}, {b.x, b.y}, IM_COL32(240, 166, 58, 255), 0.0f, 0, 1.5f);
}

}  // namespace filterui
