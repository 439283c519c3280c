#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "raster/job.h"
#include "selection/matting_fixture.h"
#include "selection/refine_apply.h"
#include "selection/refine_edge.h"

namespace {

// A photo-like picture: an orange disc on a textured blue ground, and a hard disc selection a little off it, so
// the band has real colour work to do.
struct Scene {
  RasterRgba16 picture16;
  RasterRgbaF32 picture;
  RasterU16 coverage;
};

Scene disc_scene(uint64_t w, uint64_t h, float cx, float cy, float rad) {
  Scene s{RasterRgba16::filled_rgba16(w, h, {}), RasterRgbaF32::filled_rgba_f32(w, h, {}),
          RasterU16::new_constant_plane(w, h, 0)};
  std::mt19937 rng(11);
  for (uint64_t y = 0; y < h; ++y)
    for (uint64_t x = 0; x < w; ++x) {
      const float d = std::hypot(float(x) + 0.5f - cx, float(y) + 0.5f - cy);
      const float in = std::clamp(rad - d + 0.5f, 0.0f, 1.0f);
      const uint16_t t = uint16_t(rng() % 3000);
      Rgba16 p{uint16_t(in * 60000 + (1 - in) * 8000 + t), uint16_t(in * 30000 + (1 - in) * 20000 + t),
               uint16_t(in * 5000 + (1 - in) * 50000 + t), 65535};
      s.picture16.pixel_mut(x, y) = p;
      s.picture.pixel_mut(x, y) = {p.r / 65535.0f, p.g / 65535.0f, p.b / 65535.0f, 1.0f};
      if (d < rad + 2.0f) s.coverage.pixel_mut(x, y) = 65535;
    }
  return s;
}

RasterU16 hard_rect(uint64_t w, uint64_t h, uint64_t a, uint64_t b, uint64_t c, uint64_t d) {
  RasterU16 cov = RasterU16::new_constant_plane(w, h, 0);
  for (uint64_t y = c; y < d; ++y)
    for (uint64_t x = a; x < b; ++x) cov.pixel_mut(x, y) = 65535;
  return cov;
}

bool same_bits(const std::vector<float>& a, const std::vector<float>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

float alpha_at(const RefineResult& r, uint64_t x, uint64_t y) { return r.alpha[(y - r.y0) * (r.x1 - r.x0) + (x - r.x0)]; }

TEST(RefineEdge, MarginsAndSolveRadii) {
  const struct {
    float r, feather, s;
    uint64_t margin, solve;
  } cases[] = {
      {10, 0, 1, 36, 3},  {10, 4, 1, 48, 3}, {1, 0, 1, 18, 1},       // round(0.25) = 0 gives 1
      {100, 0, 1, 216, 8}, {100, 0, 0.25f, 204, 2}, {0.5f, 0, 1, 17, 1},
  };
  for (auto& c : cases) {
    EXPECT_EQ(refine_margin(c.r, c.feather, c.s), c.margin) << c.r << " " << c.feather << " " << c.s;
    EXPECT_EQ(refine_solve_radius(c.r, c.s), c.solve) << c.r << " " << c.s;
  }
}

TEST(RefineEdge, BadInputGivesNoneAndChangesNothing) {
  const Scene sc = disc_scene(120, 90, 60, 45, 20);
  const RasterU16 cov_before = sc.coverage;
  RefineSettings good{10, 0.2f, 1, 0.1f, 0.1f, 0.5f, 1, 1};
  ASSERT_TRUE(refine_edge_matting(sc.picture, sc.coverage, {}, good).has_value());
  // Sizes that differ, and empty inputs.
  EXPECT_FALSE(refine_edge_matting(sc.picture, RasterU16::new_constant_plane(121, 90, 0), {}, good));
  EXPECT_FALSE(refine_edge_matting(sc.picture16, RasterU16::new_constant_plane(120, 89, 0), {}, good));
  EXPECT_FALSE(refine_edge_matting(RasterRgbaF32::filled_rgba_f32(0, 0, {}), RasterU16::new_constant_plane(0, 0, 0),
                                   {}, good));
  // Each setting NaN or infinite.
  const float bad[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                       -std::numeric_limits<float>::infinity()};
  for (float b : bad)
    for (int field = 0; field < 7; ++field) {
      RefineSettings s = good;
      float* f[] = {&s.radius, &s.smooth, &s.feather, &s.contrast, &s.shift, &s.amount, &s.scale};
      *f[field] = b;
      EXPECT_FALSE(refine_edge_matting(sc.picture, sc.coverage, {}, s)) << field << " " << b;
      EXPECT_FALSE(apply_refine_edge(sc.picture, sc.coverage, &sc.picture16, {}, s)) << field << " " << b;
    }
  for (size_t t = 0; t < cov_before.tiles.size(); ++t) EXPECT_TRUE(sc.coverage.tiles[t].same_buffer(cov_before.tiles[t]));
  // Settings far past the dialog's ranges work as its ends rather than asking for windows wider than any picture.
  const RefineSettings wild{1e30f, 1e30f, 1e30f, 1e30f, -1e30f, 1e30f, 1e30f, 1};
  const RefineSettings ends{250, 1, 100, 1, -1, 1, 1, 1};
  auto w1 = refine_edge_matting(sc.picture, sc.coverage, {}, wild);
  auto w2 = refine_edge_matting(sc.picture, sc.coverage, {}, ends);
  ASSERT_TRUE(w1 && w2);
  EXPECT_EQ(w1->rect(), (PixelRect{0, 0, 120, 90}));
  EXPECT_TRUE(same_bits(w1->alpha, w2->alpha));
  // Strokes with non-finite points are left out: alone they leave nothing to refine.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const RasterU16 full = RasterU16::new_constant_plane(120, 90, 65535);
  std::vector<RefineStroke> junk = {{{{nan, 5}}, 4, false}, {{{5, 5}}, nan, false}, {{}, 4, false}};
  EXPECT_FALSE(refine_edge_matting(sc.picture, full, junk, good));
}

TEST(RefineEdge, WholeSelectionsNeedAStrokeAndTheStrokeSetsTheRegion) {
  const Scene sc = disc_scene(400, 300, 200, 150, 40);
  const RefineSettings set{10, 0, 0, 0, 0, 0, 1, 0};
  for (uint16_t v : {uint16_t{0}, uint16_t{65535}}) {
    const RasterU16 cov = RasterU16::new_constant_plane(400, 300, v);
    EXPECT_FALSE(refine_edge_matting(sc.picture, cov, {}, set));
    const std::vector<RefineStroke> one = {{{{100.0f, 120.0f}}, 5.0f, false}};
    auto r = refine_edge_matting(sc.picture, cov, one, set);
    ASSERT_TRUE(r);
    // (100 - 5 - 36, 120 - 5 - 36) to (100 + 5 + 36, 120 + 5 + 36).
    EXPECT_EQ(r->rect(), (PixelRect{59, 79, 141, 161}));
  }
}

TEST(RefineEdge, HardRectangleRegionBandAndBorderRing) {
  // A plain grey picture: no colour tells the sides apart, so the band follows the distance ramp.
  const uint64_t W = 500, H = 400;
  const RasterRgbaF32 grey = RasterRgbaF32::filled_rgba_f32(W, H, {0.4f, 0.4f, 0.4f, 1});
  const RasterU16 cov = hard_rect(W, H, 100, 300, 150, 250);
  const RefineSettings set{10, 0, 0, 0, 0, 0, 1, 0};
  auto r = refine_edge_matting(grey, cov, {}, set);
  ASSERT_TRUE(r);
  // Edge bounds [99, 300) x [149, 250), grown by r = 10 and M = 36.
  EXPECT_EQ(r->rect(), (PixelRect{53, 103, 346, 296}));
  EXPECT_FALSE(r->colours.has_value());
  // Far inside and far outside the band the coverage stays; within r of the edge it is worked out again.
  EXPECT_EQ(alpha_at(*r, 200, 200), 1.0f);
  EXPECT_EQ(alpha_at(*r, 70, 200), 0.0f);
  EXPECT_GT(alpha_at(*r, 103, 200), 0.0f);
  EXPECT_LT(alpha_at(*r, 103, 200), 1.0f);
  EXPECT_GT(alpha_at(*r, 97, 200), 0.0f);
  EXPECT_LT(alpha_at(*r, 97, 200), 1.0f);
  // The whole ring of the region, which stops short of every picture edge, holds the coverage.
  for (uint64_t x = r->x0; x < r->x1; ++x) {
    EXPECT_EQ(alpha_at(*r, x, r->y0), cov.pixel_at(x, r->y0) / 65535.0f);
    EXPECT_EQ(alpha_at(*r, x, r->y1 - 1), cov.pixel_at(x, r->y1 - 1) / 65535.0f);
  }
  // Smart radius on this crisp edge keeps a band of max(0.12 r, 2 s) = 2 px: five pixels in is hard again.
  RefineSettings smart = set;
  smart.smart = 1;
  auto rs = refine_edge_matting(grey, cov, {}, smart);
  ASSERT_TRUE(rs);
  EXPECT_EQ(alpha_at(*rs, 105, 200), 1.0f);
  EXPECT_EQ(alpha_at(*rs, 94, 200), 0.0f);
  EXPECT_LT(alpha_at(*r, 105, 200), 1.0f);
  // Smart radius is off when r <= 2.5 s.
  RefineSettings small = smart;
  small.radius = 2.5f;
  RefineSettings small_plain = small;
  small_plain.smart = 0;
  EXPECT_TRUE(same_bits(refine_edge_matting(grey, cov, {}, small)->alpha,
                        refine_edge_matting(grey, cov, {}, small_plain)->alpha));
}

TEST(RefineEdge, RegionAtThePictureEdgeKeepsItsSolvedColumn) {
  const uint64_t W = 300, H = 200;
  const RasterRgbaF32 grey = RasterRgbaF32::filled_rgba_f32(W, H, {0.4f, 0.4f, 0.4f, 1});
  const RasterU16 cov = hard_rect(W, H, 5, 100, 60, 140);
  auto r = refine_edge_matting(grey, cov, {}, {10, 0, 0, 0, 0, 0, 1, 0});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->x0, 0u);
  // Column 0 lies 5 px from the step, inside the band: solved, not the hard 0 of the coverage.
  EXPECT_GT(alpha_at(*r, 0, 100), 0.0f);
  EXPECT_LT(r->x1, W);
  for (uint64_t y = r->y0; y < r->y1; ++y) EXPECT_EQ(alpha_at(*r, r->x1 - 1, y), cov.pixel_at(r->x1 - 1, y) / 65535.0f);
}

TEST(RefineEdge, StrokesRestoreAndRefine) {
  const uint64_t W = 300, H = 200;
  const RasterRgbaF32 grey = RasterRgbaF32::filled_rgba_f32(W, H, {0.4f, 0.4f, 0.4f, 1});
  RasterU16 cov = hard_rect(W, H, 100, 200, 50, 150);
  const RefineSettings set{10, 0, 0, 0, 0, 0, 1, 0};
  // A restore stroke over the left edge gives the selection's own coverage back there (not a hard 0 or 1).
  for (uint64_t y = 95; y < 106; ++y) cov.pixel_mut(99, y) = 20000;
  const std::vector<RefineStroke> restore = {{{{100.0f, 100.0f}}, 6.0f, true}};
  auto r = refine_edge_matting(grey, cov, restore, set);
  ASSERT_TRUE(r);
  EXPECT_EQ(alpha_at(*r, 99, 100), 20000 / 65535.0f);
  EXPECT_EQ(alpha_at(*r, 103, 100), 1.0f);
  auto plain = refine_edge_matting(grey, cov, {}, set);
  EXPECT_LT(alpha_at(*plain, 103, 100), 1.0f);
  // A refine stroke far from the edge joins the band there: a hole of background colour inside the selected
  // orange is worked out to low coverage, which the plain pass leaves at the hard 1.
  RasterRgbaF32 pic = RasterRgbaF32::filled_rgba_f32(W, H, {0.1f, 0.2f, 0.8f, 1});
  for (uint64_t y = 50; y < 150; ++y)
    for (uint64_t x = 100; x < 200; ++x)
      if (std::hypot(float(x) - 150.0f, float(y) - 100.0f) > 3.0f) pic.pixel_mut(x, y) = {0.9f, 0.5f, 0.1f, 1};
  const std::vector<RefineStroke> refine = {{{{150.0f, 100.0f}}, 6.0f, false}};
  auto rr = refine_edge_matting(pic, cov, refine, set);
  EXPECT_EQ(alpha_at(*refine_edge_matting(pic, cov, {}, set), 150, 100), 1.0f);
  EXPECT_LT(alpha_at(*rr, 150, 100), 0.5f);
}

TEST(RefineEdge, AdjustmentsOfTheSolvedAlpha) {
  const Scene sc = disc_scene(260, 200, 130, 100, 50);
  const RefineSettings base{10, 0, 0, 0, 0, 0, 1, 0};
  auto a0 = refine_edge_matting(sc.picture, sc.coverage, {}, base);
  ASSERT_TRUE(a0);
  // Shift -0.05 at r = 10 is a radius of round(0.25) = 0: nothing moves. Smooth 0.04 blurs nothing (sigma 0.16)
  // but still steepens by 1.12 about 0.5.
  RefineSettings tiny_shift = base;
  tiny_shift.shift = -0.05f;
  EXPECT_TRUE(same_bits(refine_edge_matting(sc.picture, sc.coverage, {}, tiny_shift)->alpha, a0->alpha));
  RefineSettings smooth = base;
  smooth.smooth = 0.04f;
  auto sm = refine_edge_matting(sc.picture, sc.coverage, {}, smooth);
  for (size_t i = 0; i < a0->alpha.size(); ++i)
    ASSERT_EQ(sm->alpha[i], std::clamp((a0->alpha[i] - 0.5f) * 1.12f + 0.5f, 0.0f, 1.0f));
  // Contrast 1 works as 0.99: a gain of 100 about 0.5.
  RefineSettings hard = base;
  hard.contrast = 1.0f;
  auto ct = refine_edge_matting(sc.picture, sc.coverage, {}, hard);
  for (size_t i = 0; i < a0->alpha.size(); ++i)
    ASSERT_EQ(ct->alpha[i], std::clamp((a0->alpha[i] - 0.5f) / (1.0f - 0.99f) + 0.5f, 0.0f, 1.0f));
  // Shift +1 takes the maximum over 11 x 11: the selection grows, never shrinks.
  RefineSettings out = base;
  out.shift = 1.0f;
  auto sh = refine_edge_matting(sc.picture, sc.coverage, {}, out);
  size_t grown = 0;
  for (size_t i = 0; i < a0->alpha.size(); ++i) {
    ASSERT_GE(sh->alpha[i], a0->alpha[i] - 1e-6f);
    grown += sh->alpha[i] > a0->alpha[i];
  }
  EXPECT_GT(grown, 100u);
}

TEST(RefineEdge, DecontaminationColours) {
  const Scene sc = disc_scene(260, 200, 130, 100, 50);
  RefineSettings set{10, 0, 0, 0, 0, 0, 1, 0};
  EXPECT_FALSE(refine_edge_matting(sc.picture, sc.coverage, {}, set)->colours.has_value());
  set.amount = 1.0f;
  auto r = refine_edge_matting(sc.picture, sc.coverage, {}, set);
  ASSERT_TRUE(r && r->colours);
  ASSERT_EQ(r->colours->size(), r->alpha.size());
  size_t own = 0, changed = 0;
  for (uint64_t y = r->y0; y < r->y1; ++y)
    for (uint64_t x = r->x0; x < r->x1; ++x) {
      const size_t k = (y - r->y0) * (r->x1 - r->x0) + (x - r->x0);
      const RgbaF32 p = sc.picture.pixel_at(x, y);
      const RgbF32 c = (*r->colours)[k];
      const bool same = c.r == p.r && c.g == p.g && c.b == p.b;
      if (r->alpha[k] <= 0.0f || r->alpha[k] >= 0.999f) {
        ASSERT_TRUE(same) << x << "," << y;
      }
      own += same;
      changed += !same;
    }
  EXPECT_GT(changed, 50u);
  EXPECT_GT(own, changed);
}

TEST(RefineEdge, NoDecontaminationWithoutBothColourClasses) {
  // A faint selection (0.3 everywhere) with a refine stroke: the block holds band and background pixels but no
  // foreground, so there is no foreground colour to unmix towards; the feather leaves band pixels soft.
  const uint64_t W = 200, H = 150;
  const RasterRgbaF32 red = RasterRgbaF32::filled_rgba_f32(W, H, {0.9f, 0.1f, 0.1f, 1});
  const RasterU16 cov = RasterU16::new_constant_plane(W, H, 19661);
  const std::vector<RefineStroke> stroke = {{{{100.0f, 75.0f}, {120.0f, 75.0f}}, 6.0f, false}};
  RefineSettings set{10, 0, 3, 0, 0, 1, 1, 0};
  auto r = refine_edge_matting(red, cov, stroke, set);
  ASSERT_TRUE(r && r->colours);
  size_t soft = 0;
  for (size_t k = 0; k < r->alpha.size(); ++k) {
    soft += r->alpha[k] > 0.0f && r->alpha[k] < 0.29f;
    const RgbF32 c = (*r->colours)[k];
    ASSERT_TRUE(c.r == 0.9f && c.g == 0.1f && c.b == 0.1f) << k << ": " << c.r << " " << c.g << " " << c.b;
  }
  EXPECT_GT(soft, 0u);
}

TEST(RefineEdge, OneThreadAndManyAndBothPixelTypesAgree) {
  // Two cores across (1300 px) so blocks and halos meet.
  const Scene sc = disc_scene(1300, 260, 650, 130, 110);
  const std::vector<RefineStroke> strokes = {{{{530.0f, 40.0f}, {560.0f, 60.0f}}, 8.0f, false},
                                             {{{760.0f, 130.0f}}, 5.0f, true}};
  const RefineSettings set{14, 0.3f, 2, 0.2f, 0.3f, 0.8f, 1, 1};
  auto many = refine_edge_matting(sc.picture, sc.coverage, strokes, set);
  auto one = matting_fixture::on_one_thread([&] { return refine_edge_matting(sc.picture, sc.coverage, strokes, set); });
  auto as16 = refine_edge_matting(sc.picture16, sc.coverage, strokes, set);
  ASSERT_TRUE(many && one && as16);
  EXPECT_EQ(many->rect(), one->rect());
  EXPECT_TRUE(same_bits(many->alpha, one->alpha));
  EXPECT_TRUE(same_bits(many->alpha, as16->alpha));
  ASSERT_TRUE(many->colours && one->colours && as16->colours);
  EXPECT_EQ(std::memcmp(many->colours->data(), one->colours->data(), many->colours->size() * sizeof(RgbF32)), 0);
  EXPECT_EQ(std::memcmp(many->colours->data(), as16->colours->data(), many->colours->size() * sizeof(RgbF32)), 0);
}

TEST(RefineApply, ReplacesOnlyTheTilesItsRectangleMeets) {
  const uint64_t W = 1500, H = 1100;
  const RasterRgbaF32 grey = RasterRgbaF32::filled_rgba_f32(W, H, {0.4f, 0.4f, 0.4f, 1});
  RasterU16 cov = hard_rect(W, H, 600, 700, 600, 700);
  // Distinct tiles everywhere, so a tile left alone is recognisably the very same one.
  for (auto& t : cov.tiles)
    if (t.data()[0] == 0 && t.same_buffer(cov.tiles.back())) t = Tile<uint16_t>::filled(0);
  RasterRgba16 layer = RasterRgba16::filled_rgba16(W, H, {100, 200, 300, 65535});
  RefineSettings set{10, 0, 0, 0, 0, 1, 1, 0};
  auto applied = apply_refine_edge(grey, cov, &layer, {}, set);
  ASSERT_TRUE(applied && applied->pixels);
  const PixelRect rect{553, 553, 747, 747};
  const std::vector<size_t> met = cov.tiles_in_rect(rect);
  for (size_t t = 0; t < cov.tiles.size(); ++t) {
    const bool in = std::find(met.begin(), met.end(), t) != met.end();
    EXPECT_EQ(applied->coverage.tiles[t].same_buffer(cov.tiles[t]), !in) << t;
    EXPECT_EQ(applied->pixels->tiles[t].same_buffer(layer.tiles[t]), !in) << t;
  }
  EXPECT_EQ(cov.pixel_at(603, 650), 65535);
  EXPECT_LT(applied->coverage.pixel_at(603, 650), 65535);
  // Without a layer there are no pixels, and the coverage alone is written.
  auto alone = apply_refine_edge(grey, cov, nullptr, {}, set);
  ASSERT_TRUE(alone);
  EXPECT_FALSE(alone->pixels.has_value());
  EXPECT_EQ(alone->coverage.to_vec(), applied->coverage.to_vec());
}

TEST(RefineApply, StoppedApplyGivesNothing) {
  const Scene sc = disc_scene(300, 200, 150, 100, 50);
  const RasterU16 before = sc.coverage;
  auto job = Job::create();
  job->cancel();
  bool got = true;
  job::run(job, false, [&] {
    got = apply_refine_edge(sc.picture16, sc.coverage, &sc.picture16, {}, {10, 0, 0, 0, 0, 1, 1, 0}).has_value();
    return 0;
  });
  EXPECT_FALSE(got);
  for (size_t t = 0; t < before.tiles.size(); ++t) EXPECT_TRUE(sc.coverage.tiles[t].same_buffer(before.tiles[t]));
  // A layer of another size is refused too.
  const RasterRgba16 small = RasterRgba16::filled_rgba16(3, 3, {});
  EXPECT_FALSE(apply_refine_edge(sc.picture16, sc.coverage, &small, {}, {10}));
}

}  // namespace
