// The crop tool's place in the program: its gesture on the canvas and overlay, its three commands and its
// options strip.
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "host/open_document.h"
#include "kit/overlay_draw.h"
#include "tools/crop/crop_geometry.h"
#include "tools/crop/crop_tool.h"

namespace {

using C = Command;
using feature::Context;

ImVec2 iv(Vec2f p) { return {p.x, p.y}; }

// Projects the frame's corners to the screen, then paints from back to front: shade, thirds,
// outline, handles, size label and line. Without a crop state nothing is drawn.
void draw_crop_overlay(Context& cx, const CanvasInput& in) {
  const CropState* st = crop_tool::ensure(cx);
  if (!st) return;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ScreenMap view{in.origin, in.zoom};
  const CropFrame& f = st->frame;
  std::array<Vec2f, 4> q;
  for (size_t i = 0; i < 4; ++i) {
    // Corners go round the frame, so q[0] and q[2] are opposite, and so are q[1] and q[3]; the
    // centre, thirds and outline below rely on this order.
    const auto [hx, hy] = std::array<std::pair<int, int>, 4>{{{-1, -1}, {1, -1}, {1, 1}, {-1, 1}}}[i];
    q[i] = crop_handle_position(f, view, hx, hy);
  }
  // Outside the frame: four bands between a rectangle far around it and its edges, each joining a corner of
  // the rectangle to the frame corner that points the same way.
  const float big = 1e5f;
  const Vec2f c{(q[0].x + q[2].x) * 0.5f, (q[0].y + q[2].y) * 0.5f};
  const std::array<Vec2f, 4> outer{{{c.x - big, c.y - big}, {c.x + big, c.y - big}, {c.x + big, c.y + big},
                                    {c.x - big, c.y + big}}};
  size_t first = 0;
  float best = -INFINITY;
  for (size_t i = 0; i < 4; ++i) {
    // The largest d marks the corner furthest to the upper left. With offsets (-50,-30), (50,-30),
    // (50,30) and (-50,30) from the centre, d is 80, -20, -80 and 20, so corner 0 is paired with
    // outer[0]. A turned frame may start at another corner.
    const float d = -(q[i].x - c.x) - (q[i].y - c.y);
    if (d > best) best = d, first = i;
  }
  // Corners in screen order (clockwise on screen for a frame that is not mirrored). Without anti-aliasing, so
  // that the seams between the bands leave no lighter line.
  const ImDrawListFlags flags = dl->Flags;
  // The draw list is shared with the rest of the window, so its flags are put back right after the
  // bands.
  dl->Flags &= ~ImDrawListFlags_AntiAliasedFill;
  for (size_t i = 0; i < 4; ++i) {
    // The modulo wraps round the frame: with first = 3, band 2 runs from corner 1 to corner 2.
    const Vec2f a = q[(first + i) % 4], b = q[(first + i + 1) % 4];
    const ImVec2 band[4] = {iv(outer[i]), iv(outer[(i + 1) % 4]), iv(b), iv(a)};
    dl->AddConvexPolyFilled(band, 4, IM_COL32(0, 0, 0, 150));
  }
  dl->Flags = flags;
  for (float t : {1.0f / 3.0f, 2.0f / 3.0f}) {
    // Interpolating along opposite edges, rather than between screen extents, makes the thirds
    // turn with the frame.
    const auto lerp = [t](Vec2f a, Vec2f b) { return ImVec2{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t}; };
    dl->AddLine(lerp(q[0], q[1]), lerp(q[3], q[2]), IM_COL32(90, 90, 90, 90), 1.0f);
    dl->AddLine(lerp(q[0], q[3]), lerp(q[1], q[2]), IM_COL32(90, 90, 90, 90), 1.0f);
  }
  const ImVec2 outline[4] = {iv(q[0]), iv(q[1]), iv(q[2]), iv(q[3])};
  dl->AddPolyline(outline, 4, IM_COL32(255, 255, 255, 255), ImDrawFlags_Closed, 1.0f);
  for (auto [hx, hy] : HANDLE_ORDER) {
    // The position is already in screen pixels, so the handle stays 8 px wide at any zoom.
    const Vec2f h = crop_handle_position(f, view, hx, hy);
    dl->AddRectFilled({h.x - 4, h.y - 4}, {h.x + 4, h.y + 4}, IM_COL32(255, 255, 255, 255), 2.0f);
    dl->AddRect({h.x - 4, h.y - 4}, {h.x + 4, h.y + 4}, IM_COL32(0, 0, 0, 200), 2.0f, 0, 1.0f);
  }
  const auto [w, h] = crop_output_size(f);
  const std::string size = std::to_string(w) + " \u00D7 " + std::to_string(h) + " px";
  // Taking the lowest of the four corners keeps the label 8 px below the frame even when it is
  // rotated.
  const float bottom = std::max({q[0].y, q[1].y, q[2].y, q[3].y});
  overlay::draw_canvas_label(dl, {c.x, bottom + 8.0f}, 1, size);
  if (st->line) {
    const ImVec2 a = iv(view.to_screen(st->line->first)), b = iv(view.to_screen(st->line->second));
    // A wider dark stroke under the white one keeps the line visible on both light and dark
    // photos.
    dl->AddLine(a, b, IM_COL32(0, 0, 0, 140), 3.0f);
    dl->AddLine(a, b, IM_COL32(255, 255, 255, 255), 1.5f);
    dl->AddCircle(a, 3.5f, IM_COL32(255, 255, 255, 255));
    dl->AddCircle(b, 3.5f, IM_COL32(255, 255, 255, 255));
  }
}

bool crop_tool_active(const Context& cx) { return cx.tool() == ToolId::Crop; }

}  // namespace

void install_crop(feature::Registry& r) {
  feature::GestureRow g{ToolId::Crop};
  g.frame = [](Context& cx, const CanvasInput& in) {
    // A true result from the drag applies the crop through the command, the same entry that other
    // callers of CropApply use.
    if (crop_tool::drag(cx, in)) cx.execute(C::CropApply);
  };
  g.key = [](Context& cx, ToolKey key) {
    if (key != ToolKey::Escape) return;
    // Escape ends the drag and removes the line but leaves the frame as it is; with no crop state
    // there is nothing to clear.
    if (CropState* st = crop_tool::state(cx)) {
      st->drag = {DragKind::None};
      st->line.reset();
    }
  };
  g.overlay = draw_crop_overlay;
  g.hover_cursor = crop_tool::cursor;
  r.add_gesture(std::move(g));
  r.add_command({.command = C::CropApply, .needs_document = true, .available = crop_tool_active,
                 .run = crop_tool::apply});
  r.add_command({.command = C::CropReset, .needs_document = true, .available = crop_tool_active,
                 .run = crop_tool::reset});
  // Unlike the two commands above, this one has no availability test on the active tool and asks
  // only for a document.
  r.add_command({.command = C::Straighten, .needs_document = true, .run = crop_tool::straighten});
  r.add_panel({feature::PanelSlot::CropOptions, crop_options_panel});
}
