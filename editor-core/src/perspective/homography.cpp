#include "perspective/homography.h"

#include <algorithm>
#include <cmath>

bool is_identity(const PerspectiveParams& p) {
  return p.upright[0] == 0.0 && p.upright[1] == 0.0 && p.upright[2] == 0.0 && p.vertical == 0.0f &&
         p.horizontal == 0.0f && p.rotate == 0.0f && p.aspect == 0.0f && p.offset_x == 0.0f && p.offset_y == 0.0f &&
         p.scale == 100.0f;
}

namespace perspective {

namespace {

// Stored values beyond their range act as the nearest bound (NaN passes through and is refused later).
float clampf(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }

double cross(double ux, double uy, double vx, double vy) { return ux * vy - uy * vx; }

// The least enlargement (at most 8) after which no frame corner lies outside the corrected photo, whose
// corners before the correction are `photo`.
double fill_factor(const Homography& c, const double (&photo)[4][2], double k0, double cx, double cy, double tx,
                   double ty) {
  const double corners[4][2] = {{-cx, -cy}, {cx, -cy}, {cx, cy}, {-cx, cy}};
  double q[4][2];
  for (int i = 0; i < 4; ++i) {
    const double x = photo[i][0], y = photo[i][1];
    const double w = c[6] * x + c[7] * y + c[8];
    if (w <= 1e-9) return 1.0;
    q[i][0] = k0 * (c[0] * x + c[1] * y + c[2]) / w;
    q[i][1] = k0 * (c[3] * x + c[4] * y + c[5]) / w;
  }
  double e[4][2];
  for (int i = 0; i < 4; ++i) {
    e[i][0] = q[(i + 1) % 4][0] - q[i][0];
    e[i][1] = q[(i + 1) % 4][1] - q[i][1];
  }
  // The centre inside the quad and the quad not folded: one sign (by the sign bit) for every edge.
  bool negative = false;
  for (int i = 0; i < 4; ++i) {
    const double v = cross(q[i][0], q[i][1], e[i][0], e[i][1]);
    if (std::isnan(v)) return 1.0;
    if (i == 0)
      negative = std::signbit(v);
    else if (std::signbit(v) != negative)
      return 1.0;
  }
  double k = 1.0;
  for (const auto& corner : corners) {
    const double dx = corner[0] - tx, dy = corner[1] - ty;
    std::optional<double> nearest;
    for (int i = 0; i < 4; ++i) {
      const double u_den = cross(dx, dy, e[i][0], e[i][1]);
      if (std::abs(u_den) < 1e-12) continue;
      const double s = cross(q[i][0], q[i][1], e[i][0], e[i][1]) / u_den;
      if (!(s > 1e-9)) continue;
      const double u = cross(q[i][0], q[i][1], dx, dy) / u_den;
      if (!(u >= -1e-9 && u <= 1.000000001)) continue;
      if (!nearest || s < *nearest) nearest = s;
    }
    if (nearest) {
      const double need = 1.0 / *nearest;
      if (need > k) k = need;
    }
  }
  return std::min(k, 8.0);
}

}  // namespace

Homography multiply(const Homography& a, const Homography& b) {
  Homography r{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) r[i * 3 + j] = a[i * 3] * b[j] + a[i * 3 + 1] * b[3 + j] + a[i * 3 + 2] * b[6 + j];
  return r;
}

double determinant(const Homography& m) {
  return m[0] * (m[4] * m[8] - m[5] * m[7]) - m[1] * (m[3] * m[8] - m[5] * m[6]) + m[2] * (m[3] * m[7] - m[4] * m[6]);
}

std::optional<Homography> invert(const Homography& m) {
  const double det = determinant(m);
  // A NaN determinant is no more invertible than a tiny one.
  if (!(std::abs(det) >= 1e-14)) return std::nullopt;
  Homography r{(m[4] * m[8] - m[5] * m[7]) / det, (m[2] * m[7] - m[1] * m[8]) / det, (m[1] * m[5] - m[2] * m[4]) / det,
               (m[5] * m[6] - m[3] * m[8]) / det, (m[0] * m[8] - m[2] * m[6]) / det, (m[2] * m[3] - m[0] * m[5]) / det,
               (m[3] * m[7] - m[4] * m[6]) / det, (m[1] * m[6] - m[0] * m[7]) / det, (m[0] * m[4] - m[1] * m[3]) / det};
  return r;
}

std::optional<std::pair<double, double>> map_point(const Homography& m, double x, double y) {
  const double w = m[6] * x + m[7] * y + m[8];
  if (!(w > 1e-9)) return std::nullopt;
  return std::pair{(m[0] * x + m[1] * y + m[2]) / w, (m[3] * x + m[4] * y + m[5]) / w};
}

Homography rotation_homography(double a, double b, double g) {
  const double sa = std::sin(a), ca = std::cos(a), sb = std::sin(b), cb = std::cos(b), sg = std::sin(g),
               cg = std::cos(g);
  // Rz(g) Rx(a) Ry(b) seen by a camera whose focal length is one image diagonal: K R K^-1, K = diag(2, 2, 1).
  Homography h{cb * cg - sa * sb * sg,       -ca * sg,      2.0 * (cg * sb + cb * sa * sg),
               cb * sg + cg * sa * sb,       ca * cg,       2.0 * (sb * sg - cb * cg * sa),
               0.5 * (-ca * sb),             0.5 * sa,      ca * cb};
  const double m22 = h[8];
  if (m22 > 1e-9 || std::isnan(m22)) {
    const double tx = -h[2] / m22, ty = -h[5] / m22;
    for (int j = 0; j < 3; ++j) {
      h[j] += tx * h[6 + j];
      h[3 + j] += ty * h[6 + j];
    }
  }
  return h;
}

Homography rotation_homography(const std::array<double, 3>& angles) {
  return rotation_homography(angles[0], angles[1], angles[2]);
}

Homography perspective_homography(const PerspectiveParams& p, double w, double h) {
  const double r = std::hypot(w, h) * 0.5;
  const double cx = (w * 0.5) / r, cy = (h * 0.5) / r;
  const double a = static_cast<double>(clampf(p.vertical, -100.0f, 100.0f)) * 0.005235987755982988;
  const double b = static_cast<double>(clampf(p.horizontal, -100.0f, 100.0f)) * 0.005235987755982988;
  const double g = static_cast<double>(clampf(p.rotate, -45.0f, 45.0f)) * 0.017453292519943295;
  const Homography manual = rotation_homography(a, b, g);
  const Homography upright = rotation_homography(p.upright);
  const double e = static_cast<double>(clampf(p.aspect, -100.0f, 100.0f)) / 100.0 * 0.4;
  const double s = std::sqrt(std::pow(2.0, e));
  const Homography c = multiply(Homography{s, 0, 0, 0, 1.0 / s, 0, 0, 0, 1}, multiply(manual, upright));
  const double k0 = static_cast<double>(clampf(p.scale, 50.0f, 150.0f) / 100.0f);
  const double tx = static_cast<double>(clampf(p.offset_x, -100.0f, 100.0f)) / 100.0 * cx;
  const double ty = static_cast<double>(clampf(p.offset_y, -100.0f, 100.0f)) / 100.0 * cy;
  // The photo's corners in normalised coordinates; an empty or out-of-range area counts as the whole canvas.
  std::array<double, 4> area = p.content;
  for (double& v : area) v = std::isfinite(v) ? std::clamp(v, 0.0, 1.0) : 0.0;
  if (!(area[0] < area[2] && area[1] < area[3])) area = {0.0, 0.0, 1.0, 1.0};
  const double x0 = (2.0 * area[0] - 1.0) * cx, x1 = (2.0 * area[2] - 1.0) * cx;
  const double y0 = (2.0 * area[1] - 1.0) * cy, y1 = (2.0 * area[3] - 1.0) * cy;
  const double photo[4][2] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
  const double z = p.fill ? k0 * fill_factor(c, photo, k0, cx, cy, tx, ty) : k0;
  Homography out{};
  for (int j = 0; j < 3; ++j) {
    out[j] = z * c[j] + tx * c[6 + j];
    out[3 + j] = z * c[3 + j] + ty * c[6 + j];
    out[6 + j] = c[6 + j];
  }
  return out;
}

Homography perspective_homography_px(const PerspectiveParams& params, uint64_t width, uint64_t height) {
  const double w = static_cast<double>(width), h = static_cast<double>(height);
  const double r = std::hypot(w, h) / 2.0, cx = w / 2.0, cy = h / 2.0;
  const Homography m = perspective_homography(params, w, h);
  // S · H · S⁻¹ with S = [[r, 0, cx], [0, r, cy], [0, 0, 1]], written out so that the centre's terms meet as
  // cx · (m22 − m00) and cy · (m22 − m11): they cancel exactly where H does not scale, and the identity stays
  // exact at every image size (r · (−cy / r) is not −cy in floating point).
  const double t = (cx * m[6] + cy * m[7]) / r;
  return Homography{m[0] + cx * m[6] / r, m[1] + cx * m[7] / r, r * m[2] + cx * (m[8] - m[0]) - cy * m[1] - cx * t,
                    m[3] + cy * m[6] / r, m[4] + cy * m[7] / r, r * m[5] + cy * (m[8] - m[4]) - cx * m[3] - cy * t,
                    m[6] / r,             m[7] / r,             m[8] - t};
}

std::optional<std::pair<double, double>> perspective_map_point(const PerspectiveParams& params, uint64_t width,
                                                               uint64_t height, double x, double y) {
  const std::optional<Homography> inv = invert(perspective_homography_px(params, width, height));
  if (!inv) return std::nullopt;
  return map_point(*inv, x, y);
}

std::optional<ScreenGuideEnd> map_guide_point(uint64_t width, uint64_t height, const PerspectiveParams& params,
                                              float origin_x, float origin_y, float zoom, const GuideEnd& item) {
  const double w = static_cast<double>(width), h = static_cast<double>(height);
  const Homography hn = perspective_homography(params, w, h);
  const double r = std::hypot(w, h) / 2.0;
  const double den = hn[6] * item.x + hn[7] * item.y + hn[8];
  if (den <= 1e-9) return std::nullopt;
  const float px = static_cast<float>(r * ((hn[0] * item.x + hn[1] * item.y + hn[2]) / den) + w / 2.0);
  const float py = static_cast<float>(r * ((hn[3] * item.x + hn[4] * item.y + hn[5]) / den) + h / 2.0);
  return ScreenGuideEnd{item.guide, item.end, origin_x + zoom * px, origin_y + zoom * py};
}

}  // namespace perspective
