// The stitch from photos to one panorama: its small decisions on worked values (group, reference, levels, size
// limits, crop), then whole stitches of views of a known scene measured against the cameras that took them and
// against the true panorama in the same projection; projections, crop, threads, progress, stops and refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "pano/blend/seam_labels.h"
#include "pano/geom/projection.h"
#include "pano/mod/stitch.h"
#include "pano_scene.h"
#include "raster/half_table.h"
#include "raster/job.h"

using merge::PanoProjection;
using pano::StitchError;
using pano::geom::Mat3;

namespace {

constexpr double kFocal = 450;
constexpr uint64_t kW = 480, kH = 360;
const float kTint[3] = {1.0f, 0.9f, 0.75f};  // the scene photographs' colour cast

pano::PairMatch match(uint64_t i, uint64_t j, size_t points) {
  pano::PairMatch m;
  m.i = i;
  m.j = j;
  m.a.resize(points);
  m.b.resize(points);
  return m;
}

struct Set {
  std::vector<pano_scene::Shot> shots;
  std::vector<merge::PanoPhoto> photos;
};

// Views 0.6 radians apart, about 39 % of each shared with the next, each at its own exposure.
Set row(const std::vector<float>& exposures, double step = 0.6) {
  Set s;
  s.shots = pano_scene::pan_row(step, exposures, 0.04);
  for (const auto& shot : s.shots) s.photos.push_back(pano_scene::photograph(shot, kW, kH, kFocal));
  return s;
}

const Set& three() {
  static const Set s = row({1.0f, 0.5f, 1.6f});
  return s;
}

double angle_between(const Mat3& a, const Mat3& b) {
  const Mat3 d = pano::geom::mul(a, pano::geom::transpose(b));
  return std::acos(std::clamp((d[0] + d[4] + d[8] - 1) / 2, -1.0, 1.0));
}

pano::StitchOptions options(PanoProjection projection = PanoProjection::Spherical, bool crop = false) {
  pano::StitchOptions o;
  o.projection = projection;
  o.auto_crop = crop;
  return o;
}

Result<pano::StitchResult, StitchError> stitch(const std::vector<merge::PanoPhoto>& photos,
                                               const pano::StitchOptions& o) {
  auto job = Job::create();
  return pano::stitch(photos, o, *job);
}

// Something at the same place of every frame, whatever the scene: a maker's mark on a filter, say. Blocks of
// random grey, 6 pixels a side, in a mark_w x mark_h box 20 pixels from the lower right corner.
merge::PanoPhoto marked(merge::PanoPhoto p, uint64_t mark_w, uint64_t mark_h) {
  for (uint64_t y = p.height - 20 - mark_h; y < p.height - 20; ++y)
    for (uint64_t x = p.width - 20 - mark_w; x < p.width - 20; ++x) {
      uint64_t z = (x / 6) * 1000 + y / 6 + 0x9E3779B97F4A7C15ull;
      z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
      z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
      z ^= z >> 31;
      const float v = 0.1f + 0.8f * float(z % 1000) / 1000.0f;
      for (int c = 0; c < 3; ++c) p.pixels[(y * p.width + x) * 3 + c] = float_to_half(v);
    }
  return p;
}

// A scene with little to find in it, as a sky or fog: soft light and shade, its own for every seed.
merge::PanoPhoto soft(uint32_t seed, float exposure = 1.0f) {
  merge::PanoPhoto p{std::vector<uint16_t>(kW * kH * 3), kW, kH, 1.0f};
  for (uint64_t y = 0; y < kH; ++y)
    for (uint64_t x = 0; x < kW; ++x) {
      const double v = 0.3 + 0.2 * std::sin(double(x) * 0.011 + seed) * std::cos(double(y) * 0.017 + 2.0 * seed) +
                       0.1 * std::sin(double(x + y) * 0.005 * (1 + seed % 3));
      for (int c = 0; c < 3; ++c) p.pixels[(y * kW + x) * 3 + c] = float_to_half(float(v) * exposure * kTint[c]);
    }
  return p;
}

// A lens that darkens toward the corners, there by a stop: the overlap of two views is darker toward opposite
// sides in each.
merge::PanoPhoto vignetted(merge::PanoPhoto p) {
  const double cx = double(p.width) / 2, cy = double(p.height) / 2, r2 = cx * cx + cy * cy;
  for (uint64_t y = 0; y < p.height; ++y)
    for (uint64_t x = 0; x < p.width; ++x) {
      const double dx = double(x) + 0.5 - cx, dy = double(y) + 0.5 - cy;
      const float fall = float(1.0 - 0.5 * (dx * dx + dy * dy) / r2);
      for (int c = 0; c < 3; ++c) {
        uint16_t& v = p.pixels[(y * p.width + x) * 3 + c];
        v = float_to_half(half_table()[v] * fall);
      }
    }
  return p;
}

}  // namespace

