// Oklab records, the gamut probe and the fit of one space into another.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "color/color.h"
#include "color/color_constants.h"
#include "base/numeric.h"

using namespace color;

namespace {

const Space ALL[4] = {Space::Srgb, Space::AdobeRgb, Space::ProPhoto, Space::DisplayP3};

float hue_of(const Vec3& lab) { return std::atan2(lab[2], lab[1]); }

// A colour of space s with Oklab lightness l and hue angle h at `d` times the largest chroma inside s.
Vec3 colour_at_distance(Space s, float l, float h, float d) {
  const OklabSpace& o = oklab_space_data(s);
  auto inside = [&](double c) {
    Vec3 rgb = oklab_to_linear(o, {l, static_cast<float>(c * std::cos(h)), static_cast<float>(c * std::sin(h))});
    for (float v : rgb)
      if (v < -1e-6f || v > 1.000001f) return false;
    return true;
  };
  double lo = 0.0, hi = 1.0;
  for (int i = 0; i < 50; ++i) {
    double mid = (lo + hi) / 2;
    (inside(mid) ? lo : hi) = mid;
  }
  double c = lo * d;
  return oklab_to_linear(o, {l, static_cast<float>(c * std::cos(h)), static_cast<float>(c * std::sin(h))});
}

// The conversion straight to 16-bit samples, three and four to a pixel, gives the quantised value of each
// channel of the float conversion `converted` of `px`, and leaves the fourth sample alone.
void expect_straight16_is_quantised(const SpaceConversion& conv, const std::vector<RgbaF32>& px,
                                    const std::vector<RgbaF32>& converted) {
  for (size_t stride : {size_t{3}, size_t{4}}) {
    std::vector<uint16_t> q(px.size() * stride, 0xBEEF);
    convert_pixels_to_16(conv, px.data(), px.size(), q.data(), stride);
    for (size_t i = 0; i < px.size(); ++i) {
      for (int c = 0; c < 3; ++c)
        ASSERT_EQ(q[i * stride + c], quantize16(converted[i][c])) << stride << " " << i << " " << c << " " << px[i][c];
      if (stride == 4) {
        ASSERT_EQ(q[i * 4 + 3], 0xBEEF) << i;
      }
    }
  }
}

}  // namespace

TEST(ColorGamut, OklabRecords) {
  // The sRGB record reproduces the published linear-sRGB-to-LMS matrix.
  const Mat3 published = {0.4122214708f, 0.5363325363f, 0.0514459929f, 0.2119034982f, 0.6806995451f,
                          0.1073969566f, 0.0883024619f, 0.2817188376f, 0.6299787005f};
  const OklabSpace& srgb = oklab_space_data(Space::Srgb);
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(srgb.rgb_to_lms[i], published[i], 1e-3f) << i;
  for (Space s : ALL) {
    const OklabSpace& o = oklab_space_data(s);
    Mat3 id = mat_mul(o.lms_to_rgb, o.rgb_to_lms);
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(id[i], IDENTITY[i], 1e-5f);
    // Neutral greys have no chroma in any space.
    for (float v : {0.05f, 0.5f, 1.0f}) {
      Vec3 lab = oklab_from_linear(o, {v, v, v});
      EXPECT_NEAR(lab[1], 0.0f, 1e-6f);
      EXPECT_NEAR(lab[2], 0.0f, 1e-6f);
    }
    EXPECT_NEAR(oklab_from_linear(o, {1, 1, 1})[0], 1.0f, 1e-6f);
  }
}

