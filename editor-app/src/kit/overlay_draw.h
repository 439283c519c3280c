#pragma once
// The drawing primitives every canvas overlay shares: an accent colour, a dark underlay under every coloured
// line, marching ants, labels on a dark plate, handles on a dark disc, and the point samplers of shapes. All
// in screen points on the canvas's draw list.
#include <imgui.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "kit/view_mapping.h"

namespace overlay {

using Points = std::vector<ImVec2>;

inline constexpr ImU32 ACCENT = IM_COL32(240, 166, 58, 255);
inline constexpr ImU32 LABEL_TEXT = IM_COL32(230, 230, 230, 255);
inline constexpr float LABEL_TEXT_SIZE = 12.0f;
inline constexpr ImU32 LABEL_BACK = IM_COL32(0, 0, 0, 160);
// Colours are given premultiplied; the toolkit's draw lists blend straight alpha, so they are stored divided by
// their alpha (a premultiplied (g, g, g, g) is white at alpha g).
inline constexpr ImU32 premul(int r, int g, int b, int a) {
  return a == 0 ? IM_COL32(0, 0, 0, 0)
                : IM_COL32((r * 255 + a / 2) / a, (g * 255 + a / 2) / a, (b * 255 + a / 2) / a, a);
}
inline constexpr ImU32 grey4(int g) { return premul(g, g, g, g); }
inline constexpr ImU32 black(int a) { return IM_COL32(0, 0, 0, a); }

struct Stroke {
  float width = 1.0f;
  ImU32 colour = IM_COL32(255, 255, 255, 255);
};
inline constexpr Stroke UNDERLAY{3.0f, IM_COL32(0, 0, 0, 110)};

// Image point to screen: origin + p × zoom.
inline ImVec2 to_screen(Vec2f origin, float zoom, float x, float y) {
  return {origin.x + x * zoom, origin.y + y * zoom};
}

// A dashed line along a path: dashes of `dash`, gaps of `gap`, the pattern shifted by `phase` and restarted at
// the first point.
void dashed_path(ImDrawList* dl, const Points& pts, ImU32 colour, float width, float dash, float gap,
                 float phase = 0.0f);
// A plain open path.
void path(ImDrawList* dl, const Points& pts, ImU32 colour, float width, bool closed = false);

void draw_outlined_polyline(ImDrawList* dl, Points pts, Stroke underlay, Stroke stroke, bool closed, bool dashed);
void draw_outlined_open_polyline(ImDrawList* dl, const Points& pts, Stroke underlay, Stroke stroke, bool dashed);
// The selection outline of one closed polygon; reports whether anything animated was drawn.
bool draw_marching_ants(ImDrawList* dl, const Points& pts, ImVec4 clip, float phase);
// The points the ants draw: close neighbours thinned, the first point appended again.
Points ants_points(const Points& pts);
// Text on a dark plate; align 0 left, 1 centre, 2 right at pos.x, its top at pos.y. Returns the plate.
ImVec4 draw_canvas_label(ImDrawList* dl, ImVec2 pos, int align, std::string_view text);
void draw_handle(ImDrawList* dl, ImVec2 centre, float radius, ImU32 fill, int underlay_alpha);

using ToScreen = std::function<ImVec2(float, float)>;
// The mapping of a frame: image point p at origin + p × zoom.
struct Frame {
  Vec2f origin;
  float zoom = 1.0f;
  ImVec2 map(float x, float y) const { return to_screen(origin, zoom, x, y); }
  ToScreen mapper() const {
    return [o = origin, z = zoom](float x, float y) { return to_screen(o, z, x, y); };
  }
};
Points sample_ellipse(Vec2f centre, float rx, float ry, float angle, float scale, const ToScreen& map);
Points sample_rect_outline(Vec2f centre, float half_w, float half_h, float angle, float inset, const ToScreen& map);
// Through a RAW layer's geometry: `forward` maps a developed-frame point to the layer (nothing when it fails).
using Forward = std::function<std::optional<Vec2f>(Vec2f)>;
Points sample_ellipse_through_geometry(Vec2f centre, float rx, float ry, float angle, float frame_w, float frame_h,
                                       const Forward& forward, const ToScreen& map);
Points sample_line_through_geometry(Vec2f centre, Vec2f direction, float frame_w, float frame_h,
                                    const Forward& forward, const ToScreen& map);
Points concat_points(const Points& a, const Points& b);

}  // namespace overlay