TEST(PanoStitchRules, LargestGroupJoinsTheMostPhotosAndTheLargerRootOnTies) {
  struct Case {
    const char* name;
    uint64_t photos;
    std::vector<std::pair<uint64_t, uint64_t>> pairs;
    std::vector<uint64_t> group;
  } cases[] = {
      {"a chain with one left out", 4, {{0, 1}, {1, 2}}, {0, 1, 2}},
      {"two pairs: the group of root 3", 4, {{0, 1}, {2, 3}}, {2, 3}},
      {"two pairs the other way round", 4, {{2, 3}, {0, 1}}, {2, 3}},
      {"a pair and a single", 3, {{0, 2}}, {0, 2}},
      {"three of five against two", 5, {{3, 4}, {0, 1}, {1, 2}}, {0, 1, 2}},
      {"one pair only", 2, {{0, 1}}, {0, 1}},
  };
  for (const Case& c : cases) {
    std::vector<pano::PairMatch> matches;
    for (const auto& [i, j] : c.pairs) matches.push_back(match(i, j, 20));
    EXPECT_EQ(pano::largest_group(c.photos, matches), c.group) << c.name;
  }
}

TEST(PanoStitchRules, ReferenceIsThePhotoWithTheMostMatchedPoints) {
  struct Case {
    const char* name;
    std::vector<uint64_t> group;
    std::vector<std::tuple<uint64_t, uint64_t, size_t>> matches;
    uint64_t reference;
  } cases[] = {
      {"the middle of a chain", {0, 1, 2}, {{0, 1, 50}, {1, 2, 30}}, 1},
      {"one strong pair outweighs two", {0, 1, 2, 3}, {{0, 1, 10}, {1, 2, 10}, {2, 3, 200}}, 2},
      {"the sum over every pair of a photo", {0, 1, 2, 3, 4}, {{0, 1, 60}, {1, 2, 60}, {1, 3, 60}, {3, 4, 100}}, 1},
      {"equal sums: the later photo", {0, 1}, {{0, 1, 40}}, 1},
      {"photos outside the group are not candidates", {2, 3}, {{2, 3, 40}, {0, 1, 900}}, 3},
  };
  for (const Case& c : cases) {
    std::vector<pano::PairMatch> matches;
    for (const auto& [i, j, n] : c.matches) matches.push_back(match(i, j, n));
    EXPECT_EQ(pano::reference_photo(c.group, matches), c.reference) << c.name;
  }
}

