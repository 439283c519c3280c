// The patch synthesis on textures with a known answer: holes come back with the texture's period, flat colour
// stays flat, refusals come first, and the result is the same bit for bit on any number of threads.
#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <cstring>
#include <functional>

#include "inpaint/synthesize.h"
#include "raster/job.h"

namespace {

struct Scene {
  uint64_t w = 0, h = 0;
  std::vector<RgbaF32> truth, pixels;
  std::vector<uint8_t> hole, sample;
};

// A texture with a square hole of side `side` in the middle; the hole's pixels are scribbled over so that the
// answer cannot leak through, and everything else may be sampled.
Scene scene(uint64_t w, uint64_t h, uint64_t side, const std::function<RgbaF32(uint64_t, uint64_t)>& texture) {
  Scene s;
  s.w = w, s.h = h;
  s.truth.resize(w * h);
  s.hole.assign(w * h, 0);
  s.sample.assign(w * h, 1);
  const uint64_t x0 = (w - side) / 2, y0 = (h - side) / 2;
  for (uint64_t y = 0; y < h; ++y)
    for (uint64_t x = 0; x < w; ++x) {
      s.truth[y * w + x] = texture(x, y);
      if (x >= x0 && x < x0 + side && y >= y0 && y < y0 + side) s.hole[y * w + x] = 1, s.sample[y * w + x] = 0;
    }
  s.pixels = s.truth;
  for (size_t p = 0; p < s.pixels.size(); ++p)
    if (s.hole[p]) s.pixels[p] = RgbaF32{1.0f, 0.0f, 1.0f, 1.0f};
  return s;
}

RgbaF32 stripes(uint64_t x, uint64_t) {
  const float v = (x % 16) < 8 ? 0.2f : 0.8f;
  return {v, v * 0.5f, 1.0f - v, 1.0f};
}
RgbaF32 checker(uint64_t x, uint64_t y) {
  const float v = ((x / 8) + (y / 8)) % 2 ? 0.85f : 0.15f;
  return {v, v, v, 1.0f};
}

// Mean absolute error over the hole on the 0..255 scale, r, g and b.
double hole_error(const Scene& s, const std::vector<RgbaF32>& out) {
  double e = 0.0;
  size_t n = 0;
  for (size_t p = 0; p < out.size(); ++p)
    if (s.hole[p]) {
      for (int c = 0; c < 3; ++c) e += std::fabs(out[p][c] - s.truth[p][c]) * 255.0;
      n += 3;
    }
  return e / static_cast<double>(n);
}

std::vector<RgbaF32> run(const Scene& s) {
  auto r = inpaint::synthesize(s.w, s.h, s.pixels, s.hole, s.sample);
  EXPECT_TRUE(r.ok());
  return r.ok() ? *r : std::vector<RgbaF32>{};
}

TEST(Synthesis, StripeAndCheckerHolesComeBackWithTheirPeriod) {
  // The hole is 64 x 64 in a 192 x 192 texture of period 16; a fill that loses the period (a blur, a shifted
  // copy) is off by tens of levels on the 0..255 scale, one that keeps it copies whole periods: under half a level.
  for (auto* texture : {&stripes, &checker}) {
    const Scene s = scene(192, 192, 64, texture);
    const std::vector<RgbaF32> out = run(s);
    ASSERT_EQ(out.size(), s.w * s.h);
    const double err = hole_error(s, out);
    EXPECT_LT(err, 0.5) << (texture == &stripes ? "stripes" : "checker");
    // The period holds across the hole: each hole pixel matches the pixel one period to its left or right
    // (whichever lies outside the hole's centre band), so there is no seam where the copy meets the texture.
    size_t off = 0, n = 0;
    for (uint64_t y = 64; y < 128; ++y)
      for (uint64_t x = 64; x < 128; ++x) {
        const uint64_t q = x < 96 ? x - 16 * ((x - 48) / 16) : x + 16 * ((143 - x) / 16);
        ++n;
        if (std::fabs(out[y * s.w + x].r - out[y * s.w + q].r) > 0.1f) ++off;
      }
    EXPECT_LT(static_cast<double>(off) / static_cast<double>(n), 0.02);
    // Outside the hole the input comes back unchanged up to the multiply and divide by 255.
    for (size_t p = 0; p < out.size(); ++p)
      if (!s.hole[p]) {
        ASSERT_NEAR(out[p].r, s.pixels[p].r, 1e-6f);
      }
  }
}

TEST(Synthesis, FlatColourStaysWithinOneSixteenBitStep) {
  const RgbaF32 c{12345.0f / 65535.0f, 40000.0f / 65535.0f, 777.0f / 65535.0f, 1.0f};
  const Scene s = scene(128, 128, 64, [&](uint64_t, uint64_t) { return c; });
  const std::vector<RgbaF32> out = run(s);
  for (size_t p = 0; p < out.size(); ++p)
    for (int ch = 0; ch < 4; ++ch) ASSERT_NEAR(out[p][ch], c[ch], 1.0f / 65535.0f) << p << " " << ch;
}

TEST(Synthesis, RefusalsComeBeforeAnyWorkAndBadSizesAreRefused) {
  Scene s = scene(64, 64, 16, &stripes);
  std::vector<uint8_t> none(64 * 64, 0);
  auto r = inpaint::synthesize(64, 64, s.pixels, none, s.sample);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), inpaint::SynthesisError::NoHole);
  // A sampling area of bands 6 pixels wide holds no 7 x 7 patch.
  std::vector<uint8_t> thin(64 * 64, 0);
  for (uint64_t y = 0; y < 64; ++y)
    for (uint64_t x = 10; x < 16; ++x) thin[y * 64 + x] = 1;
  r = inpaint::synthesize(64, 64, s.pixels, s.hole, thin);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), inpaint::SynthesisError::NoSource);
  // A band 7 wide along the edge is just enough: its centres sit exactly 3 pixels from the edge.
  std::fill(thin.begin(), thin.end(), 0);
  for (uint64_t y = 0; y < 64; ++y)
    for (uint64_t x = 0; x < 7; ++x) thin[y * 64 + x] = 1;
  EXPECT_TRUE(inpaint::synthesize(64, 64, s.pixels, s.hole, thin).ok());
  // Lists one short of their rectangle, or sizes whose product overflows.
  std::vector<RgbaF32> short_pixels(s.pixels.begin(), s.pixels.end() - 1);
  r = inpaint::synthesize(64, 64, short_pixels, s.hole, s.sample);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), inpaint::SynthesisError::BadSize);
  r = inpaint::synthesize(uint64_t{1} << 40, uint64_t{1} << 40, s.pixels, s.hole, s.sample);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), inpaint::SynthesisError::BadSize);
}

