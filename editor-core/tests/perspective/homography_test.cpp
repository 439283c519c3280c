// Settings turned into homographies: identities, clamps, the solved rotations, the fill enlargement and the
// pixel form with its inverse.
#include <gtest/gtest.h>

#include <array>

#include <cmath>

#include "perspective/homography.h"

namespace {

using namespace perspective;

PerspectiveParams params(bool fill = false) {
  PerspectiveParams p;
  p.fill = fill;
  return p;
}

void expect_near(const Homography& got, const Homography& want, double tol, const std::string& what) {
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(got[i], want[i], tol) << what << " entry " << i;
}

// The zoom of a matrix without angles: its m00.
double zoom(const PerspectiveParams& p) { return perspective_homography(p, 400, 300)[0]; }

TEST(PerspectiveHomography, IdentityAndClampedSettings) {
  // Exact at every size, also where half the diagonal is not a round number.
  for (auto [w, h] : {std::pair<uint64_t, uint64_t>{640, 480}, {6000, 4000}, {4001, 2999}, {1, 1}, {3, 100000}})
    for (bool fill : {false, true}) {
      EXPECT_EQ(perspective_homography(params(fill), double(w), double(h)), IDENTITY_HOMOGRAPHY) << w << "x" << h;
      EXPECT_EQ(perspective_homography_px(params(fill), w, h), IDENTITY_HOMOGRAPHY) << w << "x" << h;
      EXPECT_TRUE(is_identity(params(fill)));
    }
  struct Clamp {
    const char* what;
    void (*beyond)(PerspectiveParams&);
    void (*bound)(PerspectiveParams&);
  } clamps[] = {
      {"vertical", [](PerspectiveParams& p) { p.vertical = 150; }, [](PerspectiveParams& p) { p.vertical = 100; }},
      {"horizontal", [](PerspectiveParams& p) { p.horizontal = -1e30f; }, [](PerspectiveParams& p) { p.horizontal = -100; }},
      {"rotate", [](PerspectiveParams& p) { p.rotate = 90; }, [](PerspectiveParams& p) { p.rotate = 45; }},
      {"scale", [](PerspectiveParams& p) { p.scale = 10; }, [](PerspectiveParams& p) { p.scale = 50; }},
      {"offset", [](PerspectiveParams& p) { p.offset_x = -300; }, [](PerspectiveParams& p) { p.offset_x = -100; }},
      {"aspect", [](PerspectiveParams& p) { p.aspect = 400; }, [](PerspectiveParams& p) { p.aspect = 100; }},
  };
  for (const Clamp& c : clamps)
    for (bool fill : {false, true}) {
      PerspectiveParams a = params(fill), b = params(fill);
      c.beyond(a);
      c.bound(b);
      EXPECT_EQ(perspective_homography(a, 300, 200), perspective_homography(b, 300, 200)) << c.what;
      EXPECT_FALSE(is_identity(a)) << c.what;
    }
}

TEST(PerspectiveHomography, RotationTiltAndAspectAlone) {
  const double deg = std::acos(-1.0) / 180.0;
  PerspectiveParams rot = params();
  rot.rotate = 10;
  const double c = std::cos(10 * deg), s = std::sin(10 * deg);
  // Clockwise on screen with y downwards: (1, 0) goes to (cos, sin).
  expect_near(perspective_homography(rot, 300, 200), {c, -s, 0, s, c, 0, 0, 0, 1}, 1e-7, "rotate 10");

  PerspectiveParams tilt = params();
  tilt.vertical = 40;
  const double a = 40 * 0.005235987755982988;
  const Homography t = perspective_homography(tilt, 300, 200);
  EXPECT_NEAR(t[6], 0.0, 1e-15);
  EXPECT_NEAR(t[7], 0.5 * std::sin(a), 1e-12);
  EXPECT_NEAR(t[8], std::cos(a), 1e-12);
  const auto centre = map_point(t, 0, 0);
  ASSERT_TRUE(centre);
  EXPECT_NEAR(centre->first, 0.0, 1e-12);
  EXPECT_NEAR(centre->second, 0.0, 1e-12);

  PerspectiveParams wide = params();
  wide.aspect = 100;
  expect_near(perspective_homography(wide, 300, 200), {1.148698, 0, 0, 0, 1 / 1.148698, 0, 0, 0, 1}, 1e-6, "aspect");

  // A tilt past 90 degrees leaves the third row's m22 negative: no recentring, m02 stays as built.
  const Homography past = rotation_homography(1.8, 0.3, 0.0);
  EXPECT_LT(past[8], 0.0);
  EXPECT_NEAR(past[2], 2.0 * std::sin(0.3), 1e-12);
  const Homography under = rotation_homography(0.2, 0.3, 0.1);
  EXPECT_NEAR(under[2], 0.0, 1e-15);
  EXPECT_NEAR(under[5], 0.0, 1e-15);
}

TEST(PerspectiveHomography, FillEnlargesJustEnough) {
  struct Case {
    const char* what;
    float scale, offset_x;
    double want;
  } cases[] = {
      {"scale 200 acts as 150", 200, 0, 1.5},
      {"fill cancels a reduction", 50, 0, 1.0},
      {"an enlargement stays", 120, 0, 1.2},
      {"half a width off centre doubles", 100, 100, 2.0},
  };
  for (const Case& c : cases) {
    PerspectiveParams p = params(true);
    p.scale = c.scale;
    p.offset_x = c.offset_x;
    EXPECT_NEAR(zoom(p), c.want, 1e-6) << c.what;
  }
  // A strong tilt: every frame corner maps back inside the source frame, and one lies on its edge (the least
  // enlargement that leaves no empty corner).
  PerspectiveParams tilt = params(true);
  tilt.vertical = 80;
  tilt.rotate = 12;
  const double w = 400, h = 300, r = std::hypot(w, h) / 2, cx = w / 2 / r, cy = h / 2 / r;
  const auto inv = invert(perspective_homography(tilt, w, h));
  ASSERT_TRUE(inv);
  double worst = 0;
  for (auto [x, y] : {std::pair{-cx, -cy}, {cx, -cy}, {cx, cy}, {-cx, cy}}) {
    const auto src = map_point(*inv, x, y);
    ASSERT_TRUE(src);
    worst = std::max({worst, std::abs(src->first) / cx, std::abs(src->second) / cy});
  }
  EXPECT_LE(worst, 1.0 + 1e-9);
  EXPECT_GT(worst, 1.0 - 1e-6);
  // The same correction without fill leaves corners outside the picture.
  tilt.fill = false;
  const auto plain = invert(perspective_homography(tilt, w, h));
  ASSERT_TRUE(plain);
  double outside = 0;
  for (auto [x, y] : {std::pair{-cx, -cy}, {cx, -cy}, {cx, cy}, {-cx, cy}}) {
    const auto src = map_point(*plain, x, y);
    ASSERT_TRUE(src);
    outside = std::max({outside, std::abs(src->first) / cx, std::abs(src->second) / cy});
  }
  EXPECT_GT(outside, 1.01);
}

TEST(PerspectiveHomography, FillKeepsTheFrameInsideThePhotosArea) {
  // A photo inside margins (fractions of the canvas): every frame corner maps back inside the photo, one on its
  // edge, however the margins lie.
  const double w = 400, h = 300, r = std::hypot(w, h) / 2, cx = w / 2 / r, cy = h / 2 / r;
  const struct {
    const char* what;
    std::array<double, 4> area;
  } cases[] = {
      {"margins all round", {0.1, 0.1, 0.9, 0.9}},
      {"a margin below only", {0.0, 0.0, 1.0, 0.75}},
      {"off centre", {0.2, 0.05, 0.95, 0.8}},
  };
  for (const auto& c : cases) {
    PerspectiveParams tilt = params(true);
    tilt.vertical = 40;
    tilt.rotate = 3;
    tilt.content = c.area;
    const auto inv = invert(perspective_homography(tilt, w, h));
    ASSERT_TRUE(inv) << c.what;
    const double x0 = (2 * c.area[0] - 1) * cx, x1 = (2 * c.area[2] - 1) * cx;
    const double y0 = (2 * c.area[1] - 1) * cy, y1 = (2 * c.area[3] - 1) * cy;
    double worst = -1;  // how far past the photo's nearest edge a corner lands (negative: inside)
    for (auto [x, y] : {std::pair{-cx, -cy}, {cx, -cy}, {cx, cy}, {-cx, cy}}) {
      const auto src = map_point(*inv, x, y);
      ASSERT_TRUE(src) << c.what;
      worst = std::max({worst, x0 - src->first, src->first - x1, y0 - src->second, src->second - y1});
    }
    EXPECT_LE(worst, 1e-9) << c.what;
    EXPECT_GT(worst, -1e-6) << c.what << ": no more enlargement than needed";
  }
  // An empty or non-finite area counts as the whole canvas.
  PerspectiveParams whole = params(true), odd = params(true);
  whole.vertical = odd.vertical = 40;
  odd.content = {0.6, 0.2, 0.4, std::nan("")};
  EXPECT_EQ(perspective_homography(odd, w, h), perspective_homography(whole, w, h));
}

TEST(PerspectiveHomography, PixelFormAndItsInverse) {
  PerspectiveParams p = params(true);
  p.vertical = 35;
  p.horizontal = -20;
  p.upright = {0.05, -0.02, 0.01};
  const uint64_t W = 640, H = 480;
  const double r = std::hypot(640.0, 480.0) / 2;
  const Homography n = perspective_homography(p, 640, 480), px = perspective_homography_px(p, W, H);
  EXPECT_NEAR(px[6], n[6] / r, 1e-15);
  EXPECT_NEAR(px[7], n[7] / r, 1e-15);
  EXPECT_NEAR(px[0], n[0] + 320 * n[6] / r, 1e-12);
  // The same matrix as normalising, mapping and going back to pixels one product at a time.
  const Homography to_px{r, 0, 320, 0, r, 240, 0, 0, 1}, to_norm{1 / r, 0, -320 / r, 0, 1 / r, -240 / r, 0, 0, 1};
  expect_near(px, multiply(to_px, multiply(n, to_norm)), 1e-9, "pixel form");
  for (auto [x, y] : {std::pair{0.0, 0.0}, {320.0, 240.0}, {639.5, 12.25}, {100.0, 470.0}}) {
    const auto out = map_point(px, x, y);
    ASSERT_TRUE(out);
    const auto back = perspective_map_point(p, W, H, out->first, out->second);
    ASSERT_TRUE(back);
    EXPECT_NEAR(back->first, x, 1e-9);
    EXPECT_NEAR(back->second, y, 1e-9);
  }
  // Matrices that cannot be inverted, and points without an image.
  EXPECT_FALSE(invert(Homography{1, 2, 3, 2, 4, 6, 0, 0, 1}));
  EXPECT_FALSE(invert(Homography{1e-5, 0, 0, 0, 1e-5, 0, 0, 0, 1e-5}));
  EXPECT_FALSE(invert(Homography{std::nan(""), 0, 0, 0, 1, 0, 0, 0, 1}));
  EXPECT_FALSE(map_point(Homography{1, 0, 0, 0, 1, 0, 0, 0, 1e-10}, 1, 1));
  EXPECT_FALSE(map_point(Homography{1, 0, 0, 0, 1, 0, 0, -1, 0}, 1, 1));
}

TEST(PerspectiveHomography, GuideEndsThroughTheCorrection) {
  PerspectiveParams p = params();
  p.vertical = 100;
  const uint64_t W = 300, H = 200;
  // The centre stays the centre; on screen it is origin + zoom * (150, 100).
  const auto centre = map_guide_point(W, H, p, 10, 20, 2, GuideEnd{3, 1, 0, 0});
  ASSERT_TRUE(centre);
  EXPECT_EQ(centre->guide, 3u);
  EXPECT_EQ(centre->end, 1);
  EXPECT_FLOAT_EQ(centre->x, 10 + 2 * 150.0f);
  EXPECT_FLOAT_EQ(centre->y, 20 + 2 * 100.0f);
  // A point far above the horizon of a 30 degree tilt has w' <= 1e-9 and is not drawn.
  EXPECT_FALSE(map_guide_point(W, H, p, 0, 0, 1, GuideEnd{0, 0, 0, -10}));
  EXPECT_TRUE(map_guide_point(W, H, p, 0, 0, 1, GuideEnd{0, 1, 0, 0.5}));
}

}  // namespace