TEST(PanoStitchRules, BlendLevelsFollowTheSmallestPhotoSide) {
  struct Case {
    std::vector<std::pair<uint64_t, uint64_t>> sizes;
    uint64_t levels;
  } cases[] = {
      {{{95, 4000}}, 1},   {{{24, 24}}, 1},       {{{10, 10}}, 1},    {{{96, 96}}, 2},
      {{{191, 500}}, 2},   {{{192, 500}}, 3},     {{{3071, 5000}}, 6}, {{{3072, 3072}}, 7},
      {{{60000, 40000}}, 7}, {{{6000, 4000}, {4000, 90}}, 1},  // the smallest side of any photo counts
  };
  for (const Case& c : cases) {
    std::vector<pano::blend::WarpPhoto> warp;
    for (const auto& [w, h] : c.sizes) warp.push_back({{}, w, h, {}, 1.0f});
    EXPECT_EQ(pano::blend_levels(warp), c.levels) << c.sizes[0].first << " x " << c.sizes[0].second;
  }
}

TEST(PanoStitchRules, OutputSizeLimits) {
  struct Case {
    double w, h;
    bool ok;
    uint64_t width, height;
  } cases[] = {
      {20000, 20000, true, 20000, 20000},
      {20001, 20000, false, 0, 0},  // 400,020,000 pixels
      {20000.2, 19999.5, false, 0, 0},  // the sides are rounded up
      {19999.5, 19999.5, true, 20000, 20000},
      {300000, 1000, true, 300000, 1000},
      {300001, 10, false, 0, 0},
      {10, 300001, false, 0, 0},
      {0, 100, false, 0, 0},
      {-5, 100, false, 0, 0},
      {1e300, 1e300, false, 0, 0},  // the area would not fit 64 bits
      {0.2, 0.2, true, 1, 1},
  };
  for (const Case& c : cases) {
    const pano::geom::PanoBounds b{true, -100, 50, -100 + c.w, 50 + c.h};
    const auto r = pano::output_size(b);
    ASSERT_EQ(r.ok(), c.ok) << c.w << " x " << c.h;
    if (c.ok) {
      EXPECT_EQ(r->first, c.width);
      EXPECT_EQ(r->second, c.height);
    } else {
      EXPECT_EQ(r.error(), StitchError::Large);
    }
  }
}

TEST(PanoStitchRules, AutoCropKeepsAPixelInsideTheFullyCoveredBlocks) {
  struct Case {
    const char* name;
    uint64_t w, h;
    std::vector<std::array<uint64_t, 4>> holes;  // uncovered rectangles: x0, y0, x1, y1
    std::optional<pano::CropRect> crop;
  } cases[] = {
      {"all covered", 40, 24, {}, pano::CropRect{1, 1, 38, 22}},
      {"a partial block column is never kept", 45, 24, {}, pano::CropRect{1, 1, 38, 22}},
      {"a hole in the first block column", 40, 24, {{3, 10, 4, 11}}, pano::CropRect{9, 1, 30, 22}},
      {"a hole in the bottom row of blocks", 40, 24, {{20, 23, 21, 24}}, pano::CropRect{1, 1, 38, 14}},
      {"black corners of a turned photo", 64, 32, {{0, 0, 9, 9}, {55, 23, 64, 32}},
       pano::CropRect{17, 1, 30, 30}},
      {"no fully covered block", 32, 16, {{4, 4, 5, 5}, {12, 4, 13, 5}, {20, 4, 21, 5}, {28, 4, 29, 5},
                                          {4, 12, 5, 13}, {12, 12, 13, 13}, {20, 12, 21, 13}, {28, 12, 29, 13}},
       std::nullopt},
      {"smaller than a block", 7, 7, {}, std::nullopt},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> coverage(c.w * c.h, 1);
    for (const auto& r : c.holes)
      for (uint64_t y = r[1]; y < r[3]; ++y)
        for (uint64_t x = r[0]; x < r[2]; ++x) coverage[y * c.w + x] = 0;
    EXPECT_EQ(pano::auto_crop(coverage, c.w, c.h), c.crop) << c.name;
  }
}