TEST(Synthesis, LevelsFollowTheHolesDepth) {
  struct Case {
    uint32_t maxdist, levels;
  } cases[] = {{0, 1}, {13, 1}, {14, 2}, {27, 2}, {28, 3}, {55, 3}, {56, 4}, {111, 4}, {112, 5}};
  for (const Case& c : cases) EXPECT_EQ(inpaint::wanted_levels(c.maxdist), c.levels) << c.maxdist;
  // Chessboard distance to the nearest pixel outside the hole; a hole covering everything stays unreached.
  std::vector<uint8_t> hole(9 * 9, 0);
  for (uint64_t y = 2; y < 7; ++y)
    for (uint64_t x = 2; x < 7; ++x) hole[y * 9 + x] = 1;
  const std::vector<uint32_t> d = inpaint::hole_distance(hole, 9, 9);
  EXPECT_EQ(d[4 * 9 + 4], 3u);
  EXPECT_EQ(d[2 * 9 + 2], 1u);
  EXPECT_EQ(d[0], 0u);
  const std::vector<uint32_t> all = inpaint::hole_distance(std::vector<uint8_t>(16, 1), 4, 4);
  EXPECT_EQ(all[5], 0x7FFFFFFFu);
}

TEST(Synthesis, SameBitsOnOneTwoAndAllThreads) {
  const Scene s = scene(160, 128, 48, &checker);
  std::vector<std::vector<RgbaF32>> outs;
  for (unsigned threads : {1u, 2u, 8u}) {
    std::vector<RgbaF32> out;
    job::detail::run_body_on(threads, Job::create(), false, [&] { out = run(s); });
    outs.push_back(std::move(out));
  }
  outs.push_back(run(s));  // the shared pool, no job
  for (size_t k = 1; k < outs.size(); ++k) {
    ASSERT_EQ(outs[k].size(), outs[0].size());
    EXPECT_EQ(std::memcmp(outs[k].data(), outs[0].data(), outs[0].size() * sizeof(RgbaF32)), 0) << k;
  }
}

