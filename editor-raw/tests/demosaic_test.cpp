// The program's demosaic: the driver's entries and their refusals, flat fields, quality against a known
// truth and against LibRaw's own AHD on the same mosaic, and edges without zipper.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <thread>

#include "demosaic.h"
#include "demosaic_passes.h"
#include "lib.h"
#include "raw_bridge.h"
#include "raw_test_support.h"

using namespace rawtest;

namespace {

CfaPattern pattern_of(const Layout& l) {
  auto p = check_cfa_pattern(l.bytes.data(), l.period);
  EXPECT_TRUE(p);
  return *p;
}

std::vector<std::array<uint16_t, 4>> image_of(const Scene& s) {
  std::vector<std::array<uint16_t, 4>> img(s.w * s.h);
  for (size_t i = 0; i < img.size(); ++i) img[i] = {s.mosaic16[i], s.mosaic16[i], s.mosaic16[i], 777};
  return img;
}

uint16_t (*raw_ptr(std::vector<std::array<uint16_t, 4>>& v))[4] { return reinterpret_cast<uint16_t(*)[4]>(v.data()); }

// LibRaw's AHD (-q 3) on the same mosaic, written as a CFA DNG and developed by dcraw_emu in raw colour.
bool libraw_ahd(const Scene& s, const Layout& layout, const std::string& name, Ppm& out) {
  auto path = temp_dir() / name;
  write_file(path, cfa_dng(s.mosaic16, s.w, s.h, layout));
  std::string log;
  if (run("dcraw_emu -w -o 0 -H 1 -4 -q 3 " + path.string(), &log) != 0) {
    ADD_FAILURE() << log;
    return false;
  }
  return read_ppm16(path.string() + ".ppm", out);
}

// Largest spread along a vertical edge, over the columns from x0 to x1 inclusive.
double zipper(const std::vector<Rgb>& out, size_t w, size_t x0, size_t x1, size_t y0, size_t y1) {
  double worst = 0;
  for (size_t x = x0; x <= x1; ++x)
    for (int c = 0; c < 3; ++c) {
      double lo = 1e9, hi = -1e9;
      for (size_t y = y0; y < y1; ++y) {
        lo = std::min(lo, double(out[y * w + x][c]));
        hi = std::max(hi, double(out[y * w + x][c]));
      }
      worst = std::max(worst, hi - lo);
    }
  return worst;
}

std::array<float, 3> flat_colour(double, double, double, double) { return {0.21f, 0.47f, 0.33f}; }

// A hard vertical edge between two flat colours.
std::array<float, 3> two_halves(double x, double, double w, double) {
  return x < w / 2 + 0.5 ? std::array<float, 3>{0.6f, 0.5f, 0.4f} : std::array<float, 3>{0.1f, 0.15f, 0.2f};
}

}  // namespace

TEST(DemosaicDriver, RefusalsLeaveTheImageUntouched) {
  Layout bayer = bayer_rggb();
  Scene s = make_scene(16, 16, bayer);
  auto img = image_of(s);
  const auto before = img;
  std::array<uint8_t, 36> no_blue = bayer.bytes, three = bayer.bytes;
  for (auto& b : no_blue) b = b == 2 ? 0 : b;
  three[5] = 3;
  EXPECT_EQ(demosaic_image(raw_ptr(img), 15, 16, bayer.bytes.data(), 2, nullptr), 1);
  EXPECT_EQ(demosaic_image(raw_ptr(img), 16, 15, bayer.bytes.data(), 2, nullptr), 1);
  EXPECT_EQ(demosaic_image(raw_ptr(img), 16, 16, no_blue.data(), 2, nullptr), 1);
  EXPECT_EQ(demosaic_image(raw_ptr(img), 16, 16, three.data(), 2, nullptr), 1);
  EXPECT_EQ(demosaic_image(raw_ptr(img), 16, 16, bayer.bytes.data(), 4, nullptr), 1);
  EXPECT_EQ(demosaic_image(raw_ptr(img), 16, 16, bayer.bytes.data(), -2, nullptr), 1);
  EXPECT_EQ(demosaic_image(nullptr, 16, 16, bayer.bytes.data(), 2, nullptr), 1);
  EXPECT_EQ(demosaic_start(raw_ptr(img), 15, 16, bayer.bytes.data(), 2), nullptr);
  EXPECT_EQ(demosaic_start(raw_ptr(img), 16, 16, no_blue.data(), 6), nullptr);
  int32_t cancel = 1;
  EXPECT_EQ(demosaic_image(raw_ptr(img), 16, 16, bayer.bytes.data(), 2, &cancel), 0);
  EXPECT_TRUE(img == before);
  EXPECT_FALSE(demosaic_plane(s.mosaic, 16, 15, pattern_of(bayer)));
  EXPECT_EQ(demosaic_hooks_for_mode(0), &DEMOSAIC_HOOKS_FULL);
  EXPECT_EQ(demosaic_hooks_for_mode(1)->xtrans_start, nullptr);
  EXPECT_EQ(demosaic_hooks_for_mode(2), nullptr);
}