TEST(PanoStitch, GeometryMatchesTheCamerasThatTookThePhotos) {
  const Set& s = three();
  // Without a focal length, with the true one, and with one 4 % off (a lens database entry is never exact):
  // the bundle adjustment ends at the truth each time.
  for (const std::optional<double> given : {std::optional<double>{}, std::optional<double>{kFocal},
                                            std::optional<double>{kFocal * 1.04}}) {
    pano::StitchOptions o = options();
    o.focal_known = given.has_value();
    o.focal = given.value_or(0);
    auto job = Job::create();
    const auto solved = pano::solve_panorama(s.photos, o, *job);
    ASSERT_TRUE(solved) << int(solved.error());
    ASSERT_EQ(solved->group, (std::vector<uint64_t>{0, 1, 2})) << "every photo registered";
    EXPECT_NEAR(solved->focal / kFocal, 1.0, 0.005);
    for (size_t i = 0; i < 3; ++i)
      for (size_t j = i + 1; j < 3; ++j) {
        const Mat3 truth = pano::geom::mul(pano_scene::shot_rotation(s.shots[j]),
                                           pano::geom::transpose(pano_scene::shot_rotation(s.shots[i])));
        const Mat3 got = pano::geom::mul(solved->cameras[j].rotation,
                                         pano::geom::transpose(solved->cameras[i].rotation));
        // Under 1.5 pixels at the focal length (0.19 degrees): features sit on whole pixels of small photos.
        EXPECT_LT(angle_between(got, truth) * kFocal, 1.5) << i << "-" << j;
      }
    // Reprojection against the truth: where the true cameras put a point of photo i in photo j, the solved ones
    // put it within a pixel.
    double worst = 0;
    for (size_t i = 0; i + 1 < 3; ++i) {
      const size_t j = i + 1;
      const pano::geom::PanoCamera ti{pano_scene::shot_rotation(s.shots[i]), kW / 2.0, kH / 2.0};
      const pano::geom::PanoCamera tj{pano_scene::shot_rotation(s.shots[j]), kW / 2.0, kH / 2.0};
      for (double y = 10; y < kH; y += 20)
        for (double x = 10; x < kW; x += 20) {
          const auto want = pano::geom::project_ray(tj, kFocal, pano::geom::pixel_ray(ti, kFocal, x, y));
          if (!want || want->x < 0 || want->y < 0 || want->x > kW || want->y > kH) continue;
          const auto got = pano::geom::project_ray(
              solved->cameras[j], solved->focal, pano::geom::pixel_ray(solved->cameras[i], solved->focal, x, y));
          ASSERT_TRUE(got);
          worst = std::max(worst, std::hypot(got->x - want->x, got->y - want->y));
        }
    }
    EXPECT_LT(worst, 1.0) << "pixels";
    // Levelled: every camera's right axis lies in the horizontal plane.
    for (const auto& c : solved->cameras) EXPECT_LT(std::fabs(c.rotation[1]), 0.002);
  }
}

