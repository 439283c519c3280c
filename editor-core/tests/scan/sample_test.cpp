// Reducing a frame to its samples and telling the medium from them.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "film_scene.h"
#include "film_strip.h"
#include "raster/job.h"
#include "scan/sample.h"

namespace {

using film_scene::Film;

TEST(ScanSampleFrame, ReducedSizesAndBorderBands) {
  const struct {
    uint64_t w, h, rw, rh, border;
  } cases[] = {
      // Not reduced: 7 columns each side, 3 rows top and bottom are border.
      {100, 50, 100, 50, 100 * 50 - (100 - 14) * (50 - 6)},
      {6000, 4000, 640, 427, 640 * 427 - (640 - 88) * (427 - 58)},
      // No border columns on a frame one pixel wide: only the top and bottom 44 rows.
      {1, 10000, 1, 640, 88},
      {640, 640, 640, 640, 640 * 640 - 552 * 552},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(scan::sample_size(c.w, c.h), std::make_pair(c.rw, c.rh)) << c.w << "x" << c.h;
    const auto samples = scan::sample_frame(RasterRgbaF32::filled(c.w, c.h, RgbaF32{0.5f, 0.4f, 0.3f, 1.0f}));
    ASSERT_EQ(samples.size(), c.rw * c.rh) << c.w << "x" << c.h;
    uint64_t border = 0;
    for (const ScanSample& s : samples) border += s.border;
    EXPECT_EQ(border, c.border) << c.w << "x" << c.h;
  }
}

TEST(ScanSampleFrame, KeepsRowOrderAndLeavesOutMostlyTransparentPixels) {
  RasterRgbaF32 img = RasterRgbaF32::filled(100, 50, RgbaF32{0.2f, 0.2f, 0.2f, 1.0f});
  img.pixel_mut(3, 0) = {0.9f, 0.8f, 0.7f, 0.49f};  // left out
  img.pixel_mut(4, 0) = {0.1f, 0.6f, 0.3f, 0.5f};   // kept
  img.pixel_mut(50, 25) = {0.7f, 0.1f, 0.2f, 1.0f};
  const auto s = scan::sample_frame(img);
  ASSERT_EQ(s.size(), 4999u);
  EXPECT_EQ(s[3], (ScanSample{0.1f, 0.6f, 0.3f, true}));
  EXPECT_EQ(s[25 * 100 + 50 - 1], (ScanSample{0.7f, 0.1f, 0.2f, false}));
  EXPECT_TRUE(scan::sample_frame(RasterRgbaF32::filled(30, 30, RgbaF32{1, 1, 1, 0})).empty());
  EXPECT_TRUE(scan::sample_frame(RasterRgbaF32::filled(0, 30, RgbaF32{1, 1, 1, 1})).empty());
}

TEST(ScanSampleFrame, LightClippedInEveryChannelMarksItsSampleAndTheNeighboursAsNoFilm) {
  const auto marked = [](const std::vector<ScanSample>& s, uint64_t w) {
    std::vector<std::pair<uint64_t, uint64_t>> out;
    for (size_t i = 0; i < s.size(); ++i)
      if (s[i].no_film) out.emplace_back(i % w, i / w);
    return out;
  };
  const auto neighbours = [](uint64_t x, uint64_t y) {
    std::vector<std::pair<uint64_t, uint64_t>> out;
    for (uint64_t yy = y - 1; yy <= y + 1; ++yy)
      for (uint64_t xx = x - 1; xx <= x + 1; ++xx) out.emplace_back(xx, yy);
    return out;
  };
  // Not reduced: the clipped pixel and its eight neighbours; a pixel clipped in two channels only marks nothing.
  RasterRgbaF32 small = RasterRgbaF32::filled(100, 50, RgbaF32{0.5f, 0.4f, 0.3f, 1.0f});
  small.pixel_mut(10, 10) = {1.0f, 0.98f, 0.97f, 1.0f};
  small.pixel_mut(40, 20) = {1.0f, 1.0f, 0.9f, 1.0f};
  const std::vector<ScanSample> s = scan::sample_frame(small);
  EXPECT_EQ(marked(s, 100), neighbours(10, 10));
  EXPECT_FALSE(scan::base_candidate(s[10 * 100 + 11]));
  EXPECT_TRUE(scan::base_candidate(s[20 * 100 + 40]));
  // Reduced by two: the cell the pixel falls in, whose average no longer looks clipped, and the cells around it.
  RasterRgbaF32 large = RasterRgbaF32::filled(1280, 640, RgbaF32{0.5f, 0.4f, 0.3f, 1.0f});
  large.pixel_mut(101, 51) = {1.0f, 1.0f, 1.0f, 1.0f};
  const std::vector<ScanSample> r = scan::sample_frame(large);
  ASSERT_EQ(r.size(), 640u * 320u);
  EXPECT_EQ(marked(r, 640), neighbours(50, 25));
  EXPECT_LT(r[25 * 640 + 50].blue, 0.97f);
}

TEST(ScanSampleFrame, OnePoolThreadAndManyGiveTheSameSamples) {
  Film f;
  const RasterRgbaF32 img = film_scene::negative(f, 1500, 1000);
  const auto many = scan::sample_frame(img);
  std::vector<ScanSample> one;
  job::run_on_named_pool("one", 1, [&] { one = scan::sample_frame(img); });
  EXPECT_EQ(one, many);
}

// A sample list built piece by piece: n samples of one value, flagged border or not.
struct List {
  std::vector<ScanSample> s;
  List& add(size_t n, float r, float g, float b, bool border) {
    for (size_t i = 0; i < n; ++i) s.push_back({r, g, b, border});
    return *this;
  }
};

TEST(ScanDetectMedium, AnswersOfTheDecisionSteps) {
  const float ORANGE[3] = {0.80f, 0.52f, 0.40f};  // sRGB of a typical orange mask: blue/red about 0.3 decoded
  const struct {
    const char* what;
    std::vector<ScanSample> samples;
    uint8_t want;
  } cases[] = {
      {"empty", {}, 255},
      {"63 samples", List().add(63, 0.5f, 0.5f, 0.5f, false).s, 255},
      {"clipped everywhere", List().add(500, 0.97f, 0.98f, 1.0f, true).s, 255},
      {"63 unclipped", List().add(63, 0.5f, 0.5f, 0.5f, false).add(400, 0.98f, 0.98f, 0.98f, true).s, 255},
      // 64 unclipped pass step 2; a gray frame with a bright clear edge is a black-and-white negative.
      {"64 unclipped, bright edge",
       List().add(32, 0.9f, 0.9f, 0.9f, true).add(32, 0.4f, 0.41f, 0.4f, false).s, 1},
      {"orange mask", List().add(40, ORANGE[0], ORANGE[1], ORANGE[2], true).add(200, 0.5f, 0.3f, 0.2f, false).s, 0},
      {"orange mask with a black edge",
       List().add(40, 0.0f, 0.0f, 0.0f, true).add(10, ORANGE[0], ORANGE[1], ORANGE[2], false)
           .add(200, 0.5f, 0.3f, 0.2f, false).s, 0},
      // Not orange: 31 border samples do not tell, 32 do.
      {"31 border", List().add(31, 0.9f, 0.9f, 0.9f, true).add(200, 0.4f, 0.4f, 0.4f, false).s, 255},
      {"32 border", List().add(32, 0.9f, 0.9f, 0.9f, true).add(200, 0.4f, 0.4f, 0.4f, false).s, 1},
      {"colourful, bright edge",
       List().add(100, 0.9f, 0.9f, 0.9f, true).add(100, 0.2f, 0.6f, 0.5f, false).s, 0},
      {"colourful slide, black edge",
       List().add(100, 0.0f, 0.0f, 0.0f, true).add(100, 0.7f, 0.3f, 0.5f, false).add(100, 0.3f, 0.6f, 0.8f, false).s, 2},
      {"colourless, black edge", List().add(100, 0.0f, 0.0f, 0.0f, true).add(200, 0.5f, 0.5f, 0.5f, false).s, 255},
      {"no interior", List().add(100, 0.9f, 0.9f, 0.9f, true).s, 255},
      {"gray edge", List().add(100, 0.4f, 0.4f, 0.4f, true).add(200, 0.7f, 0.3f, 0.5f, false).s, 255},
  };
  for (const auto& c : cases) EXPECT_EQ(scan::detect_medium(c.samples), c.want) << c.what;
}

// An ordinary positive photograph with no film around it: a bright overcast sky over the upper third that runs
// into the frame's edges, above fields of varied colour with a red roof; in gray when not `colour`.
RasterRgbaF32 landscape(uint64_t w, uint64_t h, bool colour) {
  std::vector<RgbaF32> px(w * h);
  for (uint64_t y = 0; y < h; ++y)
    for (uint64_t x = 0; x < w; ++x) {
      const float u = float(x) / float(w), v = float(y) / float(h);
      float p[3];
      if (v < 0.36f + 0.03f * std::sin(9.0f * u)) {
        const float t = v / 0.4f;
        p[0] = 0.88f + 0.04f * t, p[1] = 0.90f + 0.03f * t, p[2] = 0.93f + 0.02f * t;
      } else {
        static constexpr float fields[3][3] = {{0.30f, 0.45f, 0.18f}, {0.55f, 0.48f, 0.25f}, {0.18f, 0.32f, 0.12f}};
        const float* f = fields[int(v * 9.0f) % 3];
        const float tex = 0.7f + 0.25f * std::sin(37.0f * u + 11.0f * v) * std::cos(23.0f * v - 5.0f * u);
        for (int c = 0; c < 3; ++c) p[c] = f[c] * tex;
        if (u > 0.6f && u < 0.72f && v > 0.45f && v < 0.55f) p[0] = 0.70f, p[1] = 0.22f, p[2] = 0.16f;
      }
      if (!colour) p[0] = p[1] = p[2] = 0.3f * p[0] + 0.59f * p[1] + 0.11f * p[2];
      px[y * w + x] = {p[0], p[1], p[2], 1.0f};
    }
  return film_scene::from_pixels(w, h, px);
}

// What suggests a conversion after an open: only film tells as a negative. A flat frame is as clear on its edge
// as anywhere (it once told as a black-and-white negative), and so is a positive whose sky runs into the edge.
TEST(ScanDetectMedium, OnlyFilmAroundADenserPictureIsANegative) {
  film_strip::Strip colour;
  colour.film.stock = ScanFilm::GenericColor;
  colour.film.base = {0.2f, 0.6f, 0.85f};  // the orange mask
  film_strip::Strip bw;
  bw.film = {ScanFilm::TMax400, {0.29f, 0.29f, 0.29f}};
  const struct {
    const char* what;
    RasterRgbaF32 frame;
    uint8_t want;
  } cases[] = {
      {"flat mid gray", RasterRgbaF32::filled(900, 600, RgbaF32{0.5f, 0.5f, 0.5f, 1.0f}), 255},
      {"flat light gray", RasterRgbaF32::filled(640, 480, RgbaF32{0.8f, 0.8f, 0.8f, 1.0f}), 255},
      {"flat cream", RasterRgbaF32::filled(640, 480, RgbaF32{0.9f, 0.85f, 0.7f, 1.0f}), 255},
      {"colour photograph", landscape(900, 600, true), 255},
      {"gray photograph", landscape(900, 600, false), 255},
      {"orange-masked strip with sprocket holes", film_strip::frame(colour), 0},
      {"black-and-white strip with sprocket holes", film_strip::frame(bw), 1},
  };
  for (const auto& c : cases) EXPECT_EQ(scan::detect_medium(scan::sample_frame(c.frame)), c.want) << c.what;
}

TEST(ScanDetectMedium, TellsTheFixtureFrames) {
  Film colour;
  Film bw{ScanFilm::TMax400, {0.29f, 0.29f, 0.29f}};
  EXPECT_EQ(scan::detect_medium(scan::sample_frame(film_scene::negative(colour, 900, 600))), 0);
  EXPECT_EQ(scan::detect_medium(scan::sample_frame(film_scene::negative(bw, 900, 600))), 1);
  EXPECT_EQ(scan::detect_medium(scan::sample_frame(film_scene::slide(900, 600))), 2);
  // Reduced first: a large negative answers the same.
  EXPECT_EQ(scan::detect_medium(scan::sample_frame(film_scene::negative(colour, 3000, 2000))), 0);
}

}  // namespace
