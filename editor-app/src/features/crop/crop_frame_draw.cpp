/*
 * Draws the crop frame from a plain record: the shade around it, the lines at its thirds, the
 * handles, the size label and, in mode 1, the straightening line with its angle. Frame geometry is
 * rotated about the centre in image coordinates and only then mapped to the screen, while handles,
 * labels and line widths are set in screen pixels and so keep their size at any zoom. Later parts
 * cover earlier ones, so the order of the drawing calls matters.
 */
#include "features/crop/crop_frame_draw.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>

namespace overlay {

namespace {
constexpr float PI = 3.14159265358979f;
// The angle is in radians; turning (1, 0) by PI / 2 gives (0, 1).
Vec2f rot(Vec2f v, float a) {
  const float c = std::cos(a), s = std::sin(a);
  return {v.x * c - v.y * s, v.x * s + v.y * c};
}
ImU32 white() { return IM_COL32(255, 255, 255, 255); }
// Corners, then edge midpoints between them, around the frame.
const int HANDLE_POS[8][2] = {{-1, -1}, {0, -1}, {1, -1}, {1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}};
}  // namespace

float crop_shade_factor(float zoom, float w, float h) {
  // Dividing by half the shorter side on screen makes the shade reach about 20000 pixels out. A
  // frame of 800 by 400 at zoom 1 gives 20000 / 200 = 100, while 4000 by 2000 gives 20 and is
  // raised to 60. The 0.5 prevents a division by zero for an empty frame.
  const float s = 20000.0f / std::max(0.5f, zoom * std::min(w, h) / 2.0f);
  return s > 60.0f ? s : 60.0f;
}

std::string crop_size_label(float w, float h) {
  // Sizes are rounded to whole pixels and never shown below 1, so 0.3 reads as 1.
  const long rw = std::max(1L, std::lround(w)), rh = std::max(1L, std::lround(h));
  return std::to_string(rw) + " \u00D7 " + std::to_string(rh) + " px";
}

std::optional<float> straighten_angle(Vec2f a, Vec2f b) {
  // Two points this close give no dependable direction.
  if (std::hypot(b.x - a.x, b.y - a.y) < 2.0f) return std::nullopt;
  // The first two loops make the direction of drawing irrelevant, and the last two measure from
  // the nearer axis, so the result lies within 45 degrees either way. A line from (0, 0) to (10,
  // 100) starts at about 84.3 degrees and ends as -5.7.
  float al = std::atan2(b.y - a.y, b.x - a.x);
  while (al <= -PI / 2) al += PI;
  while (al > PI / 2) al -= PI;
  while (al <= -PI / 4) al += PI / 2;
  while (al > PI / 4) al -= PI / 2;
  return al * 180.0f / PI;
}

std::string degrees_label(float degrees) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f\u00B0", static_cast<double>(degrees));
  return buf;
}