TEST(Synthesis, ACancelledRunStillReturnsEveryPixelAndReportsProgress) {
  const Scene s = scene(128, 128, 40, &stripes);
  std::shared_ptr<Job> stopped = Job::create();
  stopped->cancel();
  std::vector<RgbaF32> out;
  job::detail::run_body_on(2, stopped, false, [&] { out = run(s); });
  ASSERT_EQ(out.size(), s.w * s.h);
  for (size_t p = 0; p < out.size(); ++p) ASSERT_TRUE(std::isfinite(out[p].r) && std::isfinite(out[p].a));
  EXPECT_EQ(stopped->progress.load(), 1000u) << "every level still counts as done";
  std::shared_ptr<Job> running = Job::create();
  job::detail::run_body_on(2, running, false, [&] { out = run(s); });
  EXPECT_EQ(running->progress.load(), 1000u);
}


TEST(Synthesis, AThinLineAcrossTheHoleStaysOnItsRowsAndAttachedToItsEnds) {
  // A flat field crossed by a 3-pixel dark line, the hole a box across it. The hole is filled ring by ring from
  // its edge, so the line grows in from both sides while the rings from above and below close the box: a box no
  // wider than it is tall gets the line through, a wider one gets it from each side for about half the box's
  // height. In boxes of these sizes the line never leaves its rows and every piece of it hangs on
  // to where it enters; a piece floating in the box, or line drawn off its rows, is copied from the wrong place.
  struct Case {
    uint64_t hole_w, hole_h;
    bool through;
  };
  const Case cases[] = {{50, 100, true}, {60, 60, true}, {100, 50, false}, {120, 24, false}};
  const uint64_t w = 220, h = 180, line_y = 90;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.hole_w << " x " << c.hole_h);
    Scene s;
    s.w = w, s.h = h;
    s.hole.assign(w * h, 0);
    s.sample.assign(w * h, 1);
    s.pixels.resize(w * h);
    const uint64_t x0 = (w - c.hole_w) / 2, y0 = (h - c.hole_h) / 2 + 3;  // the line off the box's middle
    for (uint64_t y = 0; y < h; ++y)
      for (uint64_t x = 0; x < w; ++x) {
        const float v = y + 1 >= line_y && y <= line_y + 1 ? 0.1f : 0.55f;
        s.pixels[y * w + x] = {v, v, v + 0.05f, 1.0f};
        if (x >= x0 && x < x0 + c.hole_w && y >= y0 && y < y0 + c.hole_h)
          s.hole[y * w + x] = 1, s.sample[y * w + x] = 0, s.pixels[y * w + x] = {1.0f, 0.0f, 1.0f, 1.0f};
      }
    const std::vector<RgbaF32> out = run(s);
    ASSERT_EQ(out.size(), w * h);
    // Per column of the hole: does the line cross it; and no dark or magenta pixel off the line's rows.
    std::vector<bool> dark(c.hole_w, false);
    for (uint64_t x = x0; x < x0 + c.hole_w; ++x)
      for (uint64_t y = y0; y < y0 + c.hole_h; ++y) {
        const RgbaF32 p = out[y * w + x];
        const bool on_line = y + 1 >= line_y && y <= line_y + 1;
        if (!on_line) {
          ASSERT_NEAR(p.r, 0.55f, 0.08f) << "off the line at " << x << ", " << y;
          ASSERT_NEAR(p.g, 0.55f, 0.08f) << "off the line at " << x << ", " << y;
        } else if (p.r < 0.3f) {
          dark[x - x0] = true;
        }
      }
    const size_t left = static_cast<size_t>(std::find(dark.begin(), dark.end(), false) - dark.begin());
    const size_t right = static_cast<size_t>(std::find(dark.rbegin(), dark.rend(), false) - dark.rbegin());
    if (c.through) {
      EXPECT_EQ(left, c.hole_w) << "the line is broken inside the hole";
      continue;
    }
    // Each stub starts at the hole's edge and reaches in by about half the box's height, the same from both
    // sides; between them no piece of line.
    const double half = static_cast<double>(c.hole_h) / 2.0;
    EXPECT_NEAR(static_cast<double>(left), half, 0.25 * half);
    EXPECT_NEAR(static_cast<double>(right), half, 0.25 * half);
    ASSERT_LT(left + right, c.hole_w);
    for (size_t k = left; k < c.hole_w - right; ++k) EXPECT_FALSE(dark[k]) << "a stray piece of line at " << k;
  }
}

}  // namespace
