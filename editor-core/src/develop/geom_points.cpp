/*
 * Carries a point through a list of geometry edits in either direction. geometry_step_sizes first
 * replays the edits on the frame size: entry k is the frame before edit k, entry k + 1 the frame
 * after it, and both walks look up their frames there. point_to_final applies the edits first to
 * last and point_to_source_steps undoes them last to first, so a case changed in one needs the
 * inverse change in the other. Both calculate in double, and a warp that cannot place the point
 * ends the walk with nullopt.
 */
#include "develop/geom_points.h"

#include <algorithm>
#include <cmath>

#include "base/numeric.h"

uint64_t nearest_size(double v) { return sat_u64(std::round(v)); }

namespace {

double nearest(double v) { return std::round(v); }

// The crop centre, snapped to whole-pixel edges when the crop is not turned.
std::array<double, 2> crop_centre(const GeomOp::CropRect& c, double W2, double H2) {
  double cx = c.center_x, cy = c.center_y;
  // With W2 = 51 and a centre at 100.3 the left edge 74.8 snaps to 75 and the centre becomes
  // 100.5. Both directions must pass the same rounded size, or a point would not come back to its
  // start.
  if (c.angle == 0.0f) {
    cx = nearest(cx - W2 / 2) + W2 / 2;
    cy = nearest(cy - H2 / 2) + H2 / 2;
  }
  return {cx, cy};
}

}  // namespace

std::vector<std::pair<uint64_t, uint64_t>> geometry_step_sizes(const std::vector<GeomOp>& ops, uint64_t w, uint64_t h) {
  std::vector<std::pair<uint64_t, uint64_t>> s = {{w, h}};
  for (const GeomOp& g : ops) {
    switch (g.kind) {
      case GeomOp::Kind::Rotate: std::swap(w, h); break;
      case GeomOp::Kind::Crop:
        // The bounds are unsigned, so their order is tested before subtracting: x0 = 10 and x1 = 4
        // would wrap to a huge width and instead give 0, raised to 1.
        w = std::max<uint64_t>(g.crop.x1 > g.crop.x0 ? g.crop.x1 - g.crop.x0 : 0, 1);
        h = std::max<uint64_t>(g.crop.y1 > g.crop.y0 ? g.crop.y1 - g.crop.y0 : 0, 1);
        break;
      case GeomOp::Kind::CropTo:
        w = std::max<uint64_t>(nearest_size(g.crop_to.width), 1);
        h = std::max<uint64_t>(nearest_size(g.crop_to.height), 1);
        break;
      case GeomOp::Kind::Scale:
        w = std::max<uint64_t>(g.width, 1);
        h = std::max<uint64_t>(g.height, 1);
        break;
      // Flip, Shift and Warp leave the frame size as it is but still get an entry, which keeps the
      // list one longer than ops.
      default: break;
    }
    s.push_back({w, h});
  }
  return s;
}

std::optional<std::array<double, 2>> point_to_source_steps(const std::vector<GeomOp>& ops,
                                                           const std::vector<std::pair<uint64_t, uint64_t>>& sizes,
                                                           double x, double y) {
  // sizes must come from the same ops, since sizes[k + 1] is read even at the last edit. Counting
  // down with k-- > 0 also copes with an empty list.
  for (size_t k = ops.size(); k-- > 0;) {
    const GeomOp& g = ops[k];
    const double W = static_cast<double>(sizes[k].first), H = static_cast<double>(sizes[k].second);
    const double W1 = static_cast<double>(sizes[k + 1].first), H1 = static_cast<double>(sizes[k + 1].second);
    switch (g.kind) {
      case GeomOp::Kind::Rotate:
        // W and H are the frame before the turn. In a 400 by 300 frame the forward turn with flag
        // set takes (10, 20) to (280, 10), and this takes it back to (10, 300 - 280).
        if (g.flag) {
          const double nx = y, ny = H - x;
          x = nx, y = ny;
        } else {
          const double nx = W - y, ny = x;
          x = nx, y = ny;
        }
        break;
      case GeomOp::Kind::Flip:
        if (g.flag)
          x = W - x;
        else
          y = H - y;
        break;
      case GeomOp::Kind::Crop:
        x += static_cast<double>(g.crop.x0);
        y += static_cast<double>(g.crop.y0);
        break;
      case GeomOp::Kind::CropTo: {
        const auto c = crop_centre(g.crop_to, W1, H1);
        // The rotation is about the crop centre; point_to_final uses its transpose.
        const double s = std::sin(static_cast<double>(g.crop_to.angle)), co = std::cos(static_cast<double>(g.crop_to.angle));
        const double u = x - W1 / 2, v = y - H1 / 2;
        x = c[0] + co * u - s * v;
        y = c[1] + s * u + co * v;
        break;
      }
      case GeomOp::Kind::Shift:
        x -= static_cast<double>(g.dx);
        y -= static_cast<double>(g.dy);
        break;
      case GeomOp::Kind::Warp: {
        const auto& m = g.warp;
        const double w = m[6] * x + m[7] * y + m[8];
        // The negated test also turns away a NaN w.
        if (!(w > 1e-9)) return std::nullopt;
        const double nx = (m[0] * x + m[1] * y + m[2]) / w, ny = (m[3] * x + m[4] * y + m[5]) / w;
        x = nx, y = ny;
        break;
      }
      case GeomOp::Kind::Scale:
        x = x * std::max(W, 1.0) / std::max(W1, 1.0);
        y = y * std::max(H, 1.0) / std::max(H1, 1.0);
        break;
    }
  }
  return std::array<double, 2>{x, y};
}

