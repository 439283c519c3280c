// Detection pictures, features and pair registration of photographed views, chained into the geometry and
// measured against the cameras that took them; the same on one pool thread and all; unrelated, broken and
// stopped input.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "pano/features/match.h"
#include "pano/geom/bundle.h"
#include "pano/geom/ransac.h"
#include "pano/geom/rotation.h"
#include "pano/geom/straighten.h"
#include "pano/mod/pair_loops.h"
#include "pano_scene.h"
#include "raster/half_table.h"
#include "raster/job.h"

using pano::geom::Mat3;

namespace {

constexpr double kFocal = 600;

struct Views {
  std::vector<pano_scene::Shot> shots;
  std::vector<merge::PanoPhoto> photos;
  std::vector<pano::DetectionImage> pictures;
  std::vector<double> scales;
  std::vector<std::vector<pano::features::PanoFeature>> features;
  std::optional<double> focal;

  pano::RegistrationContext context() const { return {features, pictures, photos, scales, focal}; }
  void detect(const Job& job) {
    pictures = pano::detection_pictures(photos);
    scales.clear();
    for (size_t k = 0; k < photos.size(); ++k)
      scales.push_back(photos[k].width ? double(pictures[k].width) / double(photos[k].width) : 1.0);
    features = pano::detect_all_features(pictures, job);
  }
};

// Three views panning 0.5 radians apart (about 50 % overlap between neighbours), at exposures 1, 1/2 and 2.
Views three_views() {
  Views v;
  v.shots = pano_scene::pan_row(0.5, {1.0f, 0.5f, 2.0f}, 0.05);
  for (const auto& s : v.shots) v.photos.push_back(pano_scene::photograph(s, 640, 480, kFocal));
  return v;
}

double angle_between(const Mat3& a, const Mat3& b) {
  const Mat3 d = pano::geom::mul(a, pano::geom::transpose(b));
  return std::acos(std::clamp((d[0] + d[4] + d[8] - 1) / 2, -1.0, 1.0));
}

Mat3 relative_rotation(const pano::PairMatch& m, double f) {
  const auto& h = m.h.h;
  const Mat3 scaled{h[0], h[1], h[2] / f, h[3], h[4], h[5] / f, f * h[6], f * h[7], h[8]};
  return pano::geom::closest_rotation(scaled).value_or(pano::geom::kIdentity);
}

}  // namespace

TEST(PanoChain, FeaturesPairsRotationsAndFocalAgainstTheTruth) {
  Views v = three_views();
  auto job = Job::create();
  v.detect(*job);
  for (const auto& f : v.features) EXPECT_GT(f.size(), 500u);
  const auto pairs = pano::register_all_pairs(v.context(), *job);
  ASSERT_EQ(pairs.size(), 2u);  // neighbours only: views 0 and 2 are a radian apart, wider than a view
  EXPECT_EQ(pairs[0].i, 0u);
  EXPECT_EQ(pairs[0].j, 1u);
  EXPECT_EQ(pairs[1].i, 1u);
  EXPECT_EQ(pairs[1].j, 2u);

  std::vector<double> focals;
  for (const auto& m : pairs) {
    EXPECT_GE(m.a.size(), 100u);
    if (auto f = pano::geom::focal_from_homography(m.h)) focals.push_back(*f);
  }
  ASSERT_FALSE(focals.empty());
  std::sort(focals.begin(), focals.end());
  const double f0 = focals[focals.size() / 2];
  EXPECT_NEAR(f0 / kFocal, 1.0, 0.03);

  // Rotations along the chain from the middle view, then refined with every pair's points.
  std::vector<pano::geom::PanoCamera> cams(3, {pano::geom::kIdentity, 320, 240});
  cams[0].rotation = pano::geom::transpose(relative_rotation(pairs[0], f0));
  cams[2].rotation = relative_rotation(pairs[1], f0);
  std::vector<pano::geom::PairPoints> observed;
  for (const auto& m : pairs) observed.push_back({m.a, m.b, m.i, m.j});
  double f = f0;
  pano::geom::bundle_adjust(cams, f, observed, 1);
  EXPECT_NEAR(f / kFocal, 1.0, 0.005);
  for (const auto& m : pairs) {
    const Mat3 truth = pano::geom::mul(pano_scene::shot_rotation(v.shots[m.j]),
                                       pano::geom::transpose(pano_scene::shot_rotation(v.shots[m.i])));
    const Mat3 got = pano::geom::mul(cams[m.j].rotation, pano::geom::transpose(cams[m.i].rotation));
    EXPECT_LT(angle_between(got, truth), 0.001) << m.i << "-" << m.j;  // under 0.06 degrees
  }
  // Levelled, every camera's right axis is horizontal again (the views were taken with the camera level).
  auto level = cams;
  pano::geom::straighten(level);
  for (const auto& c : level) EXPECT_LT(std::fabs(std::asin(c.rotation[1])), 0.001);
  const auto r = pano::geom::reprojection_residuals(cams, f, observed);
  double sum = 0;
  for (double x : r) sum += x * x;
  // Root mean square in pixels: features sit on whole pixels, so each side of a residual carries up to half a
  // pixel of rounding per axis.
  EXPECT_LT(std::sqrt(sum / double(r.size() / 2)), 1.0);
}

TEST(PanoChain, AKnownFocalRegistersTheSamePairs) {
  Views v = three_views();
  v.focal = kFocal;
  auto job = Job::create();
  v.detect(*job);
  const auto pairs = pano::register_all_pairs(v.context(), *job);
  ASSERT_EQ(pairs.size(), 2u);
  EXPECT_EQ(pairs[1].i, 1u);
}

