#pragma once
// The overlays the tools and dialogs lay over the photo. Each takes what it draws as plain values (the tool
// states belong to the tools) and the frame's mapping, and draws on the canvas's draw list.
#include <imgui.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/canvas_input.h"
#include "host/feature.h"
#include "kit/overlay_draw.h"
#include "kit/view_mapping.h"

namespace overlay {

// ---- Selection outlines.
// The dash offset of the ants at an input time.
float ants_phase(double input_seconds);
// The rectangle of a marquee drag: from start s to current c, Shift squares it, Alt centres it on s (unless the
// modifiers are disabled for the drag).
struct MarqueeRect {
  float x0, y0, x1, y1;
};
MarqueeRect marquee_rect(Vec2f start, Vec2f current, bool shift, bool alt, bool modifiers_disabled);
// Draws each polygon (image points) as marching ants; reports whether any was drawn (the caller then asks for a
// repaint in 80 ms while the window has focus).
bool draw_selection_outline(ImDrawList* dl, const Frame& f, const std::vector<std::vector<Vec2f>>& polygons,
                            ImVec4 painter_clip, float phase);
// The outline polygons of an inverted selection: the shape's polygons and the canvas border.
std::vector<std::vector<Vec2f>> inverted_outline(std::vector<std::vector<Vec2f>> polygons, uint64_t width,
                                                 uint64_t height);

// ---- Windows of the active layer.
struct WindowHandle {
  int tag = 0;  // 0 move, 6 rotation, others shape handles
  int index = 0;
  Vec2f pos;
};
struct WindowShape {
  uint8_t kind = 0;  // 0 ellipse, 1 linear gradient, 2 rectangle, 3 polygon
  Vec2f centre;
  float rx = 0, ry = 0;  // radii, or half sizes of the rectangle
  float angle = 0;
  float softness = 0;
  bool subtract = false;
  Vec2f p0, p1;
  std::vector<Vec2f> points;
  std::vector<WindowHandle> handles;
};
void draw_layer_windows(ImDrawList* dl, const Frame& f, const std::vector<WindowShape>& windows, size_t selected);
// A polygon window being drawn: the clicked points and, when over the canvas, the pointer (image points).
void draw_polygon_in_progress(ImDrawList* dl, const Frame& f, const std::vector<Vec2f>& clicked,
                              std::optional<Vec2f> pointer);
struct HandleHit {
  size_t window = 0;
  int tag = 0;
  int index = 0;
  bool operator==(const HandleHit&) const = default;
};
std::optional<HandleHit> window_handle_at(const std::vector<WindowShape>& windows, size_t selected, ImVec2 pointer,
                                          Vec2f origin, float zoom);

// ---- Drop target.
ImVec4 drop_target_rect(RectF canvas);
void draw_drop_target(ImDrawList* dl, RectF canvas, uint8_t language, ImFont* icon_font, ImFont* semibold);

// ---- Free transform (the crop frame is the crop tool's own drawing).
struct TransformBox {
  int64_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  Vec2f pivot, translation;
  float sx = 1, sy = 1, angle = 0;
  std::vector<std::vector<Vec2f>> rings;
  bool by_move = false;
  Vec2f apply(Vec2f q) const;
};
void draw_transform_box(ImDrawList* dl, const Frame& f, const TransformBox& t);


// ---- Lasso (the patch outline is the patch tool's own drawing).
// The polygonal or magnetic lasso in progress: fixed points (at least one), the live wire's tentative points,
// the indices of the fixed points that are anchors.
struct LassoOverlay {
  std::vector<Vec2f> fixed;
  std::vector<Vec2f> tentative;
  std::vector<size_t> anchors;
  bool magnetic = false;
};
// The dashes' shift at an input time: 12 points a second over a pattern of 8.
float lasso_dash_phase(double input_seconds);
// Whether the pointer is close enough to the first point to close the lasso (8 points, inclusive).
bool lasso_closing_hint(const Frame& f, const LassoOverlay& l, std::optional<ImVec2> pointer);
void draw_lasso(ImDrawList* dl, const Frame& f, const LassoOverlay& l, double input_seconds,
                std::optional<ImVec2> hovering_pointer);

// ---- Brush cursors and the brush-sizing preview (the heal band and the clone cross are the stroke tools' own).
struct SizingPreview {
  uint8_t kind = 0;  // 0 size and hardness, 1 size, 2 liquify size, 3 mask brush size and feather
  ImVec2 start;
  float scale = 1.0f;
  float size = 0, hardness = 1;
};
std::string sizing_label(const SizingPreview& p, uint8_t language);
// The label box: below the ring, or above it when it would reach the clip's bottom.
ImVec4 sizing_label_box(const SizingPreview& p, ImVec2 text_size, float clip_bottom);
void draw_sizing_preview(ImDrawList* dl, const SizingPreview& p, uint8_t language, float clip_bottom);
// Rings of the pointer: ring kind 0 none, 1 outer and hardness, 2 outer and sign, 3 outer only.
struct PointerRings {
  uint8_t kind = 0;
  float size = 0;
  float hardness = 1;
  bool alt = false;
};
// The rings of a tool's ring kind for its brush's size and hardness.
PointerRings pointer_rings_for(feature::PointerRing ring, float size, float hardness, bool alt);
// The outer ring's radius for a brush size at a zoom: never below 1.5 points.
inline float pointer_ring_radius(float size, float zoom) { return std::max(1.5f, 0.5f * size * zoom); }
void draw_pointer_rings(ImDrawList* dl, ImVec2 pointer, float zoom, const PointerRings& r);

}  // namespace overlay
