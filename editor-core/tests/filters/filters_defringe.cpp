// Remove Color Fringes: settings rules, the fringe record and the whole pipeline on a small synthetic edge.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "color/color.h"
#include "filters/defringe.h"
#include "filters/filters.h"
#include "raster/raster.h"

namespace {

constexpr float kDeg = 3.14159265f / 180.0f;

TEST(Defringe, RadiusFromReachAndScale) {
  struct Case {
    float reach, scale;
    size_t r;
  } cases[] = {{0.5f, 1.0f, 1}, {0.3f, 1.0f, 1}, {40.0f, 1.0f, 12}, {4.0f, 1.0f, 4},
               {12.0f, 0.25f, 3}, {1.0f, 0.25f, 1}, {2.5f, 1.0f, 3}, {NAN, 1.0f, 1}};
  for (const Case& c : cases) EXPECT_EQ(defringe_radius(c.reach, c.scale), c.r) << c.reach << " " << c.scale;
}

TEST(Defringe, FringeRecordByHueBand) {
  Defringe s;
  s.purple = {50.0f, 5.0f, 70.0f};
  s.green = {50.0f, 145.0f, 60.0f};
  // Hue 355 lies 10 degrees from 5: inside the full band (A - C = 35 - 8.75).
  Defringe::Masks m = s.masks_cpu(0.1f * std::cos(355 * kDeg), 0.1f * std::sin(355 * kDeg), 1.0f);
  EXPECT_NEAR(m.purple, 1.0f, 1e-6f);
  EXPECT_EQ(m.green, 0.0f);
  EXPECT_NEAR(m.strength, 1.0f, 1e-6f);
  // Grey (chroma below 0.02) is never a fringe; the edge strength scales everything.
  EXPECT_EQ(s.masks_cpu(0.0f, 0.015f, 1.0f).strength, 0.0f);
  Defringe::Masks half = s.masks_cpu(0.1f * std::cos(5 * kDeg), 0.1f * std::sin(5 * kDeg), 0.5f);
  EXPECT_NEAR(half.purple, 0.5f, 1e-6f);
  EXPECT_NEAR(half.strength, 0.5f, 1e-6f);
  // Beyond A + C (35 + 8.75 degrees) nothing.
  EXPECT_EQ(s.masks_cpu(0.1f * std::cos(50 * kDeg), 0.1f * std::sin(50 * kDeg), 1.0f).purple, 0.0f);
  // Amount 100 doubles the strength but it stays at most 1.
  s.purple.amount = 100.0f;
  EXPECT_NEAR(s.masks_cpu(0.1f * std::cos(5 * kDeg), 0.1f * std::sin(5 * kDeg), 0.3f).strength, 0.6f, 1e-6f);
}

TEST(Defringe, WindowMaximumIsCutAtTheBorder) {
  std::vector<float> m = {0.1f, 0.5f, 0.2f, 0.3f, NAN, 0.4f};  // 3 x 2
  std::vector<float> o = defringe_chunks_par(m, 3, 2, 1);
  EXPECT_EQ(o, (std::vector<float>{0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f}));
  std::vector<float> r0 = defringe_chunks_par(m, 3, 2, 0);
  EXPECT_EQ(r0[1], 0.5f);
  EXPECT_EQ(r0[4], -INFINITY);  // a lone NaN is ignored: nothing left in its window
}

RasterRgba16 edge_image(const color::Vec3& fringe) {
  // Mid grey left, white right, a two-pixel fringe column at the edge, a patch of the fringe colour far from
  // the edge on the grey side (about as light as the grey, so not an edge itself).
  return from_fn<Rgba16>(64, 48, Rgba16{}, [=](uint64_t x, uint64_t y) {
    color::Vec3 c = x < 32 ? color::Vec3{0.45f, 0.45f, 0.45f} : color::Vec3{1.0f, 1.0f, 1.0f};
    if (x == 32 || x == 33) c = fringe;
    if (x < 8 && y < 8) c = fringe;
    return Rgba16{quantize16(c[0]), quantize16(c[1]), quantize16(c[2]), 65535};
  });
}

float oklab_chroma(const Rgba16& p) {
  std::vector<float> lin = {color::srgb_decode(unorm16(p.r)), color::srgb_decode(unorm16(p.g)),
                            color::srgb_decode(unorm16(p.b))};
  std::vector<float> lab = defringe_to_oklab_par(lin, color::oklab_space_data(Space::Srgb));
  return std::hypot(lab[1], lab[2]);
}

float oklab_hue(const color::Vec3& srgb) {
  std::vector<float> lin = {color::srgb_decode(srgb[0]), color::srgb_decode(srgb[1]), color::srgb_decode(srgb[2])};
  std::vector<float> lab = defringe_to_oklab_par(lin, color::oklab_space_data(Space::Srgb));
  float h = std::atan2(lab[2], lab[1]) / kDeg;
  return h < 0 ? h + 360 : h;
}

TEST(Defringe, RemovesFringeAtEdgesOnly) {
  const color::Vec3 purple = {0.55f, 0.25f, 0.75f};
  RasterRgba16 in = edge_image(purple);
  Filter::Defringe off{Space::Srgb, 1.0f, Defringe{}};
  off.settings.purple = {0.0f, oklab_hue(purple), 70.0f};
  off.settings.green = {0.0f, 145.0f, 60.0f};
  off.settings.reach = 4.0f;
  // Both amounts 0, view off: the pixels only make the round trip through linear RGB.
  std::vector<Rgba16> trip = apply_filter_full_resolution(Filter(off), in).to_vec();
  std::vector<Rgba16> src = in.to_vec();
  for (size_t i = 0; i < src.size(); ++i)
    for (int c = 0; c < 4; ++c) ASSERT_LE(std::abs(int(trip[i][c]) - int(src[i][c])), 1);

  Filter::Defringe on = off;
  on.settings.purple.amount = 100.0f;
  std::vector<Rgba16> out = apply_filter_full_resolution(Filter(on), in).to_vec();
  for (uint64_t y = 0; y < 48; ++y)
    for (uint64_t x = 0; x < 64; ++x) {
      size_t i = y * 64 + x;
      // Never more colourful than before.
      ASSERT_LE(oklab_chroma(out[i]), oklab_chroma(trip[i]) + 1e-4f) << x << "," << y;
      // Grey pixels and the fringe-coloured patch away from the edge stay exactly as the round trip left them.
      bool fringe_column = (x == 32 || x == 33) && y >= 8;
      if (!fringe_column && (x < 24 || x > 41)) {
        ASSERT_EQ(out[i], trip[i]) << x << "," << y;
      }
    }
  // On the edge the fringe loses most of its chroma (the grey neighbours are its clean colour).
  EXPECT_LT(oklab_chroma(out[20 * 64 + 32]), 0.3f * oklab_chroma(trip[20 * 64 + 32]));
  for (size_t i = 0; i < out.size(); ++i) EXPECT_EQ(out[i].a, 65535);
}

TEST(Defringe, ViewShowsGreyForNonFringePixels) {
  const color::Vec3 purple = {0.55f, 0.25f, 0.75f};
  RasterRgba16 in = edge_image(purple);
  Filter::Defringe v{Space::Srgb, 1.0f, Defringe{}};
  v.settings.purple = {0.0f, oklab_hue(purple), 70.0f};
  v.settings.reach = 4.0f;
  v.settings.view = true;
  std::vector<Rgba16> out = apply_filter_full_resolution(Filter(v), in).to_vec();
  // A dark grey pixel far from the edge: Oklab L' = 0.35 + 0.45 L, no chroma.
  Rgba16 g = out[40 * 64 + 16];
  EXPECT_NEAR(g.r, g.g, 2);
  EXPECT_NEAR(g.g, g.b, 2);
  std::vector<float> lin = linear_rgb_from_rgba16(std::vector<Rgba16>{in.pixel_at(16, 40)}, Space::Srgb);
  float L = defringe_to_oklab_par(lin, color::oklab_space_data(Space::Srgb))[0];
  std::vector<float> shown = linear_rgb_from_rgba16(std::vector<Rgba16>{g}, Space::Srgb);
  EXPECT_NEAR(defringe_to_oklab_par(shown, color::oklab_space_data(Space::Srgb))[0], 0.35f + 0.45f * L, 1e-3f);
  // The fringe column shows in colour.
  EXPECT_GT(oklab_chroma(out[20 * 64 + 32]), 0.05f);
}

TEST(Defringe, StoppedFilterLeavesTransparentTiles) {
  RasterRgba16 in = edge_image({0.55f, 0.25f, 0.75f});
  auto job = Job::create();
  job->cancel();
  Filter::Defringe d{Space::Srgb, 1.0f, Defringe{}};
  RasterRgba16 out = job::run(job, false, [&] { return apply_filter_full_resolution(Filter(d), in); });
  for (const Rgba16& p : out.to_vec()) ASSERT_EQ(p, Rgba16{});
}

}  // namespace
