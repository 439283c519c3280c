// The multi-band blend: the frame and its levels, one photo through the levels, owners and coverage, the stop
// and memory refusals, and a panorama of photos at different exposures against the scene they show.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <vector>

#include "pano/blend/blend_panorama.h"
#include "pano/blend/level_sums.h"
#include "pano/blend/warp.h"
#include "pano/geom/projection.h"
#include "pano_scene.h"
#include "raster/half_table.h"
#include "raster/job.h"

using namespace pano::blend;
using merge::PanoProjection;

namespace {

const std::atomic<uint32_t> not_cancelled{0};

// A photo whose pixel (x, y) holds value(x, y) in all three channels, exactly representable in half floats.
struct FlatPhoto {
  std::vector<uint16_t> pixels;
  WarpPhoto photo;
  template <class F>
  FlatPhoto(uint64_t w, uint64_t h, F value, float gain = 1) : pixels(w * h * 3) {
    for (uint64_t y = 0; y < h; ++y)
      for (uint64_t x = 0; x < w; ++x)
        for (int c = 0; c < 3; ++c) pixels[(y * w + x) * 3 + c] = float_to_half(value(x, y) * float(c + 1));
    photo.pixels = pixels;
    photo.width = w;
    photo.height = h;
    photo.camera = {pano::geom::kIdentity, w / 2.0, h / 2.0};
    photo.gain = gain;
  }
};

// Perspective at scale = f = 100 with the offset that puts panorama pixel (x, y) on photo pixel (x + dx, y + dy) of a
// photo of w x h.
PanoFrame onto(uint64_t w, uint64_t h, double dx = 0, double dy = 0) {
  return {100, dx - w / 2.0, dy - h / 2.0, PanoProjection::Perspective};
}

float texture(uint64_t x, uint64_t y) { return float((x * 7 + y * 13) % 64) / 64.0f + 0.25f; }

BlendResult blend(const PanoFrame& frame, const std::vector<WarpPhoto>& photos, uint64_t w, uint64_t h,
                  uint64_t levels) {
  const SeamLabels labels = seam_labels(frame, photos, 100, w, h);
  auto r = blend_panorama(frame, photos, 100, w, h, levels, labels, not_cancelled);
  EXPECT_TRUE(r);
  return r ? std::move(*r) : BlendResult{};
}

}  // namespace

TEST(PanoBlend, LevelSumsTakeAboutTwentyOneBytesPerPaddedPixel) {
  // 10000 x 3000 at 7 levels pads to 10112 x 3072 with a 79 x 24 top level.
  EXPECT_EQ(level_sum_bytes(10112, 3072, 7),
            16ull * (10112 * 3072 + 5056 * 1536 + 2528 * 768 + 1264 * 384 + 632 * 192 + 316 * 96 + 158 * 48 + 79 * 24));
  const LevelSums s = make_level_sums(80, 48, 3);
  ASSERT_EQ(s.colour.size(), 4u);
  EXPECT_EQ(s.colour[3].width, 10u);
  EXPECT_EQ(s.weight[3].height, 6u);
  // Blended in one pass, that frame is refused one byte short of its sums, before any allocation.
  std::vector<WarpPhoto> none;
  SeamLabels labels;
  const auto r = blend_panorama(onto(1, 1), none, 100, 10000, 3000, 7, labels, not_cancelled,
                                {level_sum_bytes(10112, 3072, 7) - 1, 16384});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), BlendStop::Memory);
  // In tiles of 4096 it needs its result (13 bytes a pixel) and the sums of its widest tile with the margin on
  // both sides, 5376 x 3072: refused one byte short of that, blended (all black) with it.
  EXPECT_EQ(tile_margin(7), 640u);
  EXPECT_EQ(tile_sum_bytes(10112, 3072, 7, 4096), level_sum_bytes(5376, 3072, 7));
  const uint64_t need = 13ull * 10000 * 3000 + level_sum_bytes(5376, 3072, 7);
  const auto short_tiles = blend_panorama(onto(1, 1), none, 100, 10000, 3000, 7, labels, not_cancelled,
                                          {need - 1, 4096});
  ASSERT_FALSE(short_tiles);
  EXPECT_EQ(short_tiles.error(), BlendStop::Memory);
  const auto tiles = blend_panorama(onto(1, 1), none, 100, 10000, 3000, 7, labels, not_cancelled, {need, 4096});
  ASSERT_TRUE(tiles);
  EXPECT_EQ(tiles->pixels.size(), 10000u * 3000u);
  EXPECT_EQ(std::count(tiles->coverage.begin(), tiles->coverage.end(), 0), 10000 * 3000);
}

