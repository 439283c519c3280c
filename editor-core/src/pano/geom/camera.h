#pragma once
// The camera model of one panorama: every photo's rotation and principal point, one focal length for all, the
// rays of pixels and their images. Geometry is in double precision throughout.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace pano::geom {

// 3 x 3, row-major.
using Mat3 = std::array<double, 9>;
using Vec3 = std::array<double, 3>;

inline constexpr Mat3 kIdentity{1, 0, 0, 0, 1, 0, 0, 0, 1};

// camera = rotation x world: rows 0, 1, 2 are the camera's right, down and viewing directions in world terms.
struct PanoCamera {
  Mat3 rotation = kIdentity;
  double cx = 0, cy = 0;  // principal point: the centre of the picture the camera describes
};

struct Point2 {
  double x = 0, y = 0;
  bool operator==(const Point2&) const = default;
};

// The observations of one photo pair: a[k] in camera `cam_a`'s picture shows the scene point b[k] shows in
// `cam_b`'s. Only the first min(|a|, |b|) pairs count.
struct PairPoints {
  std::vector<Point2> a, b;
  size_t cam_a = 0, cam_b = 0;
};

Mat3 mul(const Mat3& p, const Mat3& q);
Mat3 transpose(const Mat3& m);
double det(const Mat3& m);
Vec3 mul(const Mat3& m, const Vec3& v);

// The unnormalised world ray of pixel (x, y): R^T ((x - cx) / f, (y - cy) / f, 1).
Vec3 pixel_ray(const PanoCamera& cam, double f, double x, double y);
// The pixel where a world ray meets the camera's picture; none when the ray is not in front (z <= 1e-9).
std::optional<Point2> project_ray(const PanoCamera& cam, double f, const Vec3& ray);

}  // namespace pano::geom