TEST(DemosaicDriver, SynchronousWriteBackClearsTheFourthChannel) {
  for (const Layout& layout : {bayer_rggb(), xtrans()}) {
    Scene s = make_scene(40, 36, layout);
    auto img = image_of(s);
    ASSERT_EQ(demosaic_image(raw_ptr(img), 40, 36, layout.bytes.data(), layout.period, nullptr), 0);
    auto ref = demosaic_plane(s.mosaic, 40, 36, pattern_of(layout));
    ASSERT_TRUE(ref);
    for (size_t i = 0; i < img.size(); ++i) {
      ASSERT_EQ(img[i][3], 0);
      for (int c = 0; c < 3; ++c) ASSERT_EQ(img[i][c], demosaic::to_u16((*ref)[i][c] * 65535.0f)) << i;
    }
  }
}

TEST(DemosaicDriver, OverlappedStartFinishBlendsHalfAndHalf) {
  Layout layout = xtrans();
  Scene s = make_scene(48, 48, layout);
  // LibRaw's image already interpolated: here the mosaic value in every channel, fourth channel 777.
  auto img = image_of(s);
  const auto libraw = img;
  void* h = demosaic_start(raw_ptr(img), 48, 48, layout.bytes.data(), 6);
  ASSERT_NE(h, nullptr);
  float timings[2] = {-1, -1};
  demosaic_finish(h, raw_ptr(img), 48, 48, timings);
  auto own = demosaic_plane(s.mosaic, 48, 48, pattern_of(layout));
  for (size_t i = 0; i < img.size(); ++i) {
    EXPECT_EQ(img[i][3], 777);
    for (int c = 0; c < 3; ++c)
      ASSERT_EQ(img[i][c], demosaic::to_u16((*own)[i][c] * 0.5f * 65535.0f + float(libraw[i][c]) * 0.5f));
  }
  EXPECT_GE(timings[0], 0.0f);
  EXPECT_GE(timings[1], 0.0f);
  // Rounding of the blend: own 1.0 with LibRaw 65535 is 65535; own 0 with LibRaw 1 is 1.
  EXPECT_EQ(demosaic::to_u16(1.0f * 0.5f * 65535.0f + 65535.0f * 0.5f), 65535);
  EXPECT_EQ(demosaic::to_u16(0.0f * 0.5f * 65535.0f + 1.0f * 0.5f), 1);
  // A finish with another size writes nothing and leaves the timings; a null image abandons the thread.
  img = libraw;
  h = demosaic_start(raw_ptr(img), 48, 48, layout.bytes.data(), 6);
  float untouched[2] = {-7, -7};
  demosaic_finish(h, raw_ptr(img), 48, 47, untouched);
  EXPECT_TRUE(img == libraw);
  EXPECT_EQ(untouched[0], -7.0f);
  h = demosaic_start(raw_ptr(img), 48, 48, layout.bytes.data(), 6);
  demosaic_finish(h, nullptr, 0, 0, nullptr);
  demosaic_finish(nullptr, raw_ptr(img), 48, 48, nullptr);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // let the abandoned thread end before exit
}

