#pragma once
// The box of a free transform on the canvas: where its eight handles sit, what a press at a screen point
// takes (move, a handle, or a turn from outside), how a drag changes the parameters, and which resize cursor a
// handle shows. Plain values in and out; the crop frame shares the kinds, the handle order and the box test.
#include <array>
#include <cstdint>
#include <optional>
#include <utility>

#include "host/canvas_input.h"
#include "kit/view_mapping.h"
#include "transform/free_transform.h"

enum class DragKind : uint8_t { Move = 0, Handle = 1, Rotate = 2, None = 255 };

struct HandleHit {
  DragKind kind = DragKind::Move;
  int8_t hx = 0, hy = 0;  // the handle, for kind Handle
  bool operator==(const HandleHit&) const = default;
};

// The order in which handles are tested: top left, top, top right, right, bottom right, bottom, bottom left,
// left.
inline constexpr std::array<std::pair<int8_t, int8_t>, 8> HANDLE_ORDER{
    {{-1, -1}, {0, -1}, {1, -1}, {1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}}};

// The view: screen = origin + zoom * image.
struct ScreenMap {
  Vec2f origin{};
  float zoom = 1.0f;
  Vec2f to_screen(Vec2f p) const { return {origin.x + zoom * p.x, origin.y + zoom * p.y}; }
  Vec2f to_image(Vec2f p) const { return {(p.x - origin.x) / zoom, (p.y - origin.y) / zoom}; }
};

// Whether the point lies inside the quadrilateral (corners in order): every edge's cross product with the point
// has one sign, edges whose product is under 1e-6 in size left out.
bool inside_quad(const std::array<Vec2f, 4>& corners, Vec2f p);

// Turns (u, v) by the angle (clockwise on screen, y down).
Vec2f turned(Vec2f p, float angle);

// The content bounds as floats: left, top, right, bottom.
struct BoxBounds {
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  float width() const { return x1 - x0; }
  float height() const { return y1 - y0; }
};

// A handle's image point: the bounds point (centre + (hx * width / 2, hy * height / 2)) through the parameters.
Vec2f transform_handle_point(const BoxBounds& b, const transform::TransformParams& t, int hx, int hy);
// The four corners of the transformed box in image pixels, from the top left clockwise.
std::array<Vec2f, 4> transform_box(const BoxBounds& b, const transform::TransformParams& t);

// What a press at a screen point takes. Small boxes (the top or right edge under 36 points on screen) move from
// anywhere inside; `move_only` always moves; else a handle within 9 points, inside moves, outside turns.
HandleHit transform_hit(const BoxBounds& b, const transform::TransformParams& t, const ScreenMap& view, Vec2f screen,
                        bool move_only);

// The parameters after a drag from `start` (the press plus the grab offset) to `q` (the pointer plus the grab
// offset), computed from the parameters at the press. Shift frees a corner's proportions and snaps a turn to
// 15 degrees; Alt scales about the centre; `whole_pixels` rounds the offsets (the move tool's drags).
transform::TransformParams transform_drag(const BoxBounds& b, const transform::TransformParams& at_press,
                                          HandleHit kind, Vec2f start, Vec2f q, bool shift, bool alt,
                                          bool whole_pixels);

// The resize cursor of a handle turned by the angle: 0 horizontal, 1 north-west/south-east, 2 vertical,
// 3 north-east/south-west.
int resize_cursor_bucket(int hx, int hy, float angle);
// The pointer shape of a hit: the move arrows, the turn arrow, a handle's resize arrow; none for no hit.
std::optional<CanvasCursor> hit_cursor(HandleHit hit, float angle);