TEST(PanoChain, PhotosOfOtherSizesJoin) {
  // A wider view and a portrait one: each is centred on its own picture, so the pair's homography is still a
  // turn of the camera and gives the focal length.
  Views v = three_views();
  v.photos.pop_back();
  v.photos[0] = pano_scene::photograph(v.shots[0], 800, 520, kFocal);
  v.photos[1] = pano_scene::photograph(v.shots[1], 480, 640, kFocal);
  auto job = Job::create();
  v.detect(*job);
  const auto pairs = pano::register_all_pairs(v.context(), *job);
  ASSERT_EQ(pairs.size(), 1u);
  const auto f = pano::geom::focal_from_homography(pairs[0].h);
  ASSERT_TRUE(f);
  EXPECT_NEAR(*f / kFocal, 1.0, 0.03);
  const Mat3 truth = pano::geom::mul(pano_scene::shot_rotation(v.shots[1]),
                                     pano::geom::transpose(pano_scene::shot_rotation(v.shots[0])));
  EXPECT_LT(angle_between(relative_rotation(pairs[0], kFocal), truth), 0.003);
}

TEST(PanoChain, SameOnOnePoolThreadAndAll) {
  std::vector<std::vector<pano::features::PanoFeature>> features[2];
  std::vector<pano::PairMatch> pairs[2];
  for (unsigned run = 0; run < 2; ++run)
    job::run_on_named_pool("operation-", run == 0 ? 1 : 4, [&] {
      Views v = three_views();
      auto job = Job::create();
      v.detect(*job);
      features[run] = v.features;
      pairs[run] = pano::register_all_pairs(v.context(), *job);
    });
  ASSERT_EQ(features[0].size(), features[1].size());
  for (size_t k = 0; k < features[0].size(); ++k) {
    ASSERT_EQ(features[0][k].size(), features[1][k].size());
    EXPECT_EQ(std::memcmp(features[0][k].data(), features[1][k].data(),
                          features[0][k].size() * sizeof(pano::features::PanoFeature)), 0);
  }
  ASSERT_EQ(pairs[0].size(), pairs[1].size());
  for (size_t k = 0; k < pairs[0].size(); ++k) {
    EXPECT_EQ(pairs[0][k].h, pairs[1][k].h);
    EXPECT_EQ(pairs[0][k].a, pairs[1][k].a);
    EXPECT_EQ(pairs[0][k].b, pairs[1][k].b);
  }
}

TEST(PanoChain, UnrelatedBrokenAndStoppedInput) {
  // A view of another scene joins nothing; nor do an empty photo and a 1 x 2000 one. NaN pixels in a corner of
  // a view spoil nothing else.
  Views v = three_views();
  v.photos.pop_back();
  for (uint64_t y = 0; y < 60; ++y)
    for (uint64_t x = 0; x < 60; ++x) v.photos[1].pixels[(y * 640 + x) * 3 + 1] = float_to_half(NAN);
  v.photos.push_back(pano_scene::photograph({0.25, 0, 0, 1.0f}, 640, 480, kFocal, 7));
  v.photos.push_back({{}, 0, 0, 1.0f});
  v.photos.push_back({std::vector<uint16_t>(2000 * 3, float_to_half(0.5f)), 1, 2000, 1.0f});
  auto job = Job::create();
  v.detect(*job);
  EXPECT_TRUE(v.features[3].empty());
  EXPECT_TRUE(v.features[4].empty());
  const auto pairs = pano::register_all_pairs(v.context(), *job);
  ASSERT_EQ(pairs.size(), 1u);
  EXPECT_EQ(pairs[0].i, 0u);
  EXPECT_EQ(pairs[0].j, 1u);

  // Stopped before the loops: every item is skipped.
  job->cancel();
  EXPECT_TRUE(pano::register_all_pairs(v.context(), *job).empty());
  for (const auto& f : pano::detect_all_features(v.pictures, *job)) EXPECT_TRUE(f.empty());
}

TEST(PanoChain, AWeakFirstEstimateIsSavedByTheCloserLook) {
  Views v = three_views();
  auto job = Job::create();
  v.detect(*job);
  // Keep 12 true correspondences of view 0 and add 10 features that copy view 1's descriptors at wrong places:
  // 22 matches, 12 inliers, too few to accept without a second look at the overlap.
  const auto matches = pano::features::match_features(v.features[0], v.features[1]);
  std::vector<pano::geom::Point2> a, b;
  for (const auto& m : matches) {
    a.push_back({double(v.features[0][m.p].x) - 320, double(v.features[0][m.p].y) - 240});
    b.push_back({double(v.features[1][m.q].x) - 320, double(v.features[1][m.q].y) - 240});
  }
  const auto fit = pano::geom::ransac_homography(a, b, 1);
  ASSERT_TRUE(fit);
  std::vector<pano::features::PanoFeature> weak;
  std::vector<bool> used(v.features[1].size(), false);
  for (size_t k = 0; k < matches.size() && weak.size() < 12; ++k)
    if (fit->inliers[k]) weak.push_back(v.features[0][matches[k].p]), used[matches[k].q] = true;
  for (size_t q = 0, added = 0; q < v.features[1].size() && added < 10; ++q) {
    if (used[q]) continue;
    weak.push_back(v.features[1][q]);  // same place in view 0 as in view 1: about 300 pixels off
    ++added;
  }
  v.features[0] = weak;
  v.features.pop_back();  // only views 0 and 1
  const auto saved = pano::register_pair(v.context(), 0, 1);
  ASSERT_TRUE(saved);
  EXPECT_GT(saved->a.size(), 40u);  // the re-detected overlap's inliers

  // The same without pixels to look at again: the first estimate stays and fails.
  for (auto& p : v.photos) std::fill(p.pixels.begin(), p.pixels.end(), uint16_t{0});
  EXPECT_FALSE(pano::register_pair(v.context(), 0, 1));
}