TEST(ColorGamut, ProbeDistances) {
  const OklabSpace& o = oklab_space_data(Space::Srgb);
  EXPECT_FALSE(gamut_scale(o, {0, 0, 0}).has_value());
  EXPECT_FALSE(gamut_scale(o, {-0.1f, -0.1f, -0.1f}).has_value());
  EXPECT_FALSE(gamut_scale(o, {std::numeric_limits<float>::quiet_NaN(), 0, 0}).has_value());
  // A grey has no hue to probe.
  auto grey = gamut_scale(o, {0.3f, 0.3f, 0.3f});
  ASSERT_TRUE(grey);
  EXPECT_EQ(grey->d, 0.0f);
  // A dull colour could double its chroma.
  auto dull = gamut_scale(o, {0.3f, 0.28f, 0.26f});
  ASSERT_TRUE(dull);
  EXPECT_EQ(dull->d, 0.5f);
  // Primaries lie on the edge (12 bisection steps resolve 1/4096 of the range).
  for (Vec3 c : {Vec3{1, 0, 0}, Vec3{0, 1, 0}, Vec3{0, 0, 1}}) {
    auto g = gamut_scale(o, c);
    ASSERT_TRUE(g);
    EXPECT_NEAR(g->d, 1.0f, 1e-3f);
  }
  // A colour well outside reports a distance above 1; L is capped before probing.
  auto out = gamut_scale(o, mul(space_to_space_matrix(Space::ProPhoto, Space::Srgb), Vec3{0, 0.6f, 0}));
  ASSERT_TRUE(out);
  EXPECT_GT(out->d, 1.1f);
  auto bright = gamut_scale(o, {1.4f, 1.3f, 1.2f});
  ASSERT_TRUE(bright);
  EXPECT_EQ(bright->l, 0.9999f);
}

TEST(ColorGamut, FitParameters) {
  for (Space s : ALL) EXPECT_EQ(GamutFit::create(s, s).reach, 1.05f);
  GamutFit pp = GamutFit::create(Space::ProPhoto, Space::Srgb);
  EXPECT_GT(pp.reach, 1.05f);
  EXPECT_LE(pp.reach, 3.0f);
  // Narrower into wider: nothing reaches beyond the target.
  EXPECT_EQ(GamutFit::create(Space::Srgb, Space::ProPhoto).reach, 1.05f);
  EXPECT_GT(GamutFit::create(Space::DisplayP3, Space::Srgb).reach, 1.05f);
  EXPECT_EQ(pp.luma[1], space_data(Space::Srgb).to_xyz[4]);

  // The knee's scale in the written f32 order.
  const float r = pp.reach;
  const float expect = (r - 0.9f) / std::pow(std::pow(0.100000024f / (r - 0.9f), -1.2f) - 1.0f, 0.8333333f);
  EXPECT_EQ(pp.scale(), expect);
  auto block = pp.gpu_block();
  EXPECT_EQ(block[0], pp.luma[0]);
  EXPECT_EQ(block[2], pp.luma[2]);
  EXPECT_EQ(block[3], pp.reach);
  EXPECT_EQ(block[4], expect);
  EXPECT_EQ(block[5], pp.target.rgb_to_lms[0]);
  EXPECT_EQ(block[13], pp.target.rgb_to_lms[8]);
  EXPECT_EQ(block[14], pp.target.lms_to_rgb[0]);
  EXPECT_EQ(block[22], pp.target.lms_to_rgb[8]);
}

TEST(ColorGamut, CompressionCurve) {
  for (float reach : {1.05f, 1.5f, 3.0f}) {
    for (float d : {0.0f, 0.5f, 0.9f}) EXPECT_EQ(gamut_compress_distance(d, reach), d);
    EXPECT_NEAR(gamut_compress_distance(reach, reach), 1.0f, 1e-5f);
    // Joins the identity smoothly at the threshold and keeps rising.
    EXPECT_NEAR(gamut_compress_distance(0.9001f, reach), 0.9001f, 1e-6f);
    float prev = 0.9f;
    for (float d = 0.95f; d < 4.0f; d += 0.05f) {
      float v = gamut_compress_distance(d, reach);
      EXPECT_GT(v, prev);
      EXPECT_LT(v, d);
      prev = v;
    }
  }
}