std::optional<std::array<float, 2>> point_to_final(const RawLayer& raw, float fx, float fy) {
  const auto sizes = geometry_step_sizes(raw.geometry, raw.width, raw.height);
  double x = fx, y = fy;
  for (size_t k = 0; k < raw.geometry.size(); ++k) {
    const GeomOp& g = raw.geometry[k];
    const double W = static_cast<double>(sizes[k].first), H = static_cast<double>(sizes[k].second);
    switch (g.kind) {
      case GeomOp::Kind::Rotate:
        if (g.flag) {
          const double nx = H - y, ny = x;
          x = nx, y = ny;
        } else {
          const double nx = y, ny = W - x;
          x = nx, y = ny;
        }
        break;
      case GeomOp::Kind::Flip:
        if (g.flag)
          x = W - x;
        else
          y = H - y;
        break;
      case GeomOp::Kind::Crop:
        x -= static_cast<double>(g.crop.x0);
        y -= static_cast<double>(g.crop.y0);
        break;
      case GeomOp::Kind::CropTo: {
        // Rounded and floored like the CropTo size in geometry_step_sizes, so crop_centre gives
        // the same centre as in the other direction.
        const double W2 = std::max(nearest(g.crop_to.width), 1.0), H2 = std::max(nearest(g.crop_to.height), 1.0);
        const auto c = crop_centre(g.crop_to, W2, H2);
        const double s = std::sin(static_cast<double>(g.crop_to.angle)), co = std::cos(static_cast<double>(g.crop_to.angle));
        const double dx = x - c[0], dy = y - c[1];
        x = W2 / 2 + co * dx + s * dy;
        y = H2 / 2 + co * dy - s * dx;
        break;
      }
      case GeomOp::Kind::Shift:
        x += static_cast<double>(g.dx);
        y += static_cast<double>(g.dy);
        break;
      case GeomOp::Kind::Warp: {
        const auto& m = g.warp;
        // The inverse of the homography by cofactors.
        const double a = m[4] * m[8] - m[5] * m[7], b = m[5] * m[6] - m[3] * m[8], c = m[3] * m[7] - m[4] * m[6];
        const double det = m[0] * a + m[1] * b + m[2] * c;
        if (!(std::fabs(det) >= 1e-14)) return std::nullopt;
        // A common factor would cancel in the point itself, but a negative one would flip the sign
        // of w, so the cofactors are divided by det before w is tested.
        const double inv[9] = {a / det,
                               (m[2] * m[7] - m[1] * m[8]) / det,
                               (m[1] * m[5] - m[2] * m[4]) / det,
                               b / det,
                               (m[0] * m[8] - m[2] * m[6]) / det,
                               (m[2] * m[3] - m[0] * m[5]) / det,
                               c / det,
                               (m[1] * m[6] - m[0] * m[7]) / det,
                               (m[0] * m[4] - m[1] * m[3]) / det};
        const double w = inv[6] * x + inv[7] * y + inv[8];
        if (!(w > 1e-9)) return std::nullopt;
        const double nx = (inv[0] * x + inv[1] * y + inv[2]) / w, ny = (inv[3] * x + inv[4] * y + inv[5]) / w;
        x = nx, y = ny;
        break;
      }
      case GeomOp::Kind::Scale:
        x = x * static_cast<double>(g.width) / std::max(W, 1.0);
        y = y * static_cast<double>(g.height) / std::max(H, 1.0);
        break;
    }
  }
  return std::array<float, 2>{static_cast<float>(x), static_cast<float>(y)};
}

std::optional<std::array<float, 2>> point_to_source(const RawLayer& raw, float x, float y) {
  auto p = point_to_source_steps(raw.geometry, geometry_step_sizes(raw.geometry, raw.width, raw.height), x, y);
  if (!p) return std::nullopt;
  return std::array<float, 2>{static_cast<float>((*p)[0]), static_cast<float>((*p)[1])};
}
