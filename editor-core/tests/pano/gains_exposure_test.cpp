// Exposure evening: 3 x 3 luminance samples and the gains that even overlapping photos.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "pano/blend/exposure_gains.h"
#include "pano/mod/pair_loops.h"
#include "pano_scene.h"
#include "raster/job.h"

using pano::DetectionImage;
using pano::PairMatch;

namespace {

DetectionImage flat_picture(uint64_t w, uint64_t h, float value) {
  DetectionImage d;
  d.width = w;
  d.height = h;
  d.linear.assign(w * h, value);
  d.gamma.assign(w * h, value);
  return d;
}

merge::PanoPhoto photo_with_white(float white) {
  merge::PanoPhoto p;
  p.white = white;
  return p;
}

// `count` point pairs at the same place in both pictures, along the diagonal from (2, 2).
PairMatch match(uint64_t i, uint64_t j, size_t count) {
  PairMatch m;
  m.i = i;
  m.j = j;
  for (size_t k = 0; k < count; ++k) {
    m.a.push_back({2.0 + double(k), 2.0 + double(k)});
    m.b.push_back({2.0 + double(k), 2.0 + double(k)});
  }
  return m;
}

struct Set {
  std::vector<DetectionImage> pictures;
  std::vector<merge::PanoPhoto> photos;
  Set(std::vector<float> levels, float white = 1.0f) {
    for (float v : levels) {
      pictures.push_back(flat_picture(24, 24, v));
      photos.push_back(photo_with_white(white));
    }
  }
};

}  // namespace

TEST(PanoGains, SamplesAreNinePixelMeansAwayFromBordersDarkAndClipping) {
  DetectionImage pic = flat_picture(8, 6, 0.3f);
  pic.linear[2 * 8 + 3] = 1.2f;  // (3, 2)
  const std::vector<DetectionImage> pictures{pic, flat_picture(8, 6, 0.0099f), flat_picture(8, 6, 0.0101f)};
  const std::vector<merge::PanoPhoto> photos{photo_with_white(2), photo_with_white(2), photo_with_white(1)};
  struct Case {
    uint64_t photo;
    double x, y;
    bool valid;
    float mean;
  };
  const Case cases[] = {
      {0, 3, 2, true, (8 * 0.3f + 1.2f) / 9},
      {0, 2.5, 1.5, true, (8 * 0.3f + 1.2f) / 9},  // half away from zero: (3, 2)
      {0, 5.49, 3.49, true, 0.3f},                 // (5, 3): the bright pixel is outside the window
      {0, 0.49, 3, false, 0},                      // column 0: the window reaches column -1
      {0, 0.5, 3, true, 0.3f},
      {0, 6.49, 3, true, 0.3f},
      {0, 6.5, 3, false, 0},  // column 7 is the last
      {0, 3, 4.5, false, 0},
      {0, NAN, 3, false, 0},
      {5, 3, 3, false, 0},                      // no such photo
      {1, 3, 3, false, 0.0099f},                // too dark
      {2, 3, 3, true, 0.0101f},
  };
  for (const Case& c : cases) {
    const pano::LuminanceSample s = pano::sample_luminance(pictures, photos, c.photo, c.x, c.y);
    EXPECT_EQ(s.valid, c.valid) << c.photo << " at " << c.x << ", " << c.y;
    if (c.valid || c.mean > 0) {
      EXPECT_FLOAT_EQ(s.mean, c.mean) << c.photo << " at " << c.x << ", " << c.y;
    }
  }
  // Nearly clipped: 0.75 of the white level is too bright, just below it is not.
  const std::vector<DetectionImage> bright{flat_picture(5, 5, 0.75f), flat_picture(5, 5, 0.7499f)};
  const std::vector<merge::PanoPhoto> ones{photo_with_white(1), photo_with_white(1)};
  EXPECT_FALSE(pano::sample_luminance(bright, ones, 0, 2, 2).valid);
  EXPECT_TRUE(pano::sample_luminance(bright, ones, 1, 2, 2).valid);
}