TEST(ColorGamut, CompressColour) {
  GamutFit fit = GamutFit::create(Space::ProPhoto, Space::Srgb);
  Vec3 grey = gamut_compress_color(fit, {0.5f, 0.5f, 0.5f});
  for (float v : grey) EXPECT_EQ(v, 0.5f);
  Vec3 hot = gamut_compress_color(fit, {1.5f, 1.5f, 1.5f});
  for (float v : hot) EXPECT_EQ(v, 1.0f);
  for (Vec3 c : {Vec3{0, 0, 0}, Vec3{-0.2f, -0.1f, 0.05f}, Vec3{std::numeric_limits<float>::infinity(), 0, 0}}) {
    Vec3 z = gamut_compress_color(fit, c);
    for (float v : z) EXPECT_EQ(v, 0.0f);
  }
  Vec3 c = gamut_compress_color(fit, {1.2f, 0.2f, 0.1f});
  for (float v : c) {
    EXPECT_GE(v, 0.0f);
    EXPECT_LE(v, 1.0f);
  }
  // A dull colour skips the fit bit for bit; a negative channel always takes the Oklab path.
  Vec3 safe = gamut_compress_color(fit, {0.4f, 0.3f, 0.25f});
  EXPECT_EQ(safe[0], 0.4f);
  EXPECT_EQ(safe[1], 0.3f);
  EXPECT_EQ(safe[2], 0.25f);
  Vec3 neg = gamut_compress_color(fit, {0.4f, 0.3f, -0.001f});
  EXPECT_GE(neg[2], 0.0f);
  EXPECT_NE(neg[0], 0.4f);
}

TEST(ColorGamut, FitKeepsHueAndLightnessAndLandsOnTheEdge) {
  GamutFit fit = GamutFit::create(Space::DisplayP3, Space::Srgb);
  const OklabSpace& o = oklab_space_data(Space::Srgb);
  for (float h : {0.3f, 1.5f, 2.6f, 4.0f, 5.5f}) {
    // At distance = reach the colour ends on the target's edge.
    Vec3 at_reach = colour_at_distance(Space::Srgb, 0.6f, h, fit.reach);
    Vec3 f = gamut_compress_color(fit, at_reach);
    Vec3 lab_in = oklab_from_linear(o, at_reach);
    Vec3 lab_out = oklab_from_linear(o, f);
    EXPECT_NEAR(lab_out[0], lab_in[0], 2e-3f) << h;
    EXPECT_NEAR(hue_of(lab_out), hue_of(lab_in), 2e-3f) << h;
    auto g = gamut_scale(o, f);
    ASSERT_TRUE(g);
    EXPECT_NEAR(g->d, 1.0f, 2e-3f) << h;

    // Inside the target between 0.9 and 1: pulled slightly in, same hue.
    Vec3 inside = colour_at_distance(Space::Srgb, 0.6f, h, 0.97f);
    Vec3 fi = gamut_compress_color(fit, inside);
    auto gi = gamut_scale(o, fi);
    ASSERT_TRUE(gi);
    auto g0 = gamut_scale(o, inside);
    if (g0->d > 0.9f && (fi[0] != inside[0] || fi[1] != inside[1] || fi[2] != inside[2])) {
      EXPECT_LT(gi->d, g0->d);
      EXPECT_GT(gi->d, 0.9f);
    }
  }
}

TEST(ColorGamut, PixelConversionRoundTripsAndAlpha) {
  const Vec4 colours[] = {{0.4f, 0.5f, 0.6f, 1.0f}, {0.3f, 0.35f, 0.32f, 0.5f}, {0.7f, 0.6f, 0.5f, 0.0f},
                          {0.0f, 0.0f, 0.0f, 1.0f}, {1.0f, 1.0f, 1.0f, 1.0f}, {0.55f, 0.45f, 0.35f, 1.0f}};
  for (Space a : ALL)
    for (Space b : ALL) {
      SpaceConversion ab = SpaceConversion::create(a, b);
      SpaceConversion ba = SpaceConversion::create(b, a);
      EXPECT_EQ(ab.from, a);
      EXPECT_EQ(ab.to, b);
      for (const Vec4& c : colours) {
        Vec4 back = convert_pixel_between_spaces(ba, convert_pixel_between_spaces(ab, c));
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(back[i], c[i], 1e-4f) << int(a) << "->" << int(b) << " " << i;
        EXPECT_EQ(back[3], c[3]);
      }
    }
  SpaceConversion conv = SpaceConversion::create(Space::ProPhoto, Space::Srgb);
  for (float alpha : {1.5f, -0.25f, std::numeric_limits<float>::quiet_NaN()}) {
    Vec4 out = convert_pixel_between_spaces(conv, {0.2f, 0.8f, 0.1f, alpha});
    EXPECT_EQ(std::bit_cast<uint32_t>(out[3]), std::bit_cast<uint32_t>(alpha));
  }
  // A saturated ProPhoto green lands inside sRGB with its hue kept.
  Vec4 green = convert_pixel_between_spaces(conv, {0.1f, 0.8f, 0.1f, 1.0f});
  for (int i = 0; i < 3; ++i) {
    EXPECT_GE(green[i], 0.0f);
    EXPECT_LE(green[i], 1.0f);
  }
  EXPECT_GT(green[1], green[0]);
  EXPECT_GT(green[1], green[2]);
  Vec3 lin_pp = mul(conv.matrix, Vec3{std::pow(0.1f, 1.8f), std::pow(0.8f, 1.8f), std::pow(0.1f, 1.8f)});
  Vec3 lin_out = {srgb_decode(green[0]), srgb_decode(green[1]), srgb_decode(green[2])};
  const OklabSpace& o = oklab_space_data(Space::Srgb);
  EXPECT_NEAR(hue_of(oklab_from_linear(o, lin_out)), hue_of(oklab_from_linear(o, lin_pp)), 5e-3f);
}

