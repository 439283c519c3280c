// Feature matching and pair registration on hand-made feature lists: the ratio and mutual tests, the count of
// matches, the acceptance against the overlap, the rotation check and the window of a predicted overlap.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "pano/features/match.h"
#include "pano/mod/registration.h"

using pano::features::FeatureMatch;
using pano::features::PanoFeature;
using pano::geom::Point2;

namespace {

// A descriptor far from every other one: a pseudo-random vector of its own.
PanoFeature feature(uint32_t id, float x, float y) {
  PanoFeature f;
  uint64_t s = 0x9E3779B97F4A7C15ull * (id + 1);
  for (float& v : f.descriptor) {
    s ^= s << 13, s ^= s >> 7, s ^= s << 17;
    v = float(s % 2001) / 1000.0f - 1.0f;
  }
  f.x = x;
  f.y = y;
  return f;
}

// Two flat 800 x 600 photos (nothing to find in a closer look) with hand-made features.
struct TwoPhotos {
  std::vector<std::vector<PanoFeature>> features{2};
  std::vector<pano::DetectionImage> pictures;
  std::vector<merge::PanoPhoto> photos;
  std::vector<double> scales{1.0, 1.0};
  std::optional<double> focal;

  TwoPhotos() {
    for (int k = 0; k < 2; ++k) {
      photos.push_back({std::vector<uint16_t>(800 * 600 * 3, 0), 800, 600, 1.0f});
      pictures.push_back({std::vector<float>(800 * 600, 0.0f), 800, 600, std::vector<float>(800 * 600, 0.0f)});
    }
  }
  pano::RegistrationContext context() const { return {features, pictures, photos, scales, focal}; }

  // n shared points: photo 0 at p, photo 1 at map(p) (centred coordinates, both pictures centred at (400, 300)).
  void add_shared(size_t n, const std::function<Point2(Point2)>& map, size_t outliers = 0) {
    for (size_t k = 0; k < n; ++k) {
      const Point2 p{-150.0 + double((k * 67) % 300), -200.0 + double((k * 131) % 400)};
      Point2 q = map(p);
      if (k < outliers) q.x += 60.0 + 7.0 * double(k), q.y -= 45.0;
      const uint32_t id = uint32_t(features[0].size());
      features[0].push_back(feature(id, float(p.x + 400), float(p.y + 300)));
      features[1].push_back(feature(id, float(q.x + 400), float(q.y + 300)));
    }
  }
  // Features of photo 0 with no partner; they still count for the overlap where they map inside photo 1.
  void add_lonely(size_t n, double x) {
    for (size_t k = 0; k < n; ++k)
      features[0].push_back(feature(uint32_t(100000 + k), float(x + 400), float(-250.0 + double(k % 500) + 300)));
  }
};

Point2 shift(Point2 p) { return {p.x - 200, p.y + 10}; }

// The centred image of p under a camera turning by yaw about the vertical with focal f.
std::function<Point2(Point2)> turn(double yaw, double f) {
  return [=](Point2 p) {
    const double x = p.x * std::cos(yaw) - f * std::sin(yaw), z = p.x * std::sin(yaw) + f * std::cos(yaw);
    return Point2{f * x / z, f * p.y / z};
  };
}

}  // namespace

TEST(PanoMatch, RatioTestTiesAndMutualNearest) {
  const PanoFeature a = feature(1, 0, 0), b = feature(2, 0, 0), c = feature(3, 0, 0);
  // p0 matches q1 exactly; p1 has two identical nearest descriptors (a tie fails the ratio test).
  const std::vector<PanoFeature> p{a, b};
  const std::vector<PanoFeature> q{c, a, b, b};
  const auto near = pano::features::nearest_two(p, q);
  EXPECT_EQ(near[0].index, 1u);
  EXPECT_EQ(near[0].best, 0.0f);
  EXPECT_EQ(near[1].index, 2u);  // the first of equal ones
  EXPECT_EQ(near[1].best, near[1].second);
  EXPECT_EQ(pano::features::match_features(p, q), (std::vector<FeatureMatch>{{0, 1}}));
  // Not mutual: q's only descriptor is nearest to p1, so p0 -> q0 is dropped although its ratio is perfect.
  PanoFeature near_a = a;
  near_a.descriptor[0] += 0.5f;
  const std::vector<PanoFeature> p2{near_a, a};
  const std::vector<PanoFeature> q2{a};
  EXPECT_EQ(pano::features::match_features(p2, q2), (std::vector<FeatureMatch>{{1, 0}}));
  EXPECT_TRUE(pano::features::match_features({}, q).empty());
  EXPECT_TRUE(pano::features::match_features(p, {}).empty());
}

