// Panorama camera geometry: the solver, rotations and focal lengths from homographies, residuals, bundle
// adjustment, straightening, the projections and their bounds.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "pano/geom/bundle.h"
#include "pano/geom/projection.h"
#include "pano/geom/rotation.h"
#include "pano/geom/solve.h"
#include "pano/geom/straighten.h"

using namespace pano::geom;

namespace {

constexpr double kPi = 3.14159265358979323846;

// Camera that looks yaw radians to the right and pitch radians down, turned by roll about its view.
Mat3 camera_rotation(double yaw, double pitch, double roll = 0) {
  const Mat3 y{std::cos(yaw), 0, -std::sin(yaw), 0, 1, 0, std::sin(yaw), 0, std::cos(yaw)};
  const Mat3 p{1, 0, 0, 0, std::cos(pitch), -std::sin(pitch), 0, std::sin(pitch), std::cos(pitch)};
  const Mat3 r{std::cos(roll), -std::sin(roll), 0, std::sin(roll), std::cos(roll), 0, 0, 0, 1};
  return mul(r, mul(p, y));
}

double angle_between(const Mat3& a, const Mat3& b) {
  const Mat3 d = mul(a, transpose(b));
  return std::acos(std::clamp((d[0] + d[4] + d[8] - 1) / 2, -1.0, 1.0));
}

// The homography (centred coordinates, h8 = 1) between two cameras of focal f: K Rb Ra^T K^-1.
Homography homography_between(const Mat3& ra, const Mat3& rb, double f) {
  const Mat3 rel = mul(rb, transpose(ra));
  const Mat3 k{f, 0, 0, 0, f, 0, 0, 0, 1}, ki{1 / f, 0, 0, 0, 1 / f, 0, 0, 0, 1};
  Mat3 h = mul(k, mul(rel, ki));
  Homography out;
  for (int i = 0; i < 9; ++i) out.h[i] = h[i] / h[8];
  return out;
}

void expect_rotation(const Mat3& m) {
  const Mat3 i = mul(m, transpose(m));
  for (int k = 0; k < 9; ++k) EXPECT_NEAR(i[k], kIdentity[k], 1e-12);
  EXPECT_NEAR(det(m), 1.0, 1e-12);
}

}  // namespace

TEST(PanoSolve, SolvesAndRefusesSingularSystems) {
  // 2x + y - z = 8, -3x - y + 2z = -11, -2x + y + 2z = -3: (2, 3, -1), with a zero first pivot swapped away.
  auto x = solve_linear({2, 1, -1, -3, -1, 2, -2, 1, 2}, {8, -11, -3}, 3);
  ASSERT_TRUE(x);
  EXPECT_NEAR((*x)[0], 2, 1e-12);
  EXPECT_NEAR((*x)[1], 3, 1e-12);
  EXPECT_NEAR((*x)[2], -1, 1e-12);
  auto swapped = solve_linear({0, 1, 1, 0}, {5, 7}, 2);
  ASSERT_TRUE(swapped);
  EXPECT_EQ((*swapped)[0], 7);
  EXPECT_EQ((*swapped)[1], 5);
  EXPECT_FALSE(solve_linear({1, 2, 2, 4}, {1, 2}, 2));               // singular
  EXPECT_FALSE(solve_linear({1, 0, 0, 1e-15}, {1, 1}, 2));           // pivot below 1e-14
  EXPECT_TRUE(solve_linear({1, 0, 0, 1e-14}, {1, 1}, 2));            // 1e-14 itself is enough
  EXPECT_FALSE(solve_linear({std::nan(""), 0, 0, 1}, {1, 1}, 2));    // a NaN pivot is not a pivot
}

TEST(PanoRotation, NearestRotationOfScaledAndNoisyMatrices) {
  const Mat3 r = camera_rotation(0.3, -0.2, 0.1);
  Mat3 scaled{};
  for (int k = 0; k < 9; ++k) scaled[k] = 2.5 * r[k];
  auto back = closest_rotation(scaled);
  ASSERT_TRUE(back);
  EXPECT_LT(angle_between(*back, r), 1e-12);

  Mat3 noisy = r;
  noisy[1] += 0.02;
  noisy[5] -= 0.015;
  auto near = closest_rotation(noisy);
  ASSERT_TRUE(near);
  expect_rotation(*near);
  EXPECT_LT(angle_between(*near, r), 0.03);

  // A negative determinant is scaled by its sign first: -I becomes I.
  auto flipped = closest_rotation({-1, 0, 0, 0, -1, 0, 0, 0, -1});
  ASSERT_TRUE(flipped);
  EXPECT_LT(angle_between(*flipped, kIdentity), 1e-12);

  EXPECT_FALSE(closest_rotation({1, 2, 3, 2, 4, 6, 0, 0, 1}));  // determinant 0
  EXPECT_FALSE(closest_rotation({1e-7, 0, 0, 0, 1e-7, 0, 0, 0, 1e-5}));  // |det| below 1e-18
  EXPECT_FALSE(closest_rotation({std::nan(""), 0, 0, 0, 1, 0, 0, 0, 1}));
}