TEST(PanoGains, PairsEvenTheirPhotosWeightedByTheirUsableSamples) {
  const uint64_t two[] = {0, 1};
  // The second photo twice as bright: g0 - g1 = ln 2 against the pull of 0.5 on each, g0 = -g1 = c ln 2 / (2c + 0.5)
  // for c usable samples.
  for (size_t c : {5u, 10u}) {
    Set s({0.2f, 0.4f});
    const std::vector<PairMatch> m{match(0, 1, c)};
    const auto gains = pano::exposure_gains(two, m, s.pictures, s.photos);
    ASSERT_EQ(gains.size(), 2u);
    const double g0 = double(c) * std::log(2.0) / (2.0 * double(c) + 0.5);
    EXPECT_NEAR(gains[0], std::exp(g0), 1e-6) << c;
    EXPECT_NEAR(gains[1], std::exp(-g0), 1e-6) << c;
    EXPECT_NEAR(double(gains[0]) * gains[1], 1.0, 1e-6);
  }
  struct Unused {
    const char* what;
    std::vector<float> levels;
    float white;
    size_t points;
  };
  const Unused unused[] = {
      {"four usable samples", {0.2f, 0.4f}, 1, 4},
      {"near black", {0.005f, 0.01f}, 1, 10},
      {"near white", {0.2f, 0.8f}, 1, 10},
      {"near the lower white level", {0.2f, 0.4f}, 0.5f, 10},
  };
  for (const Unused& u : unused) {
    Set s(u.levels, u.white);
    const std::vector<PairMatch> m{match(0, 1, u.points)};
    EXPECT_EQ(pano::exposure_gains(two, m, s.pictures, s.photos), (std::vector<float>{1, 1})) << u.what;
  }
}

TEST(PanoGains, MedianRatioGroupPositionsAndPhotosWithoutPairs) {
  // Photo 3 is twice as bright as photo 1 except on a patch where it is half as bright: 4 of 7 samples say 2,
  // so the median is ln(1/2). Photo 2 has no pair and keeps a log-gain of 0 before the mean is taken.
  Set s({0.1f, 0.2f, 0.3f, 0.4f});
  for (uint64_t y = 0; y < 24; ++y)
    for (uint64_t x = 0; x < 24; ++x)
      if (x >= 12) s.pictures[3].linear[y * 24 + x] = 0.1f;
  PairMatch m = match(1, 3, 7);
  for (size_t k = 4; k < 7; ++k) m.a[k] = m.b[k] = {14.0 + double(k), 3.0};
  const uint64_t group[] = {1, 2, 3};
  const auto gains = pano::exposure_gains(group, std::vector<PairMatch>{m}, s.pictures, s.photos);
  ASSERT_EQ(gains.size(), 3u);
  const double g = 7 * std::log(2.0) / 14.5;  // g(1) = -g(3)
  EXPECT_NEAR(gains[0], std::exp(g), 1e-6);
  EXPECT_NEAR(gains[1], 1.0, 1e-6);
  EXPECT_NEAR(gains[2], std::exp(-g), 1e-6);
  // A match whose photo is outside the group adds nothing.
  const uint64_t others[] = {0, 2};
  EXPECT_EQ(pano::exposure_gains(others, std::vector<PairMatch>{m}, s.pictures, s.photos),
            (std::vector<float>{1, 1}));
  EXPECT_TRUE(pano::exposure_gains({}, std::vector<PairMatch>{m}, s.pictures, s.photos).empty());
}

TEST(PanoGains, ScenePhotosAtThreeExposuresGetTheirInverseExposures) {
  // Detection pictures, features and pair registration of three photos of the scene at exposures 1, 2 and 1/2;
  // their geometric mean is 1, so the gains should be 1, 1/2 and 2, the same on one pool thread and many.
  std::vector<merge::PanoPhoto> photos;
  for (const auto& shot : pano_scene::pan_row(0.4, {1.0f, 2.0f, 0.5f})) photos.push_back(pano_scene::photograph(shot, 480, 360, 500));
  std::vector<float> one, many;
  size_t pairs = 0;
  for (unsigned threads : {1u, 4u})
    job::run_on_named_pool("operation-", threads, [&] {
      const auto job = Job::create();
      const auto pictures = pano::detection_pictures(photos);
      const auto features = pano::detect_all_features(pictures, *job);
      const std::vector<double> scales(3, 1.0);
      const auto matches = pano::register_all_pairs({features, pictures, photos, scales, std::nullopt}, *job);
      pairs = matches.size();
      const uint64_t group[] = {0, 1, 2};
      (threads == 1 ? one : many) = pano::exposure_gains(group, matches, pictures, photos);
    });
  EXPECT_GE(pairs, 2u);
  ASSERT_EQ(one.size(), 3u);
  // Measured: 1.0005, 0.50033, 1.99768.
  EXPECT_NEAR(one[0], 1.0f, 0.005f);
  EXPECT_NEAR(one[1], 0.5f, 0.0025f);
  EXPECT_NEAR(one[2], 2.0f, 0.01f);
  EXPECT_EQ(one, many);
}
