/*
 * Levels the cameras by choosing a new world frame and expressing every rotation in it. The up
 * axis is the direction the cameras' right axes share least, found as an eigenvector, with the
 * summed down axes as a fallback. The viewing axis is the summed view made perpendicular to up,
 * and the third axis follows from a cross product.
 */
#include "pano/geom/straighten.h"

#include <algorithm>
#include <cmath>

namespace pano::geom {

namespace {

double dot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
Vec3 cross(const Vec3& a, const Vec3& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
Vec3 row(const Mat3& m, int i) { return {m[i * 3], m[i * 3 + 1], m[i * 3 + 2]}; }

// Eigenvalues (diagonal of the result) and eigenvectors (columns of v) of a symmetric 3 x 3 matrix by Jacobi
// rotations, each removing the largest off-diagonal entry (the first of equal ones in (0,1), (0,2), (1,2)).
void jacobi(Mat3& s, Mat3& v) {
  v = kIdentity;
  for (int it = 0; it < 50; ++it) {
    int p = 0, q = 1;
    double largest = std::fabs(s[1]);
    if (std::fabs(s[2]) > largest) p = 0, q = 2, largest = std::fabs(s[2]);
    if (std::fabs(s[5]) > largest) p = 1, q = 2, largest = std::fabs(s[5]);
    if (!(largest >= 1e-15)) return;
    // The angle that makes the (p, q) entry vanish: equal diagonal entries and an off-diagonal 1
    // give atan2(2, 0) / 2, or 45 degrees.
    const double theta = std::atan2(2 * s[p * 3 + q], s[q * 3 + q] - s[p * 3 + p]) / 2;
    const double c = std::cos(theta), sn = std::sin(theta);
    Mat3 g = kIdentity;
    g[p * 3 + p] = c;
    g[p * 3 + q] = sn;
    g[q * 3 + p] = -sn;
    g[q * 3 + q] = c;
    s = mul(transpose(g), mul(s, g));
    s[p * 3 + q] = s[q * 3 + p] = 0.0;  // removed exactly; rounding would leave a trace
    v = mul(v, g);
  }
}

}  // namespace

void straighten(std::vector<PanoCamera>& cameras) {
  if (cameras.size() < 2) return;
  Mat3 s{};
  Vec3 y{}, z{};
  for (const PanoCamera& cam : cameras) {
    const Vec3 x = row(cam.rotation, 0), down = row(cam.rotation, 1), view = row(cam.rotation, 2);
    for (int i = 0; i < 3; ++i) {
      // Summed outer products: the eigenvalue for a direction is the sum of squared components of
      // the right axes along it, so the smallest marks the normal of the plane they lie in.
      for (int j = 0; j < 3; ++j) s[i * 3 + j] += x[i] * x[j];
      y[i] += down[i];
      z[i] += view[i];
    }
  }
  Mat3 v{};
  jacobi(s, v);
  int order[3] = {0, 1, 2};
  // Index a * 4 is the diagonal entry a; order then also names the matching column of v.
  std::stable_sort(order, order + 3, [&](int a, int b) { return s[a * 4] < s[b * 4]; });
  const double l_min = s[order[0] * 4], l_mid = s[order[1] * 4];
  Vec3 up{};
  // The plane is unclear when the right axes are nearly parallel (l_mid about 0) or spread in all
  // directions: 0.5 against 2 exceeds 0.2 * 2 = 0.4 and falls back to the down axes.
  if (l_mid < 1e-6 || l_min > 0.2 * l_mid) {
    const double len = std::sqrt(dot(y, y));
    for (int i = 0; i < 3; ++i) up[i] = len > 0 ? -y[i] / len : -y[i];
  } else {
    up = {v[order[0]], v[3 + order[0]], v[6 + order[0]]};
    // An eigenvector's sign is arbitrary, so it is turned against the summed down direction.
    if (dot(up, y) > 0)
      for (double& u : up) u = -u;
  }
  const double uz = dot(up, z);
  Vec3 fwd{z[0] - uz * up[0], z[1] - uz * up[1], z[2] - uz * up[2]};
  const double len2 = dot(fwd, fwd);
  if (len2 > 0) {
    const double len = std::sqrt(len2);
    for (double& c : fwd) c /= len;
  }
  // A normalised fwd gives 1; a zero or NaN one fails, and the cameras stay untouched.
  if (!(dot(fwd, fwd) >= 0.5)) return;
  const Vec3 right = cross(fwd, up);
  // The columns are the new right, down and viewing axes in old world terms. With fwd (0, 0, 1)
  // and up (0, -1, 0), right is (1, 0, 0) and b is the identity.
  const Mat3 b{right[0], -up[0], fwd[0], right[1], -up[1], fwd[1], right[2], -up[2], fwd[2]};
  for (PanoCamera& cam : cameras) cam.rotation = mul(cam.rotation, b);
}

}  // namespace pano::geom