TEST(PanoRotation, RotationVectorTurnsAboutItsAxis) {
  const Mat3 quarter = rotation_from_vector({0, 0, kPi / 2});
  const Vec3 x = mul(quarter, Vec3{1, 0, 0});
  EXPECT_NEAR(x[0], 0, 1e-15);
  EXPECT_NEAR(x[1], 1, 1e-15);
  const Mat3 tiny = rotation_from_vector({1e-13, 0, 0});  // first order below 1e-12
  EXPECT_EQ(tiny[7], 1e-13);
  EXPECT_EQ(tiny[5], -1e-13);
}

TEST(PanoFocal, EstimatesFromRotationHomographies) {
  struct Case {
    double f, yaw, pitch, roll, tolerance;
  } cases[] = {{800, 0.35, 0.05, 0.02, 1e-6}, {2000, -0.2, 0.08, 0, 1e-6}, {450, 0.5, -0.1, 0.03, 1e-6}};
  for (const Case& c : cases) {
    const Homography h = homography_between(kIdentity, camera_rotation(c.yaw, c.pitch, c.roll), c.f);
    auto f = focal_from_homography(h);
    ASSERT_TRUE(f) << c.f;
    EXPECT_NEAR(*f / c.f, 1.0, c.tolerance) << c.f;
    // The relative rotation comes back from M = K^-1 H K.
    const auto& m = h.h;
    const Mat3 scaled{m[0], m[1], m[2] / c.f, m[3], m[4], m[5] / c.f, c.f * m[6], c.f * m[7], m[8]};
    auto rel = closest_rotation(scaled);
    ASSERT_TRUE(rel);
    EXPECT_LT(angle_between(*rel, camera_rotation(c.yaw, c.pitch, c.roll)), 1e-9);
  }
  EXPECT_FALSE(focal_from_homography(Homography{{1, 0, 25, 0, 1, -7, 0, 0, 1}}));  // pure translation
  EXPECT_FALSE(focal_from_homography(Homography{}));                              // identity
}

TEST(PanoResiduals, PairOrderAndMisses) {
  std::vector<PanoCamera> cams(2);
  cams[0].cx = cams[1].cx = 100;
  cams[0].cy = cams[1].cy = 50;
  cams[1].rotation = camera_rotation(kPi, 0);  // looks backwards: nothing of camera 0 is in front of it
  PairPoints p{{{100, 50}, {110, 60}}, {{100, 50}}, 0, 1};  // only the first pair counts
  auto r = reprojection_residuals(cams, 100, {p});
  ASSERT_EQ(r.size(), 4u);
  for (double v : r) EXPECT_EQ(v, 1000.0);

  cams[1].rotation = kIdentity;
  PairPoints q{{{110, 60}}, {{113, 56}}, 0, 1};
  r = reprojection_residuals(cams, 100, {p, q});
  ASSERT_EQ(r.size(), 8u);
  const double expected[8] = {0, 0, 0, 0, -3, 4, 3, -4};  // a to b minus b, then b to a minus a
  for (int k = 0; k < 8; ++k) EXPECT_NEAR(r[k], expected[k], 1e-12) << k;
}