TEST(ColorGamut, SpanFormsEqualThePerColourRules) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> u(-0.3f, 1.6f);
  std::vector<Vec3> colours;
  for (int i = 0; i < 5000; ++i) colours.push_back({u(rng), u(rng), u(rng)});
  const float nan = std::numeric_limits<float>::quiet_NaN();
  colours.insert(colours.end(), {{0, 0, 0}, {1, 1, 1}, {nan, 0.5f, 0.5f}, {0.5f, 0.5f, 0.5f}, {2, 0, 0},
                                 {std::numeric_limits<float>::infinity(), 1, 1}, {0.0001f, 0.0002f, 0.0f}});
  for (Space a : ALL) {
    GamutFit fit = GamutFit::create(a, Space::Srgb);
    std::vector<Vec3> batch = colours;
    gamut_compress_colors(fit, fit.scale(), batch.data(), batch.size());
    for (size_t i = 0; i < colours.size(); ++i) {
      Vec3 one = gamut_compress_color(fit, colours[i]);
      for (int c = 0; c < 3; ++c)
        ASSERT_EQ(std::bit_cast<uint32_t>(batch[i][c]), std::bit_cast<uint32_t>(one[c])) << i << " " << c;
    }
    SpaceConversion conv = SpaceConversion::create(a, a == Space::Srgb ? Space::ProPhoto : Space::Srgb);
    std::vector<RgbaF32> px;
    for (const Vec3& c : colours) px.push_back({c[0], c[1], c[2], c[0] * 0.5f});
    std::vector<RgbaF32> conv_px = px;
    convert_pixels_between_spaces(conv, conv_px.data(), conv_px.size());
    for (size_t i = 0; i < px.size(); ++i) {
      Vec4 one = convert_pixel_between_spaces(conv, {px[i].r, px[i].g, px[i].b, px[i].a});
      for (int c = 0; c < 4; ++c)
        ASSERT_EQ(std::bit_cast<uint32_t>(conv_px[i][c]), std::bit_cast<uint32_t>(one[c])) << i << " " << c;
    }
  }
}

TEST(ColorGamut, CubeRoot) {
  EXPECT_EQ(cube_root(8.0f), 2.0f);
  EXPECT_EQ(cube_root(-27.0f), -3.0f);
  EXPECT_EQ(cube_root(0.125f), 0.5f);
  EXPECT_EQ(cube_root(1.0f), 1.0f);
  EXPECT_EQ(std::bit_cast<uint32_t>(cube_root(-0.0f)), std::bit_cast<uint32_t>(-0.0f));
  EXPECT_TRUE(std::isnan(cube_root(std::numeric_limits<float>::quiet_NaN())));
  EXPECT_EQ(cube_root(-std::numeric_limits<float>::infinity()), -std::numeric_limits<float>::infinity());
  // Correctly rounded against a double-precision reference, denormals included.
  std::mt19937 rng(11);
  std::uniform_int_distribution<uint32_t> bits(0, 0x7F7FFFFFu);
  int off = 0;
  for (int i = 0; i < 200000; ++i) {
    float x = std::bit_cast<float>(bits(rng));
    float ref = static_cast<float>(std::cbrt(static_cast<double>(x)));
    float got = cube_root(x);
    int32_t d = std::bit_cast<int32_t>(got) - std::bit_cast<int32_t>(ref);
    ASSERT_LE(std::abs(d), 1) << x;
    off += d != 0;
  }
  EXPECT_LT(off, 5);
}