TEST(PanoStitch, SeamsAreNoWorseThanTheRestAgainstTheTruePanorama) {
  const Set& s = three();
  auto job = Job::create();
  const auto solved = pano::solve_panorama(s.photos, options(), *job);
  ASSERT_TRUE(solved);
  const auto result = stitch(s.photos, options());
  ASSERT_TRUE(result);
  // The same frame and seams as the stitch's, to render the truth into and to find the seams by.
  const auto warp = pano::warp_photos(s.photos, *solved);
  const auto out = pano::output_frame(warp, solved->focal, PanoProjection::Spherical);
  ASSERT_TRUE(out);
  ASSERT_EQ(out->width, result->width);
  ASSERT_EQ(out->height, result->height);
  const auto labels = pano::blend::seam_labels(out->frame, warp, solved->focal, out->width, out->height);
  // The levelled world is the scene's turned by the common pitch: q takes it back.
  const Mat3 q = pano::geom::mul(pano::geom::transpose(pano_scene::shot_rotation(s.shots[1])),
                                 solved->cameras[1].rotation);
  const uint64_t w = out->width, h = out->height;
  std::vector<double> ratio(w * h, 0);
  std::vector<double> logs;
  for (uint64_t y = 0; y < h; ++y)
    for (uint64_t x = 0; x < w; ++x) {
      const auto ray = pano::geom::project_inverse(PanoProjection::Spherical, double(x), double(y), solved->focal,
                                                   out->frame.offset_x, out->frame.offset_y);
      const float got = result->image[y * w + x][1];
      if (!ray || !(got > 0)) continue;
      const double truth = pano_scene::radiance(pano::geom::mul(q, *ray)) * kTint[1];
      ratio[y * w + x] = std::log2(double(got) / truth);
      logs.push_back(ratio[y * w + x]);
    }
  ASSERT_GT(logs.size(), w * h / 2);
  std::nth_element(logs.begin(), logs.begin() + int64_t(logs.size() / 2), logs.end());
  const double level = logs[logs.size() / 2];  // the evened exposure: one factor for the whole panorama
  double near_sum = 0, away_sum = 0;
  uint64_t near_n = 0, away_n = 0;
  auto owner = [&](int64_t x, int64_t y) {
    return labels.at_pixel(uint64_t(std::clamp<int64_t>(x, 0, int64_t(w) - 1)),
                           uint64_t(std::clamp<int64_t>(y, 0, int64_t(h) - 1)));
  };
  for (uint64_t y = 0; y < h; ++y)
    for (uint64_t x = 0; x < w; ++x) {
      if (ratio[y * w + x] == 0) continue;
      const uint16_t own = owner(int64_t(x), int64_t(y));
      auto differs_within = [&](int64_t r) {
        return owner(int64_t(x) - r, int64_t(y)) != own || owner(int64_t(x) + r, int64_t(y)) != own ||
               owner(int64_t(x), int64_t(y) - r) != own || owner(int64_t(x), int64_t(y) + r) != own;
      };
      const double e = std::fabs(ratio[y * w + x] - level);
      if (differs_within(6)) near_sum += e, ++near_n;
      else if (!differs_within(40)) away_sum += e, ++away_n;
    }
  ASSERT_GT(near_n, 1000u);
  ASSERT_GT(away_n, 1000u);
  const double near = near_sum / double(near_n), away = away_sum / double(away_n);
  RecordProperty("error_near_seams_stops", std::to_string(near));
  RecordProperty("error_away_stops", std::to_string(away));
  EXPECT_LT(away, 0.12) << "stops";
  EXPECT_LT(near, 1.3 * away) << "near seams " << near << " stops, away " << away;
  // The photos were taken at 1, 1/2 and 1.6: the gains bring them together.
  ASSERT_EQ(result->gains.size(), 3u);
  EXPECT_NEAR(result->gains[0] / result->gains[1], 0.5, 0.02);
  EXPECT_NEAR(result->gains[2] / result->gains[1], 0.5 / 1.6, 0.02);
}

TEST(PanoStitch, EveryProjectionAndTheAutoCrop) {
  const Set& s = three();
  for (const PanoProjection p : {PanoProjection::Spherical, PanoProjection::Cylindrical, PanoProjection::Perspective}) {
    const auto full = stitch(s.photos, options(p, false));
    ASSERT_TRUE(full) << int(p);
    const auto cropped = stitch(s.photos, options(p, true));
    ASSERT_TRUE(cropped) << int(p);
    // About three views of 1.0 radian less two overlaps of 0.38: roughly 2.2 radians across at 450 pixels each.
    if (p != PanoProjection::Perspective) {
      EXPECT_NEAR(double(full->width) / kFocal, 2.2, 0.1) << int(p);
    }
    EXPECT_NEAR(full->focal / kFocal, 1.0, 0.005);
    uint64_t black = 0;
    for (const auto& px : full->image) black += px[0] == 0 && px[1] == 0 && px[2] == 0;
    EXPECT_GT(black, 0u) << "uncovered corners stay black without the crop";
    EXPECT_LT(cropped->width, full->width);
    EXPECT_LT(cropped->height, full->height);
    // The perspective's stretched corners leave the least: still over two fifths.
    EXPECT_GT(cropped->width * cropped->height * 5, full->width * full->height * 2);
    for (const auto& px : cropped->image) ASSERT_GT(px[1], 0.0f) << "an uncovered pixel inside the crop";
    EXPECT_EQ(cropped->image.size(), cropped->width * cropped->height);
  }
}