namespace {

// Three cameras panning across a scene, f = 700, observations of true scene directions.
struct BundleScene {
  std::vector<PanoCamera> truth;
  std::vector<PairPoints> pairs;
  double f = 700;
};

BundleScene bundle_scene() {
  BundleScene s;
  const double yaws[3] = {-0.45, 0.0, 0.42}, pitches[3] = {0.03, -0.02, 0.05}, rolls[3] = {0.01, 0.0, -0.02};
  for (int c = 0; c < 3; ++c) s.truth.push_back({camera_rotation(yaws[c], pitches[c], rolls[c]), 320, 240});
  for (size_t a = 0; a < 3; ++a)
    for (size_t b = a + 1; b < 3; ++b) {
      PairPoints p{{}, {}, a, b};
      for (int gy = 0; gy < 8; ++gy)
        for (int gx = 0; gx < 12; ++gx) {
          const double x = 20 + gx * 55, y = 20 + gy * 60;
          const Vec3 ray = pixel_ray(s.truth[a], s.f, x, y);
          auto in_b = project_ray(s.truth[b], s.f, ray);
          if (!in_b || in_b->x < 0 || in_b->x > 640 || in_b->y < 0 || in_b->y > 480) continue;
          p.a.push_back({x, y});
          p.b.push_back(*in_b);
        }
      if (!p.a.empty()) s.pairs.push_back(p);
    }
  return s;
}

}  // namespace

TEST(PanoBundle, RecoversRotationsAndFocalFromAPerturbedStart) {
  const BundleScene s = bundle_scene();
  ASSERT_GE(s.pairs.size(), 2u);
  auto worst_residual = [&](const std::vector<PanoCamera>& cams, double f) {
    const auto r = reprojection_residuals(cams, f, s.pairs);
    double worst = 0;
    for (size_t k = 0; k + 1 < r.size(); k += 2) worst = std::max(worst, std::hypot(r[k], r[k + 1]));
    return worst;
  };
  // A clean start a few degrees and 9 % off, then the same with one observation 80 pixels off: the robust cost
  // bounds what the outlier can pull.
  struct Case {
    double outlier, angle, focal_share, residual;
  } cases[] = {{0, 1e-7, 1e-6, 1e-4}, {80, 1e-3, 0.005, 0.5}};
  for (const Case& c : cases) {
    std::vector<PanoCamera> cams = s.truth;
    cams[0].rotation = mul(rotation_from_vector({0.01, -0.02, 0.015}), cams[0].rotation);
    cams[2].rotation = mul(rotation_from_vector({-0.015, 0.02, 0.01}), cams[2].rotation);
    double f = 760;
    std::vector<PairPoints> pairs = s.pairs;
    pairs[0].b[0].x += c.outlier;
    bundle_adjust(cams, f, pairs, 1);
    EXPECT_EQ(cams[1].rotation, s.truth[1].rotation);  // the reference never moves
    EXPECT_NEAR(f / s.f, 1.0, c.focal_share) << c.outlier;
    for (int k = 0; k < 3; ++k) EXPECT_LT(angle_between(cams[k].rotation, s.truth[k].rotation), c.angle) << k;
    EXPECT_LT(worst_residual(cams, f), c.residual) << c.outlier;
  }
}

TEST(PanoBundle, NothingToObserveChangesNothing) {
  const BundleScene s = bundle_scene();
  std::vector<PanoCamera> cams = s.truth;
  cams[0].rotation = camera_rotation(0.2, 0.1);
  double f = 640;
  bundle_adjust(cams, f, {}, 1);
  bundle_adjust(cams, f, {PairPoints{{}, {{1, 2}}, 0, 2}}, 1);  // an empty list on one side
  EXPECT_EQ(cams[0].rotation, camera_rotation(0.2, 0.1));
  EXPECT_EQ(f, 640);
}

TEST(PanoStraighten, LevelsATiltedRowAndKeepsOneCamera) {
  // A row of cameras panning about a vertical axis, then the whole world tilted and rolled.
  const Mat3 tilt = mul(rotation_from_vector({0.25, 0, 0}), rotation_from_vector({0, 0, 0.1}));
  std::vector<PanoCamera> cams;
  for (double yaw : {-0.6, -0.2, 0.2, 0.6}) cams.push_back({mul(camera_rotation(yaw, 0), tilt), 0, 0});
  straighten(cams);
  for (const PanoCamera& c : cams) {
    EXPECT_NEAR(c.rotation[1], 0, 1e-9);  // every camera's right axis is horizontal again
    EXPECT_GT(c.rotation[4], 0.99);       // and its down axis points down the world's y
    expect_rotation(c.rotation);
  }
  // The mean view is the world's forward axis.
  double zx = 0, zz = 0;
  for (const PanoCamera& c : cams) zx += c.rotation[6], zz += c.rotation[8];
  EXPECT_NEAR(zx, 0, 1e-9);
  EXPECT_GT(zz, 0);

  std::vector<PanoCamera> one{{camera_rotation(0.3, 0.2, 0.1), 0, 0}};
  straighten(one);
  EXPECT_EQ(one[0].rotation, camera_rotation(0.3, 0.2, 0.1));
}