// A large random sample, in and out of every gamut and with unusual values, through the span and tile forms
// against the per-colour rules, bit for bit.
TEST(ColorGamut, FastFormsEqualThePerPixelRuleOnALargeSample) {
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> u(-0.5f, 2.0f), unit(0.0f, 1.0f);
  std::uniform_int_distribution<int> pick(0, 15);
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  const float odd[6] = {nan, -nan, inf, -inf, -0.0f, 1e-30f};
  constexpr size_t N = 1000000;
  std::vector<RgbaF32> px(N);
  for (RgbaF32& p : px) {
    float c[3];
    for (float& v : c) {
      const int k = pick(rng);
      v = k == 0 ? odd[pick(rng) % 6] : (k < 8 ? unit(rng) : u(rng));
    }
    p = {c[0], c[1], c[2], unit(rng)};
  }
  for (auto [a, b] : {std::pair{Space::ProPhoto, Space::Srgb}, std::pair{Space::Srgb, Space::ProPhoto}}) {
    const SpaceConversion conv = SpaceConversion::create(a, b);
    std::vector<RgbaF32> fast = px;
    convert_pixels_between_spaces(conv, fast.data(), N);
    for (size_t i = 0; i < N; ++i) {
      const Vec4 one = convert_pixel_between_spaces(conv, {px[i].r, px[i].g, px[i].b, px[i].a});
      for (int c = 0; c < 4; ++c)
        ASSERT_EQ(std::bit_cast<uint32_t>(fast[i][c]), std::bit_cast<uint32_t>(one[c])) << i << " " << c;
    }
    expect_straight16_is_quantised(conv, px, fast);
  }
  // Whole tiles of both depths: the f32 tile path and the 16-bit path with its decode looked up.
  const uint64_t w = 600, h = 300;
  const RasterRgbaF32 img =
      from_fn<RgbaF32>(w, h, RgbaF32{}, [&](uint64_t x, uint64_t y) { return px[(y * w + x) * 3 % N]; });
  const RasterRgba16 img16 = to_rgba16(img);
  for (auto [a, b] : {std::pair{Space::ProPhoto, Space::Srgb}, std::pair{Space::AdobeRgb, Space::DisplayP3}}) {
    const SpaceConversion conv = SpaceConversion::create(a, b);
    const RasterRgbaF32 out = image_between_spaces(img, a, b, false).value();
    const RasterRgba16 out16 = convert_space_tiles(img16, a, b, false).value();
    std::vector<RgbaF32> row(w), row_out(w);
    std::vector<Rgba16> row16(w), row16_out(w);
    for (uint64_t y = 0; y < h; ++y) {
      img.read_row(y, row.data());
      out.read_row(y, row_out.data());
      img16.read_row(y, row16.data());
      out16.read_row(y, row16_out.data());
      for (uint64_t x = 0; x < w; ++x) {
        const Vec4 one = convert_pixel_between_spaces(conv, {row[x].r, row[x].g, row[x].b, row[x].a});
        for (int c = 0; c < 4; ++c)
          ASSERT_EQ(std::bit_cast<uint32_t>(row_out[x][c]), std::bit_cast<uint32_t>(one[c])) << x << " " << y;
        const Rgba16& q = row16[x];
        const Vec4 one16 = convert_pixel_between_spaces(conv, {unorm16(q.r), unorm16(q.g), unorm16(q.b), unorm16(q.a)});
        for (int c = 0; c < 4; ++c) ASSERT_EQ(row16_out[x][c], quantize16(one16[c])) << x << " " << y;
      }
    }
  }
}