TEST(PanoBlend, OnePhotoComesBackAsItsGainScaledSamples) {
  for (uint64_t levels : {1u, 3u}) {
    for (float gain : {1.0f, 2.0f}) {
      FlatPhoto p(60, 44, texture, gain);
      const BlendResult r = blend(onto(60, 44), {p.photo}, 60, 44, levels);
      ASSERT_EQ(r.pixels.size(), 60u * 44u);
      ASSERT_EQ(r.coverage.size(), 60u * 44u);
      for (uint64_t y = 0; y < 44; ++y)
        for (uint64_t x = 0; x < 60; ++x) {
          EXPECT_EQ(r.coverage[y * 60 + x], 1);
          for (int c = 0; c < 3; ++c)
            ASSERT_NEAR(r.pixels[y * 60 + x][c], gain * texture(x, y) * float(c + 1), 2e-5f)
                << x << ", " << y << " levels " << levels;
        }
    }
  }
}

TEST(PanoBlend, PixelsOutsideTheOwnersReachAreBlackAndUncovered) {
  // The photo covers columns 0 .. 59 of a 100-pixel-wide panorama: cell 14 (columns 56 .. 59) has it as owner,
  // cell 15 and beyond none.
  FlatPhoto p(60, 40, texture);
  const BlendResult r = blend(onto(60, 40), {p.photo}, 100, 40, 2);
  ASSERT_EQ(r.pixels.size(), 100u * 40u);
  for (uint64_t y = 0; y < 40; ++y) {
    EXPECT_EQ(r.coverage[y * 100 + 59], 1);
    EXPECT_NEAR(r.pixels[y * 100 + 59][0], texture(59, y), 2e-5f);
    for (uint64_t x = 60; x < 100; ++x) {
      EXPECT_EQ(r.coverage[y * 100 + x], 0);
      EXPECT_EQ(r.pixels[y * 100 + x], (Rgb{0, 0, 0}));
    }
  }
}

TEST(PanoBlend, APhotoThatOwnsNoCellChangesNothing) {
  // The second photo has the first one's camera: every tie goes to the first, so its bright pixels never show,
  // not even at the coarse levels.
  FlatPhoto a(64, 48, texture), b(64, 48, [](uint64_t, uint64_t) { return 8.0f; });
  const BlendResult alone = blend(onto(64, 48, 10), {a.photo}, 80, 48, 3);
  const BlendResult both = blend(onto(64, 48, 10), {a.photo, b.photo}, 80, 48, 3);
  ASSERT_EQ(alone.pixels.size(), both.pixels.size());
  EXPECT_EQ(std::memcmp(alone.pixels.data(), both.pixels.data(), alone.pixels.size() * sizeof(Rgb)), 0);
  EXPECT_EQ(alone.coverage, both.coverage);
}

TEST(PanoBlend, BicubicUndershootIsClampedAndOvershootKept) {
  // A step from 0 to 1 between columns 7 and 8, sampled half way between columns: the Catmull-Rom weights
  // (-1/16, 9/16, 9/16, -1/16) give -1/16 before the step and 17/16 after it.
  FlatPhoto p(16, 8, [](uint64_t x, uint64_t) { return x >= 8 ? 1.0f : 0.0f; }, 2.0f);
  const PanoFrame frame = onto(16, 8, 0.5);
  const SeamLabels labels = seam_labels(frame, std::vector<WarpPhoto>{p.photo}, 100, 14, 8);
  const WarpedPhoto w = warp_photo(frame, p.photo, 0, 100, {0, 0, 16, 8}, 14, 8, labels);
  EXPECT_EQ(w.image.at(5, 3)[0], 0.0f);
  EXPECT_EQ(w.image.at(6, 3)[0], 0.0f);  // -1/16, clamped
  EXPECT_EQ(w.image.at(7, 3)[0], 1.0f);  // half way, doubled by the gain
  EXPECT_EQ(w.image.at(8, 3)[0], 2.125f);
  EXPECT_EQ(w.image.at(8, 3)[2], 6.375f);
  EXPECT_EQ(w.coverage.at(13, 3), 1.0f);
  EXPECT_EQ(w.coverage.at(14, 3), 0.0f);  // the margin beyond the panorama's width
}