TEST(PanoStitch, ThePerspectiveRefusesTooWideASetThatTheSphereJoins) {
  // Five views 0.6 radians apart: the outer borders lie 1.7 radians from the middle, past a quarter turn.
  const Set wide = row({1, 1, 1, 1, 1});
  const auto flat = stitch(wide.photos, options(PanoProjection::Perspective));
  ASSERT_FALSE(flat);
  EXPECT_EQ(flat.error(), StitchError::Wide);
  const auto round = stitch(wide.photos, options(PanoProjection::Spherical));
  ASSERT_TRUE(round);
  EXPECT_EQ(round->photos_used.size(), 5u);
}

TEST(PanoStitch, SameImageOnOnePoolThreadAndAll) {
  const Set& s = three();
  std::vector<pano::StitchResult> runs;
  for (unsigned threads : {1u, 4u})
    job::run_on_named_pool("operation-", threads, [&] {
      auto r = stitch(s.photos, options(PanoProjection::Spherical, true));
      ASSERT_TRUE(r);
      runs.push_back(std::move(*r));
    });
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0].width, runs[1].width);
  EXPECT_EQ(runs[0].height, runs[1].height);
  EXPECT_EQ(runs[0].gains, runs[1].gains);
  ASSERT_EQ(runs[0].image.size(), runs[1].image.size());
  EXPECT_EQ(std::memcmp(runs[0].image.data(), runs[1].image.data(), runs[0].image.size() * sizeof(runs[0].image[0])),
            0);
}

TEST(PanoStitch, OverlapAndLeftOutPhotos) {
  const Set& s = three();
  const merge::PanoPhoto other = pano_scene::photograph({0.3, 0, 0, 1.0f}, kW, kH, kFocal, 7);
  {
    const auto r = stitch({s.photos[0]}, options());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), StitchError::Overlap) << "one photo";
  }
  {
    const auto r = stitch({s.photos[0], other}, options());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), StitchError::Overlap) << "unrelated photos";
  }
  {
    const auto r = stitch({s.photos[0], other, s.photos[1]}, options());
    ASSERT_TRUE(r);
    EXPECT_EQ(r->photos_used, (std::vector<uint64_t>{0, 2})) << "the other scene's photo is left out";
    EXPECT_EQ(r->gains.size(), 2u);
  }
}

TEST(PanoStitch, PhotosOfTwoScenesAreNotJoinedByAMarkOnEveryFrame) {
  // The mark's corners match at the same place in both photos: the matched points alone agree on laying one
  // photo over the other, which the pictures around the mark contradict.
  const Set& s = three();
  const merge::PanoPhoto other = pano_scene::photograph({0.3, 0, 0, 1.0f}, kW, kH, kFocal, 7);
  struct Case {
    const char* name;
    std::vector<merge::PanoPhoto> photos;
    bool joins;
  } cases[] = {
      {"two skies", {marked(soft(1), 150, 60), marked(soft(4), 150, 60)}, false},
      {"two skies, a smaller mark", {marked(soft(1), 100, 40), marked(soft(4), 100, 40)}, false},
      {"two skies at two exposures", {marked(soft(2), 150, 60), marked(soft(5, 2.5f), 150, 60)}, false},
      {"two textured scenes", {marked(s.photos[0], 200, 100), marked(other, 200, 100)}, false},
      {"two views of one scene", {marked(s.photos[0], 200, 100), marked(s.photos[1], 200, 100)}, true},
      {"two views of one scene at two exposures", {marked(s.photos[1], 150, 60), marked(s.photos[2], 150, 60)},
       true},
      {"two vignetted views of one scene", {vignetted(s.photos[0]), vignetted(s.photos[1])}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = stitch(c.photos, options());
    if (!c.joins) {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error(), StitchError::Overlap);
      continue;
    }
    ASSERT_TRUE(r) << int(r.error());
    EXPECT_EQ(r->photos_used, (std::vector<uint64_t>{0, 1}));
    // Joined where the views meet, not laid on each other: wider than a photo by the turn between them.
    EXPECT_GT(double(r->width), double(kW) * 1.4);
  }
}