TEST(DemosaicPasses, FlatFieldsStayFlat) {
  for (const Layout& layout : {bayer_rggb(), xtrans()}) {
    for (float v : {0.0f, 0.37f, 1.0f, 1.7f}) {
      Plane m(64 * 48, v);
      auto out = demosaic_plane(m, 64, 48, pattern_of(layout));
      ASSERT_TRUE(out);
      for (const auto& px : *out)
        // Bayer: within 1e-5 (the epsilon terms); the X-Trans guide ratios add a few more ulps.
        for (float c : px)
          ASSERT_NEAR(c, v, (layout.period == 2 ? 1e-5f : 3e-5f) * std::max(1.0f, v)) << "period " << layout.period;
    }
    // A flat colour (unequal channels) comes back as that colour inside the frame.
    Scene s = make_scene(64, 64, layout, flat_colour);
    auto out = demosaic_plane(s.mosaic, 64, 64, pattern_of(layout));
    for (size_t y = 12; y < 52; ++y)
      for (size_t x = 12; x < 52; ++x)
        for (int c = 0; c < 3; ++c) ASSERT_NEAR((*out)[y * 64 + x][c], s.truth[y * 64 + x][c], 1e-4f) << x << "," << y;
  }
}

TEST(DemosaicPasses, BorderPixelsAndSmallImages) {
  Layout bayer = bayer_rggb();
  Scene s = make_scene(16, 16, bayer);
  CfaPattern p = pattern_of(bayer);
  Rgb corner = demosaic::border_rgb(s.mosaic, p, 16, 16, 0, 0);
  EXPECT_EQ(corner[0], s.mosaic[0]);
  EXPECT_FLOAT_EQ(corner[1], (s.mosaic[1] + s.mosaic[16]) / 2.0f);
  EXPECT_EQ(corner[2], s.mosaic[17]);
  // 16 x 16 Bayer: only 6 <= x, y < 10 is interior; X-Trans below 25: all border.
  auto out = demosaic_plane(s.mosaic, 16, 16, p);
  EXPECT_EQ((*out)[5 * 16 + 5], demosaic::border_rgb(s.mosaic, p, 16, 16, 5, 5));
  Layout xt = xtrans();
  Scene sx = make_scene(24, 30, xt);
  auto ox = demosaic_plane(sx.mosaic, 24, 30, pattern_of(xt));
  for (size_t y = 0; y < 30; ++y)
    for (size_t x = 0; x < 24; ++x) ASSERT_EQ((*ox)[y * 24 + x], demosaic::border_rgb(sx.mosaic, pattern_of(xt), 24, 30, x, y));
  // Swapping red and blue in the layout swaps the outputs.
  Layout swapped = xt;
  for (auto& b : swapped.bytes) b = b == 0 ? 2 : b == 2 ? 0 : 1;
  Scene a = make_scene(60, 60, xt);
  auto o1 = demosaic_plane(a.mosaic, 60, 60, pattern_of(xt));
  auto o2 = demosaic_plane(a.mosaic, 60, 60, pattern_of(swapped));
  for (size_t i = 0; i < o1->size(); ++i) {
    // Equal up to the order of additions in the guide.
    ASSERT_NEAR((*o1)[i][0], (*o2)[i][2], 1e-6f);
    ASSERT_NEAR((*o1)[i][1], (*o2)[i][1], 1e-6f);
  }
}