TEST(PanoBlend, BoxIsTheBorderWidenedAndRoundedOutWithinThePaddedFrame) {
  FlatPhoto p(64, 48, texture);
  // Border at x -10 .. 54, y -5 .. 43 (with a 2-level margin of 8 rounded out to multiples of 4).
  const auto box = photo_box(onto(64, 48, 10, 5), p.photo, 100, 2, 200, 44);
  ASSERT_TRUE(box);
  EXPECT_EQ(*box, (PhotoBox{0, 0, 64, 44}));
  const auto inside = photo_box(onto(64, 48, -40, -20), p.photo, 100, 2, 200, 100);
  ASSERT_TRUE(inside);
  EXPECT_EQ(*inside, (PhotoBox{32, 12, 112, 76}));
  // Looking away from the perspective frame: nothing of the border can be placed.
  p.photo.camera.rotation = {-1, 0, 0, 0, 1, 0, 0, 0, -1};
  EXPECT_FALSE(photo_box(onto(64, 48), p.photo, 100, 2, 200, 100));
}

TEST(PanoBlend, StopBeforeThePhotosAndMemoryShortOfABoxAreRefused) {
  FlatPhoto p(64, 48, texture);
  const std::vector<WarpPhoto> photos{p.photo};
  const PanoFrame frame = onto(64, 48);
  const SeamLabels labels = seam_labels(frame, photos, 100, 64, 48);
  const std::atomic<uint32_t> cancelled{1};
  const auto stopped = blend_panorama(frame, photos, 100, 64, 48, 2, labels, cancelled);
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error(), BlendStop::Cancelled);
  // The sums fit, the photo's box of 64 x 48 pixels (20 bytes each) does not.
  const uint64_t sums = level_sum_bytes(64, 48, 2);
  const auto short_box = blend_panorama(frame, photos, 100, 64, 48, 2, labels, not_cancelled, {sums + 64 * 48 * 20 - 1});
  ASSERT_FALSE(short_box);
  EXPECT_EQ(short_box.error(), BlendStop::Memory);
  EXPECT_TRUE(blend_panorama(frame, photos, 100, 64, 48, 2, labels, not_cancelled, {sums + 64 * 48 * 20}));
}

TEST(PanoBlend, ThreeHundredPhotosEachShowOnTheirOwnCells) {
  // One flat photo every 0.02 radians from longitude -3, centred on one 4-pixel cell each at scale 200: every cell
  // is covered and shows its own photo's value, also the cells of photos 255 and later.
  std::vector<FlatPhoto> flat;
  flat.reserve(300);
  std::vector<WarpPhoto> photos;
  const auto value = [](int k) { return 0.25f + float(k) / 1200.0f; };
  for (int k = 0; k < 300; ++k) {
    flat.emplace_back(20, 12, [&](uint64_t, uint64_t) { return value(k); });
    flat.back().photo.camera.rotation = pano_scene::shot_rotation({0.02 * k + 0.01 - 3});
    photos.push_back(flat.back().photo);
  }
  const PanoFrame frame{200, -600, -6, PanoProjection::Spherical};
  const SeamLabels labels = seam_labels(frame, photos, 200, 1200, 12);
  auto r = std::move(*blend_panorama(frame, photos, 200, 1200, 12, 1, labels, not_cancelled));
  ASSERT_EQ(r.pixels.size(), 1200u * 12u);
  for (int k = 0; k < 300; ++k)
    for (uint64_t y : {2u, 6u, 10u}) {
      const uint64_t i = y * 1200 + uint64_t(4 * k + 2);
      EXPECT_EQ(r.coverage[i], 1) << k;
      EXPECT_NEAR(r.pixels[i][0], value(k), 0.003f) << k;
    }
}

namespace {

struct ScenePanorama {
  std::vector<merge::PanoPhoto> views;
  std::vector<WarpPhoto> photos;
  PanoFrame frame;
  uint64_t width = 0, height = 0;
  SeamLabels labels;
};

// Three views of the scene overlapping by about a third, each at its own exposure and with the gain that evens it.
ScenePanorama scene_panorama(double f) {
  ScenePanorama s;
  const auto shots = pano_scene::pan_row(0.3, {1.0f, 2.0f, 0.5f}, 0.05);
  for (const auto& shot : shots) s.views.push_back(pano_scene::photograph(shot, 200, 150, f));
  std::vector<pano::geom::BoundsSource> sources;
  for (size_t k = 0; k < shots.size(); ++k) {
    WarpPhoto p;
    p.pixels = s.views[k].pixels;
    p.width = 200;
    p.height = 150;
    p.camera = {pano_scene::shot_rotation(shots[k]), 100, 75};
    p.gain = 1.0f / shots[k].exposure;
    s.photos.push_back(p);
    sources.push_back({200, 150, p.camera});
  }
  const auto b = pano::geom::projected_bounds(PanoProjection::Spherical, f, sources);
  EXPECT_TRUE(b.valid);
  s.frame = {f, b.min_x, b.min_y, PanoProjection::Spherical};
  s.width = uint64_t(std::ceil(b.max_x - b.min_x));
  s.height = uint64_t(std::ceil(b.max_y - b.min_y));
  s.labels = seam_labels(s.frame, s.photos, f, s.width, s.height);
  return s;
}

}  // namespace

