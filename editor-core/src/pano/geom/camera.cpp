/*
 * Supplies the row-major matrix products and the two opposite steps of the camera model. A pixel
 * becomes a world ray through the transposed rotation, which undoes a rotation; a world ray
 * becomes a pixel by rotating it, dividing by its depth and scaling by the focal length.
 */
#include "pano/geom/camera.h"

namespace pano::geom {

Mat3 mul(const Mat3& p, const Mat3& q) {
  Mat3 r{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) r[i * 3 + j] = p[i * 3] * q[j] + p[i * 3 + 1] * q[3 + j] + p[i * 3 + 2] * q[6 + j];
  return r;
}

Mat3 transpose(const Mat3& m) { return {m[0], m[3], m[6], m[1], m[4], m[7], m[2], m[5], m[8]}; }

double det(const Mat3& m) {
  return m[0] * (m[4] * m[8] - m[5] * m[7]) - m[1] * (m[3] * m[8] - m[5] * m[6]) + m[2] * (m[3] * m[7] - m[4] * m[6]);
}

Vec3 mul(const Mat3& m, const Vec3& v) {
  return {m[0] * v[0] + m[1] * v[1] + m[2] * v[2], m[3] * v[0] + m[4] * v[1] + m[5] * v[2],
          m[6] * v[0] + m[7] * v[1] + m[8] * v[2]};
}

Vec3 pixel_ray(const PanoCamera& cam, double f, double x, double y) {
  return mul(transpose(cam.rotation), Vec3{(x - cam.cx) / f, (y - cam.cy) / f, 1.0});
}

std::optional<Point2> project_ray(const PanoCamera& cam, double f, const Vec3& ray) {
  const Vec3 c = mul(cam.rotation, ray);
  // The negated comparison also rejects a NaN depth, before anything is divided by it.
  if (!(c[2] > 1e-9)) return std::nullopt;
  return Point2{c[0] * f / c[2] + cam.cx, c[1] * f / c[2] + cam.cy};
}

}  // namespace pano::geom