// Quality on a synthetic scene of known truth, against the truth and against LibRaw's AHD on the same
// mosaic (-q 3: AHD for Bayer, the three-pass interpolation for X-Trans).
TEST(DemosaicQuality, CloserToTheTruthThanLibRawAhd) {
  struct Case {
    const char* name;
    Layout layout;
    double min_psnr;
    double margin_db;  // how far below LibRaw's result the own one may lie
  } cases[] = {{"bayer", bayer_rggb(), 42.0, 0.0}, {"xtrans", xtrans(), 41.0, 0.25}};
  for (const auto& c : cases) {
    Scene s = make_scene(720, 600, c.layout);  // LibRaw interpolates X-Trans only from 512 x 512
    auto out = demosaic_plane(s.mosaic, s.w, s.h, pattern_of(c.layout));
    ASSERT_TRUE(out);
    const double own = psnr(s, [&](size_t x, size_t y, int ch) { return (*out)[y * s.w + x][ch]; }, 12);
    Ppm ahd;
    ASSERT_TRUE(libraw_ahd(s, c.layout, std::string(c.name) + ".dng", ahd));
    ASSERT_EQ(ahd.w, s.w);
    const double theirs =
        psnr(s, [&](size_t x, size_t y, int ch) { return float(ahd.rgb[(y * s.w + x) * 3 + ch]) / 65535.0f; }, 12);
    std::printf("[ %s ] own %.2f dB, LibRaw -q 3 %.2f dB\n", c.name, own, theirs);
    EXPECT_GE(own, c.min_psnr) << c.name;
    // Bayer: at least as close as LibRaw's AHD. X-Trans: LibRaw's three-pass interpolation is about as close
    // as the specified passes (about 0.1 dB apart on this scene).
    EXPECT_GE(own, theirs - c.margin_db) << c.name;
    // The same through LibRaw's pipeline with the program's hooks: the bridge hands the mosaic over unscaled.
    Bytes dng = cfa_dng(s.mosaic16, s.w, s.h, c.layout);
    RawBridgeInfo info{};
    const uint16_t* data = nullptr;
    RawBridgeImage* img = nullptr;
    ASSERT_EQ(raw_bridge_decode(dng.data(), dng.size(), 0, 3, &DEMOSAIC_HOOKS_SYNC, &info, &data, &img, nullptr), 0);
    const double hooked =
        psnr(s, [&](size_t x, size_t y, int ch) { return float(data[(y * s.w + x) * 3 + ch]) / 65535.0f; }, 12);
    raw_bridge_free_image(img);
    EXPECT_NEAR(hooked, own, 0.1) << c.name;
  }
}

TEST(DemosaicQuality, NoZipperAlongStraightEdges) {
  for (const Layout& layout : {bayer_rggb(), xtrans()}) {
    Scene s = make_scene(600, 560, layout, two_halves);  // the edge lies between columns 300 and 301
    auto out = demosaic_plane(s.mosaic, s.w, s.h, pattern_of(layout));
    // Along the edge each column should hold one value from row to row: the edge is straight and both sides
    // are flat. A zipper shows as a periodic spread along the edge.
    Ppm ahd;
    ASSERT_TRUE(libraw_ahd(s, layout, "edge" + std::to_string(layout.period) + ".dng", ahd));
    std::vector<Rgb> theirs(s.w * s.h);
    for (size_t i = 0; i < theirs.size(); ++i)
      for (int c = 0; c < 3; ++c) theirs[i][c] = float(ahd.rgb[i * 3 + c]) / 65535.0f;
    const double own_near = zipper(*out, s.w, 298, 303, 20, 540), libraw_near = zipper(theirs, s.w, 298, 303, 20, 540);
    const double own_off = std::max(zipper(*out, s.w, 290, 297, 20, 540), zipper(*out, s.w, 304, 310, 20, 540));
    std::printf("[ period %d ] spread along the edge: own %.4f (3+ px away %.4f), LibRaw -q 3 %.4f\n", layout.period,
                own_near, own_off, libraw_near);
    if (layout.period == 2) {
      EXPECT_LT(own_near, 0.002);
    } else {
      // The X-Trans colour step mixes a little of the far side into the two columns at the edge (a spread of
      // about 8 % of the step there); it must not reach further.
      EXPECT_LT(own_near, 0.06);
    }
    EXPECT_LT(own_off, 0.005) << "period " << layout.period;
  }
}