TEST(PanoBlend, SeamsBetweenExposuresStayAsCloseToTheSceneAsTheRest) {
  const double f = 400;
  const ScenePanorama s = scene_panorama(f);
  auto r = blend_panorama(s.frame, s.photos, f, s.width, s.height, 2, s.labels, not_cancelled);
  ASSERT_TRUE(r);
  // Error in stops against the scene, for pixels well inside what the photos cover: near a seam (a cell of
  // another owner within 2 cells) and away from every seam (no other owner within 6 cells).
  const SeamLabels& l = s.labels;
  const auto owner = [&](int64_t cx, int64_t cy) {
    if (cx < 0 || cy < 0 || cx >= int64_t(l.across) || cy >= int64_t(l.down)) return NO_OWNER;
    return l.owners[uint64_t(cy) * l.across + uint64_t(cx)];
  };
  double near = 0, away = 0;
  uint64_t n_near = 0, n_away = 0;
  for (uint64_t y = 0; y < s.height; ++y)
    for (uint64_t x = 0; x < s.width; ++x) {
      const int64_t cx = int64_t(x / 4), cy = int64_t(y / 4);
      const uint16_t own = owner(cx, cy);
      int nearest_other = 99;
      bool edge = false;
      for (int64_t dy = -6; dy <= 6; ++dy)
        for (int64_t dx = -6; dx <= 6; ++dx) {
          const uint16_t o = owner(cx + dx, cy + dy);
          if (o == NO_OWNER) edge = true;
          else if (o != own) nearest_other = std::min<int>(nearest_other, int(std::max(std::abs(dx), std::abs(dy))));
        }
      if (edge || own == NO_OWNER) continue;
      ASSERT_EQ(r->coverage[y * s.width + x], 1);
      // The scene as the photos record it: the mean of 2 x 2 samples around the pixel; their red channel holds the
      // radiance itself.
      double truth = 0;
      for (double oy : {-0.25, 0.25})
        for (double ox : {-0.25, 0.25})
          truth += pano_scene::radiance(*pano::geom::project_inverse(s.frame.kind, double(x) + ox, double(y) + oy, f,
                                                                     s.frame.offset_x, s.frame.offset_y)) / 4;
      const double e = std::fabs(std::log2(double(r->pixels[y * s.width + x][0]) / truth));
      if (nearest_other <= 2) near += e, ++n_near;
      if (nearest_other > 6) away += e, ++n_away;
    }
  ASSERT_GT(n_near, 1000u);
  ASSERT_GT(n_away, 1000u);
  near /= double(n_near);
  away /= double(n_away);
  // Measured: about 0.0175 stops away from the seams and 1.46 times that near them, where two photos' differently
  // resampled detail meets in the bands.
  EXPECT_LT(away, 0.025) << "away " << away;
  EXPECT_LT(near, 1.6 * away) << "near " << near << " away " << away;
}

TEST(PanoBlend, OnePoolThreadAndManyGiveTheSamePanorama) {
  const ScenePanorama s = scene_panorama(150);
  BlendResult one, many;
  for (unsigned threads : {1u, 4u})
    job::run_on_named_pool("operation-", threads, [&] {
      const SeamLabels labels = seam_labels(s.frame, s.photos, 150, s.width, s.height);
      (threads == 1 ? one : many) =
          std::move(*blend_panorama(s.frame, s.photos, 150, s.width, s.height, 3, labels, not_cancelled));
    });
  ASSERT_EQ(one.pixels.size(), s.width * s.height);
  ASSERT_EQ(one.pixels.size(), many.pixels.size());
  EXPECT_EQ(std::memcmp(one.pixels.data(), many.pixels.data(), one.pixels.size() * sizeof(Rgb)), 0);
  EXPECT_EQ(one.coverage, many.coverage);
}