// Every 16-bit sample's fraction (whose decode the span form looks up), each with its neighbouring floats on
// either side (which must take the curve), and the extremes, in a span whose length is no multiple of the
// span form's blocks: the span form equals the per-pixel rule bit for bit from every space.
TEST(ColorGamut, SpanFormEqualsThePerPixelRuleOnEvery16BitSample) {
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  std::vector<float> values;
  for (uint32_t k = 0; k < 65536; ++k) {
    const float v = unorm16(static_cast<uint16_t>(k));
    values.insert(values.end(), {v, std::nextafter(v, -1.0f), std::nextafter(v, 2.0f)});
  }
  values.insert(values.end(), {-0.0f, nan, -nan, inf, -inf, 1.5f, -1.0f, 65535.0f, 1e-30f, -1e-30f});
  std::vector<RgbaF32> px;
  // Red runs through the values, green and blue through them in other orders, so every value meets others.
  const size_t n = values.size();
  for (size_t i = 0; i < n; ++i) px.push_back({values[i], values[(i * 7 + 3) % n], values[(n - 1 - i)], 0.25f});
  ASSERT_NE(px.size() % 256, 0u);
  for (Space a : ALL) {
    const SpaceConversion conv = SpaceConversion::create(a, a == Space::Srgb ? Space::ProPhoto : Space::Srgb);
    std::vector<RgbaF32> fast = px;
    convert_pixels_between_spaces(conv, fast.data(), fast.size());
    for (size_t i = 0; i < px.size(); ++i) {
      const Vec4 one = convert_pixel_between_spaces(conv, {px[i].r, px[i].g, px[i].b, px[i].a});
      for (int c = 0; c < 4; ++c)
        ASSERT_EQ(std::bit_cast<uint32_t>(fast[i][c]), std::bit_cast<uint32_t>(one[c]))
            << space_index(a) << " " << i << " " << c << " " << px[i].r;
    }
    expect_straight16_is_quantised(conv, px, fast);
  }
}

// Colours placed where the batched fit decides early or late: distances around the knee's threshold, around the
// distance a few bisection steps settle (1 / 1.125), around 1 and 2, far outside, nearly grey, nearly black and
// near the lightness cap. The batch equals the per-colour rule bit for bit.
TEST(ColorGamut, BatchedFitEqualsThePerColourRuleAtItsDecisions) {
  std::mt19937 rng(41);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  const float marks[] = {0.9f, 1.0f / 1.125f, 1.0f / 1.25f, 1.0f, 0.5f, 1.0f / 1.0625f, 1.0f / 1.875f, 2.0f};
  for (Space from : {Space::ProPhoto, Space::DisplayP3}) {
    const GamutFit fit = GamutFit::create(from, Space::Srgb);
    std::vector<Vec3> colours;
    for (int i = 0; i < 60000; ++i) {
      const int kind = i % 6;
      float l = 0.02f + 0.97f * unit(rng);
      float d;
      if (kind == 0) {
        d = marks[rng() % 8] * (1.0f + (unit(rng) - 0.5f) * 2e-3f);
      } else if (kind == 1) {
        d = 0.85f + 0.4f * unit(rng);
      } else if (kind == 2) {
        d = 3.0f * unit(rng);
      } else if (kind == 3) {
        d = 1e-5f * unit(rng);
      } else if (kind == 4) {
        l = unit(rng) < 0.5f ? 1e-3f * unit(rng) + 1e-5f : 0.999f + 0.0015f * unit(rng);
        d = 1.5f * unit(rng);
      } else {
        d = 1.0f + 8.0f * unit(rng);
      }
      colours.push_back(colour_at_distance(Space::Srgb, l, 6.2831853f * unit(rng), d));
    }
    std::vector<Vec3> batch = colours;
    gamut_compress_colors(fit, fit.scale(), batch.data(), batch.size());
    for (size_t i = 0; i < colours.size(); ++i) {
      const Vec3 one = gamut_compress_color(fit, colours[i]);
      for (int c = 0; c < 3; ++c)
        ASSERT_EQ(std::bit_cast<uint32_t>(batch[i][c]), std::bit_cast<uint32_t>(one[c]))
            << static_cast<int>(from) << " " << i << " " << c;
    }
  }
}