TEST(PanoStitch, AFocalLengthThatIsNoLengthIsIgnored) {
  const Set& s = three();
  const auto plain = stitch(s.photos, options());
  ASSERT_TRUE(plain);
  for (const double bad : {0.0, -450.0, double(INFINITY), double(NAN)}) {
    pano::StitchOptions o = options();
    o.focal_known = true;
    o.focal = bad;
    const auto r = stitch(s.photos, o);
    ASSERT_TRUE(r) << bad;
    EXPECT_EQ(r->focal, plain->focal) << bad;
    EXPECT_EQ(r->image, plain->image) << bad;
  }
}

TEST(PanoStitch, WhiteLevelIsTheLargestGainTimesItsPhotosClip) {
  Set s = three();
  s.photos[0].white = 4.0f;
  s.photos[2].white = 2.0f;
  const auto r = stitch(s.photos, options());
  ASSERT_TRUE(r);
  EXPECT_FLOAT_EQ(r->white, std::max({r->gains[0] * 4.0f, r->gains[1] * 1.0f, r->gains[2] * 2.0f}));
}

TEST(PanoStitch, ProgressMovesThroughItsStagesAndNeverBack) {
  const Set& s = three();
  auto job = Job::create();
  // Each report as the stage makes it, with the job already holding it.
  std::vector<uint32_t> seen;
  pano::StitchOptions o = options(PanoProjection::Spherical, true);
  o.on_progress = [&](uint32_t v) {
    EXPECT_EQ(job->progress.load(), v);
    seen.push_back(v);
  };
  const auto r = pano::stitch(s.photos, o, *job);
  ASSERT_TRUE(r);
  EXPECT_EQ(job->progress.load(), 950u);
  EXPECT_EQ(seen, (std::vector<uint32_t>{568, 635, 680, 725, 905, 950}));
}

TEST(PanoStitch, AStopAtEachStageEndsStoppedWithoutAnImage) {
  const Set& s = three();
  {
    auto job = Job::create();
    job->cancel();
    const auto r = pano::stitch(s.photos, options(), *job);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), StitchError::Stopped);
    EXPECT_EQ(job->progress.load(), job::NO_PROGRESS);
  }
  // A stop asked as a stage reports, so during the next one, however fast the machine: that stage ends the
  // stitch, never a partial image, and no later stage reports.
  for (const uint32_t at : {568u, 635u, 680u, 725u, 905u}) {
    auto job = Job::create();
    pano::StitchOptions o = options(PanoProjection::Spherical, true);
    o.on_progress = [&](uint32_t v) {
      if (v == at) job->cancel();
    };
    const auto r = pano::stitch(s.photos, o, *job);
    ASSERT_FALSE(r) << at;
    EXPECT_EQ(r.error(), StitchError::Stopped) << at;
    EXPECT_EQ(job->progress.load(), at);
  }
}

TEST(PanoStitch, ABlendWithoutTheMemoryItNeedsIsRefused) {
  pano::StitchOptions o = options();
  o.memory.allowed = 1000;
  const auto r = stitch(three().photos, o);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), StitchError::Memory);
}
