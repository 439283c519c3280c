// Robust homography estimation: exact fits, translations, the inlier distance, seeds, the budget, outliers and
// sets too small or degenerate to give a model.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "pano/geom/homography_fit.h"
#include "pano/geom/ransac.h"

using namespace pano::geom;

namespace {

const Homography kTruth{{1.05, 0.03, 120.0, -0.02, 0.98, -35.0, 1.5e-4, -0.8e-4, 1.0}};

Point2 apply(const Homography& h, Point2 p) { return *map_point(h.h, p.x, p.y); }

// n points on a jittered grid over about 600 x 400 centred pixels, and their images under h.
void correspondences(const Homography& h, size_t n, std::vector<Point2>& a, std::vector<Point2>& b) {
  for (size_t k = 0; k < n; ++k) {
    const Point2 p{-300.0 + double((k * 137) % 600) + 0.31 * double(k % 7),
                   -200.0 + double((k * 251) % 400) + 0.17 * double(k % 5)};
    a.push_back(p);
    b.push_back(apply(h, p));
  }
}

void expect_maps_like(const Homography& got, const Homography& want, double tolerance) {
  for (Point2 p : {Point2{-300, -200}, Point2{300, -200}, Point2{0, 0}, Point2{250, 180}}) {
    const Point2 g = apply(got, p), w = apply(want, p);
    EXPECT_NEAR(g.x, w.x, tolerance);
    EXPECT_NEAR(g.y, w.y, tolerance);
  }
}

}  // namespace

TEST(PanoHomographyFit, FourPointsAndTranslations) {
  std::vector<Point2> a, b;
  correspondences(kTruth, 4, a, b);
  const auto exact = fit_homography(a, b);
  ASSERT_TRUE(exact);
  EXPECT_EQ(exact->h[8], 1.0);
  expect_maps_like(*exact, kTruth, 1e-8);
  const auto fit = ransac_homography(a, b, 1);
  ASSERT_TRUE(fit);
  EXPECT_EQ(fit->inliers, std::vector<uint8_t>(4, 1));

  a.clear();
  b.clear();
  correspondences(Homography{{1, 0, 17.5, 0, 1, -42.25, 0, 0, 1}}, 30, a, b);
  const auto shift = ransac_homography(a, b, 99);
  ASSERT_TRUE(shift);
  const double expected[9] = {1, 0, 17.5, 0, 1, -42.25, 0, 0, 1};
  for (int k = 0; k < 9; ++k) EXPECT_NEAR(shift->homography.h[size_t(k)], expected[k], 1e-9) << k;
}

TEST(PanoHomographyFit, InlierDistanceAndDenominator) {
  const std::vector<Point2> a{{0, 0}, {10, 10}, {20, 0}, {1, 1}};
  const std::vector<Point2> b{{4, 0}, {13.999, 10}, {20, -4}, {1, 1}};
  EXPECT_EQ(homography_inliers(Homography{}, a, b), (std::vector<uint8_t>{0, 1, 0, 1}));
  // d = 1 - x: the point at x = 1 has no image, whatever its partner.
  const Homography vanishing{{1, 0, 0, 0, 1, 0, -1, 0, 1}};
  EXPECT_EQ(homography_inliers(vanishing, std::vector<Point2>{{1, 5}}, std::vector<Point2>{{1, 5}})[0], 0);
}

TEST(PanoRansac, TooFewOrDegenerateCorrespondencesGiveNothing) {
  std::vector<Point2> a, b;
  correspondences(kTruth, 3, a, b);
  for (size_t n : {0u, 1u, 3u}) {
    EXPECT_FALSE(ransac_homography(std::span(a).first(n), std::span(b).first(n), 5)) << n;
    EXPECT_FALSE(fit_homography(std::span(a).first(n), std::span(b).first(n))) << n;
  }
  // Every point on one line: each sample is degenerate.
  std::vector<Point2> line_a, line_b;
  for (int k = 0; k < 25; ++k) line_a.push_back({double(k) * 10, double(k) * 5}), line_b.push_back({double(k) * 10 + 3, double(k) * 5});
  EXPECT_FALSE(ransac_homography(line_a, line_b, 5));
}

TEST(PanoRansac, FindsTheModelAmongOutliersTheSameForEverySeedOfOnePair) {
  std::vector<Point2> a, b;
  correspondences(kTruth, 60, a, b);
  std::vector<uint8_t> truth(60, 1);
  for (size_t k = 0; k < 60; k += 3) {  // a third wrong, far off
    b[k].x += 40.0 + double(k);
    b[k].y -= 25.0 + double(k % 11);
    truth[k] = 0;
  }
  const auto six = ransac_homography(a, b, 6);
  ASSERT_TRUE(six);
  EXPECT_EQ(six->inliers, truth);
  expect_maps_like(six->homography, kTruth, 1e-6);
  // The lowest bit is set before use: seeds 6 and 7 draw the same samples.
  const auto seven = ransac_homography(a, b, 7);
  ASSERT_TRUE(seven);
  EXPECT_EQ(seven->homography, six->homography);
  EXPECT_EQ(seven->inliers, six->inliers);
  const auto again = ransac_homography(a, b, 6);
  EXPECT_EQ(again->homography, six->homography);
  EXPECT_TRUE(ransac_homography(a, b, 7919 * 2 + 104729 * 5));
}

TEST(PanoRansac, BudgetShrinksWithTheInlierShare) {
  struct Case {
    uint64_t inliers, count, budget;
  } cases[] = {{100, 100, 50}, {50, 100, 83}, {90, 100, 50}, {30, 100, 652}, {1, 1500, 0}};
  for (const Case& c : cases) {
    // One of 1500: far above the first budget of 1000, so the draw keeps its budget.
    if (c.budget == 0) {
      EXPECT_GT(ransac_budget(c.inliers, c.count), 1'000'000'000u);
      continue;
    }
    EXPECT_EQ(ransac_budget(c.inliers, c.count), c.budget) << c.inliers << "/" << c.count;
  }
  EXPECT_EQ(ransac_budget(0, 100), std::numeric_limits<uint64_t>::max());  // nothing agrees: no cut
}