TEST(PanoRegister, NineteenMatchesAreTooFewTwentyGoOn) {
  for (size_t n : {19u, 20u}) {
    TwoPhotos t;
    t.add_shared(n, shift);
    const auto m = pano::register_pair(t.context(), 0, 1);
    EXPECT_EQ(m.has_value(), n == 20) << n;
    if (!m) continue;
    EXPECT_EQ(m->i, 0u);
    EXPECT_EQ(m->j, 1u);
    EXPECT_EQ(m->a.size(), 20u);
    EXPECT_NEAR(m->h.h[2], -200, 1e-6);
    EXPECT_NEAR(m->h.h[5], 10, 1e-6);
    // Points in detection pixels: B is A through the homography after centring.
    for (size_t k = 0; k < m->a.size(); ++k) {
      EXPECT_NEAR(m->b[k].x, m->a[k].x - 200, 1e-3);
      EXPECT_NEAR(m->b[k].y, m->a[k].y + 10, 1e-3);
    }
  }
}

TEST(PanoRegister, InliersAgainstTheOverlap) {
  struct Case {
    size_t inliers, lonely_inside;
    bool accepted;
  } cases[] = {
      {14, 0, false},              // 14 inliers are never enough
      {15, 200 - 20, true},        // 200 features of photo 0 inside photo 1: 5 + 10 = 15
      {15, 201 - 20, false},       // 201: 15.05 > 15
      {40, 600, true},             // 5 + 0.05 x 620 = 36 <= 40
  };
  for (const Case& c : cases) {
    TwoPhotos t;
    t.add_shared(20 + (c.inliers > 20 ? c.inliers - 20 : 0), shift, c.inliers >= 20 ? 0 : 20 - c.inliers);
    t.add_lonely(c.lonely_inside, 100);   // maps to x = -100: inside photo 1
    t.add_lonely(50, -390);                // maps to x = -590: outside, never counted
    const auto m = pano::register_pair(t.context(), 0, 1);
    EXPECT_EQ(m.has_value(), c.accepted) << c.inliers << " " << c.lonely_inside;
    if (m) {
      EXPECT_EQ(m->a.size(), c.inliers);
    }
  }
}

TEST(PanoRegister, RotationCheckWithAKnownFocal) {
  struct Case {
    std::function<Point2(Point2)> map;
    size_t n;
    std::optional<double> focal;
    bool accepted;
  } cases[] = {
      {turn(0.1, 2000), 30, 2000.0, true},                                        // a true turn
      {[](Point2 p) { return Point2{p.x * 1.1, p.y * 1.1}; }, 30, 2000.0, false},  // a zoom is no turn
      {[](Point2 p) { return Point2{p.x * 1.1, p.y * 1.1}; }, 30, std::nullopt, true},  // no focal: no check
      {[](Point2 p) { return Point2{p.x * 1.1, p.y * 1.1}; }, 40, 2000.0, true},  // 40 inliers skip it
      {turn(0.1, 2000), 30, 1000.0, false},                                       // the wrong focal
  };
  for (size_t k = 0; k < std::size(cases); ++k) {
    TwoPhotos t;
    t.focal = cases[k].focal;
    t.add_shared(cases[k].n, cases[k].map);
    EXPECT_EQ(pano::register_pair(t.context(), 0, 1).has_value(), cases[k].accepted) << k;
  }
}

TEST(PanoRegister, OverlapWindows) {
  TwoPhotos t;
  t.scales = {0.5, 0.5};  // photos of 1600 x 1200 reduced to 800 x 600
  for (auto& p : t.photos) p = {std::vector<uint16_t>(1600 * 1200 * 3, 0), 1600, 1200, 1.0f};
  const auto ctx = t.context();
  // Photo a, 500 detection pixels right of b's centre, covers b from x = 100 on; less the margin of 40, in source
  // pixels (scale 0.5): from 920.
  const pano::geom::Mat3 right{1, 0, 500, 0, 1, 0, 0, 0, 1};
  EXPECT_EQ(pano::overlap_rect(ctx, 0, 1, right), (pano::OverlapRect{920, 0, 1600, 1200}));
  const pano::geom::Mat3 narrow{1, 0, 808, 0, 1, 0, 0, 0, 1};  // 1600 - 2 x (808 - 40) = 64 pixels: enough
  EXPECT_EQ(pano::overlap_rect(ctx, 0, 1, narrow), (pano::OverlapRect{1536, 0, 1600, 1200}));
  const pano::geom::Mat3 narrower{1, 0, 808.5, 0, 1, 0, 0, 0, 1};  // 63 pixels
  EXPECT_FALSE(pano::overlap_rect(ctx, 0, 1, narrower));
  const pano::geom::Mat3 gone{1, 0, 1000, 0, 1, 0, 0, 0, 1};
  EXPECT_FALSE(pano::overlap_rect(ctx, 0, 1, gone));
  const pano::geom::Mat3 vanishing{1, 0, 0, 0, 1, 0, 1.0 / 400, 0, 1};  // corner x = -400 has d = 0
  EXPECT_FALSE(pano::overlap_rect(ctx, 0, 1, vanishing));
}