void draw_crop_frame(ImDrawList* dl, const Frame& f, const CropOverlay& c) {
  ImVec2 corner[4];
  const float sx[4] = {-1, 1, 1, -1}, sy[4] = {-1, -1, 1, 1};
  for (int i = 0; i < 4; ++i) {
    const Vec2f r = rot({sx[i] * c.w / 2, sy[i] * c.h / 2}, c.angle);
    corner[i] = f.map(c.centre.x + r.x, c.centre.y + r.y);
  }
  const ImVec2 mid = f.map(c.centre.x, c.centre.y);
  const float k = crop_shade_factor(f.zoom, c.w, c.h);
  ImVec2 v[8];
  for (int i = 0; i < 4; ++i) {
    v[i] = corner[i];
    // Vertices 4 to 7 are the corners pushed away from the middle by k, in the same order as 0 to
    // 3.
    v[4 + i] = {mid.x + (corner[i].x - mid.x) * k, mid.y + (corner[i].y - mid.y) * k};
  }
  // Two triangles fill the band outside each side, such as {0, 4, 5} and {0, 5, 1} for the first.
  // None covers the frame itself, so the picture inside stays unshaded.
  static const int tri[8][3] = {{0, 4, 5}, {0, 5, 1}, {1, 5, 6}, {1, 6, 2}, {2, 6, 7}, {2, 7, 3}, {3, 7, 4}, {3, 4, 0}};
  const ImU32 shade = black(150);
  const ImVec2 uv = ImGui::GetFontTexUvWhitePixel();
  // The counts must match what is written below: 8 triangles of 3 indices, and 8 vertices.
  dl->PrimReserve(24, 8);
  // The base index is read after the reservation, which may start a new vertex range, and before
  // the vertex writes, which advance it.
  const ImDrawIdx base = static_cast<ImDrawIdx>(dl->_VtxCurrentIdx);
  for (int i = 0; i < 8; ++i) dl->PrimWriteVtx(v[i], uv, shade);
  for (const auto& t : tri)
    for (int j = 0; j < 3; ++j) dl->PrimWriteIdx(static_cast<ImDrawIdx>(base + t[j]));
  auto lerp = [](ImVec2 a, ImVec2 b, float t) { return ImVec2{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t}; };
  for (float t : {1.0f / 3.0f, 2.0f / 3.0f}) {
    dl->AddLine(lerp(corner[0], corner[1], t), lerp(corner[3], corner[2], t), grey4(90), 1.0f);
    dl->AddLine(lerp(corner[0], corner[3], t), lerp(corner[1], corner[2], t), grey4(90), 1.0f);
  }
  dl->AddPolyline(corner, 4, white(), ImDrawFlags_Closed, 1.0f);
  for (const auto& ij : HANDLE_POS) {
    const Vec2f r = rot({static_cast<float>(ij[0]) * c.w / 2, static_cast<float>(ij[1]) * c.h / 2}, c.angle);
    const ImVec2 s = f.map(c.centre.x + r.x, c.centre.y + r.y);
    // Both factors are nonzero only at a corner, whose handle is slightly larger than those at the
    // edge midpoints.
    const float half = (ij[0] != 0 && ij[1] != 0) ? 5.0f : 4.0f;
    dl->AddRectFilled({s.x - half, s.y - half}, {s.x + half, s.y + half}, white(), 2.0f);
    dl->AddRect({s.x - half - 0.5f, s.y - half - 0.5f}, {s.x + half + 0.5f, s.y + half + 0.5f}, black(200), 2.0f, 0,
                1.0f);
  }
  // The size label hangs below the lowest corner on screen, so it stays clear of a rotated frame.
  // On a tie the earlier corner wins.
  int low = 0;
  for (int i = 1; i < 4; ++i)
    if (corner[i].y > corner[low].y) low = i;
  const std::string size = crop_size_label(c.w, c.h);
  ImFont* font = ImGui::GetFont();
  const ImVec2 ts = font->CalcTextSizeA(12.0f, FLT_MAX, 0.0f, size.c_str());
  dl->AddText(font, 12.0f, {corner[low].x - ts.x / 2, corner[low].y + 14.0f}, white(), size.c_str());
  if (c.mode == 1) {
    const ImVec2 a = f.map(c.a.x, c.a.y), b = f.map(c.b.x, c.b.y);
    dl->AddLine(a, b, black(140), 3.0f);
    dl->AddLine(a, b, white(), 1.5f);
    for (const ImVec2& e : {a, b}) {
      dl->AddCircleFilled(e, 3.5f, white());
      dl->AddCircle(e, 3.5f, black(200), 0, 1.0f);
    }
    const std::optional<float> deg = straighten_angle(c.a, c.b);
    // The angle comes from image points but this limit is in screen pixels: a line of 50 image
    // pixels at zoom 0.1 is 5 long on screen and gets no label.
    if (deg && std::hypot(b.x - a.x, b.y - a.y) >= 8.0f) {
      const std::string text = degrees_label(*deg);
      const ImVec2 s = font->CalcTextSizeA(12.0f, FLT_MAX, 0.0f, text.c_str());
      const ImVec2 tl{b.x + 12.0f, b.y - 12.0f - s.y};
      dl->AddRectFilled({tl.x - 6, tl.y - 3}, {tl.x + s.x + 6, tl.y + s.y + 3}, black(170), 4.0f);
      dl->AddText(font, 12.0f, tl, white(), text.c_str());
    }
  }
}

}  // namespace overlay
