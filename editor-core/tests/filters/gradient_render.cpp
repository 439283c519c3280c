// Gradients: stop evaluation, the encode table, the five shapes and the three tile kernels.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "color/cmyk.h"
#include "filters/gradient.h"
#include "raster/job.h"
#include "base/numeric.h"
#include "raster/raster.h"

namespace {

using C3 = std::array<float, 3>;

TEST(Gradient, TwoColorsAndNormalisation) {
  Gradient g = Gradient::two_colors({1, 0, 0}, {0, 0, 1});
  ASSERT_EQ(g.color_stops.size(), 2u);
  EXPECT_EQ(g.color_stops[1], (ColorStop{1.0f, {0, 0, 1}, 0.5f}));
  EXPECT_EQ(g.opacity_stops[0], (OpacityStop{0.0f, 1.0f, 0.5f}));
  EXPECT_EQ(g.interp, 0);

  // The stops come unsorted, with positions, colours and midpoints out of range. Normalising sorts
  // by position and clamps: position -3 becomes 0 and moves to the front, colour {2, -1, 0.5}
  // becomes {1, 0, 0.5}, and midpoints 0.01 and 0.99 become 0.05 and 0.95.
  Gradient raw;
  raw.color_stops = {{0.7f, {2, -1, 0.5f}, 0.99f}, {-3, {0.1f, 0.2f, 0.3f}, 0.01f}, {0.7f, {0, 1, 0}, 0.5f}};
  raw.interp = 7;
  Gradient n = raw.normalized();
  ASSERT_EQ(n.color_stops.size(), 3u);
  EXPECT_EQ(n.color_stops[0], (ColorStop{0.0f, {0.1f, 0.2f, 0.3f}, 0.05f}));
  EXPECT_EQ(n.color_stops[1], (ColorStop{0.7f, {1, 0, 0.5f}, 0.95f}));  // equal positions keep their order
  EXPECT_EQ(n.color_stops[2].color, (C3{0, 1, 0}));
  // The opacity list was left empty; normalising puts in one fully opaque stop, so evaluation has
  // something to read.
  ASSERT_EQ(n.opacity_stops.size(), 1u);
  EXPECT_EQ(n.opacity_stops[0], (OpacityStop{0.0f, 1.0f, 0.5f}));
  // The interpolation mode is not clamped: 7 passes through although the mixing tests use 0, 1 and
  // 2.
  EXPECT_EQ(n.interp, 7);
  EXPECT_EQ(raw.color_stops[0].position, 0.7f);  // the receiver is unchanged
  // No stops at all: black, opaque everywhere.
  Gradient empty = Gradient{}.normalized();
  for (float t : {0.0f, 0.4f, 1.0f}) EXPECT_EQ(empty.color_at(t), (std::array<float, 4>{0, 0, 0, 1}));
}

TEST(Gradient, BracketingRules) {
  Gradient g;
  // Mode 2 mixes the stored values directly, so the expected numbers below are plain linear
  // interpolation.
  g.interp = 2;
  g.color_stops = {{0.2f, {0.1f, 0.1f, 0.1f}, 0.5f}, {0.5f, {0.3f, 0.3f, 0.3f}, 0.5f},
                   {0.5f, {0.8f, 0.8f, 0.8f}, 0.5f}, {0.9f, {0.9f, 0.9f, 0.9f}, 0.5f}};
  g.opacity_stops = {{0.0f, 1.0f, 0.5f}, {1.0f, 0.0f, 0.5f}};
  EXPECT_EQ(g.color_at(0.0f)[0], 0.1f);           // before the first stop
  EXPECT_EQ(g.color_at(1.0f)[0], 0.9f);           // after the last
  EXPECT_EQ(g.color_at(0.5f)[0], 0.3f);           // equal to the doubled position: the first of the two
  // (0.7 - 0.5) / (0.9 - 0.5) is half way, and half way from 0.8 to 0.9 is 0.85. Starting from the
  // first of the doubled stops would give 0.6.
  EXPECT_NEAR(g.color_at(0.7f)[0], 0.85f, 1e-6f);  // after it the ramp starts from the second
  EXPECT_NEAR(g.color_at(0.35f)[0], 0.2f, 1e-6f);
  // At 0.25 the opacity ramp from 1 to 0 gives 0.75; the colour stops, which begin at 0.2, have no
  // say in it.
  EXPECT_NEAR(g.color_at(0.25f)[3], 0.75f, 1e-6f);  // opacity from its own stops
  // Stops closer than 1e-6: the later one.
  Gradient c;
  c.interp = 2;
  c.color_stops = {{0.5f, {0, 0, 0}, 0.5f}, {0.5000005f, {1, 1, 1}, 0.5f}};
  c.opacity_stops = {{0.0f, 1.0f, 0.5f}};
  // The stops are 5e-7 apart and this position lies between them, yet white comes back whole
  // instead of a mix divided by a tiny gap.
  EXPECT_EQ(c.color_at(0.5000002f)[0], 1.0f);
  EXPECT_EQ(c.color_at(0.9f)[3], 1.0f);  // a single opacity stop everywhere
  // Midpoint 0.25 between black and white: half way at a quarter of the distance.
  Gradient m = Gradient::two_colors({0, 0, 0}, {1, 1, 1});
  m.interp = 2;
  // The midpoint sits on the left stop of a pair and bends the ramp from there to the next stop.
  m.color_stops[0].midpoint = 0.25f;
  EXPECT_NEAR(m.color_at(0.25f)[1], 0.5f, 1e-6f);
}

TEST(Gradient, MixingModes) {
  Gradient g = Gradient::two_colors({0, 0, 0}, {1, 1, 1});
  g.interp = 2;
  EXPECT_NEAR(g.color_at(0.5f)[0], 0.5f, 1e-6f);
  g.interp = 1;
  EXPECT_NEAR(g.color_at(0.5f)[0], 0.7354f, 2e-3f);  // sRGB of linear 0.5
  // In mode 0 black and white have OKLab lightness 0 and 1. The mean, 0.5, is cubed to reach
  // linear light, which is why the result is darker than in the other two modes.
  g.interp = 0;
  std::array<float, 4> p = g.color_at(0.5f);
  EXPECT_NEAR(p[0], 0.3885f, 3e-3f);  // OKLab L 0.5: linear 0.125
  // A mix of two neutral colours must stay neutral, so red and blue agree.
  EXPECT_NEAR(p[0], p[2], 1e-3f);
  // Equal colours come back bit for bit in every mode.
  for (uint8_t mode : {0, 1, 2}) {
    // Converting to linear light or OKLab and back could change the last bits, so the exact
    // comparisons below hold equal end colours to a stricter rule than a small tolerance would.
    Gradient s = Gradient::two_colors({0.123f, 0.456f, 0.789f}, {0.123f, 0.456f, 0.789f});
    s.interp = mode;
    std::array<float, 4> v = s.color_at(0.37f);
    EXPECT_EQ(v[0], 0.123f);
    EXPECT_EQ(v[1], 0.456f);
    EXPECT_EQ(v[2], 0.789f);
  }
  // Main colour to transparent keeps the colour and fades the opacity.
  Gradient t = Gradient::two_colors({0.2f, 0.4f, 0.6f}, {0.2f, 0.4f, 0.6f});
  // Opacity is kept apart from colour: at 0.25 it has fallen to 0.75, while green is still exactly
  // 0.4 and not multiplied by it.
  t.opacity_stops[1].opacity = 0.0f;
  EXPECT_NEAR(t.color_at(0.25f)[3], 0.75f, 1e-6f);
  EXPECT_EQ(t.color_at(0.25f)[1], 0.4f);
}

TEST(Gradient, EncodeTable) {
  // 0.99999994 is the largest float below 1, so encoded white stops just short of 1. Inputs
  // outside 0 to 1 are clamped first, so 3 encodes like 1 and -1 like 0.
  EXPECT_EQ(gradient::srgb_encode(1.0f), 0.99999994f);
  EXPECT_EQ(gradient::srgb_encode(0.0f), 0.0f);
  EXPECT_EQ(gradient::srgb_encode(3.0f), gradient::srgb_encode(1.0f));
  EXPECT_EQ(gradient::srgb_encode(-1.0f), 0.0f);
  // Entry i holds the encoded value of linear i / 4096: index 2048 is linear 0.5 and index 4096 is
  // linear 1.
  const auto& T = gradient::srgb_encode_table();
  EXPECT_EQ(T[4096], 0.99999994f);
  EXPECT_FLOAT_EQ(T[12], 12.92f * 12.0f / 4096.0f);  // 0.00293 lies on the linear segment
  EXPECT_NEAR(T[2048], 0.7353569f, 1e-6f);
  // Strict growth means no two neighbouring entries coincide, so a brighter linear entry cannot
  // encode to the same value or a darker one.
  for (size_t i = 1; i < T.size(); ++i) ASSERT_GT(T[i], T[i - 1]);
}

TEST(GradientGeometry, FiveShapes) {
  // The line runs from (10, 10) to (20, 10), so offsets from the start are divided by its length,
  // 10, both along and across. The ratio, the fifth field, further divides the across part in the
  // Radial and Diamond cases.
  GradientGeometry g{10, 10, 20, 10, 1.0f, GradientShape::Linear, false};
  // Pixel (x, y) has its centre at (x + 0.5, y + 0.5).
  struct Case {
    GradientShape shape;
    float ratio;
    uint64_t x, y;
    float t;
  } cases[] = {
      {GradientShape::Linear, 1, 14, 3, 0.45f},     // u = (4.5 * 10) / 100
      {GradientShape::Linear, 1, 2, 10, 0.0f},      // before the start line
      {GradientShape::Linear, 1, 40, 0, 1.0f},      // beyond the end line
      {GradientShape::Reflected, 1, 5, 3, 0.45f},   // u = -0.45 mirrored
      {GradientShape::Radial, 1, 12, 13, 0.43011624f},   // (2.5, 3.5): hypot(0.25, 0.35)
      {GradientShape::Radial, 0.5f, 9, 14, 0.90138781f}, // (-0.5, 4.5): hypot(-0.05, 0.45 / 0.5)
      {GradientShape::Diamond, 0.5f, 12, 11, 0.3f}, // (2.5, 1.5): max(0.25, 0.15 / 0.5)
  };
  for (const Case& c : cases) {
    g.shape = c.shape;
    g.ratio = c.ratio;
    EXPECT_NEAR(g.t_at(c.x, c.y), c.t, 1e-6f) << int(c.shape) << " " << c.x << "," << c.y;
  }
  // Angle: exactly on the ray gives 1, just past it towards (-dy, dx) gives about 0, the opposite ray 0.5.
  GradientGeometry a{0.5f, 0.5f, 10.5f, 0.5f, 1, GradientShape::Angle, false};
  // The start is the centre of pixel (0, 0), so row 0 lies exactly on the ray. The angle there is
  // zero but reads as a full turn, 1, which puts the seam between colours just past the ray.
  EXPECT_EQ(a.t_at(5, 0), 1.0f);
  EXPECT_NEAR(a.t_at(5, 1), std::atan2(0.1f, 0.5f) / 6.2831855f, 1e-6f);
  // This pixel centre is the start point itself and has no direction; the result is still a
  // defined 1.
  EXPECT_NEAR(a.t_at(0, 0), 1.0f, 1e-6f);
  GradientGeometry opp{5.5f, 0.5f, 10.5f, 0.5f, 1, GradientShape::Angle, false};
  EXPECT_NEAR(opp.t_at(1, 0), 0.5f, 1e-6f);
  // Reflected is symmetric about the start line; reverse flips; a degenerate line gives 1.
  GradientGeometry r{10, 0, 20, 0, 1, GradientShape::Reflected, false};
  // The centres 12.5 and 7.5 lie 2.5 on either side of the start at 10, so both give 0.25;
  // reversed, that becomes 0.75.
  EXPECT_EQ(r.t_at(12, 3), r.t_at(7, 3));
  r.reverse = true;
  EXPECT_NEAR(r.t_at(12, 3), 1.0f - 0.25f, 1e-6f);
  GradientGeometry d{3, 3, 3.0005f, 3, 1, GradientShape::Linear, false};
  EXPECT_EQ(d.t_at(100, 100), 1.0f);
  d.reverse = true;
  EXPECT_EQ(d.t_at(0, 0), 0.0f);
  // Ratio at or below 0 reads as 0.01.
  GradientGeometry z{0, 0, 100, 0, 0.0f, GradientShape::Radial, false}, z2 = z;
  // The comparison needs a pixel off the line for the ratio to matter: the centre is 0.5 below it,
  // so the across part is 0.005 / 0.01 = 0.5.
  z2.ratio = 0.01f;
  EXPECT_EQ(z.t_at(3, 0), z2.t_at(3, 0));
}

// Builds the lookup tables the kernels read. Colour, luminance and alpha come from the same 4096
// samples of the normalised gradient, so one index means the same position in each of them.
GradientTables tables_for(const Gradient& g, bool transparency, bool with_k = false) {
  GradientTables t;
  std::vector<std::array<float, 4>> c = gradient::gradient_color_table(g.normalized());
  t.colors = gradient::colors_to_mode(c, Mode::Rgb, Space::Srgb);
  t.luma = gradient::luma_table(c);
  t.alpha = gradient::alpha_table(c, transparency);
  // The K table stays empty unless asked for, and an empty one makes render_k_plane leave its
  // plane alone. The constant 0.25 makes the painted value easy to predict.
  if (with_k) t.k = std::vector<float>(4096, 0.25f);
  return t;
}

TEST(GradientTables, EndsAndConversion) {
  Gradient g = Gradient::two_colors({0.2f, 0.4f, 0.6f}, {0.9f, 0.1f, 0.3f});
  std::vector<std::array<float, 4>> c = gradient::gradient_color_table(g);
  ASSERT_EQ(c.size(), 4096u);
  // Both ends are sampled exactly: index 0 is position 0 and index 4095 is position 1, so a
  // position is multiplied by 4095 to find its place in the table.
  EXPECT_EQ(c[0], g.color_at(0.0f));
  EXPECT_EQ(c[4095], g.color_at(1.0f));
  std::vector<std::array<float, 3>> gray = gradient::colors_to_mode(c, Mode::Gray, Space::Srgb);
  EXPECT_EQ(gray[0], mode::from_rgb({0.2f, 0.4f, 0.6f}, Mode::Gray, Space::Srgb));
  // CMYK output is split over two functions: colors_to_mode gives the first three lanes and
  // colors_to_k_light the fourth. Both need the same target space to match one ink conversion.
  std::vector<std::array<float, 3>> cmy = gradient::colors_to_mode(c, Mode::Cmyk, Space::AdobeRgb);
  std::vector<float> k = gradient::colors_to_k_light(c, Space::AdobeRgb);
  std::array<float, 4> ink = cmyk::from_rgb_color(color::srgb_to_space({0.9f, 0.1f, 0.3f}, Space::AdobeRgb), Space::AdobeRgb);
  EXPECT_EQ(cmy[4095], (std::array<float, 3>{ink[0], ink[1], ink[2]}));
  EXPECT_EQ(k[4095], ink[3]);
  std::vector<float> l = gradient::luma_table(c);
  // The weights are applied to the encoded sRGB values as they are, without going to linear light
  // first.
  EXPECT_FLOAT_EQ(l[0], 0.2126f * 0.2f + 0.7152f * 0.4f + 0.0722f * 0.6f);
  Gradient fade = g;
  fade.opacity_stops[1].opacity = 0.2f;
  std::vector<std::array<float, 4>> f = gradient::gradient_color_table(fade);
  // Without the transparency flag the opacity stops are ignored and alpha is 1; with it the last
  // stop's 0.2 comes through.
  EXPECT_EQ(gradient::alpha_table(f, false)[4095], 1.0f);
  EXPECT_FLOAT_EQ(gradient::alpha_table(f, true)[4095], 0.2f);
}

TEST(GradientRender, PixelsNormalFullAmountAndTransparentPixels) {
  const uint64_t w = 300, h = 4;
  RasterRgba16 r = RasterRgba16::filled(w, h, Rgba16{1000, 2000, 3000, 65535});
  r.pixel_mut(5, 1) = Rgba16{9, 9, 9, 0};
  GradientTables t = tables_for(Gradient::two_colors({0, 0, 0}, {1, 1, 1}), true);
  GradientGeometry geo{0, 0, float(w), 0, 1, GradientShape::Linear, false};
  GradientStyle st{1.0f, 0, true, false};
  // The kernel returns new tiles and leaves its input as it was, so they are put into a copy of
  // the raster to be read by pixel. A null selection means the whole raster is painted.
  std::vector<Tile<Rgba16>> out = gradient::render_pixels(r.tiles, w, h, r.tiles_x, st, nullptr, geo, t, 1.0f);
  RasterRgba16 res = r;
  res.tiles = out;
  for (uint64_t x : {0u, 77u, 299u}) {
    float tt = geo.t_at(x, 2);
    float p = tt * 4095.0f;
    // For x = 77 the position is 77.5 / 300, so p is about 1057.875: entry 1057 plus 0.875 of the
    // step to the next. The cap at 4094 keeps i + 1 inside the table when the position is 1.
    size_t i = std::min<size_t>(size_t(p), 4094);
    float v = t.colors[i][0] + (t.colors[i + 1][0] - t.colors[i][0]) * (p - float(i));
    EXPECT_EQ(res.pixel_at(x, 2), (Rgba16{quantize16(v), quantize16(v), quantize16(v), 65535})) << x;
  }
  // A transparent pixel takes the table colour with alpha amount x table alpha.
  st.opacity = 0.5f;
  res.tiles = gradient::render_pixels(r.tiles, w, h, r.tiles_x, st, nullptr, geo, t, 1.0f);
  // The old alpha is 0 and the table alpha is 1, so the result is just the 0.5 opacity.
  EXPECT_EQ(res.pixel_at(5, 1).a, quantize16(0.5f));
  // Samples outside the raster keep their values.
  EXPECT_EQ(res.pixel_at(5, 200), (Rgba16{1000, 2000, 3000, 65535}));
  // Column 300 is stored in the second tile but lies past the width, so the kernel has to clip its
  // loops to the raster and not to the tile.
  EXPECT_EQ(res.pixel_at(299 + 1, 0), (Rgba16{1000, 2000, 3000, 65535}));
  // Opacity 0 shares every tile.
  st.opacity = 0.0f;
  out = gradient::render_pixels(r.tiles, w, h, r.tiles_x, st, nullptr, geo, t, 1.0f);
  for (size_t i = 0; i < out.size(); ++i) EXPECT_TRUE(out[i].same_buffer(r.tiles[i]));
  // NaN acts like opacity 0 and so cannot spread into the samples.
  st.opacity = std::numeric_limits<float>::quiet_NaN();
  out = gradient::render_pixels(r.tiles, w, h, r.tiles_x, st, nullptr, geo, t, 1.0f);
  EXPECT_TRUE(out[0].same_buffer(r.tiles[0]));
}

TEST(GradientRender, SelectionLimitsAndShares) {
  const uint64_t w = 300, h = 3;
  RasterRgba16 r = RasterRgba16::filled(w, h, Rgba16{1000, 2000, 3000, 65535});
  RasterU16 sel = RasterU16::filled(w, h, 0);
  sel.pixel_mut(10, 1) = 65535;
  sel.pixel_mut(11, 1) = 32768;
  // Both ends are the same red, so the position along the line drops out and the selection alone
  // decides the result.
  GradientTables t = tables_for(Gradient::two_colors({1, 0, 0}, {1, 0, 0}), false);
  GradientGeometry geo{0, 0, 10, 0, 1, GradientShape::Linear, false};
  GradientStyle st{1.0f, 0, false, false};
  std::vector<Tile<Rgba16>> out = gradient::render_pixels(r.tiles, w, h, r.tiles_x, st, &sel, geo, t, 1.0f);
  EXPECT_TRUE(out[1].same_buffer(r.tiles[1]));  // no selected pixel in the second tile
  RasterRgba16 res = r;
  res.tiles = out;
  EXPECT_EQ(res.pixel_at(10, 1), (Rgba16{65535, 0, 0, 65535}));
  EXPECT_EQ(res.pixel_at(9, 1), (Rgba16{1000, 2000, 3000, 65535}));  // selection 0 keeps the pixel
  float s = 32768.0f / 65535.0f;
  // The selection value is the share of paint: about 0.5 of 1 plus 0.5 of 0.01526 gives roughly
  // 0.5076 in red.
  EXPECT_EQ(res.pixel_at(11, 1).r, quantize16(s * 1.0f + (1 - s) * (1000.0f / 65535.0f)));
}

TEST(GradientRender, MaskAndKPlane) {
  const uint64_t w = 20, h = 2;
  RasterU16 m = RasterU16::filled(w, h, 20000);
  GradientTables t = tables_for(Gradient::two_colors({0.3f, 0.6f, 0.9f}, {0.3f, 0.6f, 0.9f}), false);
  GradientGeometry geo{0, 0, 20, 0, 1, GradientShape::Linear, false};
  GradientStyle st{0.4f, 0, false, false};
  std::vector<Tile<uint16_t>> out = gradient::render_mask(m.tiles, w, h, m.tiles_x, st, nullptr, geo, t, 1.0f);
  float l = 0.2126f * 0.3f + 0.7152f * 0.6f + 0.0722f * 0.9f;
  float mv = 20000.0f / 65535.0f;
  // The mask is painted with the luminance of the colour, about 0.558: 0.4 of that and 0.6 of the
  // old 20000 give about 26624. One step of slack allows for rounding.
  EXPECT_NEAR(out[0][3], 0.4 * l * 65535 + 0.6 * mv * 65535, 1.0);
  // Without a K table the K plane keeps every pixel; with one it is composited.
  RasterRgba16 k = RasterRgba16::filled(w, h, Rgba16{65535, 65535, 65535, 65535});
  std::vector<Tile<Rgba16>> ko = gradient::render_k_plane(k.tiles, w, h, k.tiles_x, st, nullptr, geo, t, 1.0f);
  EXPECT_TRUE(ko[0].same_buffer(k.tiles[0]));
  GradientTables tk = tables_for(Gradient::two_colors({0.3f, 0.6f, 0.9f}, {0.3f, 0.6f, 0.9f}), false, true);
  st.opacity = 1.0f;
  ko = gradient::render_k_plane(k.tiles, w, h, k.tiles_x, st, nullptr, geo, tk, 1.0f);
  // At full opacity the table value 0.25 replaces the three equal colour lanes, and alpha stays
  // full.
  EXPECT_EQ(ko[0][0], (Rgba16{quantize16(0.25f), quantize16(0.25f), quantize16(0.25f), 65535}));
}

TEST(GradientRender, DitherLattice) {
  float lo = 1, hi = -1;
  for (uint64_t y = 0; y < 64; ++y)
    for (uint64_t x = 0; x < 64; ++x) {
      float n = gradient::dither_noise(x, y, 1.0f);
      lo = std::min(lo, n), hi = std::max(hi, n);
      // The noise depends on coordinates and scale alone, with no running state, so a pixel's
      // dither does not change with the order in which pixels are visited.
      ASSERT_EQ(n, gradient::dither_noise(x, y, 1.0f));
    }
  // The noise spans at most one 8-bit step either way. The check on lo below makes sure it really
  // uses that range and has not collapsed towards 0.
  EXPECT_GE(lo, -1.0f / 255.0f);
  EXPECT_LT(hi, 1.0f / 255.0f);
  EXPECT_LT(lo, -0.5f / 255.0f);
  // At scale 0.5 reduced pixel (x, y) samples full-size lattice point (2x, 2y).
  EXPECT_EQ(gradient::dither_noise(7, 3, 0.5f), gradient::dither_noise(14, 6, 1.0f));
  // Dither off: the result depends only on t, the backdrop and the amount.
  const uint64_t w = 64, h = 64;
  RasterRgba16 r = RasterRgba16::filled(w, h, Rgba16{0, 0, 0, 65535});
  GradientTables t = tables_for(Gradient::two_colors({0.5f, 0.5f, 0.5f}, {0.5f, 0.5f, 0.5f}), false);
  GradientGeometry geo{0, 0, 64, 0, 1, GradientShape::Linear, false};
  GradientStyle st{1.0f, 0, false, false};
  RasterRgba16 plain = r;
  plain.tiles = gradient::render_pixels(r.tiles, w, h, r.tiles_x, st, nullptr, geo, t, 1.0f);
  st.dither = true;
  RasterRgba16 dith = r;
  dith.tiles = gradient::render_pixels(r.tiles, w, h, r.tiles_x, st, nullptr, geo, t, 1.0f);
  int differ = 0;
  for (uint64_t y = 0; y < h; ++y)
    for (uint64_t x = 0; x < w; ++x) {
      EXPECT_EQ(plain.pixel_at(x, y), plain.pixel_at(0, 0));
      differ += dith.pixel_at(x, y).r != plain.pixel_at(x, y).r;
      // One 8-bit step is 65535 / 255 = 257 in 16-bit values; the extra 1 leaves room for
      // rounding.
      EXPECT_LE(std::abs(int(dith.pixel_at(x, y).r) - int(plain.pixel_at(x, y).r)), 258);
    }
  // Guards against a dither that does nothing, which would pass the limit above.
  EXPECT_GT(differ, 100);
}

TEST(GradientRender, CancelledJobLeavesTilesShared) {
  RasterRgba16 r = RasterRgba16::filled(600, 300, Rgba16{1, 2, 3, 65535});
  GradientTables t = tables_for(Gradient::two_colors({1, 0, 0}, {0, 0, 1}), false);
  GradientGeometry geo{0, 0, 600, 0, 1, GradientShape::Linear, false};
  GradientStyle st{1.0f, 0, false, true};
  auto job = Job::create();
  // Cancelling before the run means the kernel finds the job already cancelled when it starts. It
  // gets no job argument, so job::run has to make the job known to the code it calls.
  job->cancel();
  std::vector<Tile<Rgba16>> out = job::run(job, false, [&] {
    return gradient::render_pixels(r.tiles, 600, 300, r.tiles_x, st, nullptr, geo, t, 1.0f);
  });
  // The tiles of a cancelled render are the input's own buffers, so the caller holds a usable
  // picture instead of blank or half-painted tiles.
  for (size_t i = 0; i < out.size(); ++i) EXPECT_TRUE(out[i].same_buffer(r.tiles[i]));
}

}  // namespace
