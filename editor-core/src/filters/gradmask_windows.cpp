/*
 * Converts between mask parts and what a pointer works with: shapes are read out as draggable
 * points, and new parts are built from clicked corners or from the document's size. Shapes are
 * taken apart with std::visit, so a new alternative in the variant falls into the last else branch
 * of each visitor unless it gets its own. Nothing here keeps state between calls.
 */
#include "filters/gradmask_windows.h"

#include <cmath>

bool operator==(const MaskShape& shape, const MaskShape& o) {
  if (shape.v.index() != o.v.index()) return false;
  return std::visit(
      [&](const auto& a) {
        using S = std::decay_t<decltype(a)>;
        // The index check above guarantees that both hold the same alternative, so std::get cannot
        // throw.
        const S& b = std::get<S>(o.v);
        if constexpr (std::is_same_v<S, MaskShape::Linear>) {
          return a.x0 == b.x0 && a.y0 == b.y0 && a.x1 == b.x1 && a.y1 == b.y1;
        } else if constexpr (std::is_same_v<S, MaskShape::Polygon>) {
          return a.points == b.points;
        } else {
          // Radial and Rect share these field names. A NaN in any of them makes a shape unequal
          // even to itself.
          return a.cx == b.cx && a.cy == b.cy && a.half_width == b.half_width && a.half_height == b.half_height &&
                 a.angle == b.angle;
        }
      },
      shape.v);
}

bool operator==(const MaskPart& a, const MaskPart& b) {
  return a.feather == b.feather && a.invert == b.invert && a.subtract == b.subtract && a.shape == b.shape;
}

std::vector<WindowHandle> mask_shape_handles(const MaskShape& shape) {
  std::vector<WindowHandle> out;
  std::visit(
      [&](const auto& s) {
        using S = std::decay_t<decltype(s)>;
        if constexpr (std::is_same_v<S, MaskShape::Radial> || std::is_same_v<S, MaskShape::Rect>) {
          // The angle is in radians; (c, n) is the width axis and (-n, c) the height axis. With
          // centre (100, 100), half_height 40 and angle 0, Height sits at (100, 140) and Turn
          // opposite it at (100, 50). A zero half_height puts both on the centre.
          const float c = std::cos(s.angle), n = std::sin(s.angle);
          out.push_back({MaskHandle::Whole, 0, s.cx, s.cy});
          out.push_back({MaskHandle::Width, 0, s.cx + s.half_width * c, s.cy + s.half_width * n});
          out.push_back({MaskHandle::Height, 0, s.cx - s.half_height * n, s.cy + s.half_height * c});
          out.push_back({MaskHandle::Turn, 0, s.cx + 1.25f * s.half_height * n, s.cy - 1.25f * s.half_height * c});
        } else if constexpr (std::is_same_v<S, MaskShape::Linear>) {
          out.push_back({MaskHandle::Start, 0, s.x0, s.y0});
          out.push_back({MaskHandle::End, 0, s.x1, s.y1});
          out.push_back({MaskHandle::Whole, 0, (s.x0 + s.x1) * 0.5f, (s.y0 + s.y1) * 0.5f});
        } else {
          double sx = 0, sy = 0;
          for (size_t i = 0; i < s.points.size(); ++i) {
            out.push_back({MaskHandle::Corner, i, s.points[i].first, s.points[i].second});
            sx += s.points[i].first, sy += s.points[i].second;
          }
          // An empty polygon divides by 1 instead of 0, which puts Whole at (0, 0).
          const double n = static_cast<double>(std::max<size_t>(s.points.size(), 1));
          out.push_back({MaskHandle::Whole, 0, static_cast<float>(sx / n), static_cast<float>(sy / n)});
        }
      },
      shape.v);
  return out;
}

std::optional<MaskPart> polygon_window(std::vector<std::pair<float, float>> corners) {
  if (corners.size() < 3) return std::nullopt;
  for (const auto& [x, y] : corners)
    if (!std::isfinite(x) || !std::isfinite(y)) return std::nullopt;
  // Corners are moved out only after the checks have read them.
  return MaskPart{MaskShape{MaskShape::Polygon{std::move(corners)}}, 0.15f, false, false};
}

MaskPart window_of_kind(WindowKind kind, uint64_t width, uint64_t height) {
  const float w = static_cast<float>(width), h = static_cast<float>(height);
  switch (kind) {
    case WindowKind::Circle: return MaskPart{MaskShape{MaskShape::Radial{w / 2, h / 2, 0.3f * w, 0.3f * h, 0}}, 0.5f};
    case WindowKind::Rect: return MaskPart{MaskShape{MaskShape::Rect{w / 2, h / 2, 0.25f * w, 0.25f * h, 0}}, 0.25f};
    case WindowKind::Linear: break;
  }
  // Any kind other than Circle or Rect ends here; 4000 x 3000 gives a ramp from (2000, 0) to
  // (2000, 1500).
  return MaskPart{MaskShape{MaskShape::Linear{w / 2, 0, w / 2, h / 2}}, 0.5f};
}