TEST(PanoStraighten, CamerasLookingOneWayTakeTheirDownAxis) {
  const Mat3 r = camera_rotation(0.1, 0.3, 0.2);
  std::vector<PanoCamera> cams{{r, 0, 0}, {r, 0, 0}};
  straighten(cams);
  // up = -(sum of the down axes), so the down axis becomes the world's y and the view its z: identity.
  for (const PanoCamera& c : cams)
    for (int k = 0; k < 9; ++k) EXPECT_NEAR(c.rotation[k], kIdentity[k], 1e-12);
}

TEST(PanoProjection, ForwardAndInverseAgree) {
  struct Case {
    PanoProjection kind;
    double x, y;
  } cases[] = {{PanoProjection::Spherical, 150, -80},
               {PanoProjection::Cylindrical, -300, 45},
               {PanoProjection::Perspective, 90, 120}};
  const double f = 500, ox = -1000, oy = -400;
  for (const Case& c : cases) {
    auto ray = project_inverse(c.kind, c.x, c.y, f, ox, oy);
    ASSERT_TRUE(ray);
    auto p = project_forward(c.kind, *ray);
    ASSERT_TRUE(p);
    EXPECT_NEAR(p->x * f - ox, c.x, 1e-9);
    EXPECT_NEAR(p->y * f - oy, c.y, 1e-9);
  }
  EXPECT_FALSE(project_inverse(PanoProjection::Spherical, 0, 1.5708 * 100, 100, 0, 0));  // beyond the pole
  EXPECT_TRUE(project_inverse(PanoProjection::Spherical, 0, 1.5707 * 100, 100, 0, 0));
  EXPECT_FALSE(project_forward(PanoProjection::Spherical, {0, 0, 0}));
  EXPECT_FALSE(project_forward(PanoProjection::Cylindrical, {0, 1, 0}));  // straight up
  EXPECT_FALSE(project_forward(PanoProjection::Perspective, {1, 0, 1e-6}));
  EXPECT_TRUE(project_forward(PanoProjection::Perspective, {1, 0, 2e-6}));
}

TEST(PanoBounds, ExtentOfEachProjection) {
  const BoundsSource straight{200, 100, {kIdentity, 100, 50}};
  const double f = 100;
  struct Case {
    PanoProjection kind;
    double min_x, max_x, min_y, max_y;
  } cases[] = {
      {PanoProjection::Perspective, -100, 100, -50, 50},
      {PanoProjection::Cylindrical, -100 * kPi / 4, 100 * kPi / 4, -50, 50},  // the corners: y / sqrt(x² + 1)
      {PanoProjection::Spherical, -100 * kPi / 4, 100 * kPi / 4, -100 * std::atan(0.5), 100 * std::atan(0.5)},  // top centre
  };
  for (const Case& c : cases) {
    const auto b = projected_bounds(c.kind, f, std::span(&straight, 1));
    ASSERT_TRUE(b.valid);
    EXPECT_NEAR(b.min_x, c.min_x, 1e-9);
    EXPECT_NEAR(b.max_x, c.max_x, 1e-9);
    EXPECT_NEAR(b.min_y, c.min_y, 1e-9);
    EXPECT_NEAR(b.max_y, c.max_y, 1e-9);
  }
  // Two photos: the extent of both. A photo whose border reaches 90 degrees from forward has no perspective.
  const BoundsSource right{200, 100, {camera_rotation(0.5, 0), 100, 50}};
  const BoundsSource pair[2] = {straight, right};
  const auto both = projected_bounds(PanoProjection::Spherical, f, pair);
  ASSERT_TRUE(both.valid);
  EXPECT_NEAR(both.max_x, 100 * (0.5 + kPi / 4), 1e-9);
  const BoundsSource aside{200, 100, {camera_rotation(kPi / 4 + 0.01, 0), 100, 50}};
  EXPECT_FALSE(projected_bounds(PanoProjection::Perspective, f, std::span(&aside, 1)).valid);
  EXPECT_TRUE(projected_bounds(PanoProjection::Spherical, f, std::span(&aside, 1)).valid);
  EXPECT_FALSE(projected_bounds(PanoProjection::Spherical, f, {}).valid);
}
